#pragma once
// The few window operations through which the job, the batch and the log reach
// the user interface. Every call is synchronous: it returns after the UI has
// carried it out, so calls take effect in order. The GUI implements it with
// blocking queued calls, the command line on stdout/stderr, tests with a
// recording fake.

#include <functional>
#include <string>

namespace qav {

enum class MessageIcon { Error, Warning, Information, Exclamation };
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };

// Controls of the Files page the batch enables and disables.
enum class PageControl { Add, Remove, ClearAll, SelectAll, UnselectAll, Browse, Start, Stop };

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // Modal message box owned by the Files page; returns the button pressed.
  virtual MessageResult messageBox(const std::string& text, const std::string& caption,
                                   MessageIcon icon, MessageButtons buttons = MessageButtons::Ok) = 0;
  // The job log (the Log window's list): append one line at the end.
  virtual void appendLogLine(const std::string& line) = 0;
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

}  // namespace qav
