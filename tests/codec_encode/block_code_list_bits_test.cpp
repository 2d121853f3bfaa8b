// SPDX-License-Identifier: GPL-3.0-or-later
// The bit strings the code lists are kept in, against a string of single
// bits: appends at every offset in a word (across the word's end, ending on
// it), shortening, reading 64 bits from anywhere, runs copied from bytes,
// the appender the code lists are built with, and a list's words.

#include "dv/block_code_list_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dv/block_code_list.h"

namespace qav {
namespace {

constexpr int kWords = 40;

// A string and the bits it must hold.
struct Strings {
  uint64_t words[kWords];
  int count = 0;
  std::vector<int> bits;
  Strings() {
    for (uint64_t& w : words) w = 0xDEADBEEFDEADBEEFull;  // rubbish past the string
    words[0] = 0;
  }
  void append(uint64_t value, int n) {
    appendBits(words, count, value, n);
    for (int k = n - 1; k >= 0; --k) bits.push_back(static_cast<int>((value >> k) & 1));
  }
  void expectSame(const std::string& where) const {
    ASSERT_EQ(count, static_cast<int>(bits.size())) << where;
    for (int k = 0; k < count; ++k) ASSERT_EQ(static_cast<int>((words[k >> 6] >> (63 - (k & 63))) & 1), bits[k]) << where << " bit " << k;
    // The rule the appends rely on: zeros past the end in the last word.
    for (int k = count; k < ((count >> 6) + 1) * 64; ++k) ASSERT_EQ((words[k >> 6] >> (63 - (k & 63))) & 1, 0u) << where << " bit " << k;
    for (int pos = 0; pos < count; ++pos) {
      const uint64_t got = bitsFrom(words, pos);
      const int n = count - pos < 64 ? count - pos : 64;
      for (int k = 0; k < n; ++k) ASSERT_EQ(static_cast<int>((got >> (63 - k)) & 1), bits[pos + k]) << where << " from " << pos;
      for (int k : {1, 13, n}) {
        if (k <= n) {
          ASSERT_EQ(readBits(words, pos, k), got >> (64 - k)) << where << " from " << pos << " n " << k;
        }
      }
    }
  }
};

TEST(BitStrings, AppendsAtEveryOffsetMatchSingleBits) {
  std::mt19937_64 rng(5);
  for (int n = 1; n <= 64; ++n) {
    Strings s;
    // Every offset in the word, with fields of n bits and of the lengths around it.
    for (int k = 0; k < 70 && s.count + 64 < (kWords - 2) * 64; ++k) {
      const int length = 1 + static_cast<int>((n + k) % 64);
      const uint64_t value = rng() >> (64 - length);
      s.append(value, length);
    }
    s.expectSame("length " + std::to_string(n));
  }
}

TEST(BitStrings, TruncatingKeepsTheRuleAndAppendsGoOnFromThere) {
  std::mt19937_64 rng(6);
  for (int cut : {0, 1, 63, 64, 65, 127, 128, 200}) {
    Strings s;
    while (s.count < 300) s.append(rng() >> 41, 23);
    truncateBits(s.words, cut);
    s.count = cut;
    s.bits.resize(static_cast<size_t>(cut));
    s.expectSame("cut at " + std::to_string(cut));
    s.append(0x6, 4);
    s.append(rng() >> 7, 57);
    s.expectSame("after the cut at " + std::to_string(cut));
  }
}

TEST(BitStrings, RunsCopiedFromBytes) {
  std::mt19937 rng(7);
  uint8_t bytes[64 + 8] = {};
  for (int k = 0; k < 64; ++k) bytes[k] = static_cast<uint8_t>(rng());
  auto byteBit = [&](int pos) { return (bytes[pos >> 3] >> (7 - (pos & 7))) & 1; };
  for (int start : {0, 3, 7, 8, 61, 100}) {
    for (int n : {0, 1, 56, 57, 58, 114, 300}) {
      if (start + n > 64 * 8) continue;
      for (int before : {0, 5, 64}) {
        Strings s;
        for (int k = 0; k < before; ++k) s.append(k & 1, 1);
        appendByteRun(s.words, s.count, bytes, start, n);
        for (int k = 0; k < n; ++k) s.bits.push_back(byteBit(start + k));
        const std::string where = "start " + std::to_string(start) + " n " + std::to_string(n) + " after " + std::to_string(before);
        s.expectSame(where);
      }
    }
  }
}

TEST(BitStrings, TheAppenderMatchesAppendBits) {
  std::mt19937_64 rng(8);
  for (int trial = 0; trial < 50; ++trial) {
    uint64_t words[kWords];
    for (uint64_t& w : words) w = ~uint64_t{0};
    BitStringAppender out(words);
    Strings want;
    while (want.count < 1500) {
      const int n = 1 + static_cast<int>(rng() % 57);
      const uint64_t value = rng() >> (64 - n);
      out.put(value, n);
      want.append(value, n);
    }
    ASSERT_EQ(out.finish(), want.count);
    for (int k = 0; k <= want.count >> 6; ++k) ASSERT_EQ(words[k], want.words[k]) << "trial " << trial << " word " << k;
  }
}

// A list's words as appended, dropped from the end and replaced by EOB.
TEST(BitStrings, ListWordsAsAppendedCutAndEnded) {
  BlockCodeList list;
  list.clear();
  const CodeWord words[] = {{0x1, 1}, {0x5A5A5A, 24}, {0x0, 3}, {0x1FFF, 13}, {0x2A, 7}, {0xFFFFFF, 24}, {0x3, 2}};
  for (int round = 0; round < 6; ++round) {
    for (const CodeWord& w : words) list.appendWord(w);
  }
  ASSERT_EQ(list.end, 42);
  for (int w = 0; w < list.end; ++w) {
    EXPECT_EQ(list.word(w).bits, words[w % 7].bits) << w;
    EXPECT_EQ(list.word(w).length, words[w % 7].length) << w;
  }
  list.end = 12;  // the trim drops words, then turns the last left into EOB
  list.setLastWordToEob();
  EXPECT_EQ(list.word(11).bits, kEobCode.bits);
  EXPECT_EQ(list.wordLength(11), kEobCode.length);
  EXPECT_EQ(list.wordStart[12], list.wordStart[11] + 4);
  for (int w = 0; w < 11; ++w) EXPECT_EQ(list.word(w).bits, words[w % 7].bits) << w;
  list.appendWord(CodeWord{0x7F, 7});  // after EOB, as a test may put one back
  EXPECT_EQ(list.word(12).bits, 0x7Fu);
  EXPECT_EQ(list.word(11).bits, kEobCode.bits);
}

}  // namespace
}  // namespace qav
