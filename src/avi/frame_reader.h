// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one walk through a DV input (a DV AVI file or raw DV): every byte of
// the input comes out once, in file order, as a run of records. A frame
// record holds one DV frame (with its chunk header in AVI); a data record
// holds bytes between frames, to be copied as they are. Reading, stamping
// and writing can therefore run apart: records carry their own bytes, index
// and offset, and writing them in order rebuilds the input.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "avi/avi_tags.h"
#include "base/data_file.h"
#include "base/log_sink.h"
#include "dv/dv_profile.h"
#include "dv/frame_context.h"
#include "base/status.h"
#include "dv/vaux_packs.h"

namespace qav {

enum class InputFormat { AviTypeI, AviTypeII, RawDv };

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

  bool isFrame() const { return kind == Kind::Frame; }
  uint8_t* dv() { return bytes.data() + dvOffset; }
  const uint8_t* dv() const { return bytes.data() + dvOffset; }
  size_t dvBytes() const { return bytes.size() - dvOffset; }
};

// A plain object: copying it gives a second walk over the same open input,
// which reads with positioned reads and so never disturbs the first.
class FrameReader {
 public:
  // Recognises the input (open for reading) and logs its format line, or
  // the reason it is refused. The input must stay open while the reader is used.
  Status open(DataFile& input, LogSink* log);

  // The next record; kind End once the whole input has come out. A read
  // error, or an input that ends before the size it had when opened, is a
  // failure naming the file.
  Status next(FrameRecord& record);
  // The next frame record (or End), passing over the data between without
  // reading it: for walks that only look at frames.
  Status nextFrame(FrameRecord& record);
  // nextFrame for walks that only read a frame's date, time and aspect: the
  // record has the frame's size, but only the pack areas (kPackAreaBytes of
  // DIF sequences 0 and 6) are read; every other byte is zero. A walk to a
  // late frame so reads a few hundred bytes a frame, not the whole file.
  Status nextFramePacks(FrameRecord& record);

  InputFormat format() const { return format_; }
  // The frame count the file's header claims less one (AVI), or the whole
  // frames a raw file holds less one; -1 when none.
  int32_t lastFrameIndex() const { return lastFrameIndex_; }
  // Frame chunks (or raw frame slots) that were not yielded as frames: no DV
  // header block, a frame cut short, or a chunk the walk could not follow.
  int framesPassedOver() const { return passedOver_; }
  // Raw DV cut in the middle of a frame: the bytes of that last frame (it is
  // among those passed over, and copied as it is); 0 when none.
  int64_t partialFrameBytes() const { return partialFrameBytes_; }
  int64_t rawFrameBytes() const { return rawFrameBytes_; }
  int framesYielded() const { return yielded_; }

 private:
  Status findNextFrame();
  Status takePendingFrame(FrameRecord& record, bool packsOnly = false);
  Status nextFrameReading(FrameRecord& record, bool packsOnly);
  Status endOfInput(FrameRecord& record) const;  // the End record
  Status walkAviChunk();
  Status walkRawSlot();
  Status resynchronise(int64_t from);
  Status probeProfile(int64_t dvAt, int64_t available, DvFrameProfile* profile);
  Status readExactly(int64_t offset, uint8_t* into, int64_t count);
  Status readFromFile(int64_t offset, uint8_t* into, int64_t count);
  Status plausibleChunkAt(int64_t at, bool* plausible);
  DataFile* input_ = nullptr;
  InputFormat format_ = InputFormat::AviTypeII;
  int64_t fileSize_ = 0;
  int32_t lastFrameIndex_ = -1;
  int rawFrameBytes_ = 0;
  // Bytes [dataStart_, dataEnd_) are due as data before the pending frame.
  int64_t dataStart_ = 0;
  int64_t dataEnd_ = 0;
  int64_t walkPosition_ = 0;  // where the search for the next frame goes on
  bool framePending_ = false;
  int64_t frameOffset_ = 0;
  int64_t frameBytes_ = 0;     // chunk header included
  size_t frameDvOffset_ = 0;
  DvFrameProfile frameProfile_;
  int passedOver_ = 0;
  int64_t partialFrameBytes_ = 0;
  int yielded_ = 0;
  // Bytes read ahead from windowStart_: the small reads between frames
  // (chunk headers, profile probes, the audio) come from here, not each
  // from a system call of its own.
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  bool readAhead_ = true;  // off for the walk over packs, which reads little of each frame
};

// The profile facts a file's context keeps, from its first frame.
void applyFrameProfile(FrameContext& ctx, const DvFrameProfile& profile);

// Pre-scan of up to 31 frames on a copy of the reader: the index of the
// first frame whose recorded second differs from the first valid one (0 when
// none does within 31 frames, the frames seen when the file ends first).
struct TimeAdjustment;
[[nodiscard]] Status countFirstSecondFrames(FrameReader reader, const TimeAdjustment& adjustment, int* count);

}  // namespace qav
