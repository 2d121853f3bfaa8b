// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the frames of one file have told so far: their video system and the
// recording date and time of the latest frame read. The date/time readers,
// the frame reader's pre-scan and the stamping state (stamp/stamp_context.h)
// share it.

#include <cstdint>
#include <ctime>

namespace qav {

// A frame's adjusted recording date and time (tm_yday and tm_isdst stay -1).
using RecordingDateTime = std::tm;

struct FrameContext {
  int32_t videoSystem = 0;        // 1 = 525/60, 2 = 625/50, 0 = not known yet
  int32_t difSequenceCount = 0;   // 10 or 12
  int16_t sourcePackFieldFlag = 0;
  uint32_t prevTimeKey = 0xFFFFFFFFu;
  uint32_t timeKey = 0;
  int32_t prevDateKey = -1;
  int32_t dateKey = 0;
  bool dateFound = false;
  RecordingDateTime recording = makeEmptyRecording();
  bool timeFound = false;
  bool epochDefault = false;  // the latest valid pair was dated 1 January 70 (isEpochDefaultDate)
  int32_t frameInSecond = 0;

  static RecordingDateTime makeEmptyRecording() {
    RecordingDateTime r{};
    r.tm_yday = -1;
    r.tm_isdst = -1;
    return r;
  }
};

}  // namespace qav
