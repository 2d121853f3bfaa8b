// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window operations on a terminal: the job log on stdout (and a log
// file), message boxes as "Caption: text" lines on stderr, and a progress
// line on stderr when it is a terminal. It never asks anything.

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress_bar.h"
#include "job/log_lines.h"
#include "job/window_ops.h"

namespace qav::cli {

struct ConsoleSettings {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* logFile = nullptr;  // --log
  bool logToOut = true;          // false with --json: stdout carries the JSON
  bool quiet = false;            // -q: only error lines of the log
  bool progress = false;         // draw the progress line on err
  bool outSharesTerminal = false;  // out and err are one terminal: clear the line before log output
  int width = 80;
};

// True for the log lines -q still prints.
using ::qav::isErrorLogLine;

class ConsoleWindowOps : public WindowOps {
 public:
  ConsoleWindowOps(ConsoleSettings settings, std::vector<std::string> inputs);
  ~ConsoleWindowOps() override;

  MessageResult messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                           MessageButtons buttons) override;
  void appendLogLine(const std::string& line) override;
  int fileCount() override;
  std::string fileText(int index) override;
  void selectFile(int index, bool selected) override;
  void setProgressPosition(int perMille) override;
  void setPercentText(const std::string& text) override;
  void enableControl(PageControl control, bool enabled) override;
  bool startThread(std::function<void()> entry) override;

  // Waits for the worker thread, if one was started.
  void join();

  // The log lines of each finished file (up to and including its separator).
  const std::vector<std::vector<std::string>>& fileLogs() const { return fileLogs_; }
  // What went wrong with each finished file, in order: its error log lines
  // and the texts of its error and warning messages.
  const std::vector<std::vector<std::string>>& fileProblems() const { return fileProblems_; }
  // errno of the first line that could not be written to the log file, or 0.
  int logFileError() const { return logFileError_; }

 private:
  void writeToLogFile(const std::string& line);
  void clearProgress();
  void drawProgress();

  ConsoleSettings settings_;
  std::vector<std::string> inputs_;
  std::vector<std::vector<std::string>> fileLogs_;
  std::vector<std::string> currentLog_;
  std::vector<std::vector<std::string>> fileProblems_;
  std::vector<std::string> currentProblems_;
  std::string currentInput_;  // the file being stamped, for lines that would not name it
  ProgressTracker tracker_;
  bool progressShown_ = false;
  bool fileRunning_ = false;
  int logFileError_ = 0;
  std::thread worker_;
};

// The video stream's length from an AVI header (the frame count the job's
// progress is measured against); 0 when it cannot be found.
int probeVideoStreamLength(const std::string& path);

}  // namespace qav::cli
