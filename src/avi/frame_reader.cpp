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

// RIFF chunks start on 2-byte boundaries, so header tags are looked for at every even offset.
constexpr int64_t kTagStep = 2;

// Offsets within the AVI stream header, from its "strh" tag.
constexpr int kStrhTypeTag = 8;
constexpr int kStrhHandlerTag = 12;
constexpr int kStrhLength = 40;

// What recognising a file reads from its start; an AVI file must hold this much.
constexpr int64_t kRecogniseBytes = kFrameBufferBytes;

// Data between frames comes out in pieces of at most this size.
constexpr int64_t kDataPieceBytes = int64_t(1) << 20;

// Frame chunk sizes worth reading: from a 525/60 DV25 frame up to the
// largest DV frame (100 Mbit/s, 1080 lines at 50 fields). Anything larger is
// no DV frame, and its bytes are copied as data.
constexpr int64_t kSmallestFrameBytes = kSystem525.frameBytes;
constexpr int64_t kLargestFrameBytes = 576000;

// The resynchronising search reads this much at a time.
constexpr int64_t kSearchWindowBytes = int64_t(1) << 16;

// Reads smaller than this fill the read-ahead window from their offset: it
// holds the audio after a frame and the next frame's chunk header and
// profile probe, so a frame and its audio take two reads instead of five.
constexpr int64_t kReadAheadBytes = int64_t(16) << 10;

void log(LogSink* sink, const std::string& line) {
  if (sink) sink->appendLogLine(line);
}

Status refuse(LogSink* sink, const std::string& line) {
  log(sink, line);
  return Status::failure(line);
}

// Handlers capture programs and codecs write for 25 Mbit/s DV (compared case
// folded, so "DVSD" and "dvsd" are one entry). The frames decide the rest.
constexpr const char* kDv25Handlers[] = {"dvsd", "dv25", "cdvc", "dvc "};

bool isDv25Handler(const uint8_t* p) {
  for (const char* handler : kDv25Handlers) {
    if (tagMatches(p, handler)) return true;
  }
  return false;
}

bool isDvStreamHeader(const uint8_t* p) {
  return tagMatches(p, "strh") && (tagMatches(p + kStrhTypeTag, "vids") || tagMatches(p + kStrhTypeTag, "iavs")) &&
         isDv25Handler(p + kStrhHandlerTag);
}

bool isFrameTag(const uint8_t* tag) {
  return tagMatches(tag, "00dc") || tagMatches(tag, "00db") || tagMatches(tag, "00__");
}

bool isListTag(const uint8_t* tag) { return tagMatches(tag, "riff") || tagMatches(tag, "list"); }

