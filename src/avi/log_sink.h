// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the file layers write the lines of the job log. The window
// operations of a front end implement it; a test may collect the lines.

#include <string>
#include <vector>

namespace qav {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // The job log: append one line at the end.
  virtual void appendLogLine(const std::string& line) = 0;
};

// Logged by every part of a job whose write to the output fails; the system's
// reason follows in parentheses.
inline constexpr const char* kWriteFailedLine = "Failed to write the stamped file, disk may be full.";

inline std::string writeFailedLine(const std::string& reason) {
  return reason.empty() ? std::string(kWriteFailedLine) : std::string(kWriteFailedLine) + " (" + reason + ")";
}

}  // namespace qav
