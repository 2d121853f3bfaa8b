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
// during the run still loses its temporary file.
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

  // False with the system's error in createError().
  bool create(const DataFile::WriteFunction& writeSeam = {}, const DataFile::SyncFunction& syncSeam = {});
  int createError() const { return createError_; }

  // Flushes the file to the disk and renames it over the final name.
  Status commit(mode_t mode) { return commitAs(mode, finalPath_); }
  // The same under another name in the same folder (a partial output).
  Status commitAs(mode_t mode, const std::string& path);

  // commit in two steps, for two files that take their names together:
  // prepare (mode, flush, close) ...
  Status prepare(mode_t mode);
  // ... then the rename. With keepEarlier, a file already at the final name
  // is kept under the temporary name (exchanged) until dropEarlier() or
  // restoreEarlier() decides its fate.
  Status rename(const std::string& path, bool keepEarlier = false);
  // After rename(keepEarlier): the earlier file goes.
  void dropEarlier();
  // After rename(keepEarlier): the new file leaves the final name and the
  // earlier file, if there was one, is back under it.
  void restoreEarlier();

  void discard();

 private:
  // The folder's path still names the folder the file was created in.
  bool folderStillInPlace() const;

  std::string finalPath_;
  std::string what_;
  int folderFd_ = -1;
  int createError_ = 0;
  std::string tempName_;  // in the folder; empty once renamed or removed
  std::string earlierName_;  // the earlier file kept by an exchange; empty when none
  bool renamed_ = false;     // rename(keepEarlier) put the file under its final name
  DataFile file_;
};

}  // namespace qav
