// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few window operations through which the job, the batch and the log reach
// the user interface. Every call is synchronous: it returns after the UI has
// carried it out, so calls take effect in order. The GUI implements it with
// blocking queued calls, the command line on stdout/stderr, tests with a
// recording fake.

#include <functional>
#include <string>
#include <vector>

#include "base/log_sink.h"

namespace qav {

enum class MessageIcon { Error, Warning, Information, Exclamation };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageResult { Ok, Yes, No, Cancel };
// The answer to files already at a batch's output names.
enum class ExistingFilesChoice { ReplaceAll, SkipExisting, Cancel };

// The answer when nobody is there to give one: the one that changes
// nothing (OK, No to a question, Cancel where it is offered).
constexpr MessageResult unattendedAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok: return MessageResult::Ok;
    case MessageButtons::YesNo: return MessageResult::No;
    case MessageButtons::YesNoCancel: return MessageResult::Cancel;
  }
  return MessageResult::Ok;
}

// Controls of the Files page the batch enables and disables.
enum class PageControl { Add, Remove, ClearAll, SelectAll, UnselectAll, Browse, Start, Stop };

class WindowOps : public LogSink {
 public:

  // Modal message box owned by the Files page; returns the button pressed.
  virtual MessageResult messageBox(const std::string& text, const std::string& caption,
                                   MessageIcon icon, MessageButtons buttons = MessageButtons::Ok) = 0;
  // Asked once per batch before anything is written, listing the files that
  // exist at its output names. Without a window to ask, nothing is replaced.
  virtual ExistingFilesChoice askAboutExistingFiles(const std::vector<std::string>& paths) {
    (void)paths;
    return ExistingFilesChoice::Cancel;
  }
  // The job log (the Log window's list): append one line at the end.
  void appendLogLine(const std::string& line) override = 0;
  // The Files page's input list.
  virtual int fileCount() = 0;
  virtual std::string fileText(int index) = 0;
  virtual void selectFile(int index, bool selected) = 0;
  // Progress bar position (0..1000) and the read-only percent text.
  virtual void setProgressPosition(int perMille) = 0;
  virtual void setPercentText(const std::string& text) = 0;
  virtual void enableControl(PageControl control, bool enabled) = 0;
  // Runs entry on a new thread; false when the thread could not be started.
  virtual bool startThread(std::function<void()> entry) = 0;
};

// Window operations with no window behind them, for running core steps where
// nobody watches: message boxes get the unattended answer, threads are not
// started. Callers override the few operations they care about.
class NoWindowOps : public WindowOps {
 public:
  MessageResult messageBox(const std::string&, const std::string&, MessageIcon,
                           MessageButtons buttons = MessageButtons::Ok) override {
    return unattendedAnswer(buttons);
  }
  void appendLogLine(const std::string&) override {}
  int fileCount() override { return 0; }
  std::string fileText(int) override { return {}; }
  void selectFile(int, bool) override {}
  void setProgressPosition(int) override {}
  void setPercentText(const std::string&) override {}
  void enableControl(PageControl, bool) override {}
  bool startThread(std::function<void()>) override { return false; }
};

// Keeps every log line and message-box text, in order.
class LineCollectingWindowOps : public NoWindowOps {
 public:
  MessageResult messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                           MessageButtons buttons = MessageButtons::Ok) override {
    lines.push_back(text);
    return NoWindowOps::messageBox(text, caption, icon, buttons);
  }
  void appendLogLine(const std::string& line) override { lines.push_back(line); }

  std::vector<std::string> lines;
};

}  // namespace qav
