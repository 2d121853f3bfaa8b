// SPDX-License-Identifier: GPL-3.0-or-later
// Frame-level behaviour of the stamp schedule: the frame-in-second counter,
// the four modes, windows and restarts, and the quadratic fade.

#include "stamp/stamp_schedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "dv/video_system.h"

namespace qav {
namespace {

// Feeds made-up recordings, given as one time key and date key per frame, through the stamp
// schedule and checks which frames get stamped and with what blend weights. ScheduleRun sets the
// schedule up at frame 0 and steps it once per valid frame; when the schedule decides to stamp, it
// calls this recorder, which notes the frame index and the current weights and draws nothing. The
// tests then compare those lists with ranges worked out from seconds times frame rate. Options
// must be set before the first run, and the previous keys may be updated only after a step.
struct RecordingStamper : FrameStamper {
  std::vector<int> stamped;  // frame indices
  std::vector<BlendWeights> weights;
  // Borrowed from ScheduleRun, whose counter it follows. It must be set before the first stamp, as
  // stampFrame reads through it unchecked.
  int* currentFrame = nullptr;
  void stampFrame(StampContext& ctx) override {
    stamped.push_back(*currentFrame);
    weights.push_back(ctx.weights);
    // The recorder only ever sets this flag. Clearing it is up to the schedule, which
    // StampOffClearsRenderedFlag relies on.
    ctx.stampRendered = true;
  }
};

// One frame as the job sees it: its recording keys, or no valid date/time.
struct Frame {
  uint32_t timeKey;
  int32_t dateKey;
  // The default lets a plain {second, day} pair stand for a valid frame.
  bool valid = true;
};

// Drives the schedule the way the job's frame loop does.
struct ScheduleRun {
  StampOptions options;
  StampContext ctx;
  StampSchedule schedule;
  RecordingStamper stamper;
  std::vector<int> frameInSecond;  // per valid frame, -1 for invalid frames
  // Keeps counting from one run call to the next, so a second call continues the same recording.
  int frame = 0;

