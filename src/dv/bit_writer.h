// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes bits into the 400 bytes of a video segment, most significant bit of
// each byte first, segment bit positions 0 ... 3199. Bits are ORed into
// space the caller has cleared; bits that would fall outside the segment are
// dropped, so no byte outside it is ever touched.

#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"
#include "dv/segment.h"

namespace qav {

class SegmentBitWriter {
 public:
  static constexpr int kBits = kSegmentBits;

  explicit SegmentBitWriter(uint8_t* segmentBytes) : data_(segmentBytes) {}

  // The most bits one put takes: with the position's offset in its byte
  // they still fit one 64-bit window.
  static constexpr int kMaxPutBits = 57;

  // ORs the low n bits of value (n <= kMaxPutBits) in at segment bit
  // position pos. Bits that would fall outside the segment are dropped.
  void put(int pos, uint64_t value, int n) {
    assert(n >= 0 && n <= kMaxPutBits);
    if (n == 0) return;
    if (pos < 0 || pos + n > kBits) {
      putClipped(pos, value, n);
      return;
    }
    putWithin(pos, value & (~uint64_t{0} >> (64 - n)), n);
  }

  // put for a field that lies within the segment, value holding no bits
  // above the low n (1 <= n <= kMaxPutBits): what copies of code strings put.
  void putWithin(int pos, uint64_t value, int n) {
    assert(n >= 1 && n <= kMaxPutBits && pos >= 0 && pos + n <= kBits && (value >> n) == 0);
    // The field in a 64-bit window whose top bit is the first bit of the
    // byte at pos: at most eight bytes take part.
    const int offset = pos & 7;
    const uint64_t window = value << (64 - offset - n);
    uint8_t* p = data_ + (pos >> 3);
    if ((pos >> 3) + 8 <= kBits / 8) {
      // The whole window lies in the segment: one load and one store. The
      // bytes past the field get zeros ORed in, which leaves them alone.
      uint64_t bytes;
      std::memcpy(&bytes, p, sizeof bytes);
      bytes = bigEndian64(bigEndian64(bytes) | window);
      std::memcpy(p, &bytes, sizeof bytes);
      return;
    }
    const int bytes = (offset + n + 7) >> 3;
    for (int k = 0; k < bytes; ++k) p[k] |= static_cast<uint8_t>(window >> (56 - 8 * k));
  }

 private:
  // Byte by byte, up to the first position outside the segment.
  void putClipped(int pos, uint64_t value, int n) {
    while (n > 0) {
      if (pos < 0 || pos >= kBits) return;
      const int offset = pos & 7;
      const int take = n < 8 - offset ? n : 8 - offset;
      const uint32_t chunk = static_cast<uint32_t>(value >> (n - take)) & ((1u << take) - 1);
      data_[pos >> 3] |= static_cast<uint8_t>(chunk << (8 - offset - take));
      pos += take;
      n -= take;
    }
  }

  uint8_t* data_;
};

}  // namespace qav
