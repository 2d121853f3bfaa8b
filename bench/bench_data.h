// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the benchmarks find the test samples: QAV_TESTDATA when set, else the
// build tree's testdata folder (made by `make bench`).

#include <cstdlib>
#include <string>

namespace qav {

inline std::string benchSample(const char* name) {
  const char* dir = std::getenv("QAV_TESTDATA");
  return std::string(dir ? dir : QAV_BENCH_TESTDATA) + "/" + name;
}

}  // namespace qav
