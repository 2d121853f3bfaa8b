// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder before a run writes into it: what runs that were cut off left
// under temporary names is settled. Whether it takes new files is checked
// with the other batch settings (job/batch_checks.h).

#include <string>
#include <vector>

#include "job/window_ops.h"

namespace qav {

// Settles every temporary file of this program in `folder` whose run was
// cut off (killed, power lost). Proof that a file is one: it carries the
// temporary mark (base/data_file.h) and nobody holds its lock; a name that
// only looks like ours proves nothing, and a file still locked belongs to a
// run going on. Such a file is removed, unless it is a whole undo file whose
// stamped file took its name beside it and whose own name holds no undo
// file for that stamped file (the run was cut between the two renames): then
// it takes its name, and the pair is whole again. One log line for each.
// The lines, in order.
std::vector<std::string> settleCutOffFiles(const std::string& folder);

// settleCutOffFiles with its lines in the log; the count of files settled.
int removeStaleTemporaries(const std::string& folder, WindowOps& ui);

}  // namespace qav
