#include "job/batch.h"

#include <cstdio>
#include <memory>
#include <string>

#include "avi/data_file.h"
#include "job/file_times.h"

namespace qav {

const char kBatchSeparator[] = "===============================================";

namespace {

constexpr PageControl kIdleControls[] = {PageControl::Add,         PageControl::Remove, PageControl::ClearAll,
                                         PageControl::SelectAll,   PageControl::UnselectAll,
                                         PageControl::Browse,      PageControl::Start};

bool stopRequested(const BatchParams& params) {
  return params.stopFlag != nullptr && params.stopFlag->load() != 0;
}

std::string summaryText(int successCount, int fileCount) {
  if (successCount == fileCount) return "All files stamped successfully!";
  char text[128];
  std::snprintf(text, sizeof text, "%d out of %d files stamped successfully, view log for detail.", successCount,
                fileCount);
  return text;
}

}  // namespace

std::string batchOutputPath(const std::string& outputFolder, const std::string& inputPath) {
  const auto slash = inputPath.rfind('/');
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  std::string path = outputFolder;
  // The Files page always ends the folder with '/'; a folder typed without
  // one must still not glue the name onto the folder's own name.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

bool isSameFile(const std::string& inputPath, const std::string& outputPath) {
  return inputPath == outputPath || sameFile(inputPath, outputPath);
}

void setPageRunning(WindowOps& ui, bool running) {
  for (PageControl control : kIdleControls) ui.enableControl(control, !running);
  ui.enableControl(PageControl::Stop, running);
}


void startBatch(BatchParams& params, BatchOutcome* outcome) {
  WindowOps& ui = *params.ui;
  const int count = ui.fileCount();
  if (count <= 0) return;
  if (params.options->outputFolder.empty()) {
    ui.messageBox("Please select a valid output folder.", "Error", MessageIcon::Error);
    return;
  }
  for (int i = 0; i < count; ++i) ui.selectFile(i, false);
  setPageRunning(ui, true);
  params.stopFlag->store(0);
  params.fileCount = count;
  // The worker reads its own snapshot: the record stays the GUI thread's.
  auto snapshot = std::make_shared<const StampOptions>(*params.options);
  BatchParams workerParams = params;
  workerParams.options = snapshot.get();
  if (!ui.startThread([workerParams, snapshot, outcome] { batchWorker(workerParams, outcome); })) {
    ui.messageBox("CreateThread failed.", "Error", MessageIcon::Error);
    setPageRunning(ui, false);
  }
}

int batchWorker(const BatchParams& params, BatchOutcome* outcome) {
  WindowOps& ui = *params.ui;
  const StampOptions& options = *params.options;
  BatchOutcome local;
  BatchOutcome& result = outcome != nullptr ? *outcome : local;
  result = BatchOutcome{};
  result.fileCount = params.fileCount;

  // Said once per run rather than once per file: the option cannot do what
  // it promises here, and the files keep the creation time the system gave.
  if (fileTimeOptions(params).firstTimecodeAsCreation != 0 && !platformSetsCreationTime())
    ui.appendLogLine(kCreationTimeNotSetLine);

  for (int i = 0; i < params.fileCount; ++i) {
    ui.selectFile(i, true);
    BatchFileOutcome file;
    file.inputPath = ui.fileText(i);
    file.outputPath = batchOutputPath(options.outputFolder, file.inputPath);
    if (isSameFile(file.inputPath, file.outputPath)) {
      ui.messageBox("Input file cannot be the same as output file.", "Warning", MessageIcon::Warning);
    } else {
      file.jobRan = true;
      file.success = runStampJob(params, file.inputPath, file.outputPath, &file.report) == 0;
      if (file.success) ++result.successCount;
    }
    result.files.push_back(std::move(file));
    ui.selectFile(i, false);
    ui.appendLogLine(kBatchSeparator);
    if (stopRequested(params)) break;
  }

  // Read the flag once for both decisions below, so a stop that arrives
  // between them cannot give a summary and an exit code that disagree.
  const bool stopped = stopRequested(params);
  result.stopped = stopped;
  setPageRunning(ui, false);
  if (stopped) {
    ui.messageBox("File stamp interrupted!", "Warning", MessageIcon::Warning);
    return 1;
  }
  ui.messageBox(summaryText(result.successCount, params.fileCount), "Information", MessageIcon::Information);
  return 0;
}

}  // namespace qav
