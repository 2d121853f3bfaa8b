// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When the stamp shows: on every frame, for a while after a scene change or a
// date change, or periodically, with an optional quadratic fade in and out.
// Everything counts in frames (25 a second for 625/50, 30 for 525/60).

#include <cstdint>

#include "settings/stamp_options.h"
#include "stamp/stamp_context.h"

namespace qav {

// The schedule state of one file; lives as long as the job's frame loop.
struct StampSchedule {
  int phase = 0;             // 0 not set up, 1 set up, 2 running (a valid frame was seen)
  int frameIndex = 0;        // the job's index of the current frame
  int sceneFrames = 0;
  int dateFrames = 0;
  int onFrames = 0;
  int periodFrames = 0;
  int fadeFrames = 0;        // G; 0 means no fade
  int64_t fadeFramesSquared = 0;
  int windowEnd = 0;         // first frame index at which the stamp is off again
  int fadeInEnd = 0;
  int fadeOutStart = 0;
  int fadeLevel = 0;         // L, 0..G
};

// Called for each frame the schedule decides to stamp.
class FrameStamper {
 public:
  virtual ~FrameStamper() = default;
  virtual void stampFrame(StampContext& ctx) = 0;
};

// Text cells and outline rings 1..3 at full strength.
inline constexpr BlendWeights kFullStrengthWeights{{1, 1, 100, 100}, {0, 0, 100, 500}};

// Per-file set-up on the first frame of the loop. firstSecondCount (J) is the
// number of leading frames that share the first valid frame's recording
// second, 0 when the pre-scan saw no change.
void setUpStampSchedule(StampSchedule& schedule, StampContext& ctx, const StampOptions& options,
                        int firstSecondCount);

// One frame with a valid date and time; frameIndex counts every frame of the
// loop. Updates frameInSecond, opens, restarts and closes windows, sets the
// blend weights and calls stamper when the stamp shows. Returns true then.
bool stampScheduleStep(StampContext& ctx, StampSchedule& schedule, const StampOptions& options,
                       int frameIndex, FrameStamper& stamper);

// Fade weights of level L out of G for the four cell kinds.
BlendWeights fadeWeights(int level, int fadeFrames);

}  // namespace qav
