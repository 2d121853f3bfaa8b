// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kinds of job-log line, for front ends that pick out what went wrong.
//
// The prefix of each kind of line is made in base/log_sink.h, with the rule
// that says which prefix a line takes. A job shows no message box: every
// reason a file is given up is a log line (and so the file's mark in the
// desktop program's list), and the batch goes on to the next file without
// waiting for anyone. What does not depend on the file (the output folder,
// the name template, a custom place) is checked once, before the first file
// (job/batch_checks.h); the batch's own boxes are that check's, the clash of
// output names and the one summary at the end.

#include <string>

namespace qav {

// A listed file whose output would be the file itself.
inline constexpr const char* kSameAsOutputText = "Input file cannot be the same as output file.";

// True for a line that reports a problem with the file being stamped: the
// lines the command line still prints under -q, and the reasons a file shows
// in the desktop program's list.
bool isErrorLogLine(const std::string& line);

// The line as a sentence for a tooltip or a message: without the log's
// "***Error: ", "ERROR: " or "*** " prefix, its first letter capital.
std::string logLineAsSentence(const std::string& line);

}  // namespace qav
