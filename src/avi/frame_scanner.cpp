#include <algorithm>
#include <cstdint>

#include "avi/avi_tags.h"
#include "avi/dv_avi.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/job_log.h"

namespace qav {

namespace {

// RIFF chunks start on 2-byte boundaries (mono audio chunks leave the next
// chunk at 2 mod 4), so the scan looks at every even offset.
constexpr int64_t kTagStep = 2;
constexpr int kChunkHeaderBytes = 8;
// An AVI standard index chunk names the stream it indexes 16 bytes after its tag.
constexpr int kIndexChunkIdOffset = 16;

enum class FrameKind { None, TypeII, TypeI };
enum class Found { Nothing, Frame, IndexToSkip, Audio };

FrameKind frameKindOf(const uint8_t* tag) {
  if (tagMatches(tag, "00dc") || tagMatches(tag, "00db")) return FrameKind::TypeII;
  if (tagMatches(tag, "00__")) return FrameKind::TypeI;
  return FrameKind::None;
}

int32_t readSizeFor(FrameKind kind, int videoSystem) {
  bool pal = videoSystem == kVideoSystem625;
  if (kind == FrameKind::TypeI) return pal ? kReadSizeTypeI625 : kReadSizeTypeI525;
  return pal ? kReadSizeTypeII625 : kReadSizeTypeII525;
}

// Type I frame chunks written without padding: the next chunk follows at once.
int32_t unpaddedReadSize(int32_t paddedReadSize) {
  if (paddedReadSize == kReadSizeTypeI625) return kReadSizeTypeII625;
  if (paddedReadSize == kReadSizeTypeI525) return kReadSizeTypeII525;
  return 0;
}

// The tag that may follow a frame chunk for it to count as a frame.
bool acceptsFollower(const uint8_t* next, const uint8_t* frameTag, int32_t aviType) {
  return tagsEqual(next, frameTag) || tagMatches(next, "junk") || tagMatches(next, "ix00") ||
         tagMatches(next, "ix01") || tagMatches(next, "idx1") || (aviType == kAviTypeII && isAudioChunkTag(next));
}

bool isIndexChunkTag(const uint8_t* tag) { return tagMatches(tag, "ix00") || tagMatches(tag, "ix01"); }

void logWriteFailure(WindowOps* ui) {
  if (ui) appendLogLine(*ui, kWriteFailedLine);
}

// Reads up to readSize bytes; a failed read counts as none.
int64_t fill(DataFile& input, uint8_t* buffer, int32_t readSize) {
  int64_t n = input.read(buffer, readSize);
  return n < 0 ? 0 : n;
}

// Passes on `count` input bytes that lie beyond the buffer (the rest of an
// index chunk that ends past the bytes read): copied when there is an
// output, skipped otherwise. Stops early at the end of the input.
bool passOn(DataFile& input, DataFile* output, uint8_t* buffer, int64_t count) {
  if (!output) {
    input.seek(count, SeekOrigin::Current);
    return true;
  }
  while (count > 0) {
    int64_t n = fill(input, buffer, static_cast<int32_t>(std::min<int64_t>(count, kFrameBufferBytes)));
    if (n == 0) break;
    if (output->write(buffer, n) != n) return false;
    count -= n;
  }
  return true;
}

}  // namespace

int detectVideoSystem(StampContext& ctx, const uint8_t* dv) {
  const int sct = dv[0] >> 5;
  if (sct != 0) return -1;
  const bool dsf = (dv[3] & 0x80) != 0;
  if (dv[3] & 0x40) return -1;

  ctx.sourcePackFieldFlag = -1;
  constexpr int kVauxBlocks[3] = {240, 320, 400};
  constexpr int kPacksPerVauxBlock = 15;
  bool found = false;
  for (int b = 0; b < 3 && !found; ++b) {
    for (int k = 0; k < kPacksPerVauxBlock; ++k) {
      const uint8_t* pack = dv + kVauxBlocks[b] + 3 + 5 * k;
      if (pack[0] == 0x60) {  // VAUX source pack; byte 3 holds the 50/60 flag
        ctx.sourcePackFieldFlag = static_cast<int16_t>(pack[3] & 0x20);
        found = true;
        break;
      }
    }
  }
  ctx.videoSystem = (dsf || ctx.sourcePackFieldFlag == 0x20) ? kVideoSystem625 : kVideoSystem525;
  ctx.difSequenceCount = videoSystemInfo(ctx.videoSystem).difSequences;
  return 0;
}

int readNextFrame(StampContext& ctx, FrameScanState& scan, DataFile& input, DataFile* output, uint8_t* buffer,
                  int32_t* frameByteCount, int32_t aviType, bool first, WindowOps* ui) {
  int64_t n = fill(input, buffer, scan.frameReadSize);
  if (n < scan.frameReadSize) {
    *frameByteCount = static_cast<int32_t>(n);
    return 1;
  }
  int64_t pos = 0;
  for (;;) {
    // Scan from pos for a frame chunk, an index chunk of the video stream or
    // (type II) an audio chunk. A candidate too close to the end of the
    // buffer to be examined ends the scan there; the refill brings it to offset 0.
    Found found = Found::Nothing;
    FrameKind kind = FrameKind::None;
    while (pos + 4 <= n) {
      const uint8_t* t = buffer + pos;
      kind = frameKindOf(t);
      if (kind != FrameKind::None) {
        if (!first) {
          found = Found::Frame;
          break;
        }
        if (pos + kChunkHeaderBytes + kDvHeaderProbeBytes > n && pos > 0) break;
        if (detectVideoSystem(ctx, t + kChunkHeaderBytes) == 0) {
          scan.frameReadSize = readSizeFor(kind, ctx.videoSystem);
          found = Found::Frame;
          break;
        }
      } else if (isIndexChunkTag(t)) {
        if (pos + kIndexChunkIdOffset + 4 > n && pos > 0) break;
        if (scan.hasVideoChunkTag && tagsEqual(t + kIndexChunkIdOffset, scan.videoChunkTag)) {
          found = Found::IndexToSkip;
          break;
        }
      } else if (aviType == kAviTypeII && isAudioChunkTag(t)) {
        found = Found::Audio;
        break;
      }
      pos += kTagStep;
    }

    // Write what was passed over and refill so that the item found (or the
    // first unexamined byte) is at offset 0.
    if (pos > 0) {
      const int64_t flush = std::min(pos, n);
      if (output && output->write(buffer, flush) != flush) {
        logWriteFailure(ui);
        return -1;
      }
      if (pos > n) {
        if (!passOn(input, output, buffer, pos - n)) {
          logWriteFailure(ui);
          return -1;
        }
      } else {
        input.seek(-(n - pos), SeekOrigin::Current);
      }
      n = fill(input, buffer, scan.frameReadSize);
      if (n < scan.frameReadSize) {
        *frameByteCount = static_cast<int32_t>(n);
        return 1;
      }
      pos = 0;
    }

    if (found == Found::IndexToSkip) {
      // Jump over the whole chunk: 24-bit size (byte 7 is not read), header, pad byte.
      const int64_t size = int64_t(buffer[4]) | (int64_t(buffer[5]) << 8) | (int64_t(buffer[6]) << 16);
      pos = kChunkHeaderBytes + size + (size & 1);
      continue;
    }
    if (found == Found::Audio) {
      pos = 4;
      continue;
    }
    if (found == Found::Nothing) {
      pos = 0;
      continue;
    }

    // A frame chunk is at offset 0. The read size may have grown with this
    // frame's video system; make sure the whole frame and the next tag are here.
    if (n < scan.frameReadSize) {
      input.seek(-n, SeekOrigin::Current);
      n = fill(input, buffer, scan.frameReadSize);
      if (n < scan.frameReadSize) {
        *frameByteCount = static_cast<int32_t>(n);
        return 1;
      }
    }
    int64_t nextTag = scan.frameReadSize - 4;
    bool accepted = acceptsFollower(buffer + nextTag, buffer, aviType);
    if (!accepted && kind == FrameKind::TypeI) {
      // Written without padding: the next chunk follows the frame chunk at once.
      const int32_t unpadded = unpaddedReadSize(scan.frameReadSize);
      if (unpadded != 0 && acceptsFollower(buffer + unpadded - 4, buffer, aviType)) {
        scan.frameReadSize = unpadded;
        nextTag = unpadded - 4;
        accepted = true;
      }
    }
    if (!accepted) {
      pos = 4;  // not a frame after all: its bytes are copied as data
      continue;
    }
    if (!scan.hasVideoChunkTag) {
      for (int k = 0; k < 4; ++k) scan.videoChunkTag[k] = foldTagByte(buffer[k]);
      scan.hasVideoChunkTag = true;
    }
    input.seek(nextTag - n, SeekOrigin::Current);
    *frameByteCount = static_cast<int32_t>(nextTag);
    return 0;
  }
}

int countFirstSecondFrames(DataFile& input, StampContext& ctx, FrameScanState& scan, uint8_t* buffer,
                           int32_t aviType, const TimeAdjustment& adjustment, WindowOps* ui) {
  const int64_t start = input.tell();
  bool haveFirstKey = false;
  uint32_t firstKey = 0;
  int count = 0;
  int32_t frameBytes = 0;
  int r = readNextFrame(ctx, scan, input, nullptr, buffer, &frameBytes, aviType, true, ui);
  while (r == 0) {
    RecordingSource source = RecordingSource::None;
    if (readFrameRecordingDateTime(ctx, buffer + kChunkHeaderBytes, adjustment, &source) == kRecordingValid) {
      if (!haveFirstKey) {
        firstKey = ctx.timeKey;
        haveFirstKey = true;
      } else if (ctx.timeKey != firstKey) {
        break;
      }
    }
    if (++count > 30) {
      count = 0;
      break;
    }
    r = readNextFrame(ctx, scan, input, nullptr, buffer, &frameBytes, aviType, false, ui);
  }
  input.seek(start, SeekOrigin::Begin);
  return count;
}

}  // namespace qav
