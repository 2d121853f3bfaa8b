// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one walk through a DV input, whatever its container: every byte of
// the input comes out once, in file order, as a run of records. A frame
// record holds one DV frame (with its chunk header in AVI), at the place and
// size the container's walker names; a data record holds bytes between
// frames, to be copied as they are. Reading, stamping
// and writing can therefore run apart: records carry their own bytes, index
// and offset, and writing them in order rebuilds the input.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "avi/container_walker.h"
#include "base/data_file.h"
#include "base/log_sink.h"
#include "dv/dv_profile.h"
#include "dv/frame_context.h"
#include "base/status.h"
#include "dv/vaux_packs.h"

namespace qav {

// Leaves new elements uninitialised: a record's buffer is always filled by
// the read that sizes it, so clearing 144 KB per frame first would be waste.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // default-initialised: no value for a byte
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using RecordBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct FrameRecord {
  enum class Kind { Data, Frame, End };
  Kind kind = Kind::End;
  int64_t offset = 0;          // input offset of bytes[0]
  RecordBytes bytes;           // what goes to the output, in this order
  // Frames only:
  int index = 0;               // frames yielded before this one
  size_t dvOffset = 0;         // where the DV data starts in bytes (after the chunk header)
  DvFrameProfile profile;
  // bytes holds every byte; else (a walk that reads pack areas only) a
  // frame's bytes are read only in its pack areas, and a data record's
  // not at all: the rest is undefined until FrameReader::readWhole.
  bool whole = true;

  bool isFrame() const { return kind == Kind::Frame; }
  uint8_t* dv() { return bytes.data() + dvOffset; }
  const uint8_t* dv() const { return bytes.data() + dvOffset; }
  size_t dvBytes() const { return bytes.size() - dvOffset; }
};

// A plain object: copying it gives a second walk over the same open input,
// which reads with positioned reads and so never disturbs the first.
class FrameReader {
 public:
  FrameReader() = default;
  FrameReader(const FrameReader& other);
  FrameReader& operator=(const FrameReader& other);
  FrameReader(FrameReader&&) = default;
  FrameReader& operator=(FrameReader&&) = default;

  // Recognises the input (open for reading) and logs its format line, or
  // the reason it is refused. The input must stay open while the reader is used.
  Status open(DataFile& input, LogSink* log);

  // The next record; kind End once the whole input has come out. A read
  // error, or an input that ends before the size it had when opened, is a
  // failure naming the file.
  Status next(FrameRecord& record);
  // The same, but reading only what a frame's plan needs: its pack areas,
  // and nothing of a data record (whole false). For records the output
  // copies from the input as they are.
  Status nextPackAreas(FrameRecord& record);
  // Reads the rest of a record nextPackAreas gave.
  Status readWhole(FrameRecord& record);
  // The next frame record (or End), passing over the data between without
  // reading it: for walks that only look at frames.
  Status nextFrame(FrameRecord& record);
  // nextFrame for walks that only read a frame's date, time and aspect: the
  // record has the frame's size, but only the pack areas (kPackAreaBytes of
  // DIF sequences 0 and 6) are read; every other byte is zero. A walk to a
  // late frame so reads a few hundred bytes a frame, not the whole file.
  Status nextFramePacks(FrameRecord& record);

  // The kind of container that claimed the file (nullptr before open).
  const ContainerKind* containerKind() const { return kind_; }
  // The container, as its walker names it (open must have succeeded).
  std::string containerName() const { return walker_->containerName(); }
  std::string containerJsonName() const { return walker_->containerJsonName(); }
  // Makes a copy of the input cut after a frame (a stopped job's output) a
  // valid file of the input's kind (ContainerWalker::closeCutOutput).
  Status closeCutOutput(DataFile& file, int* frames) const { return walker_->closeCutOutput(file, frames); }
  // The frame count the file's header claims less one (AVI), or the whole
  // frames a raw file holds less one; -1 when none.
  int32_t lastFrameIndex() const { return walker_ ? walker_->lastFrameIndex() : -1; }
  // Frame chunks (or raw frame slots) that were not yielded as frames: no DV
  // header block, a frame cut short, or a chunk the walk could not follow.
  int framesPassedOver() const { return walker_ ? walker_->framesPassedOver() : 0; }
  // Raw DV cut in the middle of a frame: the bytes of that last frame (it is
  // among those passed over, and copied as it is); 0 when none.
  int64_t partialFrameBytes() const { return walker_ ? walker_->partialFrameBytes() : 0; }
  int64_t rawFrameBytes() const { return walker_ ? walker_->frameBytes() : 0; }
  int framesYielded() const { return yielded_; }

 private:
  Status findNextFrame();
  enum class Reading { Whole, PackAreas, PackAreasZeroed };
  Status takePendingFrame(FrameRecord& record, Reading reading);
  Status nextRecord(FrameRecord& record, Reading reading);
  Status readPackAreas(FrameRecord& record);
  Status nextFrameReading(FrameRecord& record, bool packsOnly);
  Status endOfInput(FrameRecord& record) const;  // the End record
  ContainerInput input_;
  std::unique_ptr<ContainerWalker> walker_;
  const ContainerKind* kind_ = nullptr;
  int64_t fileSize_ = 0;
  // Bytes [dataStart_, dataEnd_) are due as data before the pending frame.
  int64_t dataStart_ = 0;
  int64_t dataEnd_ = 0;
  bool walkEnded_ = false;
  bool framePending_ = false;
  FramePlace frame_;
  int yielded_ = 0;
};

// The profile facts a file's context keeps, from its first frame.
void applyFrameProfile(FrameContext& ctx, const DvFrameProfile& profile);

// Pre-scan of up to 31 frames on a copy of the reader: the index of the
// first frame whose recorded second differs from the first valid one (0 when
// none does within 31 frames, the frames seen when the file ends first).
struct TimeAdjustment;
[[nodiscard]] Status countFirstSecondFrames(FrameReader reader, const TimeAdjustment& adjustment, int* count);

}  // namespace qav
