// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The job's stamping pipeline: records are read and planned in file order on
// the job's thread, planned frames are stamped by worker threads (each with
// its own scratch), and records come back in file order for writing. A fixed
// number of records is in flight, so memory does not grow with the file.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avi/frame_reader.h"
#include "settings/stamp_options.h"
#include "stamp/stamp_engine.h"

namespace qav {

// The most stamping threads a job uses.
constexpr int kMaxStampThreads = 64;

// Processors this process may run on (its affinity mask), at least 1.
int availableProcessors();
// The thread count for a request: 0 (or less) means the processors
// available; at most kMaxStampThreads.
int stampThreadsFor(int requested);

// One record on its way through the pipeline, with what the job reports
// when it leaves.
struct PipelineItem {
  FrameRecord record;
  FramePlan plan;
  std::vector<std::string> logLines;
  int countKind = 0;                  // the job's counter this frame adds to (0 none)
  RecordingDateTime recording{};      // the context's recording after this frame
  bool validRecording = false;
  FrameDamage damage;                 // what damaged video did to the stamping
  bool keepOriginals = false;         // the undo file needs the re-coded segments as they were
  RecodedSegments originals;          // those segments, when keepOriginals
  bool copyFromInput = false;         // unchanged, in a long stretch: the output copies it from the input
};

class StampPipeline {
 public:
  // threads: 1 stamps each frame as it is queued, on the caller's thread (as
  // do more when the system starts no thread at all).
  StampPipeline(const StampOptions& options, int threads);
  // Stops the workers; frames not yet stamped are dropped.
  ~StampPipeline();
  StampPipeline(const StampPipeline&) = delete;
  StampPipeline& operator=(const StampPipeline&) = delete;

  bool full() const { return order_.size() >= capacity_; }
  bool empty() const { return order_.empty(); }

  // Queues a record; a planned frame is stamped by the next free worker.
  void push(std::unique_ptr<PipelineItem> item);
  // The oldest record, once stamped. Not on an empty pipeline.
  std::unique_ptr<PipelineItem> popOldest();

 private:
  struct Slot {
    std::unique_ptr<PipelineItem> item;
    bool done = false;
  };
  void work();
  void stampItem(PipelineItem& item, FrameScratch& scratch) const;

  const StampOptions& options_;
  const int threads_;
  const size_t capacity_;
  std::deque<std::unique_ptr<Slot>> order_;  // the job's thread only
  std::unique_ptr<FrameScratch> ownScratch_;  // one thread: the caller's scratch
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable frameDone_;
  std::deque<Slot*> todo_;  // guarded by mutex_
  bool stopping_ = false;   // guarded by mutex_
  std::vector<std::thread> workers_;
};

}  // namespace qav
