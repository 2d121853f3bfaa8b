// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Files page hands to the batch worker and, through it, to each job.

#include <atomic>

#include "job/subtitles.h"
#include "job/window_ops.h"
#include "settings/stamp_options.h"

namespace qav {

class TextRasterizer;

// The two file-time check boxes of the Files page. They stay usable during
// a run, so the page writes them and the worker reads them as each file ends.
struct FileTimeSwitches {
  std::atomic<int> firstTimecodeAsCreation{0};
  std::atomic<int> lastTimecodeAsModification{0};
};

struct BatchParams {
  WindowOps* ui = nullptr;               // owner of message boxes; file list, progress, percent text, log
  const StampOptions* options = nullptr; // read by the jobs; holds the output folder
  std::atomic<int>* stopFlag = nullptr;  // 1 = stop requested; read afresh at every check
  int fileCount = 0;                     // list items when Start was pressed
  // When set, these decide the file times instead of the two fields of options.
  const FileTimeSwitches* fileTimes = nullptr;
  SubtitleFormat subtitles = SubtitleFormat::None;  // a subtitle track beside each output
  bool subtitlesOnly = false;            // the subtitle track and no video
  int threads = 0;                       // stamping threads per job; 0 = the processors available
  // Files at the output names may be replaced (--overwrite, or the user's
  // answer): without it every file takes its name only while it is free.
  bool replaceExisting = false;
  // When set, every job draws its text with this one (on the batch's
  // thread): fonts and glyphs then load once per batch, not once per file.
  TextRasterizer* rasterizer = nullptr;
};

// The options a finished file's times follow: options, with the two
// file-time fields read from params.fileTimes when it is set.
StampOptions fileTimeOptions(const BatchParams& params);

}  // namespace qav
