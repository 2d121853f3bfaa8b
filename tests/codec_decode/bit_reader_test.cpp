// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/bit_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace qav {
namespace {

// The plainest possible model: one bool per bit, zeros outside.
struct BitModel {
  std::vector<bool> bits;
  explicit BitModel(const uint8_t* bytes) {
    for (int i = 0; i < 3200; ++i) bits.push_back((bytes[i / 8] >> (7 - i % 8)) & 1);
  }
  uint32_t get(long pos, int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const long p = pos + i;
      v = (v << 1) | ((p >= 0 && p < 3200 && bits[p]) ? 1u : 0u);
    }
    return v;
  }
};

TEST(SegmentBitReader, ReadsMostSignificantBitFirst) {
  uint8_t bytes[400] = {0xA5, 0x0F, 0x80};
  SegmentBitReader r;
  r.start(bytes);
  EXPECT_EQ(r.peek16(), 0xA50Fu);
  EXPECT_EQ(r.read(1), 1u);
  EXPECT_EQ(r.read(3), 0x2u);
  EXPECT_EQ(r.read(12), 0x50Fu);
  EXPECT_EQ(r.read(1), 1u);
  EXPECT_EQ(r.position(), 17);
  r.seek(4);
  EXPECT_EQ(r.read(32), 0x50F80000u);
}

TEST(SegmentBitReader, ReadingPastTheEndYieldsZeros) {
  // The bytes beyond the segment are poison: the reader must not look at them.
  std::vector<uint8_t> buffer(400 + 8, 0xFF);
  // So is the reader's own memory before start(): its zeros past the
  // segment must come from start() itself.
  alignas(SegmentBitReader) unsigned char storage[sizeof(SegmentBitReader)];
  std::memset(storage, 0xFF, sizeof storage);
  SegmentBitReader& r = *new (storage) SegmentBitReader;
  r.start(buffer.data());
  EXPECT_EQ(r.windowAt(3200 - 4).peek16(), 0xF000u);
  r.seek(3200 - 4);
  EXPECT_EQ(r.peek16(), 0xF000u);
  EXPECT_EQ(r.read(32), 0xF0000000u);
  EXPECT_EQ(r.read(32), 0u);
  EXPECT_EQ(r.peek16(), 0u);
  r.seek(3200 + 1000);
  EXPECT_EQ(r.read(16), 0u);
}

TEST(SegmentBitReader, PushBackPutsBitsInFront) {
  uint8_t bytes[400] = {0xFF, 0xFF};
  SegmentBitReader r;
  r.start(bytes);
  r.seek(8);
  r.pushBack(0x2, 3);  // 010
  EXPECT_EQ(r.peek16(), 0x5FE0u);  // 010, 1111 1111, 0 0000
  EXPECT_EQ(r.read(2), 0x1u);
  EXPECT_EQ(r.peek16(), 0x7F80u);
  EXPECT_EQ(r.read(4), 0x7u);
  EXPECT_EQ(r.position(), 11);
  r.pushBack(0, 0);
  EXPECT_EQ(r.read(5), 0x1Fu);
  r.pushBack(0x3, 2);
  r.seek(0);  // drops the pushed-back bits
  EXPECT_EQ(r.read(8), 0xFFu);
}

TEST(SegmentBitReader, RandomOperationsMatchASimpleModel) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    uint8_t bytes[400];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    BitModel model(bytes);
    SegmentBitReader r;
    r.start(bytes);
    // The model's stream: pending bits in front of the segment position.
    long pos = 0;
    std::vector<int> pending;  // next bit first
    auto modelRead = [&](int n) {
      uint32_t v = 0;
      for (int i = 0; i < n; ++i) {
        int bit;
        if (!pending.empty()) {
          bit = pending.front();
          pending.erase(pending.begin());
        } else {
          bit = static_cast<int>(model.get(pos++, 1));
        }
        v = (v << 1) | static_cast<uint32_t>(bit);
      }
      return v;
    };
    for (int op = 0; op < 300; ++op) {
      switch (rng() % 5) {
        case 0: {
          const int n = static_cast<int>(rng() % 33);
          ASSERT_EQ(r.read(n), modelRead(n)) << "read " << n;
          break;
        }
        case 1: {
          std::vector<int> saved = pending;
          const long savedPos = pos;
          const uint32_t expected = modelRead(16);
          pending = saved;
          pos = savedPos;
          ASSERT_EQ(r.peek16(), expected);
          break;
        }
        case 2: {
          const int n = static_cast<int>(rng() % 17);
          if (pending.size() + n > 48) break;
          const uint32_t value = rng();
          r.pushBack(value, n);
          std::vector<int> front;
          for (int i = n - 1; i >= 0; --i) front.push_back((value >> i) & 1);
          pending.insert(pending.begin(), front.begin(), front.end());
          break;
        }
        case 4: {  // skip: the bits a read would give go unseen
          const int n = static_cast<int>(rng() % 17);
          r.skip(n);
          modelRead(n);
          break;
        }
        case 3: {
          pos = static_cast<long>(rng() % 3300);
          pending.clear();
          r.seek(static_cast<int>(pos));
          break;
        }
      }
      ASSERT_EQ(r.position(), pos);
    }
  }
}

// The window the decoder reads its codes through: from any start, after
// any run of skips, its next 16 bits are the model's, up to the segment's
// end and past it (zeros, never the poison beyond).
TEST(SegmentBitReader, WindowFollowsTheModelToTheEndAndBeyond) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> buffer(400 + 8, 0xFF);
    for (int i = 0; i < 400; ++i) buffer[i] = static_cast<uint8_t>(rng());
    BitModel model(buffer.data());
    SegmentBitReader r;
    r.start(buffer.data());
    long pos = round < 30 ? 3200 - 40 - round : static_cast<long>(rng() % 3200);
    SegmentBitReader::Window window = r.windowAt(static_cast<int>(pos));
    while (pos < 3200 + 16) {
      ASSERT_EQ(window.peek16(), model.get(pos, 16)) << "round " << round << " at " << pos;
      const int n = static_cast<int>(rng() % 17);
      window.skip(n);
      pos += n;
    }
  }
}

}  // namespace
}  // namespace qav
