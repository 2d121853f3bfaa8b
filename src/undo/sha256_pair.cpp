// SPDX-License-Identifier: GPL-3.0-or-later
// Sha256Pair's buffering and padding, the plain kernels and the kernel choice.

#include "undo/sha256_pair.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpu_features.h"
#include "undo/sha256.h"
#include "undo/sha256_constants.h"

namespace qav {
namespace {

constexpr size_t kBlock = 64;

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t loadBigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The message schedule W0..W63 of one block (FIPS 180-4, 6.2.2 step 1).
void scheduleBlock(const uint8_t* block, uint32_t w[64]) {
  for (int t = 0; t < 16; ++t) w[t] = loadBigEndian32(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
}

// The 64 rounds on one state and the addition back (steps 2-4).
void runRounds(uint32_t state[8], const uint32_t w[64]) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 64; ++t) {
    const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choose + kSha256RoundConstants[t] + w[t];
    const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + s0 + majority;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

void plainSame(uint32_t first[8], uint32_t second[8], const uint8_t* blocks, size_t count) {
  uint32_t w[64];
  for (size_t i = 0; i < count; ++i) {
    scheduleBlock(blocks + i * kBlock, w);
    runRounds(first, w);
    runRounds(second, w);
  }
}

void plainTwo(uint32_t first[8], uint32_t second[8], const uint8_t* firstBlocks, const uint8_t* secondBlocks,
              size_t count) {
  uint32_t w[64];
  for (size_t i = 0; i < count; ++i) {
    scheduleBlock(firstBlocks + i * kBlock, w);
    runRounds(first, w);
    scheduleBlock(secondBlocks + i * kBlock, w);
    runRounds(second, w);
  }
}

std::string hexWords(const uint32_t state[8]) {
  char text[8 * 8 + 1];
  for (int i = 0; i < 8; ++i) std::snprintf(text + 8 * i, 9, "%08x", static_cast<unsigned>(state[i]));
  return std::string(text, 64);
}

}  // namespace

const Sha256PairKernels& plainSha256PairKernels() {
  static constexpr Sha256PairKernels kPlain{plainSame, plainTwo};
  return kPlain;
}

struct Sha256Pair::OpenSsl {
  Sha256 first;
  Sha256 second;
};

Sha256Pair::Sha256Pair(Sha256PairPath path) {
  const Sha256PairKernels* shaNi = shaNiSha256PairKernels();
  switch (path) {
    case Sha256PairPath::automatic:
      if (shaNi != nullptr && !plainKernelsForced(std::getenv("QAV_KERNELS"))) {
        kernels_ = shaNi;
      } else {
        openSsl_ = std::make_unique<OpenSsl>();
      }
      break;
    case Sha256PairPath::shaNi:
      kernels_ = shaNi != nullptr ? shaNi : &plainSha256PairKernels();
      break;
    case Sha256PairPath::plain:
      kernels_ = &plainSha256PairKernels();
      break;
    case Sha256PairPath::openSsl:
      openSsl_ = std::make_unique<OpenSsl>();
      break;
  }
  reset();
}

Sha256Pair::~Sha256Pair() = default;

void Sha256Pair::reset() {
  std::copy(kSha256InitialState, kSha256InitialState + 8, firstState_);
  std::copy(kSha256InitialState, kSha256InitialState + 8, secondState_);
  fill_ = 0;
  length_ = 0;
}

// An empty piece may come with null pointers (an empty vector's data()),
// which memcpy must not see.
void Sha256Pair::update(const uint8_t* first, const uint8_t* second, size_t n) {
  if (n == 0) return;
  if (openSsl_) {
    openSsl_->first.update(first, n);
    openSsl_->second.update(second, n);
    return;
  }
  length_ += n;
  if (fill_ > 0) {
    const size_t take = std::min(kBlock - fill_, n);
    std::memcpy(firstBlock_ + fill_, first, take);
    std::memcpy(secondBlock_ + fill_, second, take);
    fill_ += take, first += take, second += take, n -= take;
    if (fill_ < kBlock) return;
    compress(firstBlock_, secondBlock_, 1);
    fill_ = 0;
  }
  const size_t whole = n / kBlock;
  compress(first, second, whole);
  fill_ = n - whole * kBlock;
  std::memcpy(firstBlock_, first + whole * kBlock, fill_);
  std::memcpy(secondBlock_, second + whole * kBlock, fill_);
}

// Different pointers go to the two-schedule kernel even where their blocks
// are equal: on SHA-NI the rounds' throughput bounds both kernels alike, and
// comparing the blocks to pick the shared schedule made a 76 MB pair slower
// (72 ms against 62 ms).
void Sha256Pair::compress(const uint8_t* first, const uint8_t* second, size_t count) {
  if (count == 0) return;
  if (first == second) {
    kernels_->same(firstState_, secondState_, first, count);
  } else {
    kernels_->two(firstState_, secondState_, first, second, count);
  }
}

// Padding (FIPS 180-4, 5.1.1): a 1 bit, zeros up to 56 bytes into a block,
// then the message length in bits, big-endian.
Sha256Pair::HexDigests Sha256Pair::hexDigests() {
  if (openSsl_) return {openSsl_->first.hexDigest(), openSsl_->second.hexDigest()};
  const uint64_t bits = length_ * 8;
  uint8_t tail[kBlock + 8] = {0x80};
  const size_t zeros = (fill_ < 56 ? 56 : 56 + kBlock) - fill_;
  for (int i = 0; i < 8; ++i) tail[zeros + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  update(tail, zeros + 8);
  HexDigests digests{hexWords(firstState_), hexWords(secondState_)};
  reset();
  return digests;
}

}  // namespace qav
