// SPDX-License-Identifier: GPL-3.0-or-later
// Coding a segment around damaged macroblocks: those left alone keep every
// byte, and every other macroblock ends within its own DIF block, the sound
// untouched ones with the codes decoders read there, the stamped ones
// complete (each block reaches its EOB without the third pass).

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/transforms.h"
#include "dv/video_system.h"

namespace qav {
namespace {

std::vector<uint8_t> readClip(const std::string& name) {
  std::ifstream in(std::string(QAV_TESTDATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

VideoSegmentRecord decoded(const uint8_t* bytes, int videoSystem, int d, int s, SegmentPasses passes) {
  VideoSegmentRecord r{};
  r.sequence = d;
  r.segment = s;
  r.videoSystem = videoSystem;
  decodeSegment(r, bytes, passes);
  return r;
}

TEST(AroundDamage, LeftAloneKeepBytesOthersStayInTheirOwnDifBlock) {
  initCodecTables();
  struct Clip {
    const char* name;
    int videoSystem;
  } const clips[] = {{"encode-pal-noise.dv", kVideoSystem625}, {"encode-ntsc-noise.dv", kVideoSystem525}};
  for (const Clip& clip : clips) {
    SCOPED_TRACE(clip.name);
    const std::vector<uint8_t> frame = readClip(clip.name);
    ASSERT_GE(frame.size(), size_t(videoSystemInfo(clip.videoSystem).frameBytes));
    int spilled = 0;
    for (int s = 0; s < kSegmentsPerSequence; ++s) {
      const uint8_t* in = frame.data() + segmentOffset(2, s);
      // Macroblock 1 is the damaged one left alone, 2 and 4 are stamped.
      const bool leftAlone[kMacroblocksPerSegment] = {false, true, false, false, false};
      const bool stamped[kMacroblocksPerSegment] = {false, false, true, false, true};
      VideoSegmentRecord r = decoded(in, clip.videoSystem, 2, s, SegmentPasses::OwnBlocks);
      const VideoSegmentRecord before = r;
      spilled += decoded(in, clip.videoSystem, 2, s, SegmentPasses::All).macroblocks[1].spillsOut;
      uint8_t out[kSegmentBytes];
      std::memcpy(out, in, kSegmentBytes);
      for (int k = 0; k < kMacroblocksPerSegment; ++k) {
        MacroblockRecord& mb = r.macroblocks[k];
        mb.pixelForm = stamped[k];
        mb.chromaPixelForm = false;
        if (stamped[k]) {
          luminanceToPixels(mb);
          for (int b = 0; b < 4; ++b) transposeBlock(mb.blocks[b]);
        }
        if (leftAlone[k]) continue;
        uint8_t* block = out + k * kDifBlockBytes;
        block[3] &= 0xF0;
        std::memset(block + 4, 0, kDifBlockBytes - 4);
      }
      encodeSegmentAroundDamage(r, out, leftAlone);

      ASSERT_EQ(0, std::memcmp(out + kDifBlockBytes, in + kDifBlockBytes, kDifBlockBytes)) << "segment " << s;
      const VideoSegmentRecord after = decoded(out, clip.videoSystem, 2, s, SegmentPasses::OwnBlocks);
      for (int k = 0; k < kMacroblocksPerSegment; ++k) {
        const MacroblockRecord& was = before.macroblocks[k];
        const MacroblockRecord& now = after.macroblocks[k];
        if (stamped[k]) {
          EXPECT_EQ(now.completeBlocks, kBlocksPerMacroblock) << "segment " << s << " macroblock " << k;
          continue;
        }
        ASSERT_EQ(now.qno, was.qno);
        for (int b = 0; b < kBlocksPerMacroblock; ++b) {
          ASSERT_EQ(0, std::memcmp(now.blocks[b].coeff, was.blocks[b].coeff, sizeof was.blocks[b].coeff))
              << "segment " << s << " macroblock " << k << " block " << b;
        }
      }
    }
    // The noisy clips spill into the segment's spare space: the third pass
    // is really left out, not merely unused.
    EXPECT_GT(spilled, 0);
  }
}

}  // namespace
}  // namespace qav
