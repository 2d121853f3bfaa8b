// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SHA-256 of two byte streams of equal length, advanced together: the
// input and the stamped output of a file, which differ only in the re-coded
// video segments. Where both streams hold the same 64-byte block its message
// schedule is computed once, and the two states' rounds run interleaved.

#include <cstddef>
#include <cstdint>
#include <string>

#include "job/sha256_pair_kernels.h"

namespace qav {

class Sha256Pair {
 public:
  explicit Sha256Pair(const Sha256PairKernels& kernels = sha256PairKernels());

  // n bytes onto both streams: `first` onto the first, `second` onto the
  // second. Passing the same pointer twice reads the bytes once.
  void update(const uint8_t* first, const uint8_t* second, size_t n);
  void update(const uint8_t* both, size_t n) { update(both, both, n); }

  struct HexDigests {
    std::string first;
    std::string second;
  };
  // Both digests in lowercase hex; the pair then starts again, empty.
  HexDigests hexDigests();

 private:
  void reset();
  void compress(const uint8_t* first, const uint8_t* second, size_t count);

  const Sha256PairKernels* kernels_;
  uint32_t firstState_[8];
  uint32_t secondState_[8];
  // The streams' unfinished block; both always hold `fill_` bytes.
  uint8_t firstBlock_[64];
  uint8_t secondBlock_[64];
  size_t fill_ = 0;
  uint64_t length_ = 0;
};

}  // namespace qav
