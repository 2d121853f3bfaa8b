// SPDX-License-Identifier: GPL-3.0-or-later
// Coding a segment around damaged macroblocks: those left alone keep every
// byte, and every other macroblock ends within its own DIF block, the sound
// untouched ones with the codes decoders read there, the stamped ones
// complete (each block reaches its EOB without the third pass).

#include <gtest/gtest.h>

#include <algorithm>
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

// A stamped macroblock that cannot fit its own DIF block even at the lowest
// QNO (here: luma of noise from edge to edge) gives up its chroma detail
// first; the chroma keeps only its DC, and every block still reaches its EOB.
TEST(AroundDamage, AStarvedStampedMacroblockKeepsOnlyTheChromaDc) {
  initCodecTables();
  const std::vector<uint8_t> frame = readClip("encode-pal-noise.dv");
  ASSERT_GE(frame.size(), size_t(videoSystemInfo(kVideoSystem625).frameBytes));
  uint32_t noise = 12345;
  int chromaWithAcBefore = 0;
  for (int s = 0; s < kSegmentsPerSequence; ++s) {
    const uint8_t* in = frame.data() + segmentOffset(3, s);
    const bool leftAlone[kMacroblocksPerSegment] = {true, false, false, false, false};
    VideoSegmentRecord r = decoded(in, kVideoSystem625, 3, s, SegmentPasses::OwnBlocks);
    MacroblockRecord& mb = r.macroblocks[2];
    for (int b = 4; b < kBlocksPerMacroblock; ++b) {
      for (int c = 1; c < 64; ++c) chromaWithAcBefore += mb.blocks[b].coeff[c] != 0;
    }
    mb.pixelForm = true;
    mb.chromaPixelForm = false;
    luminanceToPixels(mb);
    for (int b = 0; b < 4; ++b) {
      for (int16_t& sample : mb.blocks[b].coeff) {
        noise = noise * 1664525u + 1013904223u;
        sample = static_cast<int16_t>((noise >> 16) % 400) - 200;
      }
    }
    uint8_t out[kSegmentBytes];
    std::memcpy(out, in, kSegmentBytes);
    for (int k = 1; k < kMacroblocksPerSegment; ++k) {
      uint8_t* block = out + k * kDifBlockBytes;
      block[3] &= 0xF0;
      std::memset(block + 4, 0, kDifBlockBytes - 4);
    }
    encodeSegmentAroundDamage(r, out, leftAlone);

    const MacroblockRecord& now = decoded(out, kVideoSystem625, 3, s, SegmentPasses::OwnBlocks).macroblocks[2];
    EXPECT_EQ(now.completeBlocks, kBlocksPerMacroblock) << "segment " << s;
    for (int b = 4; b < kBlocksPerMacroblock; ++b) {
      for (int c = 1; c < 64; ++c) ASSERT_EQ(now.blocks[b].coeff[c], 0) << "segment " << s << " block " << b;
    }
  }
  EXPECT_GT(chromaWithAcBefore, 0);  // the clip's chroma had detail to give up
}

// The other side of giving up the chroma: a stamped macroblock that fits its
// own DIF block keeps its colour detail. Here its luma is flat (the text's
// fill), so it fits with room to spare, and its chroma, kept in the
// coefficient domain, comes back with every AC value it had.
TEST(AroundDamage, AStampedMacroblockThatFitsKeepsItsChromaDetail) {
  initCodecTables();
  const std::vector<uint8_t> frame = readClip("encode-pal-ildct.dv");
  ASSERT_GE(frame.size(), size_t(videoSystemInfo(kVideoSystem625).frameBytes));
  int chromaWithAc = 0;
  for (int s = 0; s < kSegmentsPerSequence; ++s) {
    const uint8_t* in = frame.data() + segmentOffset(4, s);
    const bool leftAlone[kMacroblocksPerSegment] = {false, false, false, true, false};
    VideoSegmentRecord r = decoded(in, kVideoSystem625, 4, s, SegmentPasses::OwnBlocks);
    const MacroblockRecord before = r.macroblocks[2];
    MacroblockRecord& mb = r.macroblocks[2];
    mb.pixelForm = true;
    mb.chromaPixelForm = false;
    luminanceToPixels(mb);  // the chroma dequantised
    for (int b = 0; b < 4; ++b) std::fill(std::begin(mb.blocks[b].coeff), std::end(mb.blocks[b].coeff), int16_t{0});
    uint8_t out[kSegmentBytes];
    std::memcpy(out, in, kSegmentBytes);
    for (int k = 0; k < kMacroblocksPerSegment; ++k) {
      if (leftAlone[k]) continue;
      uint8_t* block = out + k * kDifBlockBytes;
      block[3] &= 0xF0;
      std::memset(block + 4, 0, kDifBlockBytes - 4);
    }
    encodeSegmentAroundDamage(r, out, leftAlone);

    const MacroblockRecord& now = decoded(out, kVideoSystem625, 4, s, SegmentPasses::OwnBlocks).macroblocks[2];
    for (int b = 4; b < kBlocksPerMacroblock; ++b) {
      int lost = 0;
      for (int c = 1; c < 64; ++c) {
        chromaWithAc += before.blocks[b].coeff[c] != 0;
        lost += before.blocks[b].coeff[c] != 0 && now.blocks[b].coeff[c] == 0;
      }
      EXPECT_EQ(lost, 0) << "segment " << s << " block " << b << ": chroma detail given up though the macroblock fits";
    }
  }
  EXPECT_GT(chromaWithAc, 0);  // the clip's chroma has detail to keep
}

}  // namespace
}  // namespace qav
