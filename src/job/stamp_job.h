#pragma once
// Stamps one input DV AVI file into one output file.

#include <cstdint>
#include <functional>
#include <string>

#include "avi/data_file.h"
#include "dv/stamp_context.h"
#include "job/batch_params.h"

namespace qav {

// What a job did, for front ends that report more than the log (JSON output).
struct JobReport {
  int framesProcessed = 0;
  int invalidDateCount = 0;
  int invalidTimeCount = 0;
  int noCodeCount = 0;
  RecordingDateTime firstRecording{};  // tm_year 0 when no frame had a valid date and time
  RecordingDateTime lastRecording{};
};

// 0 when the stamped file was generated completely, 1 otherwise.
int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report = nullptr);

// Replaceable platform calls of a job, so tests can fake a volume's free space
// or a disk that fills up. Empty members use the real calls.
struct JobSeams {
  std::function<bool(const std::string& folder, uint64_t* freeBytes)> freeSpace;
  DataFile::WriteFunction outputWrite;
};

int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report, const JobSeams& seams);

}  // namespace qav
