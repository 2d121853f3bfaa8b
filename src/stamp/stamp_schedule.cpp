// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/stamp_schedule.h"

#include <algorithm>
#include <limits>

#include "dv/video_system.h"

namespace qav {

namespace {

// Durations come from a hand-editable file: keep frame counts within int.
int framesOf(uint32_t seconds, int fps) {
  int64_t frames = int64_t{seconds} * fps;
  return static_cast<int>(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max() / 2));
}

// Saturates rather than wraps, so a long duration added late in a file cannot turn the window end
// negative.
int addFrames(int a, int b) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max()));
}

bool isSceneChange(const StampContext& ctx) {
  // A new date counts whatever the time does, so a recording that runs past midnight also starts a
  // scene.
  if (ctx.dateKey != ctx.prevDateKey) return true;
  // Same second or the next one continues the scene; unsigned, as the keys are.
  return ctx.timeKey < ctx.prevTimeKey || ctx.timeKey > ctx.prevTimeKey + 1u;
}

// Whether this frame opens (or restarts) a window, and for how many frames.
bool windowTrigger(const StampContext& ctx, const StampSchedule& s, int mode, int& duration) {
  switch (mode) {
    case SceneChange:
      duration = s.sceneFrames;
      return isSceneChange(ctx);
    case DateChange:
      duration = s.dateFrames;
      return ctx.dateKey != ctx.prevDateKey;
    case Periodic:
      duration = s.onFrames;
      // A zero period (hand-edited settings only) never triggers.
      return s.periodFrames > 0 && s.frameIndex % s.periodFrames == 0;
    default:
      return false;
  }
}

}  // namespace

// Ink scales with (L/G) squared. For L = 5, G = 10, cells whose full keep weight is 0 get ink 25
// and keep 75; ring 2 gets ink 100 * 25 / 100 = 25 and holds keep at 100.
BlendWeights fadeWeights(int level, int fadeFrames) {
  if (level == fadeFrames) return kFullStrengthWeights;
  BlendWeights w;
  const int64_t l2 = int64_t{level} * level;
  const int64_t g2 = int64_t{fadeFrames} * fadeFrames;
  for (int i = 0; i < 4; ++i) {
    if (kFullStrengthWeights.keepWeight[i] == 0) {
      w.inkWeight[i] = static_cast<int32_t>(l2);
      w.keepWeight[i] = static_cast<int32_t>(g2 - l2);
    } else {
      w.inkWeight[i] = static_cast<int32_t>(kFullStrengthWeights.inkWeight[i] * l2 / g2);
      w.keepWeight[i] = kFullStrengthWeights.keepWeight[i];
    }
  }
  return w;
}

void setUpStampSchedule(StampSchedule& s, StampContext& ctx, const StampOptions& options,
                        int firstSecondCount) {
  const int fps = ctx.dvProfile().fps;
  s = StampSchedule{};
  s.sceneFrames = framesOf(options.sceneSeconds, fps);
  s.dateFrames = framesOf(options.dateChangeSeconds, fps);
  s.onFrames = framesOf(options.onSeconds, fps);
  s.periodFrames = framesOf(options.periodSeconds, fps);
  // A fade weight is G squared; keep it within 32 bits.
  s.fadeFrames = std::min(framesOf(options.fadeSeconds, fps), 46340);
  s.fadeFramesSquared = int64_t{s.fadeFrames} * s.fadeFrames;
  ctx.weights = kFullStrengthWeights;
  const int j = firstSecondCount;
  // Makes the count reach fps - 1 on the last frame of a partial first second: at 25 fps with J =
  // 10 this stores 14, and the ten steps give 15 to 24.
  if (j != 0) ctx.frameInSecond = j <= fps ? fps - 1 - j : 0;
  s.phase = 1;
}

bool stampScheduleStep(StampContext& ctx, StampSchedule& s, const StampOptions& options, int frameIndex,
                       FrameStamper& stamper) {
  s.frameIndex = frameIndex;

  // The first step skips the key comparison, which could reset the count prepared by the set-up.
  if (s.phase == 1) {
    s.phase = 2;
    ctx.frameInSecond += 1;
  } else if (ctx.timeKey == ctx.prevTimeKey) {
    ctx.frameInSecond += 1;
  } else {
    ctx.frameInSecond = 0;
  }

  if (options.stampMode == AllFrames) {
    stamper.stampFrame(ctx);
    return true;
  }

  int duration = 0;
  // Must come before the windowEnd test, or an opening frame would be judged by the previous
  // window. A trigger inside an open window restarts it, fade included.
  if (windowTrigger(ctx, s, options.stampMode, duration)) {
    s.windowEnd = addFrames(frameIndex, duration);
    s.fadeInEnd = addFrames(frameIndex, s.fadeFrames);
    s.fadeOutStart = addFrames(s.windowEnd, -s.fadeFrames);
    s.fadeLevel = 0;
  }

  if (frameIndex >= s.windowEnd) {
    // Tells the composition that the stamp paused, so the text is rendered afresh when it shows
    // again.
    ctx.stampRendered = false;
    s.fadeLevel = 0;
    return false;
  }

  // A fade of zero frames (hand-edited settings only) means no fade.
  if (options.fade && s.fadeFrames > 0) {
    // With a window of 100 frames from index 0 and G = 10, frames 0 to 9 take levels 1 to 10,
    // frames 91 to 99 levels 9 to 1. Fade-in wins where the two overlap.
    if (frameIndex < s.fadeInEnd) {
      s.fadeLevel += 1;
    } else if (frameIndex > s.fadeOutStart) {
      s.fadeLevel -= 1;
    }
    ctx.weights = fadeWeights(s.fadeLevel, s.fadeFrames);
  }
  // The weights must be set by now, as the engine's stamper copies ctx into the frame's plan.
  stamper.stampFrame(ctx);
  return true;
}

}  // namespace qav
