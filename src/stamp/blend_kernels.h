// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kernels behind blendRow (stamp/overlay.h), chosen as the codec's
// kernels are (dv/transform_kernels.h): once per process from the
// processor's feature bits, the plain twin when QAV_KERNELS=plain. Both give
// blendPixel's samples, so the output never depends on the processor.

#include <cstdint>

#include "base/cpu_features.h"
#include "stamp/overlay.h"

namespace qav {

struct BlendKernels {
  const char* name;
  // Columns [from, to) (0 <= from < to <= 8) of `rows` lines of one block:
  // line r's samples are lines[8 * r ..], its cells cells[r * cellStride ..],
  // both indexed by column; only the cells of those columns are read.
  void (*blendBlockLines)(const BlendPlan& plan, const int16_t* cells, int cellStride, int16_t* lines, int rows,
                          int from, int to);
};

// The plain kernel: always available.
const BlendKernels& plainBlendKernels();
// The SSE2 kernel, or nullptr when this build has none (not x86).
const BlendKernels* sse2BlendKernels();
// The kernels for a processor (SSE2 needs its feature bit), the plain ones when forced.
const BlendKernels& chooseBlendKernels(const CpuFeatures& cpu, bool forcePlain);
// The kernels this process uses; chosen on the first call (thread-safe).
const BlendKernels& blendKernels();

void blendBlockLinesPlain(const BlendPlan& plan, const int16_t* cells, int cellStride, int16_t* lines, int rows,
                          int from, int to);

}  // namespace qav
