// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/output_writer.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/log_sink.h"

namespace qav {

namespace {

// Input bytes due to be copied go out in one call once this many are due.
constexpr int64_t kCopyRunBytes = int64_t(16) << 20;

// Bytes read back from the input at a time where the system refused a copy.
constexpr int64_t kReadBackBytes = int64_t(1) << 20;

// The block size the output's file system shares or writes in: a power of
// two, 4 KiB when it says nothing useful.
int64_t blockSizeOf(const DataFile& file) {
  struct stat st {};
  if (::fstat(file.handle(), &st) != 0) return 4096;
  const int64_t size = st.st_blksize;
  if (size < 512 || size > (int64_t(1) << 20) || (size & (size - 1)) != 0) return 4096;
  return size;
}

}  // namespace

OutputWriter::OutputWriter(DataFile& input, DataFile& output)
    : input_(input), output_(output), block_(blockSizeOf(output)), copying_(output.copiesShareBlocks(input)) {}

Status OutputWriter::write(const uint8_t* bytes, int64_t size) {
  QAV_RETURN_IF_ERROR(copyPending());
  return writeOut(bytes, size);
}

Status OutputWriter::copy(int64_t offset, int64_t size) {
  if (size <= 0) return Status::success();
  if (!copying_) return writeFromInput(offset, offset + size);  // nothing is due before it
  if (copyEnd_ == copyBegin_) copyBegin_ = offset;
  copyEnd_ = offset + size;
  if (copyEnd_ - copyBegin_ >= kCopyRunBytes) return copyPending();
  return Status::success();
}

Status OutputWriter::flush() { return copyPending(); }

Status OutputWriter::copyPending() {
  const int64_t begin = copyBegin_;
  const int64_t end = copyEnd_;
  copyBegin_ = copyEnd_ = 0;
  if (begin == end) return Status::success();
  // A file system shares blocks only from a block boundary on: the start
  // of a block that holds written bytes too is copied by itself.
  const int64_t boundary = std::min(end, (begin + block_ - 1) & ~(block_ - 1));
  if (boundary > begin && boundary < end) QAV_RETURN_IF_ERROR(copyRange(begin, boundary));
  return copyRange(boundary > begin && boundary < end ? boundary : begin, end);
}

Status OutputWriter::copyRange(int64_t begin, int64_t end) {
  int64_t copied = 0;
  if (copying_) {
    copied = output_.copyFrom(input_, begin, end - begin);
    if (copied < 0) return Status::failure(writeFailedLine(output_.lastErrorText()));
    bytesCopied_ += copied;
    if (output_.copyRefused()) copying_ = false;
  }
  return writeFromInput(begin + copied, end);
}

Status OutputWriter::writeOut(const uint8_t* bytes, int64_t count) {
  if (count <= 0) return Status::success();
  if (output_.write(bytes, count) != count) return Status::failure(writeFailedLine(output_.lastErrorText()));
  bytesWritten_ += count;
  return Status::success();
}

// What a refused copy left: read back from the input and written, as the
// records' own bytes would have been.
Status OutputWriter::writeFromInput(int64_t begin, int64_t end) {
  std::vector<uint8_t> buffer;
  while (begin < end) {
    const int64_t count = std::min(kReadBackBytes, end - begin);
    buffer.resize(static_cast<size_t>(count));
    const int64_t got = input_.readAt(begin, buffer.data(), count);
    if (got < 0) return Status::failure(systemErrorLine("cannot read " + input_.path() + ": " + input_.lastErrorText()));
    if (got < count) {
      return Status::failure(systemErrorLine(input_.path() + " ended before the size it had when it was opened"));
    }
    QAV_RETURN_IF_ERROR(writeOut(buffer.data(), count));
    begin += count;
  }
  return Status::success();
}

}  // namespace qav
