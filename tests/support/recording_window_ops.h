// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A WindowOps that records every call in order, for tests of anything that
// reports through the window operations (job, batch, log). Message-box
// answers can be scripted; thread-safe, so a worker thread may call it while
// the test thread reads.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "job/window_ops.h"

namespace qav::testing {

class RecordingWindowOps : public WindowOps {
 public:
  enum class Kind { MessageBox, AppendLogLine, FileCount, FileText, SelectFile, SetProgress, SetPercentText,
                    EnableControl, StartThread, AskAboutExistingFiles };

  struct Call {
    explicit Call(Kind k, std::string t = {}, std::string c = {})
        : kind(k), text(std::move(t)), caption(std::move(c)) {}
    Kind kind;
    std::string text;     // message, log line, percent text, file text returned
    std::string caption;  // message box caption
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
    MessageResult answer = MessageResult::Ok;
    int value = 0;        // index, progress position, file count returned
    bool flag = false;    // selected / enabled / thread started
    PageControl control = PageControl::Start;
  };

  enum class ThreadMode { Inline, OwnThread, Fail };

  explicit RecordingWindowOps(std::vector<std::string> files = {}) : files_(std::move(files)) {}
  ~RecordingWindowOps() override { joinThreads(); }

  // --- scripting ---
  void setFiles(std::vector<std::string> files) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_ = std::move(files);
  }
  // Answers for the next message boxes, in order; afterwards Ok (Yes for Yes/No boxes).
  void queueAnswer(MessageResult answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
  }
  void setThreadMode(ThreadMode mode) { threadMode_ = mode; }
  // The answer to files existing at a batch's output names (Cancel unless set).
  void setExistingFilesAnswer(ExistingFilesChoice answer) { existingFilesAnswer_ = answer; }
  // Runs inside messageBox, after it is recorded (for example to press Stop).
  void onMessageBox(std::function<void(const Call&)> hook) { messageHook_ = std::move(hook); }
  // Runs inside appendLogLine, after it is recorded.
  void onLogLine(std::function<void(const std::string&)> hook) { logHook_ = std::move(hook); }
  void joinThreads() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  // --- WindowOps ---
  MessageResult messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                           MessageButtons buttons) override {
    Call call(Kind::MessageBox, text, caption);
    call.icon = icon;
    call.buttons = buttons;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!answers_.empty()) {
        call.answer = answers_.front();
        answers_.pop_front();
      } else {
        call.answer = buttons == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
      }
      calls_.push_back(call);
    }
    if (messageHook_) messageHook_(call);
    return call.answer;
  }
  // The listed files, one a line, in the call's text.
  ExistingFilesChoice askAboutExistingFiles(const std::vector<std::string>& paths) override {
    std::string listed;
    for (const std::string& path : paths) listed += path + "\n";
    record(Call(Kind::AskAboutExistingFiles, listed));
    return existingFilesAnswer_;
  }
  void appendLogLine(const std::string& line) override {
    record(Call(Kind::AppendLogLine, line));
    if (logHook_) logHook_(line);
  }
  int fileCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Call call{Kind::FileCount};
    call.value = static_cast<int>(files_.size());
    calls_.push_back(call);
    return call.value;
  }
  std::string fileText(int index) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Call call{Kind::FileText};
    call.value = index;
    if (index >= 0 && index < static_cast<int>(files_.size())) call.text = files_[index];
    calls_.push_back(call);
    return call.text;
  }
  void selectFile(int index, bool selected) override {
    Call call{Kind::SelectFile};
    call.value = index;
    call.flag = selected;
    record(call);
  }
  void setProgressPosition(int perMille) override {
    Call call{Kind::SetProgress};
    call.value = perMille;
    record(call);
  }
  void setPercentText(const std::string& text) override { record(Call(Kind::SetPercentText, text)); }
  void enableControl(PageControl control, bool enabled) override {
    Call call{Kind::EnableControl};
    call.control = control;
    call.flag = enabled;
    record(call);
  }
  bool startThread(std::function<void()> entry) override {
    Call call{Kind::StartThread};
    call.flag = threadMode_ != ThreadMode::Fail;
    record(call);
    if (threadMode_ == ThreadMode::Fail) return false;
    if (threadMode_ == ThreadMode::Inline) {
      entry();
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      threads_.emplace_back(std::move(entry));
    }
    return true;
  }

  // --- reading back ---
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<Call> callsOf(Kind kind) const {
    std::vector<Call> out;
    for (const Call& c : calls()) {
      if (c.kind == kind) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> out;
    for (const Call& c : callsOf(Kind::AppendLogLine)) out.push_back(c.text);
    return out;
  }
  std::vector<Call> messageBoxes() const { return callsOf(Kind::MessageBox); }
  std::vector<int> progressPositions() const {
    std::vector<int> out;
    for (const Call& c : callsOf(Kind::SetProgress)) out.push_back(c.value);
    return out;
  }
  std::vector<std::string> percentTexts() const {
    std::vector<std::string> out;
    for (const Call& c : callsOf(Kind::SetPercentText)) out.push_back(c.text);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void record(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<std::string> files_;
  std::deque<MessageResult> answers_;
  ThreadMode threadMode_ = ThreadMode::Inline;
  ExistingFilesChoice existingFilesAnswer_ = ExistingFilesChoice::Cancel;
  std::function<void(const Call&)> messageHook_;
  std::function<void(const std::string&)> logHook_;
  std::vector<std::thread> threads_;
};

}  // namespace qav::testing
