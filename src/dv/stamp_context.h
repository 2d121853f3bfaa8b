// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Per-file state shared by the job, the date/time reader, the frame scanner,
// the schedule and the frame processing.

#include <cstdint>
#include <ctime>

namespace qav {

// A frame's adjusted recording date and time (tm_yday and tm_isdst stay -1).
using RecordingDateTime = std::tm;

// Blend weights: entry 0 for text coverage, 1..3 for outline rings 1..3.
struct BlendWeights {
  int32_t inkWeight[4] = {0, 0, 0, 0};
  int32_t keepWeight[4] = {0, 0, 0, 0};
};

struct StampContext {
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
  int32_t frameInSecond = 0;
  bool stampRendered = false;
  bool widescreen = false;        // this frame is narrowed for 16:9 display
  bool masksWidescreen = false;   // the masks were drawn narrowed
  int16_t lineHeight = 0;
  int16_t lineTop = 0;
  BlendWeights weights;

  static RecordingDateTime makeEmptyRecording() {
    RecordingDateTime r{};
    r.tm_yday = -1;
    r.tm_isdst = -1;
    return r;
  }
};

}  // namespace qav
