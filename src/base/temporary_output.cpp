// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/temporary_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"
#include "base/log_sink.h"

namespace qav {

// Gives a finished file its final name by a rename inside one folder, which is held open by
// descriptor from create onwards. The caller runs create, writes through file(), then calls
// commitAs, or prepare and rename separately. tempName_ and placedName_ record how far the file
// has come, and so whether discard or withdraw has anything to remove. Destruction discards first,
// because the unlink needs the folder descriptor.
TemporaryOutput::~TemporaryOutput() {
  discard();
  if (folderFd_ >= 0) ::close(folderFd_);
}

bool TemporaryOutput::create(const DataFile::WriteFunction& writeSeam, const DataFile::SyncFunction& syncSeam,
                             const DataFile::CopyFunction& copySeam) {
  if (writeSeam) file_.setWriteFunction(writeSeam);
  if (syncSeam) file_.setSyncFunction(syncSeam);
  if (copySeam) file_.setCopyFunction(copySeam);
  const std::string folder = folderOfPath(finalPath_);
  folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) {
    createError_ = errno;
    return false;
  }
  // The short temporary name always fits; a final name that cannot is
  // refused now, not after the whole file was written.
  const long nameMax = ::fpathconf(folderFd_, _PC_NAME_MAX);
  // fpathconf gives -1 for no limit or an error, and the check is then skipped. With a limit of
  // 255, a name of 256 bytes is refused.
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

// When prepare fails, nothing is renamed and tempName_ stays set, so discard still removes the
// file.
Status TemporaryOutput::commitAs(mode_t mode, const std::string& path, bool replace) {
  if (const Status s = prepare(mode); !s.ok()) return s;
  const Status s = rename(path, replace);
  placedName_.clear();  // one file alone: it keeps its name
  return s;
}

Status TemporaryOutput::prepare(mode_t mode) {
  if (::fchmod(file_.handle(), mode) != 0) return Status::failure(writeFailedLine(std::strerror(errno)));
  if (file_.flushToDisk() != 0) return Status::failure(writeFailedLine(file_.lastErrorText()));
  return Status::success();
}

// Only the last part of path is used, so the file stays in the folder it was created in.
Status TemporaryOutput::rename(const std::string& path, bool replace, bool* existed) {
  if (existed) *existed = false;
  // The descriptor follows a moved folder, so without this test the rename could succeed where the
  // path no longer leads.
  if (!folderStillInPlace()) {
    return Status::failure(fileErrorLine("the output folder " + folderOfPath(finalPath_) +
                                         " was moved or removed during the run; nothing was put in place"));
  }
  const std::string name = fileNameOfPath(path);
  struct stat st {};
  ::fstat(file_.handle(), &st);
  if (const int err = renameIntoPlace(folderFd_, tempName_, name, replace); err != 0) {
    if (existed) *existed = err == EEXIST;
    if (err == EEXIST) {
      return Status::failure(fileErrorLine(path + " exists; the " + what_ +
                                           " was not put in place: a file took that name during the run and is kept"
                                           " (to replace it give --overwrite)"));
    }
    return Status::failure(fileErrorLine("the " + what_ + " could not be put in place as " + path + " (" +
                                         std::strerror(err) + ")"));
  }
  // From here discard has nothing to unlink; only withdraw can take the file away.
  tempName_.clear();
  placedName_ = name;
  placedDev_ = st.st_dev;
  placedIno_ = st.st_ino;
  ::fsync(folderFd_);  // the rename itself reaches the disk with the folder, before any later one
  // Only now, named: a crash before this leaves a mark on a final file,
  // which nothing reads, rather than an unmarked temporary nothing settles.
  clearTemporaryMark(file_.handle());
  file_.close();  // the lock has done its work
  return Status::success();
}

// Does nothing before a rename, after commitAs or on a second call, as placedName_ is then empty.
void TemporaryOutput::withdraw() {
  if (placedName_.empty()) return;
  struct stat st {};
  // Device and inode together identify the file, so one that has since replaced it is kept. A
  // symbolic link at the name is compared itself, not its target.
  if (::fstatat(folderFd_, placedName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == placedDev_ &&
      st.st_ino == placedIno_) {
    ::unlinkat(folderFd_, placedName_.c_str(), 0);
    ::fsync(folderFd_);
  }
  placedName_.clear();
}

// Clearing the name keeps the destructor's discard from unlinking the file.
void TemporaryOutput::leaveForLaterRun() {
  file_.close();
  tempName_.clear();
}

void TemporaryOutput::discard() {
  file_.close();
  if (!tempName_.empty()) ::unlinkat(folderFd_, tempName_.c_str(), 0);
  tempName_.clear();
}

// A folder removed and made again at the same path has another inode, so this gives false, as it
// does when either stat fails.
bool TemporaryOutput::folderStillInPlace() const {
  struct stat atPath {}, opened {};
  return ::stat(folderOfPath(finalPath_).c_str(), &atPath) == 0 && ::fstat(folderFd_, &opened) == 0 &&
         atPath.st_dev == opened.st_dev && atPath.st_ino == opened.st_ino;
}

}  // namespace qav
