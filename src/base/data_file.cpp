// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log_sink.h"

namespace qav {

namespace {

// Every this many bytes written, the data written so far is flushed in the
// background, so that the flush that ends a file has only the last stretch
// left. Starting writeback alone (sync_file_range) is not enough: on ext4 the
// final fsync of a 76 MB file still waited about 40 ms, against about 10 ms.
constexpr int64_t kFlushStrideBytes = int64_t(8) << 20;

void diagnostic(const char* message) { std::fprintf(stderr, "%s%s", kSystemErrorPrefix, message); }

int syncWith(const DataFile::SyncFunction& fn, int fd, bool dataOnly) {
  if (fn) return fn(fd, dataOnly);
  return dataOnly ? ::fdatasync(fd) : ::fsync(fd);
}

}  // namespace

// A thread that flushes one open file's data whenever asked, while the
// writing goes on. The first failure is kept for the final flush to report:
// the system reports a failed writeback to one flush only.
class DataFile::BackgroundFlush {
 public:
  BackgroundFlush(int fd, SyncFunction sync) : fd_(fd), sync_(std::move(sync)), thread_([this] { run(); }) {}
  ~BackgroundFlush() { stop(); }

  // Asks for a flush of everything written so far; never waits.
  void request() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++requested_;
    }
    wake_.notify_one();
  }

  // Ends the thread once every flush asked for is done. errno of the first
  // failed flush, or 0.
  int stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || done_ != requested_; });
      if (done_ == requested_) return;  // stopping, and every flush asked for is done
      const uint64_t target = requested_;
      lock.unlock();
      const int err = syncWith(sync_, fd_, true) == 0 ? 0 : errno;
      lock.lock();
      if (err != 0 && error_ == 0) error_ = err;
      done_ = target;
    }
  }

  const int fd_;
  const SyncFunction sync_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t requested_ = 0;
  uint64_t done_ = 0;
  bool stopping_ = false;
  int error_ = 0;
  std::thread thread_;  // last: starts once the members above exist
};

DataFile::DataFile() = default;
DataFile::~DataFile() { close(); }

int DataFile::open(std::string path, bool forReading) {
  if (path.empty()) return kNotOpen;
  close();
  lastOpenError_ = 0;
  sharingViolation_ = false;
  notRegular_ = false;
  copyRefused_ = false;

  // O_NONBLOCK: opening a FIFO must not wait for a writer or a reader.
  const int flags = (forReading ? O_RDONLY : O_WRONLY | O_CREAT) | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags, 0666);
  int err = fd < 0 ? errno : 0;
  struct stat st {};
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      notRegular_ = true;
    } else if (::flock(fd, (forReading ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      // Others may read the input but not write it; nobody else may hold the output.
      err = errno;
      sharingViolation_ = err == EWOULDBLOCK;
    } else if (!forReading && ::ftruncate(fd, 0) != 0) {
      err = errno;
    }
    if (err == 0) {
      const int plain = ::fcntl(fd, F_GETFL);
      if (plain < 0 || ::fcntl(fd, F_SETFL, plain & ~O_NONBLOCK) != 0) err = errno;
    }
    if (err != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0 && !notRegular_) {
    // The open itself may refuse what is no regular file (a folder for
    // writing, a FIFO without a reader): say what it is.
    struct stat what {};
    notRegular_ = ::stat(path.c_str(), &what) == 0 && !S_ISREG(what.st_mode);
  }
  if (fd < 0) {
    lastOpenError_ = err;
    diagnostic("can not open file.\n");
    return kPlatformFailure;
  }
  fd_ = fd;
  size_ = forReading ? static_cast<uint64_t>(st.st_size) : 0;
  mode_ = forReading ? (st.st_mode & 0777) : 0644;
  path_ = std::move(path);
  folderFd_ = -1;
  nameInFolder_.clear();
  return 0;
}

int DataFile::createTemporary(int folderFd, const std::string& folder) {
  close();
  lastOpenError_ = 0;
  sharingViolation_ = false;
  notRegular_ = false;
  copyRefused_ = false;
  std::string name;
  const int fd = createTemporaryAt(folderFd, name);
  if (fd < 0) {
    lastOpenError_ = errno;
    return kPlatformFailure;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    lastOpenError_ = errno;
    ::close(fd);
    ::unlinkat(folderFd, name.c_str(), 0);
    return kPlatformFailure;
  }
  markTemporary(fd);  // with the lock held, never before it
  fd_ = fd;
  size_ = 0;
  folderFd_ = folderFd;
  nameInFolder_ = name;
  path_ = (folder == "/" ? std::string() : folder) + "/" + name;
  return 0;
}

std::string DataFile::lastErrorText() const { return std::strerror(lastError_); }

int64_t DataFile::readLoop(int64_t offset, void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const size_t want = static_cast<size_t>(count - done);
    const off_t at = static_cast<off_t>(offset + done);
    ssize_t got = readFn_ ? readFn_(fd_, out + done, want, at) : ::pread(fd_, out + done, want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      lastError_ = errno;
      return kPlatformFailure;
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  return done;
}

int64_t DataFile::readAt(int64_t offset, void* buffer, int64_t count) {
  if (!isOpen()) {
    diagnostic("file is not valid.\n");
    return kNotOpen;
  }
  return readLoop(offset, buffer, count);
}

int64_t DataFile::read(void* buffer, int64_t count) {
  if (!isOpen()) {
    diagnostic("file is not valid.\n");
    return kNotOpen;
  }
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) {
    lastError_ = errno;
    return kPlatformFailure;
  }
  const int64_t done = readLoop(position, buffer, count);
  if (done > 0) ::lseek(fd_, position + static_cast<off_t>(done), SEEK_SET);
  return done;
}

int64_t DataFile::write(const void* buffer, int64_t count) {
  if (!isOpen()) {
    diagnostic("file is not valid.\n");
    return kNotOpen;
  }
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    size_t want = static_cast<size_t>(count - done);
    ssize_t put = writeFn_ ? writeFn_(fd_, in + done, want) : ::write(fd_, in + done, want);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return writeFailed(put < 0 ? errno : EIO);
    done += put;
  }
  noteWritten(done);
  return done;
}

