// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file's exit rule, which asks the user through the window.

#include <string>

#include "job/window_ops.h"
#include "settings/stamp_options.h"

namespace qav {

// With "save on exit" on and something changed, ask, with Yes, No and
// Cancel; on Yes store the page's values and save. True when the file was
// written. cancelled, when given, tells whether the user chose Cancel (or
// Escape): nothing is saved and the program is to go on.
bool confirmSaveOnExit(StampOptions& record, const StampOptions& pageValues, WindowOps& window,
                       const std::string& path, bool* cancelled = nullptr);

}  // namespace qav
