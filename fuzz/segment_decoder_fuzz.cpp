// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for segment decoding. Built by CMake with -DQAV_FUZZ=ON
// and clang; `make fuzz` runs it with -max_len=402.
//
// The first two input bytes choose the DIF sequence, segment and system; the
// rest (padded with zeros) is the segment. Every run is bounded: a segment is
// 3200 bits and each code read advances at least two of them.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/video_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qav;
  initCodecTables();
  if (size < 2) return 0;
  // A buffer of exactly 400 bytes, so that any read beyond it is caught.
  uint8_t* segment = static_cast<uint8_t*>(std::malloc(kSegmentBytes));
  const size_t payload = size - 2 < static_cast<size_t>(kSegmentBytes) ? size - 2 : kSegmentBytes;
  std::memset(segment, 0, kSegmentBytes);
  std::memcpy(segment, data + 2, payload);

  VideoSegmentRecord record{};
  record.videoSystem = (data[0] & 0x80) ? &kDv625 : &kDv525;
  record.sequence = (data[0] & 0x7F) % record.videoSystem->difSequences;
  record.segment = data[1] % kSegmentsPerSequence;
  const int result = decodeSegment(record, segment);
  if (result != 0 && result != -1) std::abort();
  for (const MacroblockRecord& mb : record.macroblocks) {
    int complete = 0;
    for (const BlockRecord& blk : mb.blocks) {
      if (blk.bitPos > blk.bitEnd || blk.spillMark) std::abort();
      if (blk.complete) ++complete;
      for (int k = 1; k < 64; ++k) {
        if (blk.coeff[k] < -255 || blk.coeff[k] > 255) std::abort();
      }
    }
    if (complete != mb.completeBlocks) std::abort();
  }
  std::free(segment);
  return 0;
}
