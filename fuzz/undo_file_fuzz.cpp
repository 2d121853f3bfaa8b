// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the undo file reader: any bytes, as an undo file,
// must be read or refused without reading outside what was read, the
// header's fields must come back the same after it is written again, and
// the records must end or fail without ever giving a range longer than a
// frame's.
//
// Built by CMake with -DQAV_FUZZ=ON and clang; `make fuzz` runs it from the
// real undo files in fuzz/seeds/undo_file/ (version 2, compressed and not,
// and a version 1 file).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "undo/undo_file.h"

namespace {

constexpr size_t kMaxRangeBytes = 1 << 20;  // the reader's own bound
constexpr int kMaxRecords = 1 << 16;

bool sameHeader(const qav::UndoHeader& a, const qav::UndoHeader& b) {
  return a.compressed == b.compressed && a.inputName == b.inputName && a.inputSize == b.inputSize &&
         a.inputMtimeNs == b.inputMtimeNs && a.inputSha256 == b.inputSha256 && a.outputName == b.outputName &&
         a.outputSize == b.outputSize && a.outputSha256 == b.outputSha256 && a.heldBytes == b.heldBytes &&
         a.ranges == b.ranges && a.madeSeconds == b.madeSeconds;
}

// The bytes as a file the reader can open: an in-memory one.
bool openAsFile(const std::vector<uint8_t>& bytes, qav::DataFile& file) {
  static const int fd = ::memfd_create("undo", 0);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
  if (!bytes.empty() && ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return file.open(path, true) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  qav::DataFile file;
  if (!openAsFile(bytes, file)) return 0;
  qav::UndoHeader header;
  int64_t recordsAt = 0;
  if (!qav::readUndoHeader(file, header, recordsAt).ok()) return 0;
  if (recordsAt <= 0 || static_cast<size_t>(recordsAt) > size) std::abort();

  // Written again, the header reads back as it was (names byte for byte).
  const std::string again = qav::formatUndoHeader(header);
  qav::UndoHeader reread;
  size_t againAt = 0;
  if (!qav::parseUndoHeader(again, "again", reread, againAt).ok() || !sameHeader(header, reread)) std::abort();
  if (againAt != again.size()) std::abort();

  qav::UndoRecordReader reader;
  reader.open(file, recordsAt, header.compressed);
  uint64_t offset = 0;
  std::vector<uint8_t> range;
  bool end = false;
  for (int i = 0; i < kMaxRecords && !end; ++i) {
    if (!reader.next(offset, range, end).ok()) break;
    if (range.size() > kMaxRangeBytes || (end && !range.empty())) std::abort();
  }
  return 0;
}
