// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stamps one input DV file, in any container the reader knows, into one output file.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "base/data_file.h"
#include "job/batch_params.h"
#include "stamp/stamp_context.h"

namespace qav {

// What a job did, for front ends that report more than the log (JSON output).
struct JobReport {
  int framesProcessed = 0;
  int invalidDateCount = 0;
  int invalidTimeCount = 0;
  int noCodeCount = 0;
  int epochDefaultCount = 0;  // dated 1 January 70 (a muxer's default), not stamped
  bool futureDates = false;   // some dates lie after today: the camcorder's clock was wrong
  int framesPassedOver = 0;   // frame chunks the reader could not use, copied unstamped
  int otherProfileFrames = 0; // frames of another DV profile than the first, copied unstamped
  int damagedVideoFrames = 0;      // frames with damaged video blocks under or beside the stamp
  int64_t stampMacroblocksLeftOut = 0;  // macroblocks of the stamp left out because of damaged video
  RecordingDateTime firstRecording{};  // tm_year 0 when no frame had a valid date and time
  RecordingDateTime lastRecording{};
  int stampedFrames = 0;  // frames that carry the stamp
  std::string partialOutput;  // a stopped job's frames, kept as STEM.partial.EXT; "" when none
};

// 0 when the stamped file was generated completely, 1 otherwise. The output
// is written to a temporary file beside it and renamed into place only when
// complete; a job cut by Stop keeps its frames as STEM.partial.EXT. Any
// failure or stop leaves a file already at the output path as it was. With
// options.keepUndoFile the undo file OUTPUT.qav-undo takes its name just
// before the output; a job that fails or stops leaves neither (a partial
// output has no undo file).
int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report = nullptr);

// Replaceable platform calls of a job, so tests can fake a volume's free space,
// a disk that fills up, fails to read or fails to flush, or the date of today.
// Empty members use the real calls.
struct JobSeams {
  std::function<bool(const std::string& folder, uint64_t* freeBytes)> freeSpace;
  DataFile::WriteFunction outputWrite;
  DataFile::WriteFunction undoWrite;  // the undo file's writes (--undo-file)
  DataFile::SyncFunction outputSync;
  // The output's copies of unchanged input bytes (copy_file_range). With
  // outputWrite and without this, every byte of the output goes through
  // outputWrite.
  DataFile::CopyFunction outputCopy;
  // The output's direct writes (O_DIRECT, in large aligned chunks, from a
  // thread of the writer's own). With outputWrite and without this, every
  // byte of the output goes through outputWrite.
  DataFile::PositionedWriteFunction outputDirectWrite;
  DataFile::ReadFunction inputRead;
  std::function<std::tm()> today;  // the date a recording date is "in the future" after
  // Called just before each final rename of a finished job, with the path
  // about to take its name (the stamped file, then its undo file), and once
  // more with "" after the last: a test's crash or rival file at that instant.
  std::function<void(const std::string& path)> beforeRename;
};

int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report, const JobSeams& seams);

}  // namespace qav
