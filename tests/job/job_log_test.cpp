// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/job_log.h"

#include <gtest/gtest.h>

#include "base/log_sink.h"
#include "dv/video_system.h"
#include "support/recording_window_ops.h"

namespace qav {
namespace {

using testing::RecordingWindowOps;

// Checks the text and numbers a job shows while it runs: the percent display, the progress value,
// the date line and the frame count lines. Most tests walk a table of inputs with their exact
// expected results, and stream the inputs into the failure message so that the failing row can be
// told. The progress test instead replays calls on a recording window and checks what arrived, in
// order.
TEST(JobLog, PercentTextHasOneDecimal) {
  struct Case {
    int perMille;
    const char* text;
  } cases[] = {{0, "0.0%"}, {5, "0.5%"}, {10, "1.0%"}, {453, "45.3%"}, {999, "99.9%"}, {1000, "100.0%"}};
  for (const Case& c : cases) EXPECT_EQ(percentText(c.perMille), c.text) << c.perMille;
}

TEST(JobLog, ProgressSetsBarThenText) {
  RecordingWindowOps ui;
  setProgress(ui, 453);
  resetProgress(ui);
  appendLogLine(ui, "line");
  const auto calls = ui.calls();
  // setProgress and resetProgress make two window calls each and appendLogLine one. The assertion
  // ends the test here on any other count, before the indexing below could run past the end.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, RecordingWindowOps::Kind::SetProgress);
  EXPECT_EQ(calls[0].value, 453);
  EXPECT_EQ(calls[1].kind, RecordingWindowOps::Kind::SetPercentText);
  EXPECT_EQ(calls[1].text, "45.3%");
  EXPECT_EQ(calls[2].value, 0);
  EXPECT_EQ(calls[3].text, "0.0%");
  EXPECT_EQ(calls[4].kind, RecordingWindowOps::Kind::AppendLogLine);
  EXPECT_EQ(calls[4].text, "line");
}

// The quotient is cut, not rounded: 48 of 49 is 979.6 and gives 979. A frame past the last is held
// at 1000, and a last frame of zero or less gives 1000 at once, so nothing is divided by it.
TEST(JobLog, ProgressPerMille) {
  struct Case {
    int frame;
    int32_t last;
    int perMille;
  } cases[] = {{0, 49, 0},   {1, 49, 20},      {48, 49, 979}, {49, 49, 1000}, {70, 49, 1000},  // more frames than the header says
               {0, 0, 1000}, {3, 0, 1000},     {0, -1, 1000}, {5, -2, 1000},
               {2000000, 2100000, 952}};  // no overflow on long files
  for (const Case& c : cases) EXPECT_EQ(progressPerMille(c.frame, c.last), c.perMille) << c.frame << "/" << c.last;
}

// struct tm counts years from 1900 and months from 0, hence the two subtractions. The context
// keeps a pointer to the profile, which must outlive it.
StampContext contextFor(const DvProfile& videoSystem, int year, int month, int day) {
  StampContext ctx;
  ctx.profile = &videoSystem;
  ctx.recording.tm_year = year - 1900;
  ctx.recording.tm_mon = month - 1;
  ctx.recording.tm_mday = day;
  return ctx;
}

// The 525 rows expect clock time at 29.97 frames per second: 1000 frames last 33.37 s, so 33:11,
// where counting 30 to the second would give 33:10. In the 625 rows 25 frames make a second: 91526
// is 3661 * 25 + 1, so 01:01:01:01. Percentages are cut, 45.76 to 45.
TEST(JobLog, DateLineShowsThePlaceInTheFile) {
  struct Case {
    const DvProfile& videoSystem;
    int frame;
    int32_t last;
    const char* line;
  } cases[] = {
      {kDv625, 0, 49, "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]"},
      {kDv525, 0, 59, "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]"},
      {kDv525, 2000, 9999, "\tDate: 2005-03-09 at frame: 2000 (20%) [00:01:06:22]"},
      {kDv625, 2000, 9999, "\tDate: 2005-03-09 at frame: 2000 (20%) [00:01:20:00]"},
      {kDv625, 90000 + 1500 + 26, 200000, "\tDate: 2005-03-09 at frame: 91526 (45%) [01:01:01:01]"},
      {kDv525, 1000, 1000, "\tDate: 2005-03-09 at frame: 1000 (100%) [00:00:33:11]"},
      {kDv625, 0, 0, "\tDate: 2005-03-09 at frame: 0 (100%) [00:00:00:00]"},
      {kDv625, 1, -1, "\tDate: 2005-03-09 at frame: 1 (100%) [00:00:00:01]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dateLogLine(contextFor(c.videoSystem, 2005, 3, 9), c.frame, c.last), c.line);
  }
  StampContext unknown = contextFor(kDv625, 2005, 3, 9);
  unknown.profile = nullptr;  // a profile not known yet counts as 525/60
  // Frame 31 tells the systems apart: at 25 frames per second it would read 01:06.
  EXPECT_EQ(dateLogLine(unknown, 31, 100), "\tDate: 2005-03-09 at frame: 31 (31%) [00:00:01:01]");
  EXPECT_EQ(dateLogLine(contextFor(kDv625, 1998, 12, 31), 0, 10),
            "\tDate: 1998-12-31 at frame: 0 (0%) [00:00:00:00]");
}

// A count of one also turns "have" into "has" and "are" into "is"; zero takes the plural.
TEST(JobLog, FrameCountLinesAgreeWithTheirCount) {
  struct Case {
    int frames;
    const char* text;
    const char* line;
  } cases[] = {
      {1, "frames passed over (damaged or cut short), copied unstamped",
       "*** 1 frame passed over (damaged or cut short), copied unstamped"},
      {2, "frames passed over (damaged or cut short), copied unstamped",
       "*** 2 frames passed over (damaged or cut short), copied unstamped"},
      {1, "frames have no date/time code", "*** 1 frame has no date/time code"},
      {0, "frames have no date/time code", "*** 0 frames have no date/time code"},
      {1, "frames are of the other video system", "*** 1 frame is of the other video system"},
      {1, "macroblocks left out", "*** 1 macroblocks left out"},  // only "frames" is made to agree
  };
  for (const Case& c : cases) EXPECT_EQ(frameCountLine(c.frames, c.text), c.line) << c.frames << " " << c.text;
  EXPECT_EQ(framesAgreeingWith(1, "frames processed"), "frame processed");
}

}  // namespace
}  // namespace qav
