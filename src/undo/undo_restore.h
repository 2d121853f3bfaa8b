// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gives back the original of a stamped file from the file and its undo file.

#include <atomic>
#include <functional>
#include <string>

#include "base/status.h"

namespace qav {

struct RestoreRequest {
  std::string stampedPath;
  std::string undoPath;
  std::string outputFolder;
  bool overwrite = false;  // a file at the restored name may be replaced
  // Set (by Ctrl-C, SIGTERM) to stop: the restore ends at its next chunk,
  // its temporary file removed, with interrupted set.
  const std::atomic<int>* stop = nullptr;
  // Called after each chunk of the original reaches its temporary file: a
  // test's Ctrl-C in the middle of the write.
  std::function<void()> chunkWritten;
};

// The failure of a restore that was stopped.
inline constexpr char kRestoreInterruptedLine[] = "Restore interrupted: nothing was written";

// Checks the stamped file against the undo file's header (size and
// SHA-256) and the undo file's records (whole, in order, and giving the
// input's SHA-256) before anything is written; then writes the original
// under its own name in outputFolder through a temporary file, checks the
// SHA-256 of what reached the disk, gives it the input's modification time
// and renames it into place. restoredPath is set to the name it takes. A
// failure says why, and then nothing was left in outputFolder.
Status restoreFromUndoFile(const RestoreRequest& request, std::string& restoredPath, bool* interrupted = nullptr);

}  // namespace qav
