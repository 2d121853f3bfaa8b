// SPDX-License-Identifier: GPL-3.0-or-later
#include "avi/avi_walker.h"

#include <algorithm>
#include <string>

#include "avi/avi_tags.h"
#include "avi/partial_avi.h"
#include "dv/video_system.h"

namespace qav {

namespace {

// RIFF chunks start on 2-byte boundaries, so header tags are looked for at every even offset.
constexpr int64_t kTagStep = 2;

// Offsets within the AVI stream header, from its "strh" tag.
constexpr int kStrhTypeTag = 8;
constexpr int kStrhHandlerTag = 12;
constexpr int kStrhLength = 40;

// Frame chunk sizes worth reading: from a 525/60 DV25 frame up to the
// largest DV frame (100 Mbit/s, 1080 lines at 50 fields). Anything larger is
// no DV frame, and its bytes are copied as data.
constexpr int64_t kSmallestFrameBytes = kDv525.frameBytes;
constexpr int64_t kLargestFrameBytes = kDvcproHd1080_50.frameBytes;

// The resynchronising search reads this much at a time.
constexpr int64_t kSearchWindowBytes = int64_t(1) << 16;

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


class AviWalker final : public ContainerWalker {
 public:
  AviWalker(bool typeI, int32_t lastFrameIndex, int64_t moviDataStart)
      : typeI_(typeI), lastFrameIndex_(lastFrameIndex), walkPosition_(moviDataStart) {}

  std::unique_ptr<ContainerWalker> clone() const override { return std::make_unique<AviWalker>(*this); }

  Status nextFrame(ContainerInput& input, FramePlace* place, bool* found) override {
    found_ = false;
    while (!found_ && walkPosition_ < input.fileSize()) QAV_RETURN_IF_ERROR(walkChunk(input));
    *found = found_;
    if (found_) *place = place_;
    return Status::success();
  }

  int32_t lastFrameIndex() const override { return lastFrameIndex_; }
  int framesPassedOver() const override { return passedOver_; }
  std::string containerName() const override { return typeI_ ? "type I DV AVI" : "type II DV AVI"; }
  std::string containerJsonName() const override { return typeI_ ? "type I" : "type II"; }
  Status closeCutOutput(DataFile& file, int*) const override { return closeCutAvi(file); }

 private:
  Status plausibleChunkAt(ContainerInput& input, int64_t at, bool* plausible) {
    const int64_t fileSize = input.fileSize();
    *plausible = at == fileSize;
    if (at + kChunkHeaderBytes > fileSize) return Status::success();
    uint8_t h[kChunkHeaderBytes];
    QAV_RETURN_IF_ERROR(input.readExactly(at, h, kChunkHeaderBytes));
    *plausible = isPrintableTag(h) && (isListTag(h) || at + kChunkHeaderBytes + int64_t(readLeU32(h + 4)) <= fileSize);
    return Status::success();
  }

  Status walkChunk(ContainerInput& input) {
    const int64_t fileSize = input.fileSize();
    const int64_t p = walkPosition_;
    if (p + kChunkHeaderBytes > fileSize) {  // a few bytes too few for a chunk: data
      walkPosition_ = fileSize;
      return Status::success();
    }
    uint8_t h[kChunkHeaderBytes];
    QAV_RETURN_IF_ERROR(input.readExactly(p, h, kChunkHeaderBytes));
    if (!isPrintableTag(h)) return resynchronise(input, p + 1);
    if (isListTag(h)) {  // RIFF AVIX, LIST movi, LIST rec: their chunks are walked in turn
      walkPosition_ = std::min(p + kListHeaderBytes, fileSize);
      return Status::success();
    }
    const int64_t size = readLeU32(h + 4);
    const int64_t end = p + kChunkHeaderBytes + size;
    const bool frameTag = isFrameTag(h);
    DvFrameProfile profile;
    if (frameTag) {
      QAV_RETURN_IF_ERROR(
          input.probeProfile(p + kChunkHeaderBytes, std::min(size, fileSize - p - kChunkHeaderBytes), &profile));
    }
    if (end > fileSize) {
      // A size past the end: a frame cut short, or a size that cannot be trusted.
      if (frameTag && profile.headerBlock) ++passedOver_;
      return resynchronise(input, p + 1);
    }
    if (frameTag) {
      if (profile.headerBlock && size >= profile.channelBytes() && size <= kLargestFrameBytes) {
        found_ = true;
        place_.offset = p;
        place_.bytes = kChunkHeaderBytes + size;
        place_.dvOffset = kChunkHeaderBytes;
        place_.profile = profile;
      } else {
        ++passedOver_;
      }
    }
    // Index chunks (idx1, ix##) and everything else are passed over whole.
    // After an odd size the pad byte is expected; a writer that left it out
    // put the next chunk right after the data.
    int64_t next = end + (size & 1);
    if (next != end && next <= fileSize) {
      bool padded = false, unpadded = false;
      QAV_RETURN_IF_ERROR(plausibleChunkAt(input, next, &padded));
      if (!padded) QAV_RETURN_IF_ERROR(plausibleChunkAt(input, end, &unpadded));
      if (unpadded) next = end;
    }
    walkPosition_ = std::min(next, fileSize);
    return Status::success();
  }

