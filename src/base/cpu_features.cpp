// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cpu_features.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qav {

// Fills flags that start false from two CPUID leaves, each checked for support first, so a leaf
// the processor lacks leaves its flags false.
CpuFeatures detectCpuFeatures() {
  CpuFeatures cpu;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    cpu.mmx = (d >> 23) & 1;
    cpu.sse = (d >> 25) & 1;
    cpu.sse2 = (d >> 26) & 1;
    cpu.ssse3 = (c >> 9) & 1;
    cpu.sse41 = (c >> 19) & 1;
  }
  // Leaf 7 has subleaves, so the call must also select one, here 0.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) cpu.sha = (b >> 29) & 1;
#endif
  return cpu;
}

// The match is exact: "Plain" gives false. The null test comes first because strcmp must not
// receive nullptr.
bool plainKernelsForced(const char* setting) { return setting != nullptr && std::strcmp(setting, "plain") == 0; }

}  // namespace qav
