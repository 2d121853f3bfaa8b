// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helpers that lay out hand-made video segments bit by bit.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/vlc.h"

namespace qav::testing {

// AC space of block b in DIF block (macroblock) mb, as segment bit positions.
inline int acStart(int mb, int b) {
  static const int start[6] = {44, 156, 268, 380, 492, 572};
  return 640 * mb + start[b];
}
inline int acEnd(int mb, int b) {
  static const int end[6] = {144, 256, 368, 480, 560, 640};
  return 640 * mb + end[b];
}

inline std::string bitsOf(uint32_t value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += ((value >> i) & 1) ? '1' : '0';
  return s;
}

struct SegmentBuilder {
  uint8_t bytes[400];

  SegmentBuilder() { std::memset(bytes, 0, sizeof bytes); }

  void put(int pos, const std::string& bits) {
    for (char c : bits) {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (pos & 7));
      if (c == '1') {
        bytes[pos >> 3] |= mask;
      } else {
        bytes[pos >> 3] &= static_cast<uint8_t>(~mask);
      }
      ++pos;
    }
  }
  void qno(int mb, int q) { put(640 * mb + 28, bitsOf(q, 4)); }
  void header(int mb, int b, int dc, int dctMode = 0, int classNumber = 0) {
    put(acStart(mb, b) - 12,
        bitsOf(static_cast<uint32_t>(dc) & 0x1FF, 9) + bitsOf(dctMode, 1) + bitsOf(classNumber, 2));
  }
  // Every block of every macroblock: DC 0 and an EOB at the start of its area.
  void allEmpty() {
    for (int mb = 0; mb < 5; ++mb) {
      for (int b = 0; b < 6; ++b) {
        header(mb, b, 0);
        put(acStart(mb, b), "0110");
      }
    }
  }
};

// The AC codes of one block, with the coefficients they stand for.
struct BlockCodes {
  std::string bits;
  std::vector<std::pair<int, int>> coefficients;  // (scan position, value)
  int scan = 1;

  BlockCodes& code(int run, int value) {
    const VlcCode& c = vlcEncode(run, value);
    bits += bitsOf(c.prefix.bits, c.prefix.length) + bitsOf(c.main.bits, c.main.length);
    scan += run;
    if (value != 0) coefficients.emplace_back(scan, value);
    scan += 1;
    return *this;
  }
  BlockCodes& raw(const std::string& b) {
    bits += b;
    return *this;
  }
  BlockCodes& eob() { return raw("0110"); }
  // Codes of exactly n bits (n = 0 or n >= 3) with small non-zero values.
  BlockCodes& fill(int n) {
    while (n >= 19 || n == 16) {
      code(0, 100 + static_cast<int>(bits.size() % 50));  // 16-bit escape
      n -= 16;
    }
    if (n % 3 == 1) {
      code(0, -2);  // 4 bits
      n -= 4;
    } else if (n % 3 == 2) {
      code(0, 3);  // 5 bits
      n -= 5;
    }
    for (; n > 0; n -= 3) code(0, 1);
    return *this;
  }
  int size() const { return static_cast<int>(bits.size()); }
  std::string take(int from, int n) const { return bits.substr(from, n); }
};

}  // namespace qav::testing
