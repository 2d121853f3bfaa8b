// SPDX-License-Identifier: GPL-3.0-or-later
// The segment writer against the segment reader: code lists of every size,
// laid out in the three passes, read back as the values they code, with the
// headers as given; and with macroblocks left alone, their DIF blocks keep
// every byte while the others stay within their own.

#include "dv/segment_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/video_system.h"

namespace qav {
namespace {

// A segment to write: its record (headers, and the values coded, scan
// order) and the lists made from those values.
struct Written {
  VideoSegmentRecord record{};
  int16_t scan[kBlocksPerSegment][64] = {};
  BlockCodeList lists[kBlocksPerSegment];
  int total = 0;
};

// Random blocks whose codes take about `load` bits per macroblock (of 536),
// the segment within its 2680 bits: light macroblocks leave spare space,
// heavy ones run into the macroblock's and the segment's.
Written randomSegment(std::mt19937& rng, const int load[kMacroblocksPerSegment]) {
  std::uniform_int_distribution<int> dc(-256, 255), bit(0, 1), cls(0, 3), small(-3, 3), big(-255, 255);
  std::uniform_int_distribution<int> position(1, 63), share(0, 9);
  Written w;
  w.record.sequence = 3;
  w.record.segment = 11;
  w.record.videoSystem = kVideoSystem625;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = w.record.macroblocks[m];
    mb.qno = m * 3;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const int i = m * kBlocksPerMacroblock + b;
      BlockRecord& block = mb.blocks[b];
      block.dctMode = bit(rng);
      block.classNumber = cls(rng);
      block.coeff[0] = static_cast<int16_t>(dc(rng));
      w.scan[i][0] = block.coeff[0];
      // Values one at a time until the block has its share of the load.
      for (int tries = 0; tries < 200; ++tries) {
        BlockCodeList list;
        buildBlockCodeList(w.scan[i], list);
        if (list.totalBits >= load[m] / kBlocksPerMacroblock) break;
        const int p = position(rng);
        w.scan[i][p] = static_cast<int16_t>(share(rng) == 0 ? big(rng) : small(rng));
      }
      buildBlockCodeList(w.scan[i], w.lists[i]);
      w.total += w.lists[i].totalBits;
    }
  }
  return w;
}

void expectReadBack(const uint8_t* bytes, const Written& w, SegmentPasses passes, const bool* leftAlone,
                    const std::string& where) {
  VideoSegmentRecord back{};
  back.sequence = w.record.sequence;
  back.segment = w.record.segment;
  back.videoSystem = w.record.videoSystem;
  decodeSegment(back, bytes, passes);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (leftAlone != nullptr && leftAlone[m]) continue;
    const MacroblockRecord& was = w.record.macroblocks[m];
    const MacroblockRecord& now = back.macroblocks[m];
    EXPECT_EQ(now.qno, was.qno) << where << " macroblock " << m;
    EXPECT_EQ(now.damage, 0) << where << " macroblock " << m;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const int i = m * kBlocksPerMacroblock + b;
      const BlockRecord& block = now.blocks[b];
      EXPECT_EQ(block.dctMode, was.blocks[b].dctMode) << where << " block " << i;
      EXPECT_EQ(block.classNumber, was.blocks[b].classNumber) << where << " block " << i;
      EXPECT_EQ(block.coeff[0], w.scan[i][0]) << where << " block " << i;
      for (int p = 1; p < 64; ++p) {
        ASSERT_EQ(block.coeff[kScanToNatural[block.dctMode][p]], w.scan[i][p])
            << where << " block " << i << " scan position " << p;
      }
    }
  }
}

class SegmentWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { initCodecTables(); }
};

// Light, mixed and heavy segments: every value reaches the reader, whichever
// pass carried it; the heavy ones really use the segment's spare space.
TEST_F(SegmentWriterTest, EveryCodeReadsBackWhicheverPassCarriesIt) {
  struct Load {
    const char* name;
    int bits[kMacroblocksPerSegment];
  } const loads[] = {
      {"light", {60, 90, 120, 40, 100}},
      {"one macroblock over its own block", {1100, 300, 300, 300, 300}},
      {"uneven", {900, 100, 700, 60, 500}},
      {"full", {520, 530, 520, 530, 520}},
  };
  std::mt19937 rng(21);
  int spilled = 0, written = 0;
  for (const Load& load : loads) {
    for (int trial = 0; trial < 20; ++trial) {
      Written w = randomSegment(rng, load.bits);
      if (w.total > kSegmentAcBits) continue;  // what the coder never writes
      ++written;
      const std::string where = std::string(load.name) + " trial " + std::to_string(trial);
      uint8_t bytes[kSegmentBytes] = {};
      writeSegmentCodes(w.record, w.lists, bytes);
      expectReadBack(bytes, w, SegmentPasses::All, nullptr, where);
      VideoSegmentRecord back{};
      back.sequence = w.record.sequence;
      back.segment = w.record.segment;
      back.videoSystem = w.record.videoSystem;
      decodeSegment(back, bytes);
      for (const MacroblockRecord& mb : back.macroblocks) spilled += mb.spillsOut;
    }
  }
  EXPECT_GT(written, 50);
  EXPECT_GT(spilled, 0) << "no segment used the third pass";
}

