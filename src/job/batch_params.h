#pragma once
// What the Files page hands to the batch worker and, through it, to each job.

#include <atomic>

#include "job/subtitles.h"
#include "job/window_ops.h"
#include "settings/stamp_options.h"

namespace qav {

struct BatchParams {
  WindowOps* ui = nullptr;               // owner of message boxes; file list, progress, percent text, log
  StampOptions* options = nullptr;       // read by the jobs; holds the output folder
  std::atomic<int>* stopFlag = nullptr;  // 1 = stop requested; read afresh at every check
  int fileCount = 0;                     // list items when Start was pressed
  SubtitleFormat subtitles = SubtitleFormat::None;  // a subtitle track beside each output
  bool subtitlesOnly = false;            // the subtitle track and no video
  int threads = 0;                       // stamping threads per job; 0 = the processors available
};

}  // namespace qav
