// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four-character AVI tags, compared with each byte folded to lower case.

#include <cstdint>

namespace qav {

// A RIFF chunk: four-character tag, 32-bit little-endian size, data, a pad
// byte when the size is odd. RIFF and LIST add a four-character type.
constexpr int kChunkHeaderBytes = 8;
constexpr int kListHeaderBytes = 12;

inline uint8_t foldTagByte(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c; }

// The four bytes at p match lowerTag (a lower-case four-character text).
inline bool tagMatches(const uint8_t* p, const char* lowerTag) {
  for (int k = 0; k < 4; ++k) {
    if (foldTagByte(p[k]) != static_cast<uint8_t>(lowerTag[k])) return false;
  }
  return true;
}

// A 32-bit little-endian field (chunk sizes, header counts).
inline uint32_t readLeU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace qav
