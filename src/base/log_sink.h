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

// The job log's lines follow one rule, set by how a line begins; the
// prefixes are made here and nowhere else:
//   "***Error: " the file is given up for what the job found: in the input
//                (its kind, format or frames), in the output's place, or in
//                its own work on them (the stamp's place, putting the output
//                in place);
//   "ERROR: "    the system could not give the job the input or room for the
//                output: the input could not be opened or read, the output's
//                volume is too small. The file layer's own lines on standard
//                error carry the same prefix;
//   "*** N "     a count of frames not stamped as asked (no date, another
//                profile, damaged); the file is still generated;
//   "\t"         a detail of the line above it (the input's type, a new
//                date, a note said once per file);
//   no prefix    a step of the job (validating, start, frames processed,
//                generated, the partial output kept).
// Two endings keep the texts users have always seen, without a prefix: the
// write failure below and "Time stamping interrupted" (kInterruptedLine).
inline constexpr const char* kFileErrorPrefix = "***Error: ";
inline constexpr const char* kSystemErrorPrefix = "ERROR: ";
inline constexpr const char* kFrameCountPrefix = "*** ";

inline std::string fileErrorLine(const std::string& text) { return kFileErrorPrefix + text; }
inline std::string systemErrorLine(const std::string& text) { return kSystemErrorPrefix + text; }
// "frames have ..." after a count, made to agree with it: one frame "has",
// "is" and "was"; any other count keeps the text as it is.
inline std::string framesAgreeingWith(int frames, const std::string& text) {
  if (frames != 1 || text.compare(0, 7, "frames ") != 0) return text;
  std::string rest = text.substr(7);
  static const char* const kVerbs[][2] = {{"have ", "has "}, {"are ", "is "}, {"were ", "was "}};
  for (const auto& verb : kVerbs) {
    const std::string plural = verb[0];
    if (rest.compare(0, plural.size(), plural) == 0) {
      rest = verb[1] + rest.substr(plural.size());
      break;
    }
  }
  return "frame " + rest;
}

inline std::string frameCountLine(int frames, const std::string& text) {
  return kFrameCountPrefix + std::to_string(frames) + " " + framesAgreeingWith(frames, text);
}

// Logged by every part of a job whose write to the output fails; the system's
// reason follows in parentheses.
inline constexpr const char* kWriteFailedLine = "Failed to write the stamped file, disk may be full.";
inline constexpr const char* kInterruptedLine = "Time stamping interrupted";

inline std::string writeFailedLine(const std::string& reason) {
  return reason.empty() ? std::string(kWriteFailedLine) : std::string(kWriteFailedLine) + " (" + reason + ")";
}

}  // namespace qav
