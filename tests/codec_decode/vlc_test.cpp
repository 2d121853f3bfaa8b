// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/vlc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dv/codec_data.h"
#include "dv/codec_tables.h"

namespace qav {
namespace {

// Checks the variable-length code from three sides: the table itself, the encoder and the decoder.
// The table tests pin code lengths, a few known words and the prefix property. The encoder tests
// compare words as strings of '0' and '1', and the round trip feeds those strings back through
// lookAhead into vlcDecode. The decoder tests then cover truncated, invalid and arbitrary input.
// All of them rely on initCodecTables having run, which the fixture does once before the first
// test.
class Vlc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCodecTables(); }
};

// "0110" -> 0x6000: the bits at the top of a 16-bit look-ahead.
uint32_t lookAhead(const std::string& bits) {
  uint32_t v = 0;
  int n = 0;
  for (char c : bits) {
    // Spaces only set an escape's prefix, payload and sign apart for the reader.
    if (c == ' ') continue;
    v = (v << 1) | (c == '1' ? 1u : 0u);
    ++n;
  }
  // The text may hold at most 16 bits, or the shift count turns negative. Shorter text is padded
  // with zeros, so the decoder must be told separately how many bits are real.
  return v << (16 - n);
}

std::string bitString(const CodeWord& w) {
  std::string s;
  // Goes from the highest bit down, keeping leading zeros. A word of length 0 gives an empty
  // string, which is how an absent prefix is compared.
  for (int i = w.length - 1; i >= 0; --i) s += ((w.bits >> i) & 1) ? '1' : '0';
  return s;
}

// Amplitudes in the table are magnitudes without a sign, and EOB is found as run -1, amplitude 0.
const VlcTableEntry* tableEntry(int run, int amplitude) {
  for (const VlcTableEntry& e : kVlcTable) {
    if (e.run == run && e.amplitude == amplitude) return &e;
  }
  return nullptr;
}

TEST_F(Vlc, TableHasTheCodeLengthsOfTheStandard) {
  std::map<int, int> perLength;
  for (const VlcTableEntry& e : kVlcTable) ++perLength[e.length];
  // Lengths exclude the sign bit: (0, 1) counts as 2 bits here although it is sent as 3.
  const std::map<int, int> expected = {{2, 1},  {3, 1},  {4, 4},  {5, 4},  {6, 4}, {7, 8},
                                       {8, 16}, {9, 16}, {10, 7}, {11, 8}, {12, 20}};
  EXPECT_EQ(perLength, expected);
}

TEST_F(Vlc, TableAnchors) {
  struct Anchor {
    int run, amplitude;
    const char* code;
  };
  const Anchor anchors[] = {
      {0, 1, "00"},           {0, 2, "010"},          {-1, 0, "0110"},
      {1, 1, "0111"},         {0, 0, "11111001110"},  {1, 0, "11111001111"},
      {2, 0, "111110101100"}, {3, 0, "111110101101"}, {4, 0, "111110101110"},
      {5, 0, "111110101111"}, {1, 17, "111110111111"}};
  for (const Anchor& a : anchors) {
    const VlcTableEntry* e = tableEntry(a.run, a.amplitude);
    ASSERT_NE(e, nullptr) << a.run << "," << a.amplitude;
    EXPECT_EQ(bitString(CodeWord{e->code, e->length}), a.code) << a.run << "," << a.amplitude;
  }
  ASSERT_NE(tableEntry(14, 1), nullptr);
  ASSERT_NE(tableEntry(0, 22), nullptr);
  for (const VlcTableEntry& e : kVlcTable) {
    EXPECT_LE(e.run, 14);
    EXPECT_LE(e.amplitude, 22);
    // A bit above the stated length would go unnoticed in bitString, which prints only the low
    // bits.
    EXPECT_LE(e.code, (1u << e.length) - 1);
  }
}

TEST_F(Vlc, TableAndEscapesFormACompletePrefixCode) {
  // Each entry with its sign bit, plus the two 7-bit escape prefixes, must
  // be prefix-free and fill the code space exactly (Kraft sum 1): then every
  // 16-bit pattern decodes to exactly one code.
  struct Word {
    uint32_t bits;
    int length;
  };
  std::vector<Word> words;
  for (const VlcTableEntry& e : kVlcTable) {
    if (e.amplitude != 0) {
      // Both signs are listed, so an entry of length L still takes 2^-L of the code space. Zero
      // amplitudes and EOB carry no sign and give one word.
      words.push_back({static_cast<uint32_t>(e.code) << 1, e.length + 1});
      words.push_back({(static_cast<uint32_t>(e.code) << 1) | 1, e.length + 1});
    } else {
      words.push_back({e.code, e.length});
    }
  }
  words.push_back({0x7E, 7});
  words.push_back({0x7F, 7});
  uint64_t kraft = 0;  // in units of 2^-16
  for (size_t i = 0; i < words.size(); ++i) {
    // In units of 2^-12 the table entries add up to 4032 and the two 7-bit escapes to 32 each,
    // which makes 4096, or exactly 1.
    kraft += uint64_t{1} << (16 - words[i].length);
    for (size_t j = 0; j < words.size(); ++j) {
      // A shorter word j is skipped because the same pair comes up again with the roles swapped.
      // Words of equal length are compared whole, so duplicates are caught too.
      if (i == j || words[j].length < words[i].length) continue;
      const uint32_t head = words[j].bits >> (words[j].length - words[i].length);
      EXPECT_NE(head, words[i].bits) << "prefix clash " << i << " " << j;
    }
  }
  EXPECT_EQ(kraft, uint64_t{1} << 16);
}

