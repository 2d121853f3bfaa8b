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

#include "base/atomic_file.h"
#include "base/data_file.h"
#include "job/job_log.h"
#include "undo/sha256.h"
#include "undo/undo_file.h"

namespace qav {

namespace {

constexpr size_t kHeaderBytesRead = 64 << 10;  // as much as any undo header of ours
constexpr size_t kHashChunk = 1 << 20;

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

// The file at `name` opened and locked, when it is a temporary file of ours
// whose writer is gone: marked, unlocked, still the file under the name.
// -1 otherwise.
int openCutOffTemporary(int folderFd, const std::string& name, struct stat& opened) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat atName {};
  // The mark is read with the lock held: a writer marks its file only
  // after it holds the lock, and keeps it until the file has its name.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      hasTemporaryMark(fd) && ::fstatat(folderFd, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
      atName.st_ino == opened.st_ino && atName.st_dev == opened.st_dev) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The header of the undo file open as fd, when it is a whole one.
bool readWholeUndoHeader(int fd, UndoHeader& header) {
  std::string text(kHeaderBytesRead, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  if (got <= 0) return false;
  text.resize(static_cast<size_t>(got));
  size_t recordsAt = 0;
  return parseUndoHeader(text, "", header, recordsAt).ok();
}

// The SHA-256 of the file `name` in the folder, when it is a regular file of `size` bytes.
bool hashOfSize(int folderFd, const std::string& name, uint64_t size, std::string& digest) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size;
  Sha256 hash;
  std::vector<uint8_t> chunk(kHashChunk);
  for (uint64_t done = 0; ok && done < size;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      hash.update(chunk.data(), static_cast<size_t>(n));
      done += static_cast<uint64_t>(n);
    }
  }
  ::close(fd);
  if (ok) digest = hash.hexDigest();
  return ok;
}

// Whether the undo file at `name` is one for the stamped file of that hash.
bool undoFileFor(int folderFd, const std::string& name, const std::string& outputSha256) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  UndoHeader header;
  const bool ours = readWholeUndoHeader(fd, header) && header.outputSha256 == outputSha256;
  ::close(fd);
  return ours;
}

// The name a cut-off undo file takes, or "": its stamped file is beside it,
// whole (its size and SHA-256 as the header says), and no undo file for it
// holds the undo file's name.
std::string nameForCutOffUndoFile(int folderFd, int fd) {
  UndoHeader header;
  if (!readWholeUndoHeader(fd, header)) return {};
  const std::string& output = header.outputName;
  if (output.empty() || output == "." || output == ".." || output.find('/') != std::string::npos) return {};
  std::string digest;
  if (!hashOfSize(folderFd, output, header.outputSize, digest) || digest != header.outputSha256) return {};
  const std::string undoName = fileNameOfPath(undoPathFor(output));
  return undoFileFor(folderFd, undoName, header.outputSha256) ? std::string() : undoName;
}

// One cut-off temporary settled: its log line, or "" when it stays.
std::string settleTemporary(int folderFd, const std::string& folder, const std::string& name) {
  struct stat opened {};
  const int fd = openCutOffTemporary(folderFd, name, opened);
  if (fd < 0) return {};
  std::string line;
  const std::string undoName = nameForCutOffUndoFile(folderFd, fd);
  if (!undoName.empty()) {
    if (const int err = renameIntoPlace(folderFd, name, undoName, true); err == 0) {
      ::fsync(folderFd);
      clearTemporaryMark(fd);  // after the rename: a crash between the two leaves a mark, never a lost file
      line = "Put in place " + undoName + " in " + folder + ": the undo file of the stamped file beside it, left as " +
             name + " by a run that was cut off before it took its name";
    } else {
      line = systemErrorLine("can not put " + name + " in place as " + undoName + " in " + folder + ": " +
                             std::strerror(err));
    }
  } else if (::unlinkat(folderFd, name.c_str(), 0) == 0) {
    line = "Removed " + name + " (" + std::to_string(static_cast<int64_t>(opened.st_size)) + " bytes) from " + folder +
           ": a temporary file left by a run that was cut off";
  }
  ::close(fd);
  return line;
}

}  // namespace

std::vector<std::string> settleCutOffFiles(const std::string& folder) {
  std::vector<std::string> lines;
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return lines;
  const FolderLock lock(folder);  // never between another run's two renames
  for (const std::string& name : temporaryNames(folderFd)) {
    if (std::string line = settleTemporary(folderFd, folder, name); !line.empty()) lines.push_back(std::move(line));
  }
  ::close(folderFd);
  return lines;
}

int removeStaleTemporaries(const std::string& folder, WindowOps& ui) {
  const std::vector<std::string> lines = settleCutOffFiles(folder);
  for (const std::string& line : lines) appendLogLine(ui, line);
  return static_cast<int>(lines.size());
}

}  // namespace qav