int64_t DataFile::writeAt(int64_t offset, const void* buffer, int64_t count) {
  if (!isOpen()) {
    diagnostic("file is not valid.\n");
    return kNotOpen;
  }
  if (const int err = positionedWrite(offset, buffer, count); err != 0) return writeFailed(err);
  return count;
}

int64_t DataFile::copyFrom(const DataFile& source, int64_t sourceOffset, int64_t count) {
  if (!isOpen() || !source.isOpen()) {
    diagnostic("file is not valid.\n");
    return kNotOpen;
  }
  if (writeFn_ && !copyFn_) copyRefused_ = true;
  int64_t done = 0;
  off_t from = static_cast<off_t>(sourceOffset);
  while (done < count && !copyRefused_) {
    const size_t want = static_cast<size_t>(count - done);
    const ssize_t put = copyFn_ ? copyFn_(source.fd_, &from, fd_, want)
                                : ::copy_file_range(source.fd_, &from, fd_, nullptr, want, 0);
    if (put < 0 && errno == EINTR) continue;
    if (put > 0) {
      done += put;
      continue;
    }
    const int err = put < 0 ? errno : 0;
    // Refusals: no such call, not between these files or file systems, or
    // nothing copied before the end (a source cut short, a file system that
    // copies only what it can share). The caller writes the rest itself.
    if (err == 0 || err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      copyRefused_ = true;
      break;
    }
    noteWritten(done);
    return writeFailed(err);
  }
  noteWritten(done);
  return done;
}

bool DataFile::beginDirectWrites() {
  if (!isOpen() || writeFn_) return false;
  if (pwriteFn_) return true;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_DIRECT) != 0) return false;
  direct_ = true;
  return true;
}

void DataFile::endDirectWrites() {
  if (!direct_ || !isOpen()) return;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
  direct_ = false;
}

int64_t DataFile::writeDirect(int64_t offset, const void* data, int64_t count, int* error) {
  if (const int err = positionedWrite(offset, data, count); err != 0) {
    *error = err;
    return kPlatformFailure;
  }
  return count;
}

