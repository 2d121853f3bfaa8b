// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An independent reading of a one-RIFF AVI file: does every size and count
// of its headers, and its idx1, describe exactly the chunks it holds?

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qav::testing {

// Walks the chunks of the movi list once, then holds the index and the headers against what that
// walk counted. Checks run in a fixed order and the first mismatch is returned as text, so later
// ones build on earlier ones: the index comparison needs the collected chunk offsets, and the
// header lengths need the per-stream counts and bytes. A field that runs past the end of the data
// reads as 0xFFFFFFFF.
inline uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
  return at + 4 <= f.size() ? uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
                                  uint32_t(f[at + 3]) << 24
                            : 0xFFFFFFFFu;
}

inline size_t findTag(const std::vector<uint8_t>& f, const char* tag, size_t from = 0) {
  for (size_t i = from; i + 4 <= f.size(); ++i) {
    if (std::memcmp(f.data() + i, tag, 4) == 0) return i;
  }
  return std::string::npos;
}

// "" when the file holds `frames` video frames and says so everywhere, else
// what is wrong.
inline std::string partialAviFault(const std::vector<uint8_t>& f, uint32_t frames) {
  if (f.size() < 12 || le32(f, 4) != f.size() - 8) return "RIFF size is not the file's";
  const size_t movi = findTag(f, "movi");
  if (movi == std::string::npos) return "no movi list";
  // The list size sits just before the tag and counts from the tag itself, so adding it to the
  // tag's offset gives the list's end.
  const size_t moviEnd = movi + le32(f, movi - 4);
  // Chunks of the movi list, by stream.
  std::vector<uint32_t> chunks(2), bytes(2);
  std::vector<size_t> at;
  // Chunks are padded to even length, but their size field leaves the pad out: a size of 5
  // advances 8 + 5 + 1 = 14 bytes.
  for (size_t c = movi + 4; c + 8 <= moviEnd; c += 8 + le32(f, c + 4) + (le32(f, c + 4) & 1)) {
    const int stream = f[c + 1] - '0';
    if (stream < 0 || stream > 1) return "unexpected chunk in movi";
    ++chunks[stream];
    bytes[stream] += le32(f, c + 4);
    at.push_back(c);
  }
  if (moviEnd + 8 > f.size() || std::memcmp(f.data() + moviEnd, "idx1", 4) != 0) return "no idx1 after movi";
  const uint32_t entries = le32(f, moviEnd + 4) / 16;
  // The division above rounds down, so an index size that is no multiple of 16 fails here: 40
  // gives 2 entries, leaving 8 bytes over.
  if (moviEnd + 8 + entries * 16 != f.size()) return "idx1 does not end the file";
  if (entries != at.size()) return "idx1 has " + std::to_string(entries) + " entries for " + std::to_string(at.size()) + " chunks";
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t entry = moviEnd + 8 + e * 16;
    // Index offsets count from the movi tag, so the first chunk has offset 4.
    if (movi + le32(f, entry + 8) != at[e] || std::memcmp(f.data() + entry, f.data() + at[e], 4) != 0)
      return "idx1 entry " + std::to_string(e) + " points elsewhere";
  }
  if (chunks[0] != frames) return "movi holds " + std::to_string(chunks[0]) + " frames";
  const size_t avih = findTag(f, "avih");
  if (le32(f, avih + 8 + 16) != frames) return "avih total frames is " + std::to_string(le32(f, avih + 24));
  // npos is larger than any offset, so the loop also ends when no further strh is found.
  for (size_t strh = findTag(f, "strh"); strh < movi; strh = findTag(f, "strh", strh + 4)) {
    const bool audio = std::memcmp(f.data() + strh + 8, "auds", 4) == 0;
    const uint32_t sampleSize = le32(f, strh + 8 + 44);
    // With a fixed sample size the length counts samples: 8000 bytes at size 4 make 2000. With
    // size 0 it counts chunks.
    const uint32_t expected = !audio ? frames : sampleSize > 0 ? bytes[1] / sampleSize : chunks[1];
    if (le32(f, strh + 8 + 32) != expected) return "a strh length is " + std::to_string(le32(f, strh + 40));
  }
  return {};
}

}  // namespace qav::testing
