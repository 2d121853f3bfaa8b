// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A block's codes as one string of bits in 64-bit words, most significant
// bit first, as they go into the segment: laying them out is then a copy of
// bit ranges, whatever the codes are, and a kept block's string is made of
// the runs of bits its codes took in the input.
//
// The strings keep one rule: the bits past the string's end in its last
// word are zero (each append writes the word after it whole), so that the
// next append is an OR. The word after that last word is written too:
// strings need room for one word past their longest length.

#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"

namespace qav {

// Appends the low n bits of value (1 <= n <= 64) to the string of count
// bits; count moves on.
inline void appendBits(uint64_t* words, int& count, uint64_t value, int n) {
  assert(n >= 1 && n <= 64);
  const int w = count >> 6;
  const int offset = count & 63;
  const uint64_t top = value << (64 - n);  // the field at the top, zeros below
  words[w] |= top >> offset;
  // What does not fit the word goes to the next one, whole: zeros where
  // everything fitted (the double shift is defined for offset 0 as well).
  words[w + 1] = (top << (63 - offset)) << 1;
  count += n;
}

// Shortens a string to count bits, its rule kept: the bits past count in
// its last word are cleared.
inline void truncateBits(uint64_t* words, int count) {
  const int offset = count & 63;
  words[count >> 6] &= ~(~uint64_t{0} >> offset);  // offset 0 clears the word
}

// The 64 bits of the string from bit pos on (pos < the string's length;
// the bits past the end are whatever the string holds there). Reads the
// word after pos's word.
inline uint64_t bitsFrom(const uint64_t* words, int pos) {
  const int w = pos >> 6;
  const int offset = pos & 63;
  return (words[w] << offset) | ((words[w + 1] >> 1) >> (63 - offset));
}

// The n bits (1 <= n <= 64) of the string from bit pos on, as a number.
inline uint64_t readBits(const uint64_t* words, int pos, int n) {
  assert(n >= 1 && n <= 64);
  return bitsFrom(words, pos) >> (64 - n);
}

// The most bits one step of appendByteRun takes from bytes: with the
// position's offset in its byte they lie in one 8-byte load.
constexpr int kByteRunStep = 57;

// Appends n bits of bytes (most significant bit of each byte first) from
// bit position pos on. Reads whole 8-byte windows: bytes must hold 8
// readable bytes from the byte of the last bit taken.
inline void appendByteRun(uint64_t* words, int& count, const uint8_t* bytes, int pos, int n) {
  while (n > 0) {
    const int take = n < kByteRunStep ? n : kByteRunStep;
    uint64_t window;
    std::memcpy(&window, bytes + (pos >> 3), sizeof window);
    window = bigEndian64(window) << (pos & 7);
    appendBits(words, count, window >> (64 - take), take);
    pos += take;
    n -= take;
  }
}

// Appends codes to a string with its last, unfinished word held in a
// register: a code costs shifts, with a store only when a word is full.
class BitStringAppender {
 public:
  explicit BitStringAppender(uint64_t* words) : start_(words), out_(words) {}

  // Appends the low n bits of value (1 <= n <= 57; value has no bits above them).
  void put(uint64_t value, int n) {
    if (n < free_) {
      free_ -= n;
      word_ |= value << free_;
      return;
    }
    // The word fills up: its last bits are value's first ones, the rest
    // (none, or some) begin the next (the double shift is defined for 64).
    const int rest = n - free_;
    *out_++ = word_ | (value >> rest);
    free_ = 64 - rest;
    word_ = (value << (free_ - 1)) << 1;
  }

  // Stores the unfinished word and the word after it (the strings' rule);
  // returns the string's length in bits.
  int finish() {
    out_[0] = word_;
    out_[1] = 0;
    return static_cast<int>(out_ - start_) * 64 + 64 - free_;
  }

 private:
  uint64_t* const start_;
  uint64_t* out_;
  uint64_t word_ = 0;
  int free_ = 64;  // bits of word_ still free, at its bottom
};

}  // namespace qav
