// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Kinds of job-log line, for front ends that pick out what went wrong.
//
// The prefix of each kind of line is made in avi/log_sink.h, with the rule
// that says which prefix a line takes. A job's message boxes follow this
// rule: a box is for what the user must mend outside the file before trying
// again. A box alone, with no log line, says why a file was not started: the
// output names the input, is held by another program, or cannot be created.
// The two other boxes of a job leave a log line too: no room for the output
// (the box repeats the line whole) and a stamp outside the picture (the box
// shows the line without its prefix).

#include <string>

namespace qav {

// True for a line that reports a problem with the file being stamped: the
// lines the command line still prints under -q, and the reasons a file shows
// in the desktop program's list.
bool isErrorLogLine(const std::string& line);

}  // namespace qav
