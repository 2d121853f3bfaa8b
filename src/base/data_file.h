// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thin POSIX file wrapper through which a job reads its input and writes its
// output. Failures are negative results plus one "ERROR: " line on stderr
// (open) or the system's error kept for the caller (read, write); the one
// policy it carries is deleting a file whose write hit a full disk.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qav {

enum class SeekOrigin { Begin, Current };

class DataFile {
 public:
  static constexpr int kNotOpen = -1;         // operation on a file that is not open / empty path
  static constexpr int kPlatformFailure = -2; // the system refused

  // The platform write call; replaceable so tests can make a disk fill up.
  using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t count)>;
  // The platform positioned read; replaceable so tests can make a disk fail.
  using ReadFunction = std::function<ssize_t(int fd, void* data, size_t count, off_t offset)>;
  // The platform flush to the disk (fdatasync when dataOnly, else fsync);
  // replaceable so tests can make a disk fail. 0 or -1 with errno.
  using SyncFunction = std::function<int(int fd, bool dataOnly)>;
  // The platform copy within the system (copy_file_range): up to count bytes
  // of fdIn from *offsetIn on (which it moves on) to fdOut's position;
  // replaceable so tests can make a file system refuse it or copy short.
  using CopyFunction = std::function<ssize_t(int fdIn, off_t* offsetIn, int fdOut, size_t count)>;
  // The platform positioned write of writeAt and writeDirect (pwrite);
  // replaceable so tests can make a disk fail or refuse it.
  using PositionedWriteFunction = std::function<ssize_t(int fd, const void* data, size_t count, off_t offset)>;

  // Offsets, counts and buffer addresses of writeDirect are multiples of this.
  static constexpr int64_t kDirectAlignment = 4096;

  DataFile();
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // 0 = opened; -1 = empty path (nothing else happens); -2 = refused.
  // Reading takes a shared lock; writing opens without truncating, takes an
  // exclusive lock without waiting and only then empties the file, so a file
  // in use elsewhere is never cut short. Only regular files are opened: the
  // open does not wait (a FIFO without a writer), then the type is checked.
  int open(std::string path, bool forReading);
  // Creates a new temporary file (createTemporaryAt) in the folder open as
  // folderFd, whose path is `folder`, and locks it exclusively. folderFd must
  // stay open while this file is in use: a full disk removes the file through
  // it, wherever the folder has gone. 0 = created; -2 = refused (lastOpenError()).
  int createTemporary(int folderFd, const std::string& folder);
  // Bytes read; 0 at end of file or for a count of 0; -1 when not open; -2
  // when the read failed (lastError()).
  int64_t read(void* buffer, int64_t count);
  // The same from a given offset, leaving the position alone.
  int64_t readAt(int64_t offset, void* buffer, int64_t count);
  // Bytes written (all of them); 0 for a count of 0; -1 when not open; -2 when
  // the write failed (lastError()). A full disk (ENOSPC, EDQUOT) closes and
  // deletes the file.
  int64_t write(const void* buffer, int64_t count);
  // The same at a given offset, leaving the position alone: what a file
  // already written is mended with. A write the system cuts short is
  // carried on, so a failure is the system's own error, never a stale one.
  int64_t writeAt(int64_t offset, const void* buffer, int64_t count);
  // Appends count bytes of source from sourceOffset on, copied by the system
  // without passing through this process: a file system that shares blocks
  // between files (XFS, btrfs) shares the whole blocks instead of writing
  // them. The bytes copied: all of them, or fewer when the system refuses to
  // copy between these two files (another file system, no support, a copy
  // that stops short); from then on copyRefused() holds, every later call
  // copies nothing, and the caller writes the rest itself. So does a file
  // whose writes go through a replaced write function without a replaced
  // copy function: a test's full disk sees every byte. -1 when not open; -2
  // when the copy failed (lastError()); a full disk closes and deletes the
  // file, as in write.
  int64_t copyFrom(const DataFile& source, int64_t sourceOffset, int64_t count);
  bool copyRefused() const { return copyRefused_; }
  // Copies from source into this file share blocks instead of writing them:
  // both on one XFS or btrfs volume (or a replaced copy function, for
  // tests). Elsewhere (ext4) the system copies as a write does, and a
  // stretch copied costs as much as one read and written.
  bool copiesShareBlocks(const DataFile& source) const;

  // Writes from now on bypass the page cache (O_DIRECT): the system copies
  // nothing, and the final flush finds no pages left to write. False when
  // the file system refuses it, and for a file whose writes go through a
  // replaced write function (a test's full disk sees every byte); a
  // replaced positioned write function takes the writes as they come.
  bool beginDirectWrites();
  // Back to writes through the page cache (the unaligned end of the file).
  void endDirectWrites();
  // One write of count bytes at offset, all aligned (kDirectAlignment),
  // after beginDirectWrites. Another thread may make it, while the owner
  // makes no other call on this file. count, or -2 with the system's error
  // in *error, for the owner to hand to writeFailedWith.
  int64_t writeDirect(int64_t offset, const void* data, int64_t count, int* error);
  // A write failed with err on the writer's behalf: kept as lastError(),
  // and a full disk closes and deletes the file, as in write. -2.
  int64_t writeFailedWith(int err) { return writeFailed(err); }
  // Makes everything written so far durable: 0; -1 when not open; -2 when
  // this flush or an earlier one in the background failed (lastError()).
  int flushToDisk();
  // The new position; -1 when not open (or when the system refuses the move).
  int64_t seek(int64_t offset, SeekOrigin origin);
  int64_t tell();
  void close();

  bool isOpen() const { return fd_ >= 0; }
  int handle() const { return fd_; }
  const std::string& path() const { return path_; }
  // Size taken when opened for reading; 0 for files opened for writing.
  uint64_t size() const { return size_; }
  // Permission bits taken when opened for reading (0644 otherwise).
  mode_t mode() const { return mode_; }
  // errno of the last failed open; a lock held elsewhere reads as the sharing violation.
  int lastOpenError() const { return lastOpenError_; }
  bool lastOpenWasSharingViolation() const { return sharingViolation_; }
  // The path names something other than a regular file (a FIFO, a device, a folder).
  bool lastOpenWasNotRegular() const { return notRegular_; }
  // errno of the last failed read or write, and the system's words for it.
  int lastError() const { return lastError_; }
  std::string lastErrorText() const;

  void setWriteFunction(WriteFunction fn) { writeFn_ = std::move(fn); }
  void setReadFunction(ReadFunction fn) { readFn_ = std::move(fn); }
  void setSyncFunction(SyncFunction fn) { syncFn_ = std::move(fn); }
  void setCopyFunction(CopyFunction fn) { copyFn_ = std::move(fn); }
  void setPositionedWriteFunction(PositionedWriteFunction fn) { pwriteFn_ = std::move(fn); }

 private:
  class BackgroundFlush;

  int fd_ = -1;
  std::string path_;
  int folderFd_ = -1;        // of a temporary file: its folder (not owned)
  std::string nameInFolder_;  // of a temporary file: its name there
  uint64_t size_ = 0;
  mode_t mode_ = 0644;
  int lastOpenError_ = 0;
  bool sharingViolation_ = false;
  bool notRegular_ = false;
  int lastError_ = 0;
  WriteFunction writeFn_;
  ReadFunction readFn_;
  SyncFunction syncFn_;
  CopyFunction copyFn_;
  PositionedWriteFunction pwriteFn_;
  bool direct_ = false;  // O_DIRECT set by beginDirectWrites
  bool copyRefused_ = false;
  int64_t unflushedBytes_ = 0;  // written since the last flush was asked for
  std::unique_ptr<BackgroundFlush> backgroundFlush_;  // from the first stride written on

  int64_t readLoop(int64_t offset, void* buffer, int64_t count);
  // The writes of writeAt and writeDirect, carried on where the system cuts
  // them short: 0, or the system's error. It changes nothing of this object,
  // so the direct writer's thread may make it.
  int positionedWrite(int64_t offset, const void* data, int64_t count) const;
  // A write or copy failed with err: kept, and a full disk deletes the file.
  int64_t writeFailed(int err);
  // Bytes have gone out: every stride of them, a flush starts in the background.
  void noteWritten(int64_t bytes);
};

