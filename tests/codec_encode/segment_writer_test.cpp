// SPDX-License-Identifier: GPL-3.0-or-later
// The segment writer against the segment reader: code lists of every size,
// laid out in the three passes, read back as the values they code, with the
// headers as given; and with macroblocks left alone, their DIF blocks keep
// every byte while the others stay within their own.

#include "dv/segment_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dv/bit_freeing.h"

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
  w.record.videoSystem = &kDv625;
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

// ------------------------------------------ the layout against a word-by-word one

// The three passes as the format tells them, word by word and bit by bit:
// each block's own area takes the words that fit and the leading bits of
// the next one; then the unfinished blocks go on, in order, in the spare
// space of the finished ones (in order), first within the macroblock, then
// within the segment. What the writer's copies of bit ranges must equal.
struct ReferenceArea {
  int pos = 0;
  int free = 0;
  bool done = false;
};

struct ReferenceList {
  std::vector<CodeWord> words;
  size_t next = 0;     // next word
  int writtenOfNext = 0;  // leading bits of it already written
};

void putBit(uint8_t* bytes, int pos, int bit) {
  if (bit) bytes[pos >> 3] |= static_cast<uint8_t>(0x80 >> (pos & 7));
}

void putField(uint8_t* bytes, int pos, uint32_t value, int n) {
  for (int k = 0; k < n; ++k) putBit(bytes, pos + k, (value >> (n - 1 - k)) & 1);
}

// Writes into `into` what fits; true when the list ran out.
bool referenceFill(uint8_t* bytes, ReferenceList& list, ReferenceArea& into) {
  while (list.next < list.words.size() && into.free > 0) {
    const CodeWord w = list.words[list.next];
    putBit(bytes, into.pos++, (w.bits >> (w.length - 1 - list.writtenOfNext)) & 1);
    --into.free;
    if (++list.writtenOfNext == w.length) {
      ++list.next;
      list.writtenOfNext = 0;
    }
  }
  return list.next == list.words.size();
}

void referenceDistribute(uint8_t* bytes, ReferenceList* lists, ReferenceArea* areas, int count) {
  for (int p = 0; p < count; ++p) {
    if (areas[p].done || lists[p].next == lists[p].words.size()) continue;
    for (int t = 0; t < count; ++t) {
      if (!areas[t].done || areas[t].free == 0) continue;
      if (referenceFill(bytes, lists[p], areas[t])) break;
    }
  }
}

void referenceWrite(const VideoSegmentRecord& record, const BlockCodeList* lists, uint8_t* bytes) {
  ReferenceList words[kBlocksPerSegment];
  ReferenceArea areas[kBlocksPerSegment];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    const MacroblockRecord& mb = record.macroblocks[m];
    const int base = kMacroblockBits * m;
    putField(bytes, base + kQnoBit, static_cast<uint32_t>(mb.qno), 4);
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const int i = m * kBlocksPerMacroblock + b;
      const BlockRecord& block = mb.blocks[b];
      putField(bytes, base + kBlockAreaStart[b], static_cast<uint32_t>(block.coeff[0]) & 0x1FF, 9);
      putField(bytes, base + kBlockAreaStart[b] + 9, static_cast<uint32_t>(block.dctMode), 1);
      putField(bytes, base + kBlockAreaStart[b] + 10, static_cast<uint32_t>(block.classNumber), 2);
      for (int w = 0; w < lists[i].end; ++w) words[i].words.push_back(lists[i].word(w));
      areas[i].pos = base + kBlockAcStart[b];
      areas[i].free = kBlockAcEnd[b] - kBlockAcStart[b];
      areas[i].done = referenceFill(bytes, words[i], areas[i]);
    }
    referenceDistribute(bytes, words + m * kBlocksPerMacroblock, areas + m * kBlocksPerMacroblock,
                        kBlocksPerMacroblock);
  }
  referenceDistribute(bytes, words, areas, kBlocksPerSegment);
}

