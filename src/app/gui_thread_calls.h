// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calls from worker threads carried out on the GUI thread. The hand-off goes
// through a mutex-guarded queue and an eventfd the GUI thread's event loop
// watches, so every object the two threads share is guarded by the mutex (and
// ThreadSanitizer sees it so), unlike Qt's queued calls.

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace qav::app {

class GuiThreadCalls : public QObject {
  Q_OBJECT
 public:
  // Made on the GUI thread.
  explicit GuiThreadCalls(QObject* parent = nullptr);
  ~GuiThreadCalls() override;

  // From another thread: runs work on the GUI thread and returns when it has
  // run. On the GUI thread itself work runs at once.
  void runAndWait(const std::function<void()>& work);
  // From any thread: runs work on the GUI thread later. Calls still queued
  // when this object goes are dropped.
  void post(std::function<void()> work);

 private:
  struct Call {
    std::function<void()> work;
    bool done = false;
  };
  void enqueue(std::shared_ptr<Call> call);
  void drain();

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Call>> queue_;
  int wakeFd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qav::app
