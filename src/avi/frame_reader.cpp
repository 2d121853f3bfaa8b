// SPDX-License-Identifier: GPL-3.0-or-later
#include "avi/frame_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"

namespace qav {

namespace {

// Data between frames comes out in pieces of at most this size.
constexpr int64_t kDataPieceBytes = int64_t(1) << 20;

}  // namespace

// The walker is held by unique_ptr, so a copy clones it and the two walks advance separately. A
// reader without a walker gives a copy without one.
FrameReader::FrameReader(const FrameReader& other)
    : input_(other.input_),
      walker_(other.walker_ ? other.walker_->clone() : nullptr),
      fileSize_(other.fileSize_),
      dataStart_(other.dataStart_),
      dataEnd_(other.dataEnd_),
      walkEnded_(other.walkEnded_),
      framePending_(other.framePending_),
      frame_(other.frame_),
      yielded_(other.yielded_) {}

FrameReader& FrameReader::operator=(const FrameReader& other) {
  // The copy is complete before the move replaces this reader's walker, so a clone that throws
  // leaves this reader as it was.
  if (this != &other) *this = FrameReader(other);
  return *this;
}

void applyFrameProfile(FrameContext& ctx, const DvFrameProfile& profile) {
  ctx.profile = &profile.layout();
  ctx.sourcePackFieldFlag = profile.sourcePackFieldFlag;
}

// The first kind that claims the start bytes wins, so the order of containerKinds() decides
// between overlapping claims. Records may be asked for only after success: findNextFrame uses
// walker_ unchecked.
Status FrameReader::open(DataFile& input, LogSink* sink) {
  *this = FrameReader();
  input_.reset(&input);
  fileSize_ = input_.fileSize();

  std::vector<uint8_t> start(static_cast<size_t>(std::min<int64_t>(fileSize_, kFrameBufferBytes)));
  const int64_t n = static_cast<int64_t>(start.size());
  QAV_RETURN_IF_ERROR(input_.readExactly(0, start.data(), n));
  for (const ContainerKind* kind : containerKinds()) {
    if (kind->claims(start.data(), n)) {
      kind_ = kind;
      return kind->open(input_, start.data(), n, sink, &walker_);
    }
  }
  // Size is tested only after every kind has declined, so a short file that some kind claims still
  // opens.
  if (n < kFrameBufferBytes) return refuseContainer(sink, fileErrorLine("file is too small to be a DV file."));
  return refuseContainer(sink, fileErrorLine(unknownContainerText()));
}

// Keeps at most one frame pending and does not ask the walker again once it has reported none.
// Without a frame, dataEnd_ becomes the file size, so the tail after the last frame comes out as
// data.
Status FrameReader::findNextFrame() {
  if (!framePending_ && !walkEnded_) {
    bool found = false;
    QAV_RETURN_IF_ERROR(walker_->nextFrame(input_, &frame_, &found));
    framePending_ = found;
    walkEnded_ = !found;
  }
  dataEnd_ = framePending_ ? frame_.offset : fileSize_;
  return Status::success();
}

Status FrameReader::readPackAreas(FrameRecord& record) {
  const int64_t size = static_cast<int64_t>(record.bytes.size());
  for (int sequence : kPackAreaSequences) {
    const int64_t at = static_cast<int64_t>(record.dvOffset) + int64_t{sequence} * kDifSequenceBytes;
    // Clips the read to the frame: a cut frame may end inside a pack area, or before it, where
    // count is zero or negative and nothing is read.
    const int64_t count = std::min<int64_t>(kPackAreaBytes, size - at);
    if (count > 0) QAV_RETURN_IF_ERROR(input_.readExactly(record.offset + at, record.bytes.data() + at, count));
  }
  return Status::success();
}

Status FrameReader::takePendingFrame(FrameRecord& record, Reading reading) {
  record.kind = FrameRecord::Kind::Frame;
  record.offset = frame_.offset;
  record.dvOffset = frame_.dvOffset;
  record.whole = reading == Reading::Whole;
  if (reading == Reading::PackAreasZeroed) {
    // assign writes the zeros; resize would leave new bytes undefined and keep old ones from a
    // reused record.
    record.bytes.assign(static_cast<size_t>(frame_.bytes), 0);
    QAV_RETURN_IF_ERROR(readPackAreas(record));
  } else if (reading == Reading::PackAreas) {
    // The bytes after a pack area are not wanted: no window is read ahead.
    record.bytes.resize(static_cast<size_t>(frame_.bytes));
    input_.setReadAhead(false);
    // The status is held until read-ahead is back on, so a failed read doesn't leave it off.
    const Status read = readPackAreas(record);
    input_.setReadAhead(true);
    QAV_RETURN_IF_ERROR(read);
  } else {
    record.bytes.resize(static_cast<size_t>(frame_.bytes));
    QAV_RETURN_IF_ERROR(input_.readExactly(frame_.offset, record.bytes.data(), frame_.bytes));
  }
  // State moves on only after the read succeeded; a failed read leaves the frame pending.
  record.index = yielded_++;
  record.profile = frame_.profile;
  framePending_ = false;
  // Empties the data range at the frame's end. If a frame ends at 5000 and the next starts at
  // 5600, findNextFrame makes [5000, 5600) due as data.
  dataStart_ = dataEnd_ = frame_.offset + frame_.bytes;
  return Status::success();
}

Status FrameReader::endOfInput(FrameRecord& record) const {
  record.kind = FrameRecord::Kind::End;
  record.offset = fileSize_;
  record.bytes.clear();
  record.whole = true;
  return Status::success();
}

Status FrameReader::next(FrameRecord& record) { return nextRecord(record, Reading::Whole); }

Status FrameReader::nextPackAreas(FrameRecord& record) { return nextRecord(record, Reading::PackAreas); }

Status FrameReader::readWhole(FrameRecord& record) {
  if (record.whole) return Status::success();
  // Reads the full range again, pack areas included, so changes made to bytes beforehand are lost.
  QAV_RETURN_IF_ERROR(input_.readExactly(record.offset, record.bytes.data(), static_cast<int64_t>(record.bytes.size())));
  record.whole = true;
  return Status::success();
}

Status FrameReader::nextRecord(FrameRecord& record, Reading reading) {
  input_.setReadAhead(true);
  // Data due goes first, then the pending frame. After a search one of them exists, so the next
  // pass returns.
  for (;;) {
    if (dataStart_ < dataEnd_) {
      const int64_t count = std::min(kDataPieceBytes, dataEnd_ - dataStart_);
      record.kind = FrameRecord::Kind::Data;
      record.offset = dataStart_;
      record.bytes.resize(static_cast<size_t>(count));
      record.whole = reading == Reading::Whole;
      if (record.whole) QAV_RETURN_IF_ERROR(input_.readExactly(dataStart_, record.bytes.data(), count));
      dataStart_ += count;
      return Status::success();
    }
    if (framePending_) return takePendingFrame(record, reading);
    if (dataStart_ >= fileSize_) {
      return endOfInput(record);
    }
    QAV_RETURN_IF_ERROR(findNextFrame());
  }
}

Status FrameReader::nextFrame(FrameRecord& record) { return nextFrameReading(record, false); }

Status FrameReader::nextFramePacks(FrameRecord& record) { return nextFrameReading(record, true); }

Status FrameReader::nextFrameReading(FrameRecord& record, bool packsOnly) {
  input_.setReadAhead(!packsOnly);
  for (;;) {
    // Drops the data due; after the walk has ended this moves dataStart_ to the file size and
    // leads to End.
    dataStart_ = dataEnd_;
    if (framePending_) return takePendingFrame(record, packsOnly ? Reading::PackAreasZeroed : Reading::Whole);
    if (dataStart_ >= fileSize_) {
      return endOfInput(record);
    }
    QAV_RETURN_IF_ERROR(findNextFrame());
  }
}

Status countFirstSecondFrames(FrameReader reader, const TimeAdjustment& adjustment, int* count) {
  FrameContext ctx;
  bool haveFirstKey = false;
  uint32_t firstKey = 0;
  *count = 0;
  FrameRecord record;
  for (;;) {
    QAV_RETURN_IF_ERROR(reader.nextFramePacks(record));
    if (!record.isFrame()) return Status::success();
    RecordingSource source = RecordingSource::None;
    if (readFrameRecordingDateTime(ctx, record.dv(), adjustment, &source) == kRecordingValid) {
      if (!haveFirstKey) {
        firstKey = ctx.timeKey;
        haveFirstKey = true;
      } else if (ctx.timeKey != firstKey) {
        // Returns before counting this frame: with frames 0 to 11 in one second and frame 12 in
        // the next, the count is 12. Frames without a valid date are counted but not compared.
        return Status::success();
      }
    }
    if (++*count > 30) {
      *count = 0;
      return Status::success();
    }
  }
}

}  // namespace qav
