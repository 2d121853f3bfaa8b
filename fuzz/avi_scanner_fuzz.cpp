// libFuzzer target for DV AVI validation and the frame scanner: any input
// must be copied byte for byte (no stamping happens here) without reading
// outside the buffer. Not part of the normal build:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I src \
//     fuzz/avi_scanner_fuzz.cpp src/avi/*.cpp src/dv/recording_date.cpp src/job/job_log.cpp -o avi_scanner_fuzz
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avi/data_file.h"
#include "avi/dv_avi.h"
#include "dv/video_system.h"

namespace {

// Inputs shorter than the validation read cannot pass it; small fuzz inputs
// are repeated up to that size so the scanner is reached.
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
  MemFile out("out", nullptr, 0);
  qav::DataFile input, output;
  if (input.open(in.path(), true) != 0 || output.open(out.path(), false) != 0) std::abort();

  std::vector<uint8_t> buffer(qav::kFrameBufferBytes);
  int32_t type = 0, last = 0, count = 0;
  if (qav::validateDvAvi(input, &output, buffer.data(), &type, &last, nullptr) == 0) {
    qav::StampContext ctx;
    qav::FrameScanState scan;
    int frames = 0;
    int r = qav::readNextFrame(ctx, scan, input, &output, buffer.data(), &count, type, true, nullptr);
    while (r == 0 && frames++ < kMaxFrames) {
      output.write(buffer.data(), count);
      r = qav::readNextFrame(ctx, scan, input, &output, buffer.data(), &count, type, false, nullptr);
    }
    if (r == 1) {
      output.write(buffer.data(), count);
      for (int64_t n; (n = input.read(buffer.data(), qav::kFrameBufferBytes)) > 0;) output.write(buffer.data(), n);
      // Every byte once, in order.
      std::vector<uint8_t> copy(file.size() + 1);
      if (::pread(out.fd, copy.data(), copy.size(), 0) != static_cast<ssize_t>(file.size()) ||
          std::memcmp(copy.data(), file.data(), file.size()) != 0) {
        std::abort();
      }
    }
  }
  return 0;
}
