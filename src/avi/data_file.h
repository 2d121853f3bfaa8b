#pragma once
// Thin POSIX file wrapper through which a job reads its input and writes its
// output. Failures are negative results plus one "ERROR: " line on stderr;
// the one policy it carries is deleting a file whose write hit a full disk.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qav {

enum class SeekOrigin { Begin, Current };

class DataFile {
 public:
  static constexpr int kNotOpen = -1;         // operation on a file that is not open / empty path
  static constexpr int kPlatformFailure = -2; // the system refused

  // The platform write call; replaceable so tests can make a disk fill up.
  using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t count)>;

  DataFile() = default;
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // 0 = opened; -1 = empty path (nothing else happens); -2 = refused.
  // Reading takes a shared lock; writing opens without truncating, takes an
  // exclusive lock without waiting and only then empties the file, so a file
  // in use elsewhere is never cut short.
  int open(std::string path, bool forReading);
  // Bytes read; 0 at end of file, on a read error or for a count of 0; -1 when not open.
  int64_t read(void* buffer, int64_t count);
  // Bytes written (all of them); 0 for a count of 0; -1 when not open; -2 when
  // the write failed. A full disk (ENOSPC, EDQUOT) closes and deletes the file.
  int64_t write(const void* buffer, int64_t count);
  // The new position; -1 when not open (or when the system refuses the move).
  int64_t seek(int64_t offset, SeekOrigin origin);
  int64_t tell();
  void close();

  bool isOpen() const { return fd_ >= 0; }
  int handle() const { return fd_; }
  const std::string& path() const { return path_; }
  // Size taken when opened for reading; 0 for files opened for writing.
  uint64_t size() const { return size_; }
  // errno of the last failed open; a lock held elsewhere reads as the sharing violation.
  int lastOpenError() const { return lastOpenError_; }
  bool lastOpenWasSharingViolation() const { return sharingViolation_; }

  void setWriteFunction(WriteFunction fn) { writeFn_ = std::move(fn); }

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;
  int lastOpenError_ = 0;
  bool sharingViolation_ = false;
  WriteFunction writeFn_;
};

// Free bytes available to the caller on the volume holding directory; false
// when the query fails.
bool freeBytesAvailable(const std::string& directory, uint64_t* freeBytes);

// The folder part of a path: everything before its last '/' ("/" for a file
// in the root, "." when there is no '/').
std::string folderOfPath(const std::string& path);

// True when both paths name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace qav
