// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every small file this program writes (settings, qav.conf, subtitles,
// pictures) is written whole: a temporary file in the target's folder,
// flushed, then renamed over the target, so a reader never sees half of it
// and a failure keeps the earlier file. And every small file it reads is
// opened without waiting and read only when it is a regular file.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qav {

// What a symlink at the target's name means.
enum class SymlinkAtName {
  Replace,       // outputs and side files: the link itself is replaced, never followed
  WriteThrough,  // settings files: the file it points to is replaced, beside that file
};

struct AtomicWriteRules {
  SymlinkAtName symlink = SymlinkAtName::Replace;
  bool createFolder = false;  // create the target's folder first
  bool privateFile = false;   // a new file is 0600 rather than 0666 less the umask
  // Writes the temporary file's bytes; ::write when unset (a test's full disk).
  ssize_t (*write)(int fd, const void* data, size_t size) = nullptr;
  // False: a file at the target's name is kept, checked at the instant of
  // the rename, and the write fails with "File exists".
  bool replace = true;
};

// Settings files (revivi.cfg, qav.conf): private, their folder created, and
// one kept in a dotfiles folder behind a symlink stays there.
inline constexpr AtomicWriteRules kSettingsWriteRules{SymlinkAtName::WriteThrough, true, true};

// Empty on success; else why the file could not be written, with the
// system's reason ("Permission denied", "File name too long", ...), and the
// earlier file at the name untouched. Something at the name that is no
// regular file (a FIFO, a folder, a device) is refused at once, without
// waiting on it. A replaced file keeps its permissions.
[[nodiscard]] std::string writeFileAtomically(const std::string& path, const void* data, size_t size,
                                              const AtomicWriteRules& rules = {});

// Gives the file `from` the name `to`, both in the folder open as folderFd:
// the one way every finished file takes its name. With replace, a file at
// `to` is replaced. Without, the consent is decided at the instant of the
// rename, not at some check before it: a file that holds the name then is
// kept and the result is EEXIST (renameat2 with RENAME_NOREPLACE, or a hard
// link and the removal of the old name where the filesystem refuses that
// flag). 0, or the errno of the failure.
int renameIntoPlace(int folderFd, const std::string& from, const std::string& to, bool replace);

// An exclusive lock on a folder while it lives (flock on the folder
// itself), for steps that must not interleave with another run's in the
// same folder: putting a pair of files in place, settling what cut-off runs
// left. It waits for the holder, who holds it only for those steps. Without
// a lock to be had (the folder cannot be opened) it holds none.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Reads a whole small file into `text`: empty on success; else the reason
// (missing, unreadable, a folder, a FIFO or a device, more than maxBytes).
// Never waits on a FIFO.
[[nodiscard]] std::string readSmallFile(const std::string& path, std::string& text, size_t maxBytes = 1 << 20);

}  // namespace qav