  explicit ScheduleRun(const DvProfile& videoSystem) {
    ctx.profile = &videoSystem;
    // No test frame uses these two keys, so the first valid frame counts as a change of both time
    // and date.
    ctx.prevTimeKey = 0xFFFFFFFFu;
    ctx.prevDateKey = -1;
    options.stampMode = AllFrames;
    // This points into the object itself. A copied ScheduleRun would still record the frame index
    // of the original.
    stamper.currentFrame = &frame;
  }
  void run(const std::vector<Frame>& frames, int firstSecondCount) {
    for (const Frame& f : frames) {
      // Happens once per object, at index 0, even if that frame is invalid. Options changed later
      // miss the durations computed here.
      if (frame == 0) setUpStampSchedule(schedule, ctx, options, firstSecondCount);
      if (f.valid) {
        ctx.timeKey = f.timeKey;
        ctx.dateKey = f.dateKey;
        // The step compares the current keys with the previous ones, so the previous keys are
        // overwritten only afterwards. Doing it earlier would hide each jump and date change.
        stampScheduleStep(ctx, schedule, options, frame, stamper);
        frameInSecond.push_back(ctx.frameInSecond);
        ctx.prevTimeKey = ctx.timeKey;
        ctx.prevDateKey = ctx.dateKey;
      } else {
        // The placeholder keeps this list aligned with the frame indices. The previous keys stay
        // as they were, so the next valid frame is compared with the last valid one.
        frameInSecond.push_back(-1);
      }
      ++frame;
    }
  }
};

// The shared day key; kDay + 1 serves as a new date.
constexpr int32_t kDay = 0x050309;

// A recording that runs on without gaps: `count` frames from second `start`,
// the first second holding `firstSecond` frames.
std::vector<Frame> continuous(int count, int fps, uint32_t start = 1000, int firstSecond = -1,
                              int32_t day = kDay) {
  // A negative value asks for a full first second.
  if (firstSecond < 0) firstSecond = fps;
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i) {
    // With 27 frames at 25 fps, start 1000 and a first second of one frame: frame 0 is second
    // 1000, frames 1 to 25 are 1001 and frame 26 is 1002.
    uint32_t second = i < firstSecond ? start : start + 1 + (i - firstSecond) / fps;
    frames.push_back({second, day});
  }
  return frames;
}

std::vector<int> range(int from, int to) {  // [from, to)
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Durations are given in seconds but kept in frames, with 525/60 counted as a whole 30 frames per
// second: 4 s become 100 frames on 625/50 and 120 on 525/60.
TEST(StampScheduleTest, SetUpScalesDurationsByFrameRate) {
  struct Case {
    const DvProfile& videoSystem;
    int fps;
  };
  for (Case c : {Case{kDv625, 25}, Case{kDv525, 30}}) {
    StampOptions o;
    o.sceneSeconds = 4;
    o.dateChangeSeconds = 5;
    o.onSeconds = 3;
    o.periodSeconds = 10;
    o.fadeSeconds = 1;
    StampContext ctx;
    ctx.profile = &c.videoSystem;
    StampSchedule s;
    setUpStampSchedule(s, ctx, o, 0);
    EXPECT_EQ(s.phase, 1);
    EXPECT_EQ(s.sceneFrames, 4 * c.fps);
    EXPECT_EQ(s.dateFrames, 5 * c.fps);
    EXPECT_EQ(s.onFrames, 3 * c.fps);
    EXPECT_EQ(s.periodFrames, 10 * c.fps);
    EXPECT_EQ(s.fadeFrames, c.fps);
    // The square is the denominator of the quadratic fade: 625 for 25 frames, 900 for 30.
    EXPECT_EQ(s.fadeFramesSquared, c.fps * c.fps);
    // An end of 0 means that no window is open yet.
    EXPECT_EQ(s.windowEnd, 0);
    EXPECT_EQ(s.fadeLevel, 0);
    // Set-up loads full strength, so a stamp made without a fade needs no further weight change.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ctx.weights.inkWeight[i], kFullStrengthWeights.inkWeight[i]);
      EXPECT_EQ(ctx.weights.keepWeight[i], kFullStrengthWeights.keepWeight[i]);
    }
    EXPECT_EQ(ctx.frameInSecond, 0);  // J = 0 leaves it alone
  }
}

// Entry 0 is for text cells and entries 1 to 3 for the outline rings. As shares of their sum, the
// pairs give full ink for the first two, one half for ring 2 and 100 / 600, one sixth, for ring 3.
TEST(StampScheduleTest, FullStrengthWeightTable) {
  const int ink[4] = {1, 1, 100, 100};
  const int keep[4] = {0, 0, 100, 500};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kFullStrengthWeights.inkWeight[i], ink[i]) << i;
    EXPECT_EQ(kFullStrengthWeights.keepWeight[i], keep[i]) << i;
  }
}

// J is the number of frames in the first second of the file. The first frame gets the number fps -
// J, and the count returns to 0 when the second changes.
TEST(StampScheduleTest, FrameInSecondFollowsFirstSecondCount) {
  // J = 25 on 625/50: the file starts on a second boundary.
  {
    ScheduleRun r(kDv625);
    r.run(continuous(60, 25, 1000, 25), 25);
    // The 60 frames split into two full seconds and 10 frames of a third.
    EXPECT_EQ(r.frameInSecond, concat(concat(range(0, 25), range(0, 25)), range(0, 10)));
  }
  // J = 1: the first frame is the last of its second.
  {
    ScheduleRun r(kDv625);
    r.run(continuous(27, 25, 1000, 1), 1);
    // Frame 0 gets 25 - 1 = 24, the next full second counts 0 to 24, and the last frame opens
    // another second with 0.
    EXPECT_EQ(r.frameInSecond, concat(concat({24}, range(0, 25)), {0}));
  }
  // J = 10 on 525/60: first frame numbered 30 - 10 = 20.
  {
    ScheduleRun r(kDv525);
    r.run(continuous(12, 30, 1000, 10), 10);
    EXPECT_EQ(r.frameInSecond, concat(range(20, 30), {0, 1}));
  }
  // J = 0 (no change within the pre-scan) and J above fps both start at 1.
  for (int j : {0, 31}) {
    ScheduleRun r(kDv525);
    // The first second is made longer than the three frames, so no change of second can reset the
    // count.
    r.run(continuous(3, 30, 1000, 40), j);
    EXPECT_EQ(r.frameInSecond, (std::vector<int>{1, 2, 3})) << "J = " << j;
  }
}