// Chunk tags are letters, digits, spaces and underscores; anything else
// means the walk is not at a chunk header.
bool isPrintableTag(const uint8_t* tag) {
  for (int k = 0; k < 4; ++k) {
    const uint8_t c = tag[k];
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The DV header block of DIF sequence 0 starts: SCT 0, sequence 0, block 0.
bool looksLikeHeaderBlock(const uint8_t* dv) { return (dv[0] >> 5) == 0 && (dv[1] >> 4) == 0 && dv[2] == 0; }

// The start of a raw DV file: the header block's ID and DSF byte exactly as
// DV writers put them (SCT 0 with the reserved bit and Arb 0xF; sequence 0,
// FSC 0, reserved bits; block 0; DSF, a zero bit and six reserved bits), the
// pattern a DV demuxer probes for. Looser than this, a file of zeros would pass.
bool startsLikeRawDv(const uint8_t* p, int64_t n) {
  return n >= 4 && p[0] == 0x1F && p[1] == 0x07 && p[2] == 0x00 && (p[3] & 0x7F) == 0x3F;
}

int64_t frameBytesOf(const DvFrameProfile& profile) { return videoSystemInfo(profile.videoSystem).frameBytes; }

// The AVI header through the movi tag: type, stream length and where movi's chunks begin.
struct AviHeader {
  InputFormat format = InputFormat::AviTypeII;
  int32_t lastFrameIndex = -1;
  int64_t moviDataStart = 0;
};

Status recogniseAvi(const uint8_t* buffer, int64_t n, LogSink* sink, AviHeader* header) {
  int64_t i = 12;
  while (i + kStrhLength + 4 <= n && !isDvStreamHeader(buffer + i)) i += kTagStep;
  if (i + kStrhLength + 4 > n) return refuse(sink, fileErrorLine("the file is not a valid DV AVI file."));
  // The length field is a count of frames; widen before taking one off.
  header->lastFrameIndex = static_cast<int32_t>(readLeU32(buffer + i + kStrhLength) - 1u);
  const bool typeI = tagMatches(buffer + i + kStrhTypeTag, "iavs");
  header->format = typeI ? InputFormat::AviTypeI : InputFormat::AviTypeII;
  log(sink, typeI ? "\ttype I DV AVI format" : "\ttype II DV AVI format");

  int64_t j = i + 16;
  while (j + 4 <= n && !tagMatches(buffer + j, "movi")) j += kTagStep;
  if (j + 4 > n) {
    return refuse(sink, fileErrorLine(std::string("the file is not a valid type ") + (typeI ? "I" : "II") +
                                      " DV AVI file."));
  }
  header->moviDataStart = j + 4;
  return Status::success();
}

}  // namespace

void applyFrameProfile(FrameContext& ctx, const DvFrameProfile& profile) {
  ctx.videoSystem = profile.videoSystem;
  ctx.difSequenceCount = videoSystemInfo(profile.videoSystem).difSequences;
  ctx.sourcePackFieldFlag = profile.sourcePackFieldFlag;
}

Status FrameReader::readExactly(int64_t offset, uint8_t* into, int64_t count) {
  const int64_t windowEnd = windowStart_ + static_cast<int64_t>(window_.size());
  if (offset >= windowStart_ && offset < windowEnd) {
    const int64_t have = std::min(count, windowEnd - offset);
    std::memcpy(into, window_.data() + (offset - windowStart_), static_cast<size_t>(have));
    offset += have;
    into += have;
    count -= have;
  }
  if (count == 0) return Status::success();
  if (count >= kReadAheadBytes || !readAhead_) return readFromFile(offset, into, count);
  const int64_t ahead = std::max(count, std::min(kReadAheadBytes, fileSize_ - offset));
  window_.resize(static_cast<size_t>(ahead));
  if (!readFromFile(offset, window_.data(), ahead).ok()) {
    // The bytes read ahead are not needed: only a failure within the range
    // asked for counts.
    window_.clear();
    return readFromFile(offset, into, count);
  }
  windowStart_ = offset;
  std::memcpy(into, window_.data(), static_cast<size_t>(count));
  return Status::success();
}

Status FrameReader::readFromFile(int64_t offset, uint8_t* into, int64_t count) {
  const int64_t got = input_->readAt(offset, into, count);
  if (got < 0) {
    return Status::failure(systemErrorLine("cannot read " + input_->path() + ": " + input_->lastErrorText()));
  }
  if (got < count) {
    return Status::failure(systemErrorLine(input_->path() + " ended before the size it had when it was opened"));
  }
  return Status::success();
}

Status FrameReader::open(DataFile& input, LogSink* sink) {
  *this = FrameReader();
  input_ = &input;
  fileSize_ = static_cast<int64_t>(input.size());

  std::vector<uint8_t> start(static_cast<size_t>(std::min(fileSize_, kRecogniseBytes)));
  const int64_t n = static_cast<int64_t>(start.size());
  QAV_RETURN_IF_ERROR(readExactly(0, start.data(), n));
  // Named for what the start of the file looked like: an AVI, raw DV, or neither.
  const std::string tooSmall = fileErrorLine("file is too small to be a DV file.");

  if (n >= 12 && tagMatches(start.data(), "riff")) {
    if (n < kRecogniseBytes) return refuse(sink, fileErrorLine("file is too small to be a DV AVI file."));
    if (!tagMatches(start.data() + 8, "avi ")) return refuse(sink, fileErrorLine("the file is not an AVI file."));
    AviHeader header;
    QAV_RETURN_IF_ERROR(recogniseAvi(start.data(), n, sink, &header));
    format_ = header.format;
    lastFrameIndex_ = header.lastFrameIndex;
    walkPosition_ = header.moviDataStart;
    return Status::success();
  }

  const DvFrameProfile profile = dvFrameProfileOf(start.data(), static_cast<size_t>(n));
  if (profile.headerBlock && startsLikeRawDv(start.data(), n)) {
    if (!profile.dv25) return refuse(sink, fileErrorLine(std::string("the file is ") + kNotDv25Line + "."));
    rawFrameBytes_ = static_cast<int>(frameBytesOf(profile));
    if (fileSize_ < rawFrameBytes_) return refuse(sink, fileErrorLine("file is too small to be a raw DV file."));
    format_ = InputFormat::RawDv;
    lastFrameIndex_ = static_cast<int32_t>(fileSize_ / rawFrameBytes_ - 1);
    log(sink, "\traw DV format");
    return Status::success();
  }
  if (n < kRecogniseBytes) return refuse(sink, tooSmall);
  return refuse(sink, fileErrorLine("the file is not an AVI file."));
}

Status FrameReader::probeProfile(int64_t dvAt, int64_t available, DvFrameProfile* profile) {
  uint8_t probe[kDvHeaderProbeBytes];
  const int64_t count = std::min<int64_t>(available, kDvHeaderProbeBytes);
  QAV_RETURN_IF_ERROR(readExactly(dvAt, probe, count));
  *profile = dvFrameProfileOf(probe, static_cast<size_t>(count));
  return Status::success();
}

Status FrameReader::plausibleChunkAt(int64_t at, bool* plausible) {
  *plausible = at == fileSize_;
  if (at + kChunkHeaderBytes > fileSize_) return Status::success();
  uint8_t h[kChunkHeaderBytes];
  QAV_RETURN_IF_ERROR(readExactly(at, h, kChunkHeaderBytes));
  *plausible = isPrintableTag(h) && (isListTag(h) || at + kChunkHeaderBytes + int64_t(readLeU32(h + 4)) <= fileSize_);
  return Status::success();
}

Status FrameReader::walkAviChunk() {
  const int64_t p = walkPosition_;
  if (p + kChunkHeaderBytes > fileSize_) {  // a few bytes too few for a chunk: data
    walkPosition_ = fileSize_;
    return Status::success();
  }
  uint8_t h[kChunkHeaderBytes];
  QAV_RETURN_IF_ERROR(readExactly(p, h, kChunkHeaderBytes));
  if (!isPrintableTag(h)) return resynchronise(p + 1);
  if (isListTag(h)) {  // RIFF AVIX, LIST movi, LIST rec: their chunks are walked in turn
    walkPosition_ = std::min(p + kListHeaderBytes, fileSize_);
    return Status::success();
  }
  const int64_t size = readLeU32(h + 4);
  const int64_t end = p + kChunkHeaderBytes + size;
  const bool frameTag = isFrameTag(h);
  DvFrameProfile profile;
  if (frameTag) QAV_RETURN_IF_ERROR(probeProfile(p + kChunkHeaderBytes, std::min(size, fileSize_ - p - kChunkHeaderBytes), &profile));
  if (end > fileSize_) {
    // A size past the end: a frame cut short, or a size that cannot be trusted.
    if (frameTag && profile.headerBlock) ++passedOver_;
    return resynchronise(p + 1);
  }
  if (frameTag) {
    if (profile.headerBlock && size >= frameBytesOf(profile) && size <= kLargestFrameBytes) {
      framePending_ = true;
      frameOffset_ = p;
      frameBytes_ = kChunkHeaderBytes + size;
      frameDvOffset_ = kChunkHeaderBytes;
      frameProfile_ = profile;
    } else {
      ++passedOver_;
    }
  }
  // Index chunks (idx1, ix##) and everything else are passed over whole.
  // After an odd size the pad byte is expected; a writer that left it out
  // put the next chunk right after the data.
  int64_t next = end + (size & 1);
  if (next != end && next <= fileSize_) {
    bool padded = false, unpadded = false;
    QAV_RETURN_IF_ERROR(plausibleChunkAt(next, &padded));
    if (!padded) QAV_RETURN_IF_ERROR(plausibleChunkAt(end, &unpadded));
    if (unpadded) next = end;
  }
  walkPosition_ = std::min(next, fileSize_);
  return Status::success();
}

Status FrameReader::resynchronise(int64_t from) {
  // A frame chunk header anywhere (odd offsets too), with a plausible size
  // and a DV header block behind it. Windows overlap by a header and a block ID.
  constexpr int64_t kLook = kChunkHeaderBytes + 3;
  std::vector<uint8_t> window;
  for (int64_t start = from; start + kLook <= fileSize_;) {
    const int64_t count = std::min(kSearchWindowBytes, fileSize_ - start);
    window.resize(static_cast<size_t>(count));
    QAV_RETURN_IF_ERROR(readExactly(start, window.data(), count));
    for (int64_t k = 0; k + kLook <= count; ++k) {
      const uint8_t* c = window.data() + k;
      if (c[0] != '0' || !isFrameTag(c)) continue;
      const int64_t size = readLeU32(c + 4);
      if (size < kSmallestFrameBytes || size > kLargestFrameBytes) continue;
      if (start + k + kChunkHeaderBytes + size > fileSize_) continue;
      if (!looksLikeHeaderBlock(c + kChunkHeaderBytes)) continue;
      walkPosition_ = start + k;
      return Status::success();
    }
    start += count - kLook + 1;
  }
  walkPosition_ = fileSize_;
  return Status::success();
}

Status FrameReader::walkRawSlot() {
  const int64_t p = walkPosition_;
  if (p + rawFrameBytes_ > fileSize_) {  // a trailing partial frame is copied as it is
    partialFrameBytes_ = fileSize_ - p;
    ++passedOver_;
    walkPosition_ = fileSize_;
    return Status::success();
  }
  DvFrameProfile profile;
  QAV_RETURN_IF_ERROR(probeProfile(p, rawFrameBytes_, &profile));
  if (profile.headerBlock) {
    framePending_ = true;
    frameOffset_ = p;
    frameBytes_ = rawFrameBytes_;
    frameDvOffset_ = 0;
    frameProfile_ = profile;
  } else {
    ++passedOver_;
  }
  walkPosition_ = p + rawFrameBytes_;
  return Status::success();
}

Status FrameReader::findNextFrame() {
  while (!framePending_ && walkPosition_ < fileSize_) {
    QAV_RETURN_IF_ERROR(format_ == InputFormat::RawDv ? walkRawSlot() : walkAviChunk());
  }
  dataEnd_ = framePending_ ? frameOffset_ : fileSize_;
  return Status::success();
}

Status FrameReader::takePendingFrame(FrameRecord& record, bool packsOnly) {
  record.kind = FrameRecord::Kind::Frame;
  record.offset = frameOffset_;
  if (packsOnly) {
    record.bytes.assign(static_cast<size_t>(frameBytes_), 0);
    for (int sequence : kPackAreaSequences) {
      const int64_t at = static_cast<int64_t>(frameDvOffset_) + int64_t{sequence} * kDifSequenceBytes;
      const int64_t count = std::min<int64_t>(kPackAreaBytes, frameBytes_ - at);
      if (count > 0) QAV_RETURN_IF_ERROR(readExactly(frameOffset_ + at, record.bytes.data() + at, count));
    }
  } else {
    record.bytes.resize(static_cast<size_t>(frameBytes_));
    QAV_RETURN_IF_ERROR(readExactly(frameOffset_, record.bytes.data(), frameBytes_));
  }
  record.index = yielded_++;
  record.dvOffset = frameDvOffset_;
  record.profile = frameProfile_;
  framePending_ = false;
  dataStart_ = dataEnd_ = frameOffset_ + frameBytes_;
  return Status::success();
}

Status FrameReader::endOfInput(FrameRecord& record) const {
  record.kind = FrameRecord::Kind::End;
  record.offset = fileSize_;
  record.bytes.clear();
  return Status::success();
}

Status FrameReader::next(FrameRecord& record) {
  readAhead_ = true;
  for (;;) {
    if (dataStart_ < dataEnd_) {
      const int64_t count = std::min(kDataPieceBytes, dataEnd_ - dataStart_);
      record.kind = FrameRecord::Kind::Data;
      record.offset = dataStart_;
      record.bytes.resize(static_cast<size_t>(count));
      QAV_RETURN_IF_ERROR(readExactly(dataStart_, record.bytes.data(), count));
      dataStart_ += count;
      return Status::success();
    }
    if (framePending_) return takePendingFrame(record);
    if (dataStart_ >= fileSize_) {
      return endOfInput(record);
    }
    QAV_RETURN_IF_ERROR(findNextFrame());
  }
}

Status FrameReader::nextFrame(FrameRecord& record) { return nextFrameReading(record, false); }

Status FrameReader::nextFramePacks(FrameRecord& record) { return nextFrameReading(record, true); }

Status FrameReader::nextFrameReading(FrameRecord& record, bool packsOnly) {
  readAhead_ = !packsOnly;
  for (;;) {
    dataStart_ = dataEnd_;
    if (framePending_) return takePendingFrame(record, packsOnly);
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