TEST_F(Vlc, EncodeExamples) {
  struct Case {
    int run, value;
    const char* prefix;
    const char* main;
  };
  // A code with amplitude 0 and run r covers r + 1 zeros. Run 20 before a 1 therefore needs escape
  // run 19, and (62, 0), meaning 63 zeros, is (1, 0) for 2 plus escape run 60 for 61.
  const Case cases[] = {
      {0, 1, "", "000"},
      {0, -1, "", "001"},
      {20, 1, "1111110010011", "000"},      // escape run 19, then (0, 1)
      {0, 23, "", "1111111000101110"},       // 16-bit escape
      {0, -23, "", "1111111000101111"},
      {0, 22, "", "1111011110"},             // 9-bit table code + sign
      {7, 0, "", "1111110000111"},           // 13-bit escape run 7
      {3, 0, "", "111110101101"},
      {15, 3, "1111110001110", "10000"},     // escape run 14, then (0, 3)
      {1, 1, "", "01110"},
      {1, -17, "", "1111101111111"},
      {2, 23, "11111001111", "1111111000101110"},  // (1, 0) then (0, 23)
      {62, 0, "", "111110011111111110111100"},  // (1, 0) then escape run 60
  };
  for (const Case& c : cases) {
    const VlcCode& code = vlcEncode(c.run, c.value);
    EXPECT_EQ(bitString(code.prefix), c.prefix) << c.run << "," << c.value;
    EXPECT_EQ(bitString(code.main), c.main) << c.run << "," << c.value;
    EXPECT_EQ(vlcLength(c.run, c.value),
              static_cast<int>(std::string(c.prefix).size() + std::string(c.main).size()));
  }
  EXPECT_EQ(vlcLength(20, 1), 16);
  EXPECT_EQ(vlcLength(15, 3), 18);
  EXPECT_EQ(vlcLength(0, 22), 10);
}

TEST_F(Vlc, NegativeValuesDifferOnlyInTheSignBit) {
  for (int run = 0; run < 64; ++run) {
    // Starts at 1 because zero has no sign bit.
    for (int v = 1; v <= 255; ++v) {
      const VlcCode& pos = vlcEncode(run, v);
      const VlcCode& neg = vlcEncode(run, -v);
      ASSERT_EQ(pos.prefix.bits, neg.prefix.bits);
      ASSERT_EQ(pos.prefix.length, neg.prefix.length);
      ASSERT_EQ(pos.main.length, neg.main.length);
      ASSERT_EQ(pos.main.bits & 1u, 0u) << run << "," << v;
      // The sign is the last bit of the main word, so a negative value changes neither the prefix
      // nor any length.
      ASSERT_EQ(neg.main.bits, pos.main.bits | 1u) << run << "," << v;
      ASSERT_EQ(vlcLength(run, v), pos.prefix.length + pos.main.length);
    }
  }
}

// Decodes the words of vlcEncode(run, value) as one bit string and checks
// that together they stand for `run` zeros and then `value`.
TEST_F(Vlc, EveryEncodedPairDecodesBack) {
  // Run 62 is the longest that fits a block: after the DC, 62 zeros put the value on scan position
  // 63.
  for (int run = 0; run < 63; ++run) {
    for (int value = -255; value <= 255; ++value) {
      const VlcCode& code = vlcEncode(run, value);
      const std::string bits = bitString(code.prefix) + bitString(code.main);
      size_t pos = 0;
      int zeros = 0;
      int last = 0;
      while (pos < bits.size()) {
        // Passing the real remainder keeps lookAhead's zero padding from completing a cut-off
        // code; that would come back as NeedMoreBits and fail the check on the kind.
        const int left = static_cast<int>(bits.size() - pos);
        const VlcDecodeResult r = vlcDecode(lookAhead(bits.substr(pos, 16)), left);
        ASSERT_EQ(r.kind, VlcKind::Code) << run << "," << value;
        ASSERT_EQ(last, 0) << "a coefficient must end the code";
        pos += r.length;
        // For (20, 1) the escape adds 19 + 1 zeros and the final (0, 1) adds none, giving 20.
        zeros += r.run + (r.amplitude == 0 ? 1 : 0);
        last = r.amplitude;
      }
      EXPECT_EQ(pos, bits.size());
      EXPECT_EQ(last, value) << run << "," << value;
      // A value of 0 is itself one more zero, hence run + 1.
      EXPECT_EQ(zeros, value == 0 ? run + 1 : run) << run << "," << value;
    }
  }
}

