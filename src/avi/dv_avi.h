#pragma once
// DV AVI input: validation with the header copy, and the frame scanner that
// hands the job one frame chunk at a time while copying every other byte.

#include <cstdint>

#include "avi/data_file.h"
#include "dv/recording_date.h"
#include "dv/stamp_context.h"
#include "job/window_ops.h"

namespace qav {

constexpr int32_t kAviTypeI = 0;   // one interleaved "iavs" stream
constexpr int32_t kAviTypeII = 1;  // "vids" video stream, audio elsewhere

// Frame chunk header (8) + DV frame + 4 bytes for the tag of the next chunk.
constexpr int32_t kReadSizeTypeII525 = 8 + 120000 + 4;  // 120012
constexpr int32_t kReadSizeTypeII625 = 8 + 144000 + 4;  // 144012
// Type I frame chunks are padded to the next multiple of 512 bytes.
constexpr int32_t kReadSizeTypeI525 = 235 * 512 + 4;    // 120324
constexpr int32_t kReadSizeTypeI625 = 282 * 512 + 4;    // 144388

// What the DV header reader needs: header block, two subcode and three VAUX blocks.
constexpr int kDvHeaderProbeBytes = 6 * 80;

// The scanner's per-file state, owned by the job.
struct FrameScanState {
  int32_t frameReadSize = 147456;
  uint8_t videoChunkTag[4] = {0, 0, 0, 0};  // lower case; valid when hasVideoChunkTag
  bool hasVideoChunkTag = false;

  void clearVideoChunkTag() { hasVideoChunkTag = false; }
};

// 0 = accepted: input positioned just after the movi tag, header copied to
// output (when given). -1 = rejected, the reason appended to log (when given).
int validateDvAvi(DataFile& input, DataFile* output, uint8_t* buffer, int32_t* aviType, int32_t* lastFrameIndex,
                  WindowOps* log);

// 0: a frame chunk is at buffer[0], *frameByteCount bytes of it to write, DV
//    data from buffer[8], input positioned at the tag after it.
// 1: input ended; *frameByteCount bytes read but not written are in buffer.
// -1: a write to output failed (logged).
int readNextFrame(StampContext& ctx, FrameScanState& scan, DataFile& input, DataFile* output, uint8_t* buffer,
                  int32_t* frameByteCount, int32_t aviType, bool first, WindowOps* log);

// Reads the DV header block and VAUX source pack of dvFrame (at least
// kDvHeaderProbeBytes); 0 and sets videoSystem, difSequenceCount and
// sourcePackFieldFlag, or -1 when this is no header block.
int detectVideoSystem(StampContext& ctx, const uint8_t* dvFrame);

// Pre-scan of up to 31 frames without writing: the index of the first frame
// whose recorded second differs from the first valid one (0 when none does
// within 31 frames, the frames seen when the file ends first). Leaves the
// input where it found it.
int countFirstSecondFrames(DataFile& input, StampContext& ctx, FrameScanState& scan, uint8_t* buffer,
                           int32_t aviType, const TimeAdjustment& adjustment, WindowOps* log);

}  // namespace qav
