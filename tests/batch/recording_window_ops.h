/*
 * Plays the part of the window in batch tests: calls that change it are stored in public members,
 * and questions get fixed answers. Log, message, selection and control calls also go as strings
 * into one shared list, so a test can check their order across kinds; progress and percent text
 * stay out of it. The storing calls share one mutex, as started threads may make them at the same
 * time. Reading takes no lock, so call join() before looking at the results.
 */
#pragma once
// A WindowOps that keeps every call, for batch tests. Threads started through
// it are real threads; join() waits for them.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job/window_ops.h"

namespace qav::test {

struct MessageCall {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

class RecordingWindowOps : public WindowOps {
 public:
  explicit RecordingWindowOps(std::vector<std::string> files = {}) : files_(std::move(files)) {}
  // Destroying a std::thread that is still joinable ends the process, so the threads are waited
  // for first.
  ~RecordingWindowOps() override { join(); }

  // Called with each log line as it is appended (on the calling thread).
  std::function<void(const std::string&)> onLogLine;
  bool failThreadStart = false;

  MessageResult messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                           MessageButtons buttons) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages.push_back({text, caption, icon});
    calls.push_back("message:" + caption + ":" + text);
    // A yes/no question is answered No, so code under test takes its declining branch.
    return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Ok;
  }
  void appendLogLine(const std::string& line) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      log.push_back(line);
      calls.push_back("log:" + line);
    }
    // Runs after the lock is released: the mutex is not recursive, so a hook that called back into
    // this object would otherwise deadlock.
    if (onLogLine) onLogLine(line);
  }
  int fileCount() override { return static_cast<int>(files_.size()); }
  std::string fileText(int index) override { return files_.at(index); }
  void selectFile(int index, bool selected) override {
    std::lock_guard<std::mutex> lock(mutex_);
    selection[index] = selected;
    calls.push_back(std::string(selected ? "select:" : "unselect:") + std::to_string(index));
  }
  void setProgressPosition(int perMille) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress.push_back(perMille);
  }
  void setPercentText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    percentText = text;
  }
  void enableControl(PageControl control, bool enabled) override {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_[control] = enabled;
    calls.push_back("enable:" + std::to_string(static_cast<int>(control)) + "=" + (enabled ? "1" : "0"));
  }
  bool startThread(std::function<void()> entry) override {
    // Refuses before a thread exists, so threadsStarted() does not count the failed attempt.
    if (failThreadStart) return false;
    threads_.emplace_back(std::move(entry));
    return true;
  }

  void join() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  bool isEnabled(PageControl control) const {
    auto it = enabled_.find(control);
    return it != enabled_.end() && it->second;
  }
  // Tells a control that was disabled from one that was left alone; isEnabled() gives false for
  // both.
  bool wasTouched(PageControl control) const { return enabled_.count(control) != 0; }
  int threadsStarted() const { return static_cast<int>(threads_.size()); }

  std::vector<std::string> log;
  std::vector<MessageCall> messages;
  std::vector<std::string> calls;
  std::vector<int> progress;
  std::map<int, bool> selection;
  std::string percentText;

 private:
  std::vector<std::string> files_;
  std::map<PageControl, bool> enabled_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
};

}  // namespace qav::test