// Temporary files are named kTemporaryPrefix and six random letters or
// digits, whatever the final name: a short fixed pattern, so that every name
// the folder allows can be written.
inline constexpr char kTemporaryPrefix[] = ".qav-";
inline constexpr size_t kTemporaryRandomChars = 6;

// Creates a new private file (mode 0600, never an existing name) with a
// temporary name in the folder open as folderFd, open for reading and
// writing. The descriptor, with `name` set; -1 with errno on failure.
int createTemporaryAt(int folderFd, std::string& name);

// Every temporary file this program creates carries this extended
// attribute while it is written, and loses it just before it takes its
// final name: with the lock its writer holds, it is the proof that a file
// left under a temporary-looking name is one of ours, cut off, and may go.
// A name alone proves nothing (a user's own ".qav-notes1"). On a filesystem
// without user attributes no file carries it, and none is ever removed.
inline constexpr char kTemporaryMarkAttribute[] = "user.qav.temporary";

// Marks the file open as fd, once its writer holds its lock; whether it
// carries the mark; clearing it (once the file has its name) leaves a file
// like any other.
void markTemporary(int fd);
bool hasTemporaryMark(int fd);
void clearTemporaryMark(int fd);

// A name this program gives its temporary files: kTemporaryPrefix and six
// random characters, or the longer ".NAME.qav-XXXXXX" of earlier versions.
bool isTemporaryName(const std::string& name);

// Free bytes available to the caller on the volume holding directory; false
// when the query fails.
bool freeBytesAvailable(const std::string& directory, uint64_t* freeBytes);

// The folder part of a path: everything before its last '/' ("/" for a file
// in the root, "." when there is no '/').
std::string folderOfPath(const std::string& path);

// True when both paths name the same existing file (same device and inode).
bool sameExistingFile(const std::string& a, const std::string& b);

// True when both paths name one place: their folders are the same folder
// (device and inode) and the names are equal, whether or not a file is there
// yet ("out/pal.srt" from the work folder and "/work/out/pal.srt").
bool sameFolderAndName(const std::string& a, const std::string& b);

// The last part of a path: everything after its last '/'.
std::string fileNameOfPath(const std::string& path);

}  // namespace qav
