// SPDX-License-Identifier: GPL-3.0-or-later
// Segment decoding of ffmpeg-made frames: valid streams must decode
// completely, and the clips must really exercise what they are meant to.

#include <gtest/gtest.h>

#include "dv/block_code_list.h"
#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/vlc.h"
#include "samples.h"

namespace qav {
namespace {

using testing::CodecClip;
using testing::kCodecClipFrames;
using testing::kCodecClips;

constexpr int kOwnAcBits[6] = {100, 100, 100, 100, 68, 68};

// Bits the block's coefficients take as codes, EOB included.
int codedBits(const BlockRecord& blk) {
  int bits = 4;
  int run = 0;
  for (int p = 1; p < 64; ++p) {
    const int v = blk.coeff[kScanToNatural[blk.dctMode][p]];
    if (v == 0) {
      ++run;
      continue;
    }
    bits += vlcLength(run, v);
    run = 0;
  }
  return bits;
}

// Each kept code, decoded again, gives the value at its recorded scan
// position; the positions rise, and every non-zero value has its code.
void expectCodesRebuildTheValues(const BlockRecord& blk) {
  int16_t rebuilt[64] = {};
  rebuilt[0] = blk.coeff[0];
  int previous = 0;
  for (int c = 0; c < blk.codeCount; ++c) {
    const CodeWord w = decodedCode(blk, c);
    const VlcDecodeResult r = vlcDecode(w.bits << (16 - w.length), w.length);
    ASSERT_EQ(r.kind, VlcKind::Code);
    const int position = blk.codePosition[c];
    ASSERT_EQ(position, previous + r.run + 1) << "code " << c;
    rebuilt[kScanToNatural[blk.dctMode][position]] = static_cast<int16_t>(r.amplitude);
    previous = position;
  }
  for (int k = 0; k < 64; ++k) ASSERT_EQ(rebuilt[k], blk.coeff[k]) << "coefficient " << k;
}

class RealSegments : public ::testing::TestWithParam<CodecClip> {
 protected:
  static void SetUpTestSuite() { initCodecTables(); }
};

TEST_P(RealSegments, EveryBlockDecodesCompletely) {
  const CodecClip& clip = GetParam();
  const std::vector<uint8_t> dv = testing::readSample(std::string(clip.name) + ".dv");
  const DvProfile& sys = clip.videoSystem;
  ASSERT_EQ(dv.size(), static_cast<size_t>(sys.frameBytes) * kCodecClipFrames) << clip.name;
  int blocks248 = 0, spilledBlocks = 0, spilledMacroblocks = 0;
  for (int f = 0; f < kCodecClipFrames; ++f) {
    for (int d = 0; d < sys.difSequences; ++d) {
      for (int k = 0; k < 27; ++k) {
        VideoSegmentRecord record{};
        record.sequence = d;
        record.segment = k;
        record.videoSystem = &clip.videoSystem;
        const uint8_t* bytes = dv.data() + f * sys.frameBytes + segmentOffset(d, k);
        ASSERT_EQ(decodeSegment(record, bytes), 0) << "frame " << f << " d " << d << " k " << k;
        int segmentBits = 0;
        for (const MacroblockRecord& mb : record.macroblocks) {
          ASSERT_EQ(mb.completeBlocks, 6) << "frame " << f << " d " << d << " k " << k;
          ASSERT_FALSE(mb.invalidCode);
          int mbBits = 0;
          for (int b = 0; b < 6; ++b) {
            const BlockRecord& blk = mb.blocks[b];
            expectCodesRebuildTheValues(blk);
            const int bits = codedBits(blk);
            mbBits += bits;
            if (bits > kOwnAcBits[b]) ++spilledBlocks;
            if (blk.dctMode == 1) ++blocks248;
          }
          if (mbBits > 536) ++spilledMacroblocks;  // beyond its own DIF block
          segmentBits += mbBits;
        }
        EXPECT_LE(segmentBits, kSegmentAcBits);
      }
    }
  }
  if (clip.ildct) {
    EXPECT_GT(blocks248, 0) << clip.name;
  } else {
    EXPECT_EQ(blocks248, 0) << clip.name;
  }
  // Every clip must reach the second pass (blocks beyond their own area)
  // and the third (macroblocks beyond their own DIF block) often.
  EXPECT_GT(spilledBlocks, 1000) << clip.name;
  EXPECT_GT(spilledMacroblocks, 300) << clip.name;
  RecordProperty("blocks248", blocks248);
  RecordProperty("spilledBlocks", spilledBlocks);
  RecordProperty("spilledMacroblocks", spilledMacroblocks);
}

INSTANTIATE_TEST_SUITE_P(Clips, RealSegments, ::testing::ValuesIn(kCodecClips),
                         [](const auto& info) { return testing::clipTestName(info.param); });

}  // namespace
}  // namespace qav
