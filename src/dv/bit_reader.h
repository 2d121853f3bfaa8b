// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the 400 bytes of a video segment as one string of 3200 bits, most
// significant bit of each byte first. Bits outside the segment read as 0;
// no byte outside it is ever touched: the reader works on its own copy,
// padded with zeros so that every look-ahead is one 8-byte load.

#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"
#include "dv/segment.h"

namespace qav {

class SegmentBitReader {
 public:
  static constexpr int kBits = kSegmentBits;
  static constexpr int kBytes = kSegmentBits / 8;

  // Must come before any read. Only the padding is cleared: the segment's
  // bytes are copied over the rest, and a reader is set up for every segment.
  void start(const uint8_t* segmentBytes) {
    std::memcpy(data_, segmentBytes, kBytes);
    std::memset(data_ + kBytes, 0, kPadding);
    pos_ = 0;
    pendingCount_ = 0;
    pending_ = 0;
  }

  // Moves to a segment bit position and drops any pushed-back bits.
  void seek(int bitPos) {
    pos_ = bitPos;
    pendingCount_ = 0;
    pending_ = 0;
  }

  // Segment position of the next bit after any pushed-back bits.
  int position() const { return pos_; }
  bool hasPushedBack() const { return pendingCount_ > 0; }

  // The next n bits (n <= 32) as a number; advances past them.
  uint32_t read(int n) {
    assert(n >= 0 && n <= 32);
    const int fromPending = n < pendingCount_ ? n : pendingCount_;
    uint64_t v = 0;
    if (fromPending > 0) {
      pendingCount_ -= fromPending;
      v = pending_ >> pendingCount_;
      pending_ &= lowMask(pendingCount_);
    }
    const int fromStream = n - fromPending;
    v = (v << fromStream) | streamBits(pos_, fromStream);
    pos_ += fromStream;
    return static_cast<uint32_t>(v);
  }

  // Reads on from a segment position with the next bits held in a register,
  // for a loop that decodes code after code: each code costs shifts, where
  // a load would lengthen the chain from one code's length to the next
  // code's bits. Pushed-back bits are not seen; the reader is left alone.
  class Window {
   public:
    // The next 16 bits.
    uint32_t peek16() const { return static_cast<uint32_t>((bits_ << used_) >> 48); }
    // Moves past n <= 16 bits, loading again once fewer than 16 are left.
    void skip(int n) {
      used_ += n;
      if (used_ > 48) {
        byte_ += used_ >> 3;
        used_ &= 7;
        bits_ = load(data_, byte_);
      }
    }

   private:
    friend class SegmentBitReader;
    Window(const uint8_t* data, int pos) : data_(data), byte_(pos >> 3), used_(pos & 7), bits_(load(data, pos >> 3)) {}
    // 64 bits from byte `byte` on; zeros once past the segment.
    static uint64_t load(const uint8_t* data, int byte) {
      if (byte >= kBytes) return 0;
      uint64_t v;
      std::memcpy(&v, data + byte, sizeof v);
      return bigEndian64(v);
    }

    const uint8_t* data_;
    int byte_;       // the window holds the 64 bits from this byte on
    int used_;       // of which this many lie behind the position
    uint64_t bits_;
  };
  Window windowAt(int pos) const { return Window(data_, pos); }
  // The next 16 bits without advancing.
  uint32_t peek16() const {
    if (pendingCount_ >= 16) return static_cast<uint32_t>(pending_ >> (pendingCount_ - 16));
    const int fromStream = 16 - pendingCount_;
    return static_cast<uint32_t>((pending_ << fromStream) | streamBits(pos_, fromStream));
  }

  // The segment's bytes, then 8 bytes of zeros: what appendByteRun
  // (block_code_list_bits.h) copies runs of codes from.
  const uint8_t* bytes() const { return data_; }

  // Moves past the next n bits, as read(n) without the value.
  void skip(int n) {
    const int fromPending = n < pendingCount_ ? n : pendingCount_;
    if (fromPending > 0) {
      pendingCount_ -= fromPending;
      pending_ &= lowMask(pendingCount_);
    }
    pos_ += n - fromPending;
  }

  // Makes the next n bits read (n <= 16) be the low n bits of value, followed
  // by the bits that were next before.
  void pushBack(uint32_t value, int n) {
    assert(n >= 0 && n <= 16 && pendingCount_ + n <= 48);
    pending_ |= (static_cast<uint64_t>(value) & lowMask(n)) << pendingCount_;
    pendingCount_ += n;
  }

 private:
  static uint64_t lowMask(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

  // n <= 32 bits starting at segment position pos, zeros outside the segment.
  uint64_t streamBits(int pos, int n) const {
    if (n == 0) return 0;
    const int firstByte = pos >> 3;  // pos >= 0 always
    if (firstByte >= kBytes) return 0;
    uint64_t v;
    std::memcpy(&v, data_ + firstByte, sizeof v);
    v = bigEndian64(v);
    // v holds 64 bits starting at bit 8 * firstByte.
    return (v << (pos & 7)) >> (64 - n);
  }

  static constexpr int kPadding = 8;
  uint8_t data_[kBytes + kPadding];  // the segment, then zeros; set by start()
  int pos_ = 0;
  int pendingCount_ = 0;
  uint64_t pending_ = 0;  // pushed-back bits, the next one highest
};

}  // namespace qav
