// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/atomic_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "base/data_file.h"

namespace qav {

namespace {

constexpr int kMaxSymlinks = 40;  // as the system's own path walk

const char kNotRegular[] = "not a regular file (a pipe or a device)";

std::string systemReason(int err) { return std::strerror(err); }

// Why a file of type `mode` is no place for our file, or "".
std::string typeReason(mode_t mode) {
  if (S_ISREG(mode)) return {};
  return S_ISDIR(mode) ? systemReason(EISDIR) : kNotRegular;
}

bool writeAll(const AtomicWriteRules& rules, int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = rules.write ? rules.write(fd, data, size) : ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The file a chain of symlinks at `path` ends in (existing or not).
std::string followSymlinks(std::string path) {
  for (int i = 0; i < kMaxSymlinks; ++i) {
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) return path;
    path = link.is_absolute() ? link.string() : (std::filesystem::path(folderOfPath(path)) / link).string();
  }
  return path;
}

// Writes the temporary file in the folder open as folderFd and renames it
// over `name`; "" or the system's reason.
std::string writeAndRename(int folderFd, const std::string& name, const void* data, size_t size, mode_t mode,
                           const AtomicWriteRules& rules) {
  std::string temporary;
  const int fd = createTemporaryAt(folderFd, temporary);
  if (fd < 0) return systemReason(errno);
  // Locked while written, so another run's clean-up leaves it alone.
  bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && (markTemporary(fd), ::fchmod(fd, mode) == 0) &&
            writeAll(rules, fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (ok) {
    err = renameIntoPlace(folderFd, temporary, name, rules.replace);
    ok = err == 0;
    if (ok) clearTemporaryMark(fd);
  }
  ::close(fd);  // the data's own errors were fsync's to report
  if (!ok) {
    ::unlinkat(folderFd, temporary.c_str(), 0);
    return systemReason(err);
  }
  ::fsync(folderFd);  // the rename reaches the disk with the folder
  return {};
}

// The rename without replacing, where renameat2 refuses RENAME_NOREPLACE:
// a hard link fails with EEXIST as atomically. Where links are refused too
// (FAT), nothing better than a check just before the rename is left.
int renameKeepingAFallback(int folderFd, const std::string& from, const std::string& to) {
  if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
    ::unlinkat(folderFd, from.c_str(), 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
  struct stat st {};
  if (::fstatat(folderFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0 ? 0 : errno;
}

mode_t newFileMode(bool privateFile) {
  if (privateFile) return 0600;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string writeFileAtomically(const std::string& path, const void* data, size_t size,
                                const AtomicWriteRules& rules) {
  if (path.empty()) return systemReason(ENOENT);
  const std::string target = rules.symlink == SymlinkAtName::WriteThrough ? followSymlinks(path) : path;
  mode_t mode = newFileMode(rules.privateFile);
  struct stat old {};
  if (::lstat(target.c_str(), &old) == 0) {
    if (!S_ISLNK(old.st_mode)) {
      if (const std::string reason = typeReason(old.st_mode); !reason.empty()) return reason;
      mode = old.st_mode & 07777;
    }
  }
  const std::string folder = folderOfPath(target);
  if (rules.createFolder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error.message();
  }
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return systemReason(errno);
  const std::string reason = writeAndRename(folderFd, fileNameOfPath(target), data, size, mode, rules);
  ::close(folderFd);
  return reason;
}

int renameIntoPlace(int folderFd, const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  return renameKeepingAFallback(folderFd, from, to);
}

FolderLock::FolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // also releases the lock
}

std::string readSmallFile(const std::string& path, std::string& text, size_t maxBytes) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemReason(errno);
  struct stat st {};
  std::string reason = ::fstat(fd, &st) != 0 ? systemReason(errno) : typeReason(st.st_mode);
  if (reason.empty() && static_cast<uint64_t>(st.st_size) > maxBytes) reason = systemReason(EFBIG);
  char buffer[65536];
  while (reason.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) reason = systemReason(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > maxBytes) reason = systemReason(EFBIG);
  }
  ::close(fd);
  if (!reason.empty()) text.clear();
  return reason;
}

}  // namespace qav
