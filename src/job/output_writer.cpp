// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/output_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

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

// A direct write's size: large enough that the disk is kept busy by one
// write at a time, small enough that three cost little memory.
constexpr int64_t kChunkBytes = int64_t(2) << 20;
constexpr int kChunks = 3;

// Inputs shorter than this are written through the page cache: their few
// chunks would not pay for the thread and the memory (a short clip took a
// millisecond longer).
constexpr int64_t kDirectInputBytes = 2 * kChunkBytes;

}  // namespace

// The chunks handed over, written in order by a thread of their own while
// the next is filled. The first failure stops the writing: the chunk that
// failed and those after it stay for the owner to settle.
class OutputWriter::DirectWrites {
 public:
  explicit DirectWrites(DataFile& file) : file_(file) {
    for (uint8_t*& chunk : chunks_) {
      void* p = nullptr;
      chunk = ::posix_memalign(&p, DataFile::kDirectAlignment, kChunkBytes) == 0 ? static_cast<uint8_t*>(p) : nullptr;
    }
    thread_ = std::thread([this] { run(); });
  }
  ~DirectWrites() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (uint8_t* chunk : chunks_) std::free(chunk);
  }
  bool usable() const {
    return std::all_of(std::begin(chunks_), std::end(chunks_), [](const uint8_t* c) { return c != nullptr; });
  }

  uint8_t* filling() const { return chunks_[filling_]; }

  // Hands the chunk filled over, to be written at offset, and waits for one
  // to fill next. 0, or the errno of a write that failed.
  int submit(int64_t offset) {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(Queued{filling_, offset});
    wake_.notify_all();
    done_.wait(lock, [this] { return error_ != 0 || queue_.size() < static_cast<size_t>(kChunks); });
    if (error_ != 0) return error_;
    for (int i = 0; i < kChunks; ++i) {
      const bool queued = std::any_of(queue_.begin(), queue_.end(), [i](const Queued& q) { return q.chunk == i; });
      if (!queued) {
        filling_ = i;
        break;
      }
    }
    return 0;
  }

  // Waits until every chunk handed over is written: 0, or the errno of the
  // write that failed.
  int drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return error_ != 0 || queue_.empty(); });
    return error_;
  }

  // After a failure: the chunks not written, in file order (the failed one first).
  std::vector<std::pair<int64_t, const uint8_t*>> unwritten() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int64_t, const uint8_t*>> left;
    for (const Queued& q : queue_) left.emplace_back(q.offset, chunks_[q.chunk]);
    return left;
  }

 private:
  struct Queued {
    int chunk;
    int64_t offset;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || (!queue_.empty() && error_ == 0); });
      if (queue_.empty() || error_ != 0) return;  // stopping with nothing (more) to write
      const Queued next = queue_.front();
      lock.unlock();
      int err = 0;
      const bool written = file_.writeDirect(next.offset, chunks_[next.chunk], kChunkBytes, &err) == kChunkBytes;
      lock.lock();
      if (written) {
        queue_.pop_front();
      } else {
        error_ = err;
      }
      done_.notify_all();
    }
  }

  DataFile& file_;
  uint8_t* chunks_[kChunks] = {};
  int filling_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Queued> queue_;  // handed over, not yet written, in order
  int error_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

OutputWriter::OutputWriter(DataFile& input, DataFile& output)
    : input_(input), output_(output), block_(blockSizeOf(output)), copying_(output.copiesShareBlocks(input)) {
  if (static_cast<int64_t>(input_.size()) < kDirectInputBytes || !output_.beginDirectWrites()) return;
  direct_ = std::make_unique<DirectWrites>(output_);
  if (!direct_->usable()) {
    direct_.reset();
    output_.endDirectWrites();
  }
}

OutputWriter::~OutputWriter() = default;

Status OutputWriter::write(const uint8_t* bytes, int64_t size) {
  QAV_RETURN_IF_ERROR(copyPending());
  return writeOut(bytes, size);
}

