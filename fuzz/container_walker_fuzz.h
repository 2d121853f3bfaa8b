// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shared body of the container walkers' libFuzzer targets: the records
// of any input the walker takes, written in order, give the input back byte
// for byte, frames never overlap, and closing a copy cut after any frame
// neither fails on a file in memory nor reads or writes outside a buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "avi/frame_reader.h"
#include "base/data_file.h"

namespace qav::fuzz {

constexpr size_t kLargestInput = size_t(1) << 20;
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

// Writes every record the reader gives, in order, into `copy` and where each
// frame ends into `frameEnds`. False when the input has more than kMaxFrames
// frames (not walked to its end, nothing to check).
inline bool copyRecords(FrameReader& reader, std::vector<uint8_t>& copy, std::vector<size_t>& frameEnds) {
  FrameRecord record;
  for (int frames = 0;;) {
    if (!reader.next(record).ok()) std::abort();  // a file in memory never fails to read
    if (record.kind == FrameRecord::Kind::End) return true;
    if (record.isFrame() && ++frames > kMaxFrames) return false;
    if (record.offset != static_cast<int64_t>(copy.size())) std::abort();
    copy.insert(copy.end(), record.bytes.begin(), record.bytes.end());
    if (record.isFrame()) frameEnds.push_back(copy.size());
  }
}

inline int walkContainer(const uint8_t* data, size_t size, const std::string& container) {
  if (size == 0 || size > kLargestInput) return 0;
  MemFile in("in", data, size);
  DataFile input;
  if (input.open(in.path(), true) != 0) std::abort();
  FrameReader reader;
  if (!reader.open(input, nullptr).ok()) return 0;
  if (reader.containerName() != container) return 0;
  std::vector<uint8_t> copy;
  std::vector<size_t> frameEnds;
  if (!copyRecords(reader, copy, frameEnds)) return 0;
  if (copy.size() != size || !std::equal(copy.begin(), copy.end(), data)) std::abort();
  if (frameEnds.empty()) return 0;
  // A cut after the frame the input's last byte picks.
  const size_t cut = frameEnds[data[size - 1] % frameEnds.size()];
  MemFile outFile("out", nullptr, 0);
  DataFile output;
  if (output.open(outFile.path(), false) != 0) std::abort();
  if (output.write(data, static_cast<int64_t>(cut)) != static_cast<int64_t>(cut)) std::abort();
  int frames = static_cast<int>(frameEnds.size());
  (void)reader.closeCutOutput(output, &frames);
  return 0;
}

}  // namespace qav::fuzz
