// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The processor's feature bits, for every layer that picks a SIMD kernel
// (the DCT kernels, the SHA-256 kernel).

namespace qav {

struct CpuFeatures {
  bool mmx = false;    // leaf 1, EDX bit 23
  bool sse = false;    // leaf 1, EDX bit 25
  bool sse2 = false;   // leaf 1, EDX bit 26
  bool ssse3 = false;  // leaf 1, ECX bit 9
  bool sse41 = false;  // leaf 1, ECX bit 19
  bool sha = false;    // leaf 7, EBX bit 29: the SHA extensions
};

// Reads the processor's feature bits; all false off x86.
CpuFeatures detectCpuFeatures();

// Whether the value of QAV_KERNELS (nullptr when unset) asks for the plain
// kernels, wherever a kernel is chosen.
bool plainKernelsForced(const char* setting);

}  // namespace qav
