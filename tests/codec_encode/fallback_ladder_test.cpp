// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which a segment that does not fit frees bits, per neighbour
// policy: where the stamped macroblock must give up codes beside neighbours
// that keep theirs (and at the lowest QNOs lend nothing), it gives up the
// values that cost the least error, not the ends of its last lists; the
// neighbours come back as decoded.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/transforms.h"
#include "dv/video_system.h"

namespace qav {
namespace {

constexpr int kStampedMacroblock = 2;
constexpr int kCb = 5;
constexpr int kLateScanPosition = 40;
// Values in each block of the busy neighbours: they leave the stamped
// macroblock about 250 bits, room for a few of its codes only.
constexpr int kBusyValues = 9;

VideoSegmentRecord decodedRecord(const uint8_t* bytes) {
  VideoSegmentRecord rec{};
  rec.sequence = 1;
  rec.segment = 4;
  rec.videoSystem = kVideoSystem625;
  EXPECT_EQ(decodeSegment(rec, bytes), 0);
  return rec;
}

// A segment of busy macroblocks at QNO 1 beside an empty one (the one to be
// stamped), coded and read back: lowering them gives nothing, so under keep
// they lend nothing.
void busySegment(uint8_t bytes[kSegmentBytes]) {
  VideoSegmentRecord rec{};
  rec.sequence = 1;
  rec.segment = 4;
  rec.videoSystem = kVideoSystem625;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = rec.macroblocks[m];
    mb.qno = 1;
    if (m == kStampedMacroblock) continue;
    for (BlockRecord& b : mb.blocks) {
      for (int pos = 1; pos <= kBusyValues; ++pos) b.coeff[kScanToNatural[0][pos]] = static_cast<int16_t>(pos % 2 ? 40 : -64);
    }
  }
  std::memset(bytes, 0, kSegmentBytes);
  encodeSegment(rec, bytes);
}

// The record with macroblock 2 stamped: noisy luma that cannot fit, and Cb
// (the segment's last list the stamped macroblock has) holding one strong
// value late in its scan: costly to lose, and the first word a trim from
// the end would take.
VideoSegmentRecord stampedRecord(const uint8_t* bytes) {
  VideoSegmentRecord rec = decodedRecord(bytes);
  MacroblockRecord& mb = rec.macroblocks[kStampedMacroblock];
  luminanceToPixels(mb);
  mb.pixelForm = true;
  mb.chromaPixelForm = false;
  std::mt19937 noise(9);
  for (int b = 0; b < 4; ++b) {
    for (int16_t& v : mb.blocks[b].coeff) v = static_cast<int16_t>(int(noise() % 241) - 120);
  }
  for (int b = 4; b < kBlocksPerMacroblock; ++b) {
    BlockRecord& chroma = mb.blocks[b];
    std::memset(chroma.coeff + 1, 0, sizeof(int16_t) * 63);  // dequantised, natural order
  }
  BlockRecord& cb = mb.blocks[kCb];
  cb.coeff[kScanToNatural[cb.dctMode][kLateScanPosition]] = 600;
  return rec;
}

TEST(FallbackLadder, AStampedMacroblockBesideKeptCodesGivesUpItsCheapestValues) {
  initCodecTables();
  uint8_t in[kSegmentBytes];
  busySegment(in);
  const VideoSegmentRecord was = decodedRecord(in);
  for (NeighbourCoding coding : {NeighbourCoding::Keep, NeighbourCoding::Exact}) {
    SCOPED_TRACE(coding == NeighbourCoding::Keep ? "keep" : "exact");
    VideoSegmentRecord rec = stampedRecord(in);
    uint8_t out[kSegmentBytes];
    std::memcpy(out, in, kSegmentBytes);
    for (int b = 0; b < 5; ++b) {
      out[b * 80 + 3] &= 0xF0;
      std::memset(out + b * 80 + 4, 0, 76);
    }
    encodeSegment(rec, out, coding);
    const VideoSegmentRecord back = decodedRecord(out);
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      if (m == kStampedMacroblock) continue;
      EXPECT_EQ(back.macroblocks[m].qno, was.macroblocks[m].qno) << "neighbour " << m;
      for (int b = 0; b < kBlocksPerMacroblock; ++b) {
        EXPECT_EQ(std::memcmp(back.macroblocks[m].blocks[b].coeff, was.macroblocks[m].blocks[b].coeff,
                              sizeof(int16_t) * 64),
                  0)
            << "neighbour " << m << " block " << b;
      }
    }
    const MacroblockRecord& stamped = back.macroblocks[kStampedMacroblock];
    int lumaValues = 0;
    for (int b = 0; b < 4; ++b) {
      for (int k = 1; k < 64; ++k) lumaValues += stamped.blocks[b].coeff[k] != 0;
    }
    EXPECT_GT(lumaValues, 0);
    const BlockRecord& cb = stamped.blocks[kCb];
    EXPECT_NE(cb.coeff[kScanToNatural[cb.dctMode][kLateScanPosition]], 0)
        << "the strong colour value went, the cheap luma noise stayed";
  }
}

}  // namespace
}  // namespace qav
