// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Puts the damage decks leave on tape into raw DV frames, reproducibly: the
// same kind, share and seed always damage the same video DIF blocks in the
// same way.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qav::fixture {

enum class TapeDamage {
  ZeroedPayload,  // a dropout: payload all zero, STA 0xF (error, status unknown)
  FlippedBits,    // a few payload bits flipped, STA 0: the deck did not notice
  RandomPayload,  // noise read as data, STA 0xE (error, not concealed)
  PreviousFrame,  // the deck concealed the block with the previous frame's, STA 0xA
  // A clogged head, as on a real Digital8 frame: in every segment the same
  // three of the five DIF blocks (which three turns with the DIF sequence
  // pair) are concealed with the previous frame's (STA 0xA), and the share of
  // all blocks given gets a few flipped bits as well.
  HeadClog,
};

inline const char* tapeDamageName(TapeDamage kind) {
  switch (kind) {
    case TapeDamage::ZeroedPayload: return "zeroed payload";
    case TapeDamage::FlippedBits: return "flipped bits";
    case TapeDamage::RandomPayload: return "random payload";
    case TapeDamage::PreviousFrame: return "previous frame";
    case TapeDamage::HeadClog: return "head clog";
  }
  return "";
}

namespace damage_detail {

constexpr size_t kDifBlock = 80;

// splitmix64: one fixed stream of numbers per seed.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  bool chance(double share) { return double(next() >> 11) * 0x1.0p-53 < share; }
};

inline bool isVideoBlock(const uint8_t* block) { return (block[0] >> 5) == 4; }  // section type 4

inline void setSta(uint8_t* block, int sta) { block[3] = static_cast<uint8_t>((block[3] & 0x0F) | sta << 4); }

inline void flipBits(uint8_t* block, Random& random) {
  for (int k = 0; k < 3; ++k) {
    const uint64_t bit = random.next() % ((kDifBlock - 4) * 8);
    block[4 + bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
}

// The blocks of each segment a clogged head loses, by DIF sequence pair
// (bit i: DIF block i of the segment), as a real frame shows them.
constexpr uint8_t kHeadClogBlocks[5] = {0b11100, 0b00111, 0b11010, 0b10101, 0b01011};

}  // namespace damage_detail

// Damages the video DIF blocks of a raw DV stream (frames of frameBytes),
// each with probability share. The previous frame's blocks are those of the
// input; frame 0 takes the next frame's.
inline void damageVideo(std::vector<uint8_t>& dv, size_t frameBytes, TapeDamage kind, double share, uint64_t seed) {
  using namespace damage_detail;
  const std::vector<uint8_t> original = dv;
  const size_t frames = dv.size() / frameBytes;
  Random random{seed};
  for (size_t f = 0; f < frames; ++f) {
    const size_t other = f > 0 ? f - 1 : (frames > 1 ? 1 : 0);
    int videoIndex = 0;  // video DIF block within its DIF sequence
    for (size_t off = f * frameBytes; off + kDifBlock <= (f + 1) * frameBytes; off += kDifBlock) {
      uint8_t* block = dv.data() + off;
      if (!isVideoBlock(block)) {
        if ((block[0] >> 5) == 0) videoIndex = 0;  // header block: a new DIF sequence
        continue;
      }
      const int sequence = block[1] >> 4;
      const int position = videoIndex++ % 5;
      const uint8_t* before = original.data() + other * frameBytes + (off - f * frameBytes);
      switch (kind) {
        case TapeDamage::HeadClog:
          if (kHeadClogBlocks[(sequence / 2) % 5] >> position & 1) {
            std::copy(before + 3, before + kDifBlock, block + 3);
            setSta(block, 0xA);
          }
          if (random.chance(share)) flipBits(block, random);
          continue;
        default:
          break;
      }
      if (!random.chance(share)) continue;
      switch (kind) {
        case TapeDamage::ZeroedPayload:
          std::fill(block + 3, block + kDifBlock, uint8_t{0});
          setSta(block, 0xF);
          break;
        case TapeDamage::FlippedBits:
          flipBits(block, random);
          break;
        case TapeDamage::RandomPayload:
          for (size_t i = 3; i < kDifBlock; ++i) block[i] = static_cast<uint8_t>(random.next());
          setSta(block, 0xE);
          break;
        case TapeDamage::PreviousFrame:
          std::copy(before + 3, before + kDifBlock, block + 3);
          setSta(block, 0xA);
          break;
        case TapeDamage::HeadClog:
          break;
      }
    }
  }
}

}  // namespace qav::fixture
