// SPDX-License-Identifier: GPL-3.0-or-later
#include "avi/raw_dv_walker.h"

#include <string>

#include "dv/video_system.h"

namespace qav {

namespace {

// The start of a raw DV file: the header block's ID and DSF byte exactly as
// DV writers put them (SCT 0 with the reserved bit and Arb 0xF; sequence 0,
// FSC 0, reserved bits; block 0; DSF, a zero bit and six reserved bits), the
// pattern a DV demuxer probes for. Looser than this, a file of zeros would pass.
bool startsLikeRawDv(const uint8_t* p, int64_t n) {
  return n >= 4 && p[0] == 0x1F && p[1] == 0x07 && p[2] == 0x00 && (p[3] & 0x7F) == 0x3F;
}

// Frames of the first frame's size, one after the other; a trailing partial
// frame is copied as it is.
class RawDvWalker final : public ContainerWalker {
 public:
  RawDvWalker(int frameBytes, int64_t fileSize)
      : frameBytes_(frameBytes), lastFrameIndex_(static_cast<int32_t>(fileSize / frameBytes - 1)) {}

  std::unique_ptr<ContainerWalker> clone() const override { return std::make_unique<RawDvWalker>(*this); }

  Status nextFrame(ContainerInput& input, FramePlace* place, bool* found) override {
    *found = false;
    // A trailing partial frame is copied as it is, and counted.
    const int64_t left = input.fileSize() - walkPosition_;
    if (left > 0 && left < frameBytes_ && partialFrameBytes_ == 0) {
      partialFrameBytes_ = left;
      ++passedOver_;
    }
    while (walkPosition_ + frameBytes_ <= input.fileSize()) {
      const int64_t p = walkPosition_;
      walkPosition_ += frameBytes_;
      DvFrameProfile profile;
      QAV_RETURN_IF_ERROR(input.probeProfile(p, frameBytes_, &profile));
      if (!profile.headerBlock) {
        ++passedOver_;
        continue;
      }
      place->offset = p;
      place->bytes = frameBytes_;
      place->dvOffset = 0;
      place->profile = profile;
      *found = true;
      return Status::success();
    }
    return Status::success();
  }

  int32_t lastFrameIndex() const override { return lastFrameIndex_; }
  int framesPassedOver() const override { return passedOver_; }
  int64_t partialFrameBytes() const override { return partialFrameBytes_; }
  int64_t frameBytes() const override { return frameBytes_; }
  std::string containerName() const override { return "raw DV"; }
  std::string containerJsonName() const override { return "raw DV"; }
  // Whole frames one after the other are a raw DV file already.
  Status closeCutOutput(DataFile&, int*) const override { return Status::success(); }

 private:
  int frameBytes_ = 0;
  int32_t lastFrameIndex_ = -1;
  int64_t walkPosition_ = 0;
  int passedOver_ = 0;
  int64_t partialFrameBytes_ = 0;
};

bool claimsRawDv(const uint8_t* start, int64_t n) {
  return startsLikeRawDv(start, n) && dvFrameProfileOf(start, static_cast<size_t>(n)).headerBlock;
}

Status openRawDv(ContainerInput& input, const uint8_t* start, int64_t n, LogSink* sink,
                 std::unique_ptr<ContainerWalker>* walker) {
  const DvFrameProfile profile = dvFrameProfileOf(start, static_cast<size_t>(n));
  if (!profile.stamped()) return refuseContainer(sink, fileErrorLine(notStampedText(profile) + "."));
  const int frameBytes = profile.row->frameBytes;
  if (input.fileSize() < frameBytes) {
    return refuseContainer(sink, fileErrorLine("file is too small to be a raw DV file."));
  }
  if (sink) sink->appendLogLine("\traw DV format");
  *walker = std::make_unique<RawDvWalker>(frameBytes, input.fileSize());
  return Status::success();
}

}  // namespace

const ContainerKind kRawDvContainer{"raw DV", "dv dif", claimsRawDv, openRawDv};

}  // namespace qav