TEST(StampScheduleTest, InvalidFramesOnlyAdvanceTheFrameIndex) {
  ScheduleRun r(kDv625);
  r.options.stampMode = SceneChange;
  r.options.sceneSeconds = 1;
  // The 25-frame window is not lengthened to make up for frames 3 and 4: it still ends at frame
  // 24, and only 23 frames are stamped.
  std::vector<Frame> frames = continuous(30, 25);
  frames[3].valid = false;
  frames[4].valid = false;
  r.run(frames, 25);
  // The window is counted in frame indices, invalid frames included.
  EXPECT_EQ(r.stamper.stamped, concat(range(0, 3), range(5, 25)));
  EXPECT_EQ(r.frameInSecond[5], 3);  // compared with the last valid frame
  EXPECT_EQ(r.frameInSecond[3], -1);
}

TEST(StampScheduleTest, AllFramesStampsEveryValidFrameAtFullStrength) {
  ScheduleRun r(kDv525);
  r.options.stampMode = AllFrames;
  // A fade is switched on deliberately: this mode must ignore it, and the weights below must stay
  // 1 against 0.
  r.options.fade = 1;
  r.options.fadeSeconds = 1;
  std::vector<Frame> frames = continuous(40, 30);
  frames[7].valid = false;
  frames[20] = {5000, kDay + 1};  // a jump does not matter here
  r.run(frames, 30);
  EXPECT_EQ(r.stamper.stamped, concat(range(0, 7), range(8, 40)));
  for (const BlendWeights& w : r.stamper.weights) {
    EXPECT_EQ(w.inkWeight[0], 1);
    EXPECT_EQ(w.keepWeight[0], 0);
  }
}

TEST(StampScheduleTest, SceneChangeStampsTheFirstSceneFramesOfAContinuousRecording) {
  ScheduleRun r(kDv625);
  r.options.stampMode = SceneChange;
  r.options.sceneSeconds = 2;
  // Two seconds make 50 frames. The ordinary changes of second up to frame 199 must not open the
  // window again.
  r.run(continuous(200, 25), 25);
  EXPECT_EQ(r.stamper.stamped, range(0, 50));
}

// A new scene is a new date or a second that is neither the same as the last one nor the next.
// Frame 59 lies in second 1002, so 1002 and 1003 continue the scene, while 1004 and 900 break it.
TEST(StampScheduleTest, SceneChangeRestartsOnJumpsAndNewDates) {
  struct Case {
    const char* name;
    uint32_t secondAt60;  // the recording second of frame 60 onwards
    int32_t dayAt60;
    bool restarts;
  };
  const Case cases[] = {
      {"next second", 1003, kDay, false},  // frames 50..59 are second 1002
      {"same second", 1002, kDay, false},
      {"two-second jump", 1004, kDay, true},
      {"backwards", 900, kDay, true},
      {"new date", 1003, kDay + 1, true},
  };
  for (const Case& c : cases) {
    ScheduleRun r(kDv625);
    r.options.stampMode = SceneChange;
    r.options.sceneSeconds = 1;
    std::vector<Frame> frames = continuous(60, 25);
    for (int i = 0; i < 60; ++i) frames.push_back({c.secondAt60 + i / 25, c.dayAt60});
    r.run(frames, 25);
    std::vector<int> want = range(0, 25);
    // A restart at frame 60 gives another 25 frames, 60 to 84. The later changes of second inside
    // the added part must not trigger again.
    if (c.restarts) want = concat(want, range(60, 85));
    EXPECT_EQ(r.stamper.stamped, want) << c.name;
  }
}

TEST(StampScheduleTest, TriggerInsideRunningWindowRestartsIt) {
  ScheduleRun r(kDv625);
  r.options.stampMode = SceneChange;
  r.options.sceneSeconds = 2;
  std::vector<Frame> frames = continuous(20, 25);
  // The jump comes at frame 20, while the first window would run to frame 49. The new window ends
  // at 20 + 50 = 70, so the stamped range has no gap and no repeats.
  for (int i = 0; i < 100; ++i) frames.push_back({uint32_t(2000 + i / 25), kDay});
  r.run(frames, 25);
  EXPECT_EQ(r.stamper.stamped, range(0, 70));
}