  Status resynchronise(ContainerInput& input, int64_t from) {
    // A frame chunk header anywhere (odd offsets too), with a plausible size
    // and a DV header block behind it. Windows overlap by a header and a block ID.
    const int64_t fileSize = input.fileSize();
    constexpr int64_t kLook = kChunkHeaderBytes + 3;
    std::vector<uint8_t> window;
    for (int64_t start = from; start + kLook <= fileSize;) {
      const int64_t count = std::min(kSearchWindowBytes, fileSize - start);
      window.resize(static_cast<size_t>(count));
      QAV_RETURN_IF_ERROR(input.readExactly(start, window.data(), count));
      for (int64_t k = 0; k + kLook <= count; ++k) {
        const uint8_t* c = window.data() + k;
        if (c[0] != '0' || !isFrameTag(c)) continue;
        const int64_t size = readLeU32(c + 4);
        if (size < kSmallestFrameBytes || size > kLargestFrameBytes) continue;
        if (start + k + kChunkHeaderBytes + size > fileSize) continue;
        if (!looksLikeHeaderBlock(c + kChunkHeaderBytes)) continue;
        walkPosition_ = start + k;
        return Status::success();
      }
      start += count - kLook + 1;
    }
    walkPosition_ = fileSize;
    return Status::success();
  }

  bool typeI_ = false;
  int32_t lastFrameIndex_ = -1;
  int64_t walkPosition_ = 0;  // where the search for the next frame goes on
  int passedOver_ = 0;
  bool found_ = false;
  FramePlace place_;
};

bool claimsAvi(const uint8_t* start, int64_t n) { return n >= 12 && tagMatches(start, "riff"); }

Status openAvi(ContainerInput& input, const uint8_t* buffer, int64_t n, LogSink* sink,
               std::unique_ptr<ContainerWalker>* walker) {
  (void)input;
  if (n < kFrameBufferBytes) return refuseContainer(sink, fileErrorLine("file is too small to be a DV AVI file."));
  if (!tagMatches(buffer + 8, "avi ")) return refuseContainer(sink, fileErrorLine("the file is not an AVI file."));
  int64_t i = 12;
  while (i + kStrhLength + 4 <= n && !isDvStreamHeader(buffer + i)) i += kTagStep;
  if (i + kStrhLength + 4 > n) return refuseContainer(sink, fileErrorLine("the file is not a valid DV AVI file."));
  // The length field is a count of frames; widen before taking one off.
  const int32_t lastFrameIndex = static_cast<int32_t>(readLeU32(buffer + i + kStrhLength) - 1u);
  const bool typeI = tagMatches(buffer + i + kStrhTypeTag, "iavs");
  if (sink) sink->appendLogLine(typeI ? "\ttype I DV AVI format" : "\ttype II DV AVI format");

  int64_t j = i + 16;
  while (j + 4 <= n && !tagMatches(buffer + j, "movi")) j += kTagStep;
  if (j + 4 > n) {
    return refuseContainer(sink, fileErrorLine(std::string("the file is not a valid type ") + (typeI ? "I" : "II") +
                                               " DV AVI file."));
  }
  *walker = std::make_unique<AviWalker>(typeI, lastFrameIndex, j + 4);
  return Status::success();
}

}  // namespace

const ContainerKind kAviContainer{"AVI", "avi", claimsAvi, openAvi};

}  // namespace qav