// Lists of words of one length (not real codes: the layout does not look
// at them), `words` of them in list i, each ending with EOB.
Written wordLists(const int words[kBlocksPerSegment], int length) {
  Written w;
  w.record.sequence = 0;
  w.record.segment = 4;
  w.record.videoSystem = &kDv625;
  uint32_t pattern = 0x5A5A5Au;
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    BlockCodeList& list = w.lists[i];
    list.clear();
    for (int k = 0; k < words[i]; ++k) {
      pattern = pattern * 1103515245u + 12345u;  // distinct bits in every word
      list.appendWord(CodeWord{(pattern >> 8) & ((1u << length) - 1), static_cast<uint8_t>(length)});
    }
    list.appendWord(kEobCode);
    w.total += list.totalBits;
  }
  return w;
}

// Where each area's codes begin and end, word-by-word, for the cases below:
// codes split across areas, a block whose codes end exactly at its own
// area's end (100 bits: 24 words of 4 and the EOB) or fill a spare area
// exactly, rests that spill into other macroblocks, lists with no codes.
TEST_F(SegmentWriterTest, LaysOutTheBitsAsTheWordByWordPasses) {
  struct Case {
    const char* name;
    int length;  // bits of every word but the EOB
    int words[kBlocksPerSegment];
  } const cases[] = {
      {"13-bit words split at every own area's end", 13, {9, 1, 1, 1, 1, 1, 9, 2, 2, 2, 2, 2, 9, 3, 3, 3, 3, 3,
                                                           9, 4, 4, 4, 4, 4, 9, 0, 0, 0, 0, 0}},
      {"Y0 ends exactly at its own area's end", 4, {24, 3, 3, 3, 3, 3, 24, 0, 0, 0, 0, 0, 24, 16, 16, 16, 16, 16,
                                                    0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
      // Macroblock 0: Y0's 96 + 4 fit; Y1 takes 16 + 60 = 76 more bits than
      // its own 100; Y2 .. Cb are empty and leave 96, 96, 96, 64, 64 spare:
      // the rest of Y1 fills Y2's spare area except 20 bits.
      {"a rest that fills part of a spare area", 4, {24, 43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Y0's rest (164 bits) fills Y1's spare area (83 bits from an odd
      // position) and goes on into Y2's: a word split between spare areas.
      {"a rest split between spare areas", 13, {20, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one macroblock spills into the next four", 16, {12, 12, 12, 12, 6, 6, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
                                                        2, 2, 2, 2, 2, 2, 0, 1, 0, 1, 0, 1}},
      {"every luminance block over its own area", 24, {5, 5, 5, 5, 2, 2, 5, 5, 5, 5, 2, 2, 5, 5, 5, 5, 2, 2,
                                                       5, 5, 5, 5, 2, 2, 1, 1, 1, 1, 1, 1}},
      {"no codes anywhere", 8, {}},
  };
  for (const Case& c : cases) {
    Written w = wordLists(c.words, c.length);
    ASSERT_LE(w.total, kSegmentAcBits) << c.name;
    uint8_t want[kSegmentBytes] = {};
    referenceWrite(w.record, w.lists, want);
    uint8_t bytes[kSegmentBytes] = {};
    writeSegmentCodes(w.record, w.lists, bytes);
    for (int k = 0; k < kSegmentBytes; ++k) ASSERT_EQ(bytes[k], want[k]) << c.name << " byte " << k;
    for (const BlockCodeList& list : w.lists) EXPECT_EQ(list.totalBits, 0) << c.name << ": bits left unwritten";
  }
}

// Real codes, the lists of random segments as they are and cut short by
// the trim (words dropped from the ends, the last left turned into EOB):
// the same bytes as the word-by-word passes, and the values read back.
TEST_F(SegmentWriterTest, RandomAndTrimmedListsMatchTheWordByWordPasses) {
  const int loads[][kMacroblocksPerSegment] = {
      {60, 90, 120, 40, 100}, {1100, 300, 300, 300, 300}, {900, 100, 700, 60, 500}, {700, 700, 700, 700, 700}};
  std::mt19937 rng(23);
  int trimmed = 0;
  for (const int* load : loads) {
    for (int trial = 0; trial < 15; ++trial) {
      Written w = randomSegment(rng, load);
      const std::string where = "load " + std::to_string(load[0]) + " trial " + std::to_string(trial);
      if (w.total > kSegmentAcBits) {
        trimCodeLists(w.lists, w.total);
        ASSERT_LE(w.total, kSegmentAcBits) << where;
        ++trimmed;
        // What the trimmed lists code, as the reader must find it: the
        // values whose main word (after any prefix word) is still before
        // the EOB.
        for (int i = 0; i < kBlocksPerSegment; ++i) {
          const int wordsLeft = w.lists[i].end - 1;
          int words = 0;
          int last = 0;
          for (int p = 1; p < 64; ++p) {
            if (w.scan[i][p] == 0) continue;
            const VlcCode code = vlcEncodeMagnitude(p - last - 1, std::abs(int{w.scan[i][p]}));
            words += code.prefix.length > 0 ? 2 : 1;
            last = p;
            if (words > wordsLeft) w.scan[i][p] = 0;
          }
        }
      }
      uint8_t want[kSegmentBytes] = {};
      referenceWrite(w.record, w.lists, want);
      uint8_t bytes[kSegmentBytes] = {};
      writeSegmentCodes(w.record, w.lists, bytes);
      for (int k = 0; k < kSegmentBytes; ++k) ASSERT_EQ(bytes[k], want[k]) << where << " byte " << k;
      expectReadBack(bytes, w, SegmentPasses::All, nullptr, where);
    }
  }
  EXPECT_GT(trimmed, 10);
}

// A decoded segment's kept codes (the decoder's copies of the runs they
// took, split codes and spills into other macroblocks among them) written
// back with the same headers: every byte as it was.
TEST_F(SegmentWriterTest, KeptCodesGoBackBitForBit) {
  const int loads[][kMacroblocksPerSegment] = {
      {60, 90, 120, 40, 100}, {1100, 300, 300, 300, 300}, {900, 100, 700, 60, 500}, {520, 530, 520, 530, 520}};
  std::mt19937 rng(24);
  int written = 0, spilled = 0;
  for (const int* load : loads) {
    for (int trial = 0; trial < 15; ++trial) {
      Written w = randomSegment(rng, load);
      if (w.total > kSegmentAcBits) continue;
      ++written;
      uint8_t input[kSegmentBytes] = {};
      writeSegmentCodes(w.record, w.lists, input);
      VideoSegmentRecord back{};
      back.sequence = w.record.sequence;
      back.segment = w.record.segment;
      back.videoSystem = w.record.videoSystem;
      ASSERT_EQ(decodeSegment(back, input), 0);
      for (const MacroblockRecord& mb : back.macroblocks) spilled += mb.spillsOut;
      BlockCodeList kept[kBlocksPerSegment];
      for (int i = 0; i < kBlocksPerSegment; ++i) listDecodedCodes(back.macroblocks[i / 6].blocks[i % 6], kept[i]);
      uint8_t again[kSegmentBytes] = {};
      writeSegmentCodes(back, kept, again);
      const std::string where = "load " + std::to_string(load[0]) + " trial " + std::to_string(trial);
      for (int k = 0; k < kSegmentBytes; ++k) {
        if (k % kDifBlockBytes < 3) continue;  // the DIF block IDs and STA nibble are not the writer's
        ASSERT_EQ(again[k], input[k]) << where << " byte " << k;
      }
    }
  }
  EXPECT_GT(written, 30);
  EXPECT_GT(spilled, 0) << "no codes spilled into another macroblock";
}

}  // namespace
}  // namespace qav
