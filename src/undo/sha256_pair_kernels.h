// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The compression kernels behind Sha256Pair: each advances two SHA-256 states
// (eight words, H0..H7) by whole 64-byte blocks. The SHA-NI kernel has a
// plain twin computing the same words; tests run both.

#include <cstddef>
#include <cstdint>

namespace qav {

struct Sha256PairKernels {
  // The same blocks onto both states: one message schedule per block.
  void (*same)(uint32_t first[8], uint32_t second[8], const uint8_t* blocks, size_t count);
  // Different blocks onto each state.
  void (*two)(uint32_t first[8], uint32_t second[8], const uint8_t* firstBlocks, const uint8_t* secondBlocks,
              size_t count);
};

// The plain kernels: always available.
const Sha256PairKernels& plainSha256PairKernels();
// The SHA-NI kernels, or nullptr when this build has none (not x86-64) or the
// processor lacks the SHA extensions, SSSE3 or SSE4.1.
const Sha256PairKernels* shaNiSha256PairKernels();

}  // namespace qav
