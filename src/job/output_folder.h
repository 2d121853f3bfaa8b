// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output folder before the first file of a batch: it must take new
// files, and temporary files that cut-off earlier runs left in it go.

#include <string>

#include "job/window_ops.h"

namespace qav {

// Removes every temporary file of this program (avi/data_file.h names them)
// in `folder` whose exclusive lock nobody holds: its run was cut off (killed,
// power lost) and it would only take room. A temporary file still locked
// belongs to a run going on. Each removal is logged. The count removed.
int removeStaleTemporaries(const std::string& folder, WindowOps& ui);

// Empty when new files can be created in `folder`; else the log line and
// message saying why not, with the system's reason.
std::string outputFolderFault(const std::string& folder);

}  // namespace qav
