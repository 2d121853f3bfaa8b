// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kernels behind dv/transforms.h, on bare blocks of 64 values in
// row-major order (8 rows of 8).
//
// Each SIMD kernel has a plain twin with the same integer arithmetic, so the
// two give identical results and the output bytes never depend on the
// processor. The choice is made once per process from the processor's
// feature bits; QAV_KERNELS=plain in the environment forces the plain twins.
// The 2-4-8 inverse has no kernel choice.

#include <cstdint>

#include "base/cpu_features.h"

namespace qav {

// How much a transposed sample block varies between neighbouring lines
// (along each row: a row is one picture column) and between neighbouring
// columns: sums of absolute differences, what decideDctMode weighs.
struct BlockActivity {
  int betweenLines = 0;
  int betweenColumns = 0;
};

struct TransformKernels {
  const char* name;
  // Weighted, dequantised coefficients (already multiplied by
  // inverseWeight88) to samples, in place; keeps the orientation.
  void (*idct88)(int16_t block[64]);
  // Swaps rows and columns in place.
  void (*transpose)(int16_t block[64]);
  // Transposed samples to weighted coefficients in natural order, in place.
  void (*fdct88)(int16_t block[64]);
  // Each value times its factor, saturated to 16 bits, in place: the
  // dequantisation steps and the inverse weights.
  void (*scale)(int16_t block[64], const int16_t factor[64]);
  // Transposed samples to weighted 2-4-8 coefficients in natural order, in
  // place.
  void (*fdct248)(int16_t block[64]);
  // The activity of a transposed sample block.
  BlockActivity (*activity)(const int16_t transposed[64]);
};

// The plain kernels: always available, registered first.
const TransformKernels& plainTransformKernels();
// The SSE2 kernels, or nullptr when this build has none (not x86).
const TransformKernels* sse2TransformKernels();
// The kernels this process uses; chosen on the first call (thread-safe) and
// fixed from then on.
const TransformKernels& transformKernels();

// Whether the SIMD kernels may run on a processor with these features (they
// use MMX-era word shuffles and SSE2; every x86-64 has all three).
bool simdKernelsUsable(const CpuFeatures& cpu);
// The kernels for a processor, the plain ones when forced.
const TransformKernels& chooseTransformKernels(const CpuFeatures& cpu, bool forcePlain);

// Plain kernels, also used directly by the tests that compare the twins.
void idct88Plain(int16_t block[64]);
void transposePlain(int16_t block[64]);
void fdct88Plain(int16_t block[64]);
void scalePlain(int16_t block[64], const int16_t factor[64]);
BlockActivity activityPlain(const int16_t transposed[64]);

// The 8-8 inverse in double precision, truncated towards zero: the oracle the
// tests hold the kernels against; no stamping path uses it.
void idct88Reference(int16_t block[64]);

void fdct248Plain(int16_t block[64]);
// 2-4-8 inverse: x = dequantised coefficients times dequantWeight248, natural
// order (64-bit, so that no valid coefficient overflows); out = samples,
// row-major.
void idct248(const int64_t x[64], int16_t out[64]);

}  // namespace qav
