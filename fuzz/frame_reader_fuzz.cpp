// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the frame reader: the records of any input, written
// in order, must give the input back byte for byte (no stamping happens
// here), without reading outside a buffer. Built by CMake with -DQAV_FUZZ=ON
// and clang; `make fuzz` runs it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "dv/video_system.h"

namespace {

// Inputs shorter than the validation read cannot pass it as AVI; small fuzz
// inputs are repeated up to that size so the walk is reached.
constexpr size_t kMinimum = qav::kFrameBufferBytes + 4;
constexpr int kMaxFrames = 64;  // bound the work per input

// An in-memory file, closed with the object.
struct MemFile {
  MemFile(const char* name, const uint8_t* data, size_t size) : fd(::memfd_create(name, 0)) {
    if (fd < 0) std::abort();
    if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  }
  ~MemFile() { ::close(fd); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
  int fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4 * kMinimum) return 0;
  std::vector<uint8_t> file(data, data + size);
  while (file.size() < kMinimum) file.insert(file.end(), data, data + std::min(size, kMinimum - file.size()));

  MemFile in("in", file.data(), file.size());
  qav::DataFile input;
  if (input.open(in.path(), true) != 0) std::abort();

  qav::FrameReader reader;
  if (!reader.open(input, nullptr).ok()) return 0;
  std::vector<uint8_t> copy;
  qav::FrameRecord record;
  for (int frames = 0;;) {
    if (!reader.next(record).ok()) std::abort();  // a file in memory never fails to read
    if (record.kind == qav::FrameRecord::Kind::End) break;
    if (record.isFrame() && ++frames > kMaxFrames) return 0;
    if (record.offset != static_cast<int64_t>(copy.size())) std::abort();
    copy.insert(copy.end(), record.bytes.begin(), record.bytes.end());
  }
  if (copy != file) std::abort();  // every byte once, in order
  return 0;
}