// With macroblocks left alone: their DIF blocks keep every byte they had,
// also beside a macroblock too big for its own DIF block (there is no third
// pass to carry its rest), and each macroblock that fits reads back from its
// own DIF block alone, as decoders read a damaged segment.
TEST_F(SegmentWriterTest, MacroblocksLeftAloneKeepTheirBytesAndTheOthersTheirOwnBlocks) {
  const bool cases[][kMacroblocksPerSegment] = {
      {true, false, false, false, false}, {false, true, false, true, false}, {false, false, false, false, true}};
  const int loads[][kMacroblocksPerSegment] = {{450, 500, 300, 480, 200}, {100, 200, 1200, 100, 300}};
  std::mt19937 rng(22);
  int readBack = 0, overfull = 0;
  for (const bool* leftAlone : cases) {
    for (const int* load : loads) {
      for (int trial = 0; trial < 10; ++trial) {
        Written w = randomSegment(rng, load);
        if (w.total > kSegmentAcBits) continue;
        bool fits = true;
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          int bits = 0;
          for (int b = 0; b < kBlocksPerMacroblock; ++b) bits += w.lists[m * kBlocksPerMacroblock + b].totalBits;
          fits = fits && (leftAlone[m] || bits <= kMacroblockAcBits);
        }
        const std::string where = "trial " + std::to_string(trial);
        uint8_t bytes[kSegmentBytes];
        std::memset(bytes, 0, sizeof bytes);
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          if (leftAlone[m]) std::memset(bytes + m * kDifBlockBytes, 0xA5, kDifBlockBytes);
        }
        uint8_t before[kSegmentBytes];
        std::memcpy(before, bytes, sizeof bytes);
        // The same segment with the overfull macroblocks' blocks empty: the
        // others' DIF blocks must come out the same, no rest of an overfull
        // one in their spare space.
        Written emptied = w;
        bool tooBig[kMacroblocksPerSegment] = {};
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          int bits = 0;
          for (int b = 0; b < kBlocksPerMacroblock; ++b) bits += w.lists[m * kBlocksPerMacroblock + b].totalBits;
          tooBig[m] = !leftAlone[m] && bits > kMacroblockAcBits;
          if (!tooBig[m]) continue;
          const int16_t none[64] = {};
          for (int b = 0; b < kBlocksPerMacroblock; ++b) buildBlockCodeList(none, emptied.lists[m * kBlocksPerMacroblock + b]);
        }
        uint8_t besideEmpty[kSegmentBytes];
        std::memcpy(besideEmpty, bytes, sizeof bytes);
        writeSegmentCodes(emptied.record, emptied.lists, besideEmpty, leftAlone);
        writeSegmentCodes(w.record, w.lists, bytes, leftAlone);
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          if (leftAlone[m] || tooBig[m]) continue;
          EXPECT_EQ(std::memcmp(bytes + m * kDifBlockBytes, besideEmpty + m * kDifBlockBytes, kDifBlockBytes), 0)
              << where << " macroblock " << m << " holds another's codes";
        }
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          if (!leftAlone[m]) continue;
          EXPECT_EQ(std::memcmp(bytes + m * kDifBlockBytes, before + m * kDifBlockBytes, kDifBlockBytes), 0)
              << where << " macroblock " << m << (fits ? "" : " beside an overfull one");
        }
        if (!fits) {
          ++overfull;
          continue;
        }
        ++readBack;
        expectReadBack(bytes, w, SegmentPasses::OwnBlocks, leftAlone, where);
      }
    }
  }
  EXPECT_GT(readBack, 10);
  EXPECT_GT(overfull, 5);
}

}  // namespace
}  // namespace qav
