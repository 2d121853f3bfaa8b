// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// qav.conf: the options the 492-byte settings record has no field for, as
// "key = value" lines in a small text file beside it. Lines starting with
// '#' are comments; keys this program does not know are kept when it saves.
// The keys are the options declared with a `confKey`
// (settings/option_declarations.cpp): a switch is 0 or 1, a choice is one
// of its names, a number a whole number that keeps its rule, a text must not be
// empty.

#include <string>
#include <vector>

#include "settings/stamp_options.h"

namespace qav {

// qav.conf in the folder of the settings file at settingsPath.
std::string extraOptionsPath(const std::string& settingsPath);

// Reads the known keys of `text` into `options`. A missing key leaves its
// field alone; a bad value puts the field's default back and adds a line to
// `warnings`.
void parseExtraOptions(const std::string& text, StampOptions& options, std::vector<std::string>* warnings);

// The file's new text: `existing` with the value of every known key replaced
// (the first line of each; later duplicates dropped), comments and unknown
// keys as they were, and the known keys that were missing appended.
std::string formatExtraOptions(const std::string& existing, const StampOptions& options);

// Reads the file when there is one (a missing file is no fault). Warnings are
// prefixed with the path.
void loadExtraOptions(StampOptions& options, const std::string& path, std::vector<std::string>* warnings);

// Rewrites the file atomically from its present text. False on failure.
[[nodiscard]] bool saveExtraOptions(const StampOptions& options, const std::string& path);

}  // namespace qav
