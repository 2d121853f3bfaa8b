// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of a batch that do not depend on the file: the output folder,
// the output name template and the custom places. They are checked when they
// are entered and once more at Start, before the first file, so a problem is
// told once, with its reason, instead of once for every file.

#include <string>
#include <vector>

#include "settings/stamp_options.h"

namespace qav {

// Empty when new files can be made in folder; otherwise why not, with the
// system's reason: "The output folder /srv/ cannot be written: Permission
// denied". The folder is tried by making (and removing) a file in it, which
// is what stamping will do.
std::string outputFolderProblem(const std::string& folder);

// Every problem of those settings, one line each, naming the setting;
// empty when there is none. An empty output folder is left to the caller.
std::vector<std::string> batchSettingProblems(const StampOptions& options);

}  // namespace qav