int DataFile::positionedWrite(int64_t offset, const void* data, int64_t count) const {
  const auto* in = static_cast<const uint8_t*>(data);
  for (int64_t done = 0; done < count;) {
    const size_t want = static_cast<size_t>(count - done);
    const off_t at = static_cast<off_t>(offset + done);
    const ssize_t put = pwriteFn_ ? pwriteFn_(fd_, in + done, want, at) : ::pwrite(fd_, in + done, want, at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    done += put;
  }
  return 0;
}

bool DataFile::copiesShareBlocks(const DataFile& source) const {
  if (copyFn_) return true;
  if (!isOpen() || !source.isOpen() || writeFn_) return false;
  constexpr unsigned long kXfsMagic = 0x58465342;
  constexpr unsigned long kBtrfsMagic = 0x9123683E;
  struct stat mine {}, theirs {};
  struct statfs volume {};
  if (::fstat(fd_, &mine) != 0 || ::fstat(source.fd_, &theirs) != 0 || mine.st_dev != theirs.st_dev) return false;
  if (::fstatfs(fd_, &volume) != 0) return false;
  const auto type = static_cast<unsigned long>(volume.f_type);
  return type == kXfsMagic || type == kBtrfsMagic;
}

int64_t DataFile::writeFailed(int err) {
  lastError_ = err;
  if (err == ENOSPC || err == EDQUOT) {
    close();
    if (folderFd_ >= 0) {
      ::unlinkat(folderFd_, nameInFolder_.c_str(), 0);
    } else {
      ::unlink(path_.c_str());
    }
  }
  return kPlatformFailure;
}

void DataFile::noteWritten(int64_t bytes) {
  unflushedBytes_ += bytes;
  if (unflushedBytes_ >= kFlushStrideBytes) {
    if (!backgroundFlush_) backgroundFlush_ = std::make_unique<BackgroundFlush>(fd_, syncFn_);
    backgroundFlush_->request();
    unflushedBytes_ = 0;
  }
}

int DataFile::flushToDisk() {
  if (!isOpen()) {
    diagnostic("file is not valid.\n");
    return kNotOpen;
  }
  int err = 0;
  if (backgroundFlush_) {
    err = backgroundFlush_->stop();
    backgroundFlush_.reset();
  }
  if (err == 0 && syncWith(syncFn_, fd_, false) != 0) err = errno;
  unflushedBytes_ = 0;
  if (err != 0) {
    lastError_ = err;
    return kPlatformFailure;
  }
  return 0;
}

int64_t DataFile::seek(int64_t offset, SeekOrigin origin) {
  if (!isOpen()) {
    diagnostic("file is not valid.\n");
    return kNotOpen;
  }
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), origin == SeekOrigin::Begin ? SEEK_SET : SEEK_CUR);
  return pos < 0 ? kNotOpen : static_cast<int64_t>(pos);
}

int64_t DataFile::tell() {
  if (!isOpen()) return kNotOpen;
  return static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR));
}

void DataFile::close() {
  backgroundFlush_.reset();  // before the descriptor it flushes goes
  unflushedBytes_ = 0;
  direct_ = false;
  if (fd_ >= 0) {
    ::close(fd_);  // also releases the lock
    fd_ = -1;
  }
}

int createTemporaryAt(int folderFd, std::string& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTemporaryRandomChars];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name = kTemporaryPrefix;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

void markTemporary(int fd) {
  const int saved = errno;
  ::fsetxattr(fd, kTemporaryMarkAttribute, "1", 1, 0);  // no attributes here: never proven ours
  errno = saved;
}

bool hasTemporaryMark(int fd) {
  char value[8];
  return ::fgetxattr(fd, kTemporaryMarkAttribute, value, sizeof value) == 1 && value[0] == '1';
}

void clearTemporaryMark(int fd) {
  const int saved = errno;
  ::fremovexattr(fd, kTemporaryMarkAttribute);
  errno = saved;
}

bool isTemporaryName(const std::string& name) {
  const size_t prefix = sizeof kTemporaryPrefix - 1;
  const size_t tail = prefix + kTemporaryRandomChars;  // ".qav-XXXXXX"
  if (name.size() < tail || name[0] != '.') return false;
  const size_t at = name.size() - tail;
  if (name.compare(at, prefix, kTemporaryPrefix) != 0) return false;
  for (size_t i = at + prefix; i < name.size(); ++i) {
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  // The older names put ".NAME" before the prefix: at least two characters.
  return at == 0 || at >= 2;
}

bool freeBytesAvailable(const std::string& directory, uint64_t* freeBytes) {
  struct statvfs vfs {};
  if (::statvfs(directory.c_str(), &vfs) != 0) return false;
  *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

std::string folderOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameExistingFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameFolderAndName(const std::string& a, const std::string& b) {
  const std::string name = fileNameOfPath(a);
  if (name.empty() || name == "." || name == ".." || name != fileNameOfPath(b)) return false;
  struct stat fa {}, fb {};
  if (::stat(folderOfPath(a).c_str(), &fa) != 0 || ::stat(folderOfPath(b).c_str(), &fb) != 0) return false;
  return fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

}  // namespace qav
