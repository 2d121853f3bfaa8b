// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four-character AVI tags, compared with each byte folded to lower case.

#include <cstdint>
#include <cstring>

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

// Two tags in the file match each other, case folded.
inline bool tagsEqual(const uint8_t* a, const uint8_t* b) {
  for (int k = 0; k < 4; ++k) {
    if (foldTagByte(a[k]) != foldTagByte(b[k])) return false;
  }
  return true;
}

// An audio chunk tag such as "01wb": the first "wb" of the tag begins at its third byte.
inline bool isAudioChunkTag(const uint8_t* p) {
  bool wbAt2 = foldTagByte(p[2]) == 'w' && foldTagByte(p[3]) == 'b';
  bool wbAt0 = foldTagByte(p[0]) == 'w' && foldTagByte(p[1]) == 'b';
  return wbAt2 && !wbAt0;  // "wb" cannot start at the second byte when it starts at the third
}

inline uint32_t readLeU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline int32_t readLe32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  int32_t s;
  std::memcpy(&s, &v, sizeof s);
  return s;
}

}  // namespace qav
