// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kinds of job-log line, for front ends that pick out what went wrong.

#include <string>

namespace qav {

// True for a line that reports a problem with the file being stamped: the
// lines the command line still prints under -q, and the reasons a file shows
// in the desktop program's list.
bool isErrorLogLine(const std::string& line);

}  // namespace qav