Status OutputWriter::copy(int64_t offset, int64_t size) {
  if (size <= 0) return Status::success();
  if (!copying_) return writeFromInput(offset, offset + size);  // nothing is due before it
  // Copies go on at the file's position: the direct writes end first.
  QAV_RETURN_IF_ERROR(endDirect());
  if (copyEnd_ == copyBegin_) copyBegin_ = offset;
  copyEnd_ = offset + size;
  if (copyEnd_ - copyBegin_ >= kCopyRunBytes) return copyPending();
  return Status::success();
}

Status OutputWriter::flush() {
  QAV_RETURN_IF_ERROR(copyPending());
  return endDirect();
}

// Into the chunk being filled; each one full goes to the disk.
Status OutputWriter::stageDirect(const uint8_t* bytes, int64_t count) {
  while (count > 0) {
    const int64_t take = std::min(count, kChunkBytes - chunkFill_);
    std::memcpy(direct_->filling() + chunkFill_, bytes, static_cast<size_t>(take));
    chunkFill_ += take;
    bytes += take;
    count -= take;
    if (chunkFill_ < kChunkBytes) break;
    if (const int err = direct_->submit(chunkOffset_); err != 0) {
      chunkOffset_ += kChunkBytes;
      chunkFill_ = 0;
      QAV_RETURN_IF_ERROR(directFailed(err));
      return writeOut(bytes, count);  // through the page cache from here on
    }
    chunkOffset_ += kChunkBytes;
    chunkFill_ = 0;
  }
  return Status::success();
}

// Every chunk written, then the part of the last one through the page
// cache at the file's end, where later writes go on.
Status OutputWriter::endDirect() {
  if (!direct_) return Status::success();
  if (const int err = direct_->drain(); err != 0) {
    // The chunk being filled follows the unwritten ones.
    std::vector<uint8_t> last(direct_->filling(), direct_->filling() + chunkFill_);
    chunkFill_ = 0;
    QAV_RETURN_IF_ERROR(directFailed(err));
    return writeOut(last.data(), static_cast<int64_t>(last.size()));
  }
  std::vector<uint8_t> last(direct_->filling(), direct_->filling() + chunkFill_);
  direct_.reset();
  output_.endDirectWrites();
  if (output_.seek(chunkOffset_, SeekOrigin::Begin) != chunkOffset_) {
    return Status::failure(writeFailedLine(std::strerror(EIO)));
  }
  chunkFill_ = 0;
  return writeOut(last.data(), static_cast<int64_t>(last.size()));
}

// A direct write failed: one the file system refuses (EINVAL) is written
// again through the page cache, with the chunks after it, and so is
// everything from then on; any other failure fails the output as a write
// does. The writer's thread has ended either way.
Status OutputWriter::directFailed(int err) {
  const std::vector<std::pair<int64_t, const uint8_t*>> left = direct_->unwritten();
  if (err != EINVAL) {
    direct_.reset();
    output_.writeFailedWith(err);
    return Status::failure(writeFailedLine(std::strerror(err)));
  }
  std::vector<uint8_t> chunks;
  for (const auto& [offset, bytes] : left) chunks.insert(chunks.end(), bytes, bytes + kChunkBytes);
  const int64_t from = left.empty() ? chunkOffset_ : left.front().first;
  direct_.reset();
  output_.endDirectWrites();
  if (output_.seek(from, SeekOrigin::Begin) != from) return Status::failure(writeFailedLine(std::strerror(EIO)));
  return writeOut(chunks.data(), static_cast<int64_t>(chunks.size()));
}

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
    if (output_.copyRefused()) copying_ = false;
  }
  return writeFromInput(begin + copied, end);
}

Status OutputWriter::writeOut(const uint8_t* bytes, int64_t count) {
  if (count <= 0) return Status::success();
  if (direct_) return stageDirect(bytes, count);
  if (output_.write(bytes, count) != count) return Status::failure(writeFailedLine(output_.lastErrorText()));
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