// The first window opens at frame 0 because its date differs from the initial key -1. The new day
// begins at 100 + 50 = 150 and keeps the stamp on for 30 frames.
TEST(StampScheduleTest, DateChangeStampsAfterEachNewDate) {
  ScheduleRun r(kDv525);
  r.options.stampMode = DateChange;
  r.options.dateChangeSeconds = 1;
  std::vector<Frame> frames = continuous(100, 30);
  // A jump in time on the same day is no trigger here; a new date is.
  for (int i = 0; i < 50; ++i) frames.push_back({uint32_t(9000 + i / 30), kDay});
  for (int i = 0; i < 50; ++i) frames.push_back({uint32_t(10 + i / 30), kDay + 1});
  r.run(frames, 30);
  EXPECT_EQ(r.stamper.stamped, concat(range(0, 30), range(150, 180)));
}

TEST(StampScheduleTest, StampOffClearsRenderedFlag) {
  ScheduleRun r(kDv625);
  r.options.stampMode = DateChange;
  r.options.dateChangeSeconds = 1;
  r.run(continuous(25, 25), 25);
  EXPECT_TRUE(r.ctx.stampRendered);
  // This second call continues at frame 25, just past the 25-frame window and without a new
  // set-up, so the step has to clear the flag left by frame 24.
  r.run(continuous(1, 25, 1001), 25);
  EXPECT_FALSE(r.ctx.stampRendered);
}

TEST(StampScheduleTest, PeriodicTenSecondsThreeOnAtThirtyFps) {
  ScheduleRun r(kDv525);
  r.options.stampMode = Periodic;
  r.options.periodSeconds = 10;
  r.options.onSeconds = 3;
  // The period is 300 frames with 90 of them on. Windows start at 0, 300 and 600, and the last one
  // ends at 690, before the recording does.
  r.run(continuous(700, 30), 30);
  EXPECT_EQ(r.stamper.stamped, concat(concat(range(0, 90), range(300, 390)), range(600, 690)));
}

TEST(StampScheduleTest, PeriodicWaitsForAValidMultipleOfThePeriod) {
  ScheduleRun r(kDv625);
  r.options.stampMode = Periodic;
  // The period is 50 frames. With frame 0 invalid, the first window waits for frame 50 instead of
  // opening at frame 1. The one at frame 100 would run to 124 but is cut by the end at 120.
  r.options.periodSeconds = 2;
  r.options.onSeconds = 1;
  std::vector<Frame> frames = continuous(120, 25);
  frames[0].valid = false;  // frame 0 cannot trigger
  r.run(frames, 25);
  EXPECT_EQ(r.stamper.stamped, concat(range(50, 75), range(100, 120)));
}

// A zero period has no multiples to start on, so nothing is stamped even though an on-time is set.
TEST(StampScheduleTest, PeriodicWithZeroPeriodNeverStamps) {
  ScheduleRun r(kDv625);
  r.options.stampMode = Periodic;
  r.options.periodSeconds = 0;
  r.options.onSeconds = 1;
  r.run(continuous(60, 25), 25);
  EXPECT_TRUE(r.stamper.stamped.empty());
}

// At level L of G the text and ring 1 get ink L * L and keep G * G - L * L, here 1 and 625 - 1 =
// 624.
TEST(StampScheduleTest, FadeWeightsOfLevelOneOutOfTwentyFive) {
  BlendWeights w = fadeWeights(1, 25);
  EXPECT_EQ(w.inkWeight[0], 1);
  EXPECT_EQ(w.keepWeight[0], 624);
  EXPECT_EQ(w.inkWeight[1], 1);
  EXPECT_EQ(w.keepWeight[1], 624);
  // Rings 2 and 3 keep their keep weight; 100 / 625 truncates to 0.
  EXPECT_EQ(w.inkWeight[2], 0);
  EXPECT_EQ(w.keepWeight[2], 100);
  EXPECT_EQ(w.inkWeight[3], 0);
  EXPECT_EQ(w.keepWeight[3], 500);
}

