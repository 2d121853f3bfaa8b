// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file written under a temporary name in its final folder and renamed
// into place only when complete: the stamped output, its undo file and a
// restored original all go this way.

#include <sys/types.h>

#include <string>

#include "base/data_file.h"
#include "base/status.h"

namespace qav {

// The temporary file and the steps that end it: renamed into place or
// removed. Both go through the folder's descriptor, so a folder moved away
// during the run still loses its temporary file. The file stays open, and
// so locked, until it has its final name: another run's clean-up never
// takes it for one left by a run that was cut off.
class TemporaryOutput {
 public:
  // what: the kind of file, for messages ("stamped file", "undo file").
  explicit TemporaryOutput(std::string finalPath, std::string what = "stamped file")
      : finalPath_(std::move(finalPath)), what_(std::move(what)) {}
  ~TemporaryOutput();
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  DataFile& file() { return file_; }
  const std::string& finalPath() const { return finalPath_; }
  const std::string& what() const { return what_; }

  // False with the system's error in createError().
  bool create(const DataFile::WriteFunction& writeSeam = {}, const DataFile::SyncFunction& syncSeam = {},
              const DataFile::CopyFunction& copySeam = {});
  int createError() const { return createError_; }

  // Flushes the file to the disk and renames it to the final name.
  Status commit(mode_t mode, bool replace) { return commitAs(mode, finalPath_, replace); }
  // The same under another name in the same folder (a partial output).
  Status commitAs(mode_t mode, const std::string& path, bool replace);

  // commit in two steps, for two files that take their names one after the
  // other: prepare (mode, flush) ...
  Status prepare(mode_t mode);
  // ... then the rename, with the rules of renameIntoPlace: without
  // replace, a file at the name is kept and the failure says it exists.
  // existed, when given, is set when that was the reason.
  Status rename(const std::string& path, bool replace, bool* existed = nullptr);
  // After rename: the file leaves its final name again, when that name still
  // holds it (the partner file could not take its name).
  void withdraw();
  // Closes the file without removing it: it stays under its temporary name,
  // unlocked, for a later run to settle (the undo file whose stamped file
  // took its name when the undo file could not).
  void leaveForLaterRun();

  void discard();

 private:
  // The folder's path still names the folder the file was created in.
  bool folderStillInPlace() const;

  std::string finalPath_;
  std::string what_;
  int folderFd_ = -1;
  int createError_ = 0;
  std::string tempName_;    // in the folder; empty once renamed or removed
  std::string placedName_;  // the name rename gave it, until withdraw or the end
  dev_t placedDev_ = 0;
  ino_t placedIno_ = 0;
  DataFile file_;
};

}  // namespace qav
