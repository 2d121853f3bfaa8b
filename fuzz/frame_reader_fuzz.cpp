// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the frame reader: the records of any input, written
// in order, must give the input back byte for byte (no stamping happens
// here), without reading outside a buffer. Built by CMake with -DQAV_FUZZ=ON
// and clang; `make fuzz` runs it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "container_walker_fuzz.h"
#include "dv/video_system.h"

namespace {

// Inputs shorter than the validation read cannot pass it as AVI; small fuzz
// inputs are repeated up to that size so the walk is reached.
constexpr size_t kMinimum = qav::kFrameBufferBytes + 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4 * kMinimum) return 0;
  std::vector<uint8_t> file(data, data + size);
  while (file.size() < kMinimum) file.insert(file.end(), data, data + std::min(size, kMinimum - file.size()));

  qav::fuzz::MemFile in("in", file.data(), file.size());
  qav::DataFile input;
  if (input.open(in.path(), true) != 0) std::abort();

  qav::FrameReader reader;
  if (!reader.open(input, nullptr).ok()) return 0;
  std::vector<uint8_t> copy;
  std::vector<size_t> frameEnds;
  if (!qav::fuzz::copyRecords(reader, copy, frameEnds)) return 0;
  if (copy != file) std::abort();  // every byte once, in order
  return 0;
}
