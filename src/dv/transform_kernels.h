#pragma once
// The DCT kernels behind dv/transforms.h, on bare blocks of 64 values in
// row-major order (8 rows of 8).
//
// The 8-8 inverse and the transpose have a plain kernel and, on x86, an SSE2
// kernel; the choice is made once per process by the processor's features.
// The forward 8-8 DCT is reached through the same table but has only a plain
// form. The 2-4-8 transforms have no kernel choice.

#include <cstdint>

namespace qav {

struct TransformKernels {
  const char* name;
  // Weighted, dequantised coefficients (already multiplied by
  // inverseWeight88) to samples, in place; keeps the orientation.
  void (*idct88)(int16_t block[64]);
  // Swaps rows and columns in place.
  void (*transpose)(int16_t block[64]);
  // Transposed samples to weighted coefficients in natural order, in place.
  void (*fdct88)(int16_t block[64]);
};

// The plain kernels: always available, registered first.
const TransformKernels& plainTransformKernels();
// The SSE2 kernels, or nullptr when this build has none (not x86).
const TransformKernels* sse2TransformKernels();
// The kernels this process uses; chosen on the first call (thread-safe) and
// fixed from then on.
const TransformKernels& transformKernels();

struct CpuFeatures {
  bool intel = false;        // vendor "GenuineIntel"
  bool amd = false;          // vendor "AuthenticAMD"
  bool mmx = false;          // leaf 1, EDX bit 23
  bool sse = false;          // leaf 1, EDX bit 25
  bool sse2 = false;         // leaf 1, EDX bit 26
  bool amd3dNow = false;     // leaf 0x80000001, EDX bit 31
  bool amd3dNowExt = false;  // leaf 0x80000001, EDX bit 30 (only with bit 31)
  bool amdMmxExt = false;    // leaf 0x80000001, EDX bit 22 (only with 30 and 31)
};

// Reads the processor identification; all false off x86.
CpuFeatures detectCpuFeatures();
// Whether the SIMD kernels may run on a processor with these features: a known
// vendor with MMX and the SSE word shuffle (SSE, or AMD's MMX extensions), and
// SSE2, which our SIMD kernels are written in.
bool simdKernelsUsable(const CpuFeatures& cpu);

// Plain kernels, also used directly by the tests that compare the twins.
void idct88Plain(int16_t block[64]);
void transposePlain(int16_t block[64]);
void fdct88Plain(int16_t block[64]);

// 2-4-8 forward DCT of a transposed sample block into weighted coefficients.
void fdct248Plain(int16_t block[64]);
// 2-4-8 inverse: x = dequantised coefficients times dequantWeight248, natural
// order (64-bit, so that no valid coefficient overflows); out = samples,
// row-major.
void idct248(const int64_t x[64], int16_t out[64]);

}  // namespace qav
