// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output folder before the first file of a batch: temporary files that
// cut-off earlier runs left in it go. Whether it takes new files is checked
// with the other batch settings (job/batch_checks.h).

#include <string>

#include "job/window_ops.h"

namespace qav {

// Removes every temporary file of this program (base/data_file.h names them)
// in `folder` whose exclusive lock nobody holds: its run was cut off (killed,
// power lost) and it would only take room. A temporary file still locked
// belongs to a run going on. Each removal is logged. The count removed.
int removeStaleTemporaries(const std::string& folder, WindowOps& ui);

}  // namespace qav
