// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/temporary_output.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log_sink.h"

namespace qav {

// Writes a file under a temporary name beside its destination and gives it its real name only once
// its bytes are on the disk. create opens the folder and the temporary file, prepare sets the
// mode, flushes and closes, and rename puts the name in place; commitAs joins the last two. The
// folder descriptor opened by create serves every later rename and removal, so the destructor
// closes it last.
TemporaryOutput::~TemporaryOutput() {
  if (renamed_) dropEarlier();
  discard();
  if (folderFd_ >= 0) ::close(folderFd_);
}

bool TemporaryOutput::create(const DataFile::WriteFunction& writeSeam, const DataFile::SyncFunction& syncSeam) {
  if (writeSeam) file_.setWriteFunction(writeSeam);
  if (syncSeam) file_.setSyncFunction(syncSeam);
  const std::string folder = folderOfPath(finalPath_);
  folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) {
    createError_ = errno;
    return false;
  }
  // The short temporary name always fits; a final name that cannot is
  // refused now, not after the whole file was written.
  const long nameMax = ::fpathconf(folderFd_, _PC_NAME_MAX);
  // fpathconf gives -1 when there is no limit or it fails, and the test is then passed over. Bytes
  // are counted, not characters: with a limit of 255, a name of 256 bytes is refused.
  if (nameMax > 0 && fileNameOfPath(finalPath_).size() > static_cast<size_t>(nameMax)) {
    createError_ = ENAMETOOLONG;
    return false;
  }
  if (file_.createTemporary(folderFd_, folder) != 0) {
    createError_ = file_.lastOpenError();
    return false;
  }
  tempName_ = fileNameOfPath(file_.path());
  return true;
}

Status TemporaryOutput::commitAs(mode_t mode, const std::string& path) {
  if (const Status s = prepare(mode); !s.ok()) return s;
  return rename(path);
}

Status TemporaryOutput::prepare(mode_t mode) {
  // The mode is set through the open descriptor, so this has to come before the close.
  if (::fchmod(file_.handle(), mode) != 0) return Status::failure(writeFailedLine(std::strerror(errno)));
  if (file_.flushToDisk() != 0) return Status::failure(writeFailedLine(file_.lastErrorText()));
  file_.close();
  return Status::success();
}

Status TemporaryOutput::rename(const std::string& path, bool keepEarlier) {
  if (!folderStillInPlace()) {
    return Status::failure(fileErrorLine("the output folder " + folderOfPath(finalPath_) +
                                         " was moved or removed during the run; nothing was put in place"));
  }
  const std::string name = fileNameOfPath(path);
  // An exchange keeps the earlier file (under the temporary name) until the
  // partner file has its name too; a folder without exchanges, or no
  // earlier file, takes a plain rename.
  const bool exchanged =
      keepEarlier && ::renameat2(folderFd_, tempName_.c_str(), folderFd_, name.c_str(), RENAME_EXCHANGE) == 0;
  if (!exchanged && ::renameat(folderFd_, tempName_.c_str(), folderFd_, name.c_str()) != 0) {
    return Status::failure(fileErrorLine("the " + what_ + " could not be put in place as " + path + " (" +
                                         std::strerror(errno) + ")"));
  }
  // After an exchange the temporary name belongs to the earlier file, so it moves to earlierName_.
  // Clearing tempName_ keeps discard from unlinking that file.
  earlierName_ = exchanged ? tempName_ : std::string();
  tempName_.clear();
  renamed_ = keepEarlier;
  ::fsync(folderFd_);  // the rename itself reaches the disk with the folder
  return Status::success();
}

void TemporaryOutput::dropEarlier() {
  if (!earlierName_.empty()) ::unlinkat(folderFd_, earlierName_.c_str(), 0);
  earlierName_.clear();
  renamed_ = false;
}

void TemporaryOutput::restoreEarlier() {
  if (!renamed_) return;
  const std::string name = fileNameOfPath(finalPath_);
  if (earlierName_.empty()) {
    ::unlinkat(folderFd_, name.c_str(), 0);
  } else if (::renameat(folderFd_, earlierName_.c_str(), folderFd_, name.c_str()) == 0) {
    earlierName_.clear();
  }
  dropEarlier();
  ::fsync(folderFd_);
}

// Once rename has succeeded tempName_ is empty, so this only closes the file, and a repeated call
// unlinks nothing.
void TemporaryOutput::discard() {
  file_.close();
  if (!tempName_.empty()) ::unlinkat(folderFd_, tempName_.c_str(), 0);
  tempName_.clear();
}

// Compares the device and inode the path leads to now with those of the folder held open. Another
// folder made at the same path fails the test just as a missing one does.
bool TemporaryOutput::folderStillInPlace() const {
  struct stat atPath {}, opened {};
  return ::stat(folderOfPath(finalPath_).c_str(), &atPath) == 0 && ::fstat(folderFd_, &opened) == 0 &&
         atPath.st_dev == opened.st_dev && atPath.st_ino == opened.st_ino;
}

}  // namespace qav
