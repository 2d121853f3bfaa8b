// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kernels behind listNonZeroAc and buildQuantisedCodeList
// (dv/block_code_list.h), chosen as the
// transform kernels are (dv/transform_kernels.h): once per process from the
// processor's feature bits, the plain twin when QAV_KERNELS=plain. Both list
// the same entries, so the codes never depend on the processor.

#include <cstdint>

#include "dv/transform_kernels.h"

namespace qav {

struct NonZeroAc;

// How quantiseBlock divides each area's values: (magnitude + offset) >> shift.
struct AreaSteps {
  int shift[4];
  int offset[4];
};

struct CodeListKernels {
  const char* name;
  // Entries 0 .. count - 1 of out, areaEnd, count and negative; the entries
  // past count are scratch (either kernel may leave anything there).
  void (*listNonZeroAc)(const int16_t scan[64], NonZeroAc& out);
  // The listed values divided by their areas' steps and clamped to
  // kMaxAmplitude, entry k to quantised[k] (entries past count are scratch,
  // and the eight past the 64 are room for a kernel's last step); bit k of
  // the result is set where entry k stays non-zero.
  uint64_t (*quantiseNonZeroAc)(const NonZeroAc& values, const AreaSteps& steps, uint8_t quantised[64 + 8]);
};

// The plain kernel: always available.
const CodeListKernels& plainCodeListKernels();
// The SSSE3 kernel, or nullptr when this build has none (not x86).
const CodeListKernels* ssse3CodeListKernels();
// The kernels for a processor (SSSE3 needs its feature bit), the plain ones when forced.
const CodeListKernels& chooseCodeListKernels(const CpuFeatures& cpu, bool forcePlain);
// The kernels this process uses; chosen on the first call (thread-safe).
const CodeListKernels& codeListKernels();

void listNonZeroAcPlain(const int16_t scan[64], NonZeroAc& out);
uint64_t quantiseNonZeroAcPlain(const NonZeroAc& values, const AreaSteps& steps, uint8_t quantised[64 + 8]);

}  // namespace qav
