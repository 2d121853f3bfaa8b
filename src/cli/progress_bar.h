// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's progress line for the file being stamped.

#include <chrono>
#include <string>

namespace qav::cli {

// One progress line without control characters: file name, percent, frames
// per second and time left, fitted into width columns. fps < 0 or
// secondsLeft < 0 leave that field out (not known yet).
// A `place` ("file 2 of 8 ") goes before the name and is never cut.
std::string formatProgressLine(const std::string& name, int perMille, double fps, double secondsLeft, int width,
                               const std::string& place = "");

// "0:07", "12:34", "1:02:03".
std::string formatDuration(double seconds);

// Tracks one file's progress and says what to draw.
class ProgressTracker {
 public:
  using Clock = std::chrono::steady_clock;

  // totalFrames: the video stream's length, 0 when unknown.
  // fileNumber of fileCount (from 1): shown as "file 2 of 8" when there are several.
  void start(const std::string& name, int totalFrames, Clock::time_point now, int fileNumber = 1, int fileCount = 1);
  // True when the line should be redrawn (at most ten times a second, and
  // always for the first and the last position).
  bool update(int perMille, Clock::time_point now);
  std::string line(int width) const;

 private:
  std::string name_;
  std::string place_;
  int totalFrames_ = 0;
  int perMille_ = 0;
  Clock::time_point started_{};
  Clock::time_point now_{};
  Clock::time_point lastDrawn_{};
  bool drawn_ = false;
};

}  // namespace qav::cli
