// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --list-formats: every date format of the chosen language with a sample,
// then the time formats and the time-zone suffixes, as the Options page's
// lists show them.

#include <string>

#include "settings/stamp_options.h"

namespace qav::cli {

// The listing for options.language (UTF-8, one entry a line). Samples show
// Sunday 22 June 2003, 21:50:38, frame 11.
std::string formatListing(const StampOptions& options);

}  // namespace qav::cli
