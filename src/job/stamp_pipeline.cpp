// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/stamp_pipeline.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace qav {

int availableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Zero or a negative request means one thread per processor this process may run on.
int stampThreadsFor(int requested) {
  const int threads = requested > 0 ? requested : availableProcessors();
  return std::clamp(threads, 1, kMaxStampThreads);
}

StampPipeline::StampPipeline(const StampOptions& options, int threads)
    : options_(options),
      threads_(stampThreadsFor(threads)),
      // With workers: enough records that every worker has a frame while the
      // job's thread reads and writes the next ones (records between frames
      // count too). Alone: each record is written before the next is read.
      capacity_(threads_ == 1 ? 1 : static_cast<size_t>(4 * threads_ + 4)) {
  if (threads_ == 1) {
    ownScratch_ = std::make_unique<FrameScratch>();
    return;
  }
  workers_.reserve(static_cast<size_t>(threads_));
  for (int i = 0; i < threads_; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the ones running do the work
    }
  }
  // With no worker started, push must stamp by itself, or popOldest would wait forever.
  if (workers_.empty()) ownScratch_ = std::make_unique<FrameScratch>();
}

// Frames still queued are dropped unstamped; a frame already being stamped is finished before join
// returns.
StampPipeline::~StampPipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    todo_.clear();
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void StampPipeline::push(std::unique_ptr<PipelineItem> item) {
  auto slot = std::make_unique<Slot>();
  slot->item = std::move(item);
  Slot* queued = slot.get();
  const bool stamps = queued->item->plan.stamps();
  order_.push_back(std::move(slot));
  if (!stamps || ownScratch_) {
    if (stamps) stampItem(*queued->item, *ownScratch_);
    std::lock_guard<std::mutex> lock(mutex_);
    queued->done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer stays valid as order_ changes, because the slot is on the heap and leaves only
    // once done.
    todo_.push_back(queued);
  }
  workReady_.notify_one();
}

std::unique_ptr<PipelineItem> StampPipeline::popOldest() {
  Slot* oldest = order_.front().get();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    frameDone_.wait(lock, [oldest] { return oldest->done; });
  }
  std::unique_ptr<PipelineItem> item = std::move(oldest->item);
  order_.pop_front();
  return item;
}

void StampPipeline::stampItem(PipelineItem& item, FrameScratch& scratch) const {
  item.damage = applyFramePlan(item.plan, options_, scratch, item.record.dv(),
                               item.keepOriginals ? &item.originals : nullptr);
}

void StampPipeline::work() {
  FrameScratch scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return stopping_ || !todo_.empty(); });
    if (stopping_) return;
    Slot* slot = todo_.front();
    todo_.pop_front();
    // Stamping runs unlocked so that other workers can take frames meanwhile; each has its own
    // scratch.
    lock.unlock();
    stampItem(*slot->item, scratch);
    lock.lock();
    slot->done = true;
    frameDone_.notify_all();
  }
}

}  // namespace qav
