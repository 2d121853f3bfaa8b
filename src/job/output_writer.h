// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamped output, written in file order from the input's records. The
// output holds every byte at the place it has in the input, so a long
// stretch the stamping left as it was need not pass through this process:
// the system copies it from the input (on XFS and btrfs its blocks are
// shared, not written). Stamped frames, and the short stretches between
// them, are written from memory: copied piecemeal they would cost more than
// writing them (XFS splits the file into thousands of extents). On ext4 a
// copy costs what a read and a write do, so everything is written there.
// Where the system refuses to copy between the two files (another file
// system, no support), every byte from then on is written, those of records
// not read being read back from the input first.
//
// The bytes written go to the disk directly (O_DIRECT), in large aligned
// chunks written by a thread of the writer's own: the system copies nothing
// into its page cache (about half the system time of a plain write), and
// the last flush has only the file's end and its metadata left. The first
// copy ends them: from there on what is written goes through the page
// cache. A file system that refuses direct writes, at once or at a chunk,
// takes the rest through the page cache too.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/data_file.h"
#include "base/status.h"

namespace qav {

class OutputWriter {
 public:
  // Both files must stay open while the writer is used; the output is
  // empty and its position at 0.
  OutputWriter(DataFile& input, DataFile& output);
  // Waits for the direct writes under way (a job that gives up discards the
  // output only after this).
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Appends the next record from memory: bytes holds it as it goes out.
  Status write(const uint8_t* bytes, int64_t size);
  // Appends the next record, input bytes [offset, offset + size) (following
  // the last one added), as the input holds them: copied by the system
  // where it can.
  Status copy(int64_t offset, int64_t size);
  // Puts out everything added (before a flush to the disk, a cut, a rename);
  // from then on the output takes writes through the page cache, at its
  // position.
  Status flush();
  // Copies pay: the two files share a volume that shares blocks, and the
  // system has not refused a copy. Else records to be copied must be read
  // (or are read back) and written.
  bool copies() const { return copying_; }

 private:
  Status copyPending();
  Status copyRange(int64_t begin, int64_t end);
  Status writeOut(const uint8_t* bytes, int64_t count);
  Status writeFromInput(int64_t begin, int64_t end);
  Status stageDirect(const uint8_t* bytes, int64_t count);
  Status endDirect();
  Status directFailed(int err);

  class DirectWrites;
  std::unique_ptr<DirectWrites> direct_;  // while bytes go to the disk directly
  int64_t chunkOffset_ = 0;  // where the chunk being filled goes
  int64_t chunkFill_ = 0;    // bytes in it

  DataFile& input_;
  DataFile& output_;
  int64_t block_ = 4096;  // the output's block size, a power of two
  bool copying_ = true;   // where copies share blocks, until the system refuses
  // Input bytes [copyBegin_, copyEnd_) are due to be copied.
  int64_t copyBegin_ = 0;
  int64_t copyEnd_ = 0;
};

}  // namespace qav
