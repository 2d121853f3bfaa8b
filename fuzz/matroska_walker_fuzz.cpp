// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the Matroska walker (see container_walker_fuzz.h).
// Built by CMake with -DQAV_FUZZ=ON and clang; `make fuzz` runs it.
#include "container_walker_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qav::fuzz::walkContainer(data, size, "Matroska");
}
