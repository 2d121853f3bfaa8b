// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/gui_thread_calls.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <cstdint>

namespace qav::app {

GuiThreadCalls::GuiThreadCalls(QObject* parent) : QObject(parent) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ >= 0) {
    notifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
  }
}

GuiThreadCalls::~GuiThreadCalls() {
  delete notifier_;
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void GuiThreadCalls::enqueue(std::shared_ptr<Call> call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(call));
  }
  const uint64_t one = 1;
  // A full counter still wakes the reader; nothing is lost by a failed write.
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void GuiThreadCalls::runAndWait(const std::function<void()>& work) {
  if (QThread::currentThread() == thread() || wakeFd_ < 0) {
    work();
    return;
  }
  auto call = std::make_shared<Call>();
  call->work = work;
  enqueue(call);
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return call->done; });
}

void GuiThreadCalls::post(std::function<void()> work) {
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  enqueue(std::move(call));
}

void GuiThreadCalls::drain() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
  // One call at a time: a call may run an event loop (a message box) in which
  // this runs again for the calls behind it.
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return;
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    call->work();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      call->done = true;
    }
    finished_.notify_all();
  }
}

}  // namespace qav::app
