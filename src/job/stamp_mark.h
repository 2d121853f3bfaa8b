// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mark of a file QAV stamped: an extended attribute beside the file's
// bytes, so the file itself stays the input with only the stamped DIF blocks
// changed. It holds the program's version and the options of the stamp, and
// lets a later run refuse to burn a second date over the first.
//
// Where a file system keeps no user extended attributes (FAT, exFAT, some
// network shares) or a copy leaves them behind (cp without -a, most upload
// tools), the mark is lost and the file looks like an original again.

#include <string>

#include "settings/stamp_options.h"

namespace qav {

inline constexpr const char* kStampMarkAttribute = "user.qav.stamped";

// "qav 3.86; language = English; ...": the version and the options used.
std::string stampMarkText(const StampOptions& options);

// Puts the mark on the open file `fd`; false when its file system keeps none.
bool writeStampMark(int fd, const std::string& text);

// The mark of the open file `fd`; empty when it carries none (or its file
// system keeps none).
std::string readStampMark(int fd);

// The log line that refuses a marked input, naming the ways to stamp it anyway.
std::string stampedAlreadyLine(const std::string& inputPath, const std::string& mark);

}  // namespace qav
