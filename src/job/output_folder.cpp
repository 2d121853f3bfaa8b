// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/data_file.h"
#include "job/job_log.h"

namespace qav {

namespace {

// The names in the folder open as folderFd that look like our temporary files.
std::vector<std::string> temporaryNames(int folderFd) {
  std::vector<std::string> names;
  const int listFd = ::dup(folderFd);
  if (listFd < 0) return names;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (isTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Removes the temporary file `name` when it is a regular file nobody holds
// locked; its size, or -1 when it stays.
int64_t removeIfStale(int folderFd, const std::string& name) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {}, atName {};
  int64_t size = -1;
  // Still the same file under the name once locked: then nobody writes it.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(folderFd, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 && atName.st_ino == opened.st_ino &&
      atName.st_dev == opened.st_dev && ::unlinkat(folderFd, name.c_str(), 0) == 0) {
    size = static_cast<int64_t>(opened.st_size);
  }
  ::close(fd);
  return size;
}

}  // namespace

int removeStaleTemporaries(const std::string& folder, WindowOps& ui) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  int removed = 0;
  for (const std::string& name : temporaryNames(folderFd)) {
    const int64_t size = removeIfStale(folderFd, name);
    if (size < 0) continue;
    ++removed;
    appendLogLine(ui, "Removed " + name + " (" + std::to_string(size) + " bytes) from " + folder +
                          ": a temporary file left by a run that was cut off");
  }
  ::close(folderFd);
  return removed;
}

}  // namespace qav
