// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The SHA-256 of two byte streams of equal length, advanced together: the
// input and the stamped output of a file, which differ only in the re-coded
// video segments. With the SHA extensions the two states' rounds run
// interleaved (one stream alone is bound by the rounds' latency), and bytes
// passed once for both streams get one message schedule.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "undo/sha256_pair_kernels.h"

namespace qav {

// How a Sha256Pair does its work. `automatic`: the SHA-NI kernels where the
// processor has them (and QAV_KERNELS is not "plain"), else two OpenSSL
// contexts, which beat the plain kernels on such processors. The others force
// one path (tests, benchmarks); `shaNi` without the extensions runs the plain
// kernels instead.
enum class Sha256PairPath { automatic, shaNi, plain, openSsl };

class Sha256Pair {
 public:
  explicit Sha256Pair(Sha256PairPath path = Sha256PairPath::automatic);
  ~Sha256Pair();
  Sha256Pair(const Sha256Pair&) = delete;
  Sha256Pair& operator=(const Sha256Pair&) = delete;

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

  struct OpenSsl;
  const Sha256PairKernels* kernels_ = nullptr;  // nullptr: openSsl_ does the work
  std::unique_ptr<OpenSsl> openSsl_;
  uint32_t firstState_[8];
  uint32_t secondState_[8];
  // The streams' unfinished block; both always hold `fill_` bytes.
  uint8_t firstBlock_[64];
  uint8_t secondBlock_[64];
  size_t fill_ = 0;
  uint64_t length_ = 0;
};

}  // namespace qav
