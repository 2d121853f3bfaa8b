#pragma once
// The batch run: every listed file, one after another, on one worker thread.
// It reaches the world only through WindowOps, so the GUI and the command line
// run this very code.

#include <string>
#include <vector>

#include "job/batch_params.h"
#include "job/stamp_job.h"

namespace qav {

extern const char kBatchSeparator[];  // 47 '=' after every file of a batch

// What happened to one listed file, for front ends that report more than the
// log and the summary box (the command line's JSON and exit status).
struct BatchFileOutcome {
  std::string inputPath;
  std::string outputPath;
  bool jobRan = false;   // false when the file was refused as its own output
  bool success = false;  // the job returned 0
  JobReport report;
};

struct BatchOutcome {
  int fileCount = 0;
  int successCount = 0;
  bool stopped = false;
  std::vector<BatchFileOutcome> files;
};

// The Start handler. params.fileCount is set here. The worker gets its own
// copy of *params.options taken here, so the caller may change the record
// while it runs. outcome, when given, must outlive the worker; it is complete
// once the worker has re-enabled the page.
void startBatch(BatchParams& params, BatchOutcome* outcome = nullptr);

// The worker thread's body: 1 when the run was stopped, 0 otherwise.
int batchWorker(const BatchParams& params, BatchOutcome* outcome = nullptr);

// Enables the list and Start buttons exactly when not running, Stop exactly
// when running. The page itself keeps options.idle, on its own thread.
void setPageRunning(WindowOps& ui, bool running);

// Output path of an input: the folder followed by the part of the input path
// after its last '/'.
std::string batchOutputPath(const std::string& outputFolder, const std::string& inputPath);

// True when both paths name one file: the same string, or the same device and
// inode (a relative spelling, a symlink or a hard link of the input).
bool isSameFile(const std::string& inputPath, const std::string& outputPath);

}  // namespace qav