// At L = G the formula would give 625 against 0, but the table expects the plain full-strength
// pair 1 against 0. At level 0 the ink is 0 in each entry.
TEST(StampScheduleTest, FadeWeightTable) {
  struct Case {
    int level, g;
    BlendWeights want;
  };
  const Case cases[] = {
      {10, 25, {{100, 100, 16, 16}, {525, 525, 100, 500}}},  // 100 * 100 / 625 = 16
      {24, 25, {{576, 576, 92, 92}, {49, 49, 100, 500}}},     // 100 * 576 / 625 = 92.16
      {25, 25, {{1, 1, 100, 100}, {0, 0, 100, 500}}},         // full strength
      {0, 30, {{0, 0, 0, 0}, {900, 900, 100, 500}}},
  };
  for (const Case& c : cases) {
    BlendWeights w = fadeWeights(c.level, c.g);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(w.inkWeight[i], c.want.inkWeight[i]) << "L " << c.level << " entry " << i;
      EXPECT_EQ(w.keepWeight[i], c.want.keepWeight[i]) << "L " << c.level << " entry " << i;
    }
  }
}

TEST(StampScheduleTest, FadeLevelRunsUpHoldsAndRunsDown) {
  ScheduleRun r(kDv625);
  r.options.stampMode = SceneChange;
  r.options.sceneSeconds = 3;  // 75 frames
  r.options.fade = 1;
  r.options.fadeSeconds = 1;   // G = 25
  r.run(continuous(100, 25), 25);
  ASSERT_EQ(r.stamper.stamped, range(0, 75));
  std::vector<int> levels;
  for (const BlendWeights& w : r.stamper.weights) {
    // Text cells: L squared against G squared - L squared, or 1 against 0 at L = G.
    if (w.keepWeight[0] == 0) {
      levels.push_back(25);
    } else {
      // Finds the level again from its square. The assertion after the loop rejects an ink weight
      // that is not a perfect square.
      int l = 0;
      while (l * l < w.inkWeight[0]) ++l;
      ASSERT_EQ(l * l, w.inkWeight[0]);
      ASSERT_EQ(w.inkWeight[0] + w.keepWeight[0], 625);
      levels.push_back(l);
    }
  }
  // The three parts add up to the window: 25 + 26 + 24 = 75 frames.
  std::vector<int> want = range(1, 26);                       // frames 0..24
  want = concat(want, std::vector<int>(26, 25));               // frames 25..50 (fadeOutStart = 50)
  for (int l = 24; l >= 1; --l) want.push_back(l);             // frames 51..74
  EXPECT_EQ(levels, want);
  EXPECT_EQ(r.schedule.fadeLevel, 0);                          // off after the window
}

// The jump at frame 30 falls in the full-strength stretch of the first window. The new window must
// start its fade from level 1, not carry on at 25.
TEST(StampScheduleTest, FadeRestartsWithANewWindow) {
  ScheduleRun r(kDv625);
  r.options.stampMode = SceneChange;
  r.options.sceneSeconds = 3;
  r.options.fade = 1;
  r.options.fadeSeconds = 1;
  std::vector<Frame> frames = continuous(30, 25);
  // The five frames share one second, so only the first of them is a trigger.
  for (int i = 0; i < 5; ++i) frames.push_back({5000, kDay});
  r.run(frames, 25);
  ASSERT_EQ(r.stamper.stamped.size(), 35u);
  EXPECT_EQ(r.stamper.weights[29].keepWeight[0], 0);    // full strength before the jump
  EXPECT_EQ(r.stamper.weights[30].inkWeight[0], 1);     // L = 1 again
  EXPECT_EQ(r.stamper.weights[30].keepWeight[0], 624);
}

// With a duration of 0 there is no ramp to divide by, so the stamp must appear at full strength
// from frame 0 instead of being faded to nothing.
TEST(StampScheduleTest, ZeroFadeDurationWithFadeOnMeansNoFade) {
  ScheduleRun r(kDv625);
  r.options.stampMode = SceneChange;
  r.options.sceneSeconds = 1;
  r.options.fade = 1;
  r.options.fadeSeconds = 0;
  r.run(continuous(40, 25), 25);
  ASSERT_EQ(r.stamper.stamped, range(0, 25));
  for (const BlendWeights& w : r.stamper.weights) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(w.inkWeight[i], kFullStrengthWeights.inkWeight[i]);
      EXPECT_EQ(w.keepWeight[i], kFullStrengthWeights.keepWeight[i]);
    }
  }
}

}  // namespace
}  // namespace qav