TEST_F(Vlc, DecodeExamples) {
  struct Case {
    const char* bits;
    int available;
    VlcKind kind;
    int run, amplitude, length;
  };
  // The same bits appear with different counts of available bits, since the count alone decides
  // between a result and NeedMoreBits. Escape runs are valid from 6 to 61 and escape amplitudes
  // from 23 to 255. An invalid run escape with only 12 of its 13 bits available still asks for
  // more bits.
  const Case cases[] = {
      {"000", 16, VlcKind::Code, 0, 1, 3},
      {"001", 16, VlcKind::Code, 0, -1, 3},
      {"0110", 16, VlcKind::Eob, 0, 0, 4},
      {"0110", 4, VlcKind::Eob, 0, 0, 4},
      {"0110", 3, VlcKind::NeedMoreBits, 0, 0, 0},
      {"0101", 16, VlcKind::Code, 0, -2, 4},
      {"010", 3, VlcKind::NeedMoreBits, 0, 0, 0},
      {"11111001110", 11, VlcKind::Code, 0, 0, 11},
      {"11111001110", 10, VlcKind::NeedMoreBits, 0, 0, 0},
      {"111110101111", 12, VlcKind::Code, 5, 0, 12},
      {"1111101111111", 13, VlcKind::Code, 1, -17, 13},
      {"1111110 000110", 13, VlcKind::Code, 6, 0, 13},
      {"1111110 111101", 13, VlcKind::Code, 61, 0, 13},
      {"1111110 000101", 13, VlcKind::Invalid, 0, 0, 0},
      {"1111110 000000", 13, VlcKind::Invalid, 0, 0, 0},
      {"1111110 111110", 13, VlcKind::Invalid, 0, 0, 0},
      {"1111110 111111", 13, VlcKind::Invalid, 0, 0, 0},
      {"1111110 000101", 12, VlcKind::NeedMoreBits, 0, 0, 0},
      {"1111111 11111111 1", 16, VlcKind::Code, 0, -255, 16},
      {"1111111 00010111 0", 16, VlcKind::Code, 0, 23, 16},
      {"1111111 00010111 0", 15, VlcKind::NeedMoreBits, 0, 0, 0},
      {"1111111 00010110 0", 16, VlcKind::Invalid, 0, 0, 0},
      {"1111111 00010110 1", 16, VlcKind::Invalid, 0, 0, 0},
      {"1111111 00000000 0", 16, VlcKind::Invalid, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const VlcDecodeResult r = vlcDecode(lookAhead(c.bits), c.available);
    EXPECT_EQ(r.kind, c.kind) << c.bits << " / " << c.available;
    // For the other kinds the run, amplitude and length in the case list are mere fillers and are
    // not compared.
    if (r.kind == VlcKind::Code || r.kind == VlcKind::Eob) {
      EXPECT_EQ(r.run, c.run) << c.bits;
      EXPECT_EQ(r.amplitude, c.amplitude) << c.bits;
      EXPECT_EQ(r.length, c.length) << c.bits;
    }
  }
}

TEST_F(Vlc, EveryTableCodeDecodesToItsEntry) {
  for (const VlcTableEntry& e : kVlcTable) {
    const int signBits = e.amplitude != 0 ? 1 : 0;
    for (int sign = 0; sign <= signBits; ++sign) {
      const int length = e.length + signBits;
      const uint32_t word = (static_cast<uint32_t>(e.code) << signBits) | sign;
      // Whatever follows the code must not matter.
      for (uint32_t tail : {0u, 0xFFFFu, 0x5555u}) {
        // Left-aligns the code and fills the 16 - length bits below it from the tail: "000"
        // followed by all ones gives 0x1FFF.
        const uint32_t next16 = ((word << (16 - length)) | (tail >> length)) & 0xFFFF;
        const VlcDecodeResult r = vlcDecode(next16, length);
        // The table marks EOB by a negative run, whereas the decoder reports it through the kind.
        if (e.run < 0) {
          EXPECT_EQ(r.kind, VlcKind::Eob);
        } else {
          ASSERT_EQ(r.kind, VlcKind::Code) << int(e.run) << "," << int(e.amplitude);
          EXPECT_EQ(r.run, e.run);
          EXPECT_EQ(r.amplitude, sign ? -e.amplitude : e.amplitude);
        }
        EXPECT_EQ(r.length, length);
        // One bit short must never match something else, which holds because no code is the prefix
        // of another.
        EXPECT_EQ(vlcDecode(next16, length - 1).kind, VlcKind::NeedMoreBits);
      }
    }
  }
}

TEST_F(Vlc, EveryPatternDecodesToSomething) {
  for (uint32_t p = 0; p < 0x10000; ++p) {
    const VlcDecodeResult r = vlcDecode(p, 16);
    // The longest code, the amplitude escape, has 16 bits, so a full look-ahead is enough to
    // decide every pattern.
    ASSERT_NE(r.kind, VlcKind::NeedMoreBits) << p;
    if (r.kind != VlcKind::Invalid) {
      ASSERT_GE(r.length, 2);
      ASSERT_LE(r.length, 16);
    }
  }
}

}  // namespace
}  // namespace qav
