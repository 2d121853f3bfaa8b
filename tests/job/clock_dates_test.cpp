// SPDX-License-Identifier: GPL-3.0-or-later
// Dates no camcorder clock got right: a muxer's epoch default (1 January of
// year 70), dates after today, and the year and month offsets that correct a
// clock that was wrong.
#include <gtest/gtest.h>

#include <algorithm>

#include "dv/video_system.h"
#include "job/preview_frame.h"
#include "job_harness.h"

namespace qav {
namespace {

using fixture::Bytes;
using testing::JobHarness;

// yy is the two-digit year as the recording pack holds it: the tests below expect 5 to read as
// 2005, 67 as 2067 and 70 as 2070.
struct PackDate {
  int yy, month, day, hours, minutes, seconds;
};

// Raw PAL DV: the sample's frames back to back, frame i dated dates[i].
Bytes rawDvDated(const std::vector<PackDate>& dates) {
  // The modulo on this list lets a caller pass more dates than there are source frames. Each turn
  // dates a copy, so a source frame used twice starts from its original bytes.
  const std::vector<Bytes> source = fixture::palFrames(4);
  Bytes raw;
  for (size_t i = 0; i < dates.size(); ++i) {
    Bytes frame = source[i % source.size()];
    const PackDate& d = dates[i];
    fixture::setRecording(frame, d.yy, d.month, d.day, d.hours, d.minutes, d.seconds);
    raw.insert(raw.end(), frame.begin(), frame.end());
  }
  return raw;
}

// Compares one whole frame, picture and packs alike, so a single stamped byte makes it false. The
// three-iterator std::equal takes no end for out: out must reach at least to the end of that
// frame.
bool frameUnchanged(const Bytes& in, const Bytes& out, int frame) {
  const auto start = static_cast<std::ptrdiff_t>(frame) * fixture::kPalFrameBytes;
  return std::equal(in.begin() + start, in.begin() + start + fixture::kPalFrameBytes, out.begin() + start);
}

// Matches part of a line, so a test can look for the start of a message and leave out what varies
// after it.
bool logHas(const std::vector<std::string>& log, const std::string& text) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The count is part of the text, so this fits only an input with exactly two epoch frames.
const char kEpochLine[] =
    "*** 2 frames are dated 1 January 70, the default of a muxer such as ffmpeg when it has no date, not a "
    "camcorder's recording date: not stamped (--stamp-epoch-dates stamps them)";

// Pins today to 16 December 2026; otherwise whether a date such as 2026-12-17 counts as future
// would depend on the day the tests run.
struct StampingJob : JobHarness {
  StampingJob() {
    applyOptionDefaults(options);
    seams.today = [] { return fixture::dayOf(2026, 12, 16); };
  }
};

TEST(ClockDates, EpochDefaultFramesAreLeftUnstampedAndCountedWithTheirCause) {
  // The two epoch frames differ in their seconds, 0 and 1, so it is the date and not an exact
  // midnight that marks them. Real dates stand between them to show that skipping one frame
  // doesn't stop the stamping of the next.
  const Bytes in = rawDvDated({{70, 1, 1, 0, 0, 0}, {5, 3, 9, 21, 50, 38}, {70, 1, 1, 0, 0, 1}, {5, 3, 9, 21, 50, 38}});
  StampingJob job;
  ASSERT_EQ(job.run(in), 0) << ::testing::PrintToString(job.log());
  const Bytes out = job.outputBytes();
  EXPECT_TRUE(frameUnchanged(in, out, 0));
  EXPECT_FALSE(frameUnchanged(in, out, 1));
  EXPECT_TRUE(frameUnchanged(in, out, 2));
  EXPECT_FALSE(frameUnchanged(in, out, 3));
  const std::vector<std::string> log = job.log();
  // std::count compares whole lines, so this checks the complete wording and that it comes once
  // for the file, not once per frame.
  EXPECT_EQ(std::count(log.begin(), log.end(), kEpochLine), 1);
  // The first date logged belongs to frame 1, because frame 0 was passed over.
  EXPECT_TRUE(logHas(log, "\tDate: 2005-03-09 at frame: 1"));
  EXPECT_FALSE(logHas(log, "2070"));
  EXPECT_EQ(job.report.epochDefaultCount, 2);
  EXPECT_EQ(job.report.noCodeCount, 0);
  // The file's times come from the real dates only.
  EXPECT_EQ(job.report.firstRecording.tm_year, 105);
  // tm_year counts from 1900: 105 is 2005, while an epoch frame let into the range would give 170.
  EXPECT_EQ(job.report.lastRecording.tm_year, 105);
}

TEST(ClockDates, EpochDefaultFramesAreStampedWhenAsked) {
  const Bytes in = rawDvDated({{70, 1, 1, 0, 0, 0}, {70, 1, 1, 0, 0, 0}});
  StampingJob job;
  job.options.stampEpochDates = 1;
  ASSERT_EQ(job.run(in), 0);
  const Bytes out = job.outputBytes();
  EXPECT_FALSE(frameUnchanged(in, out, 0));
  EXPECT_FALSE(frameUnchanged(in, out, 1));
  EXPECT_TRUE(logHas(job.log(), "\tDate: 2070-01-01 at frame: 0"));
  EXPECT_FALSE(logHas(job.log(), "1 January 70"));
  EXPECT_EQ(job.report.epochDefaultCount, 0);
  // Asked for, 2070 is no clock running ahead.
  EXPECT_FALSE(logHas(job.log(), "lies in the future"));
  // 2070 is later than the pinned today of 2026, so only the option keeps this flag clear.
  EXPECT_FALSE(job.report.futureDates);
}

TEST(ClockDates, AFileOfEpochDefaultsOnlySucceedsWithNothingStamped) {
  const Bytes in = rawDvDated({{70, 1, 1, 0, 0, 0}, {70, 1, 1, 0, 0, 0}});
  StampingJob job;
  ASSERT_EQ(job.run(in), 0) << ::testing::PrintToString(job.log());
  // With no frame stamped the output is still written, byte for byte the input, and the run
  // returns 0.
  EXPECT_TRUE(job.outputBytes() == in);
  EXPECT_TRUE(logHas(job.log(), kEpochLine));
}

TEST(ClockDates, DatesAfterTodayWarnOncePerFile) {
  const std::string warning2067 =
      "\twarning: the recording date 2067-05-03 lies in the future: the camcorder's clock was probably wrong; a "
      "year offset (--adjust-years, or Years in the Time Adjustment dialog) corrects it";
  struct Case {
    const char* name;
    std::vector<PackDate> dates;
    int adjustYears;
    std::string warning;  // empty: none
  } cases[] = {
      {"a clock decades ahead", {{67, 5, 3, 10, 20, 30}, {67, 5, 3, 10, 20, 31}, {67, 5, 4, 0, 0, 0}}, 0, warning2067},
      {"today is not the future", {{26, 12, 16, 23, 59, 59}}, 0, ""},
      {"tomorrow is", {{26, 12, 17, 0, 0, 0}}, 0, "the recording date 2026-12-17 lies in the future"},
      {"a real date after a future one still warns once", {{5, 3, 9, 21, 50, 38}, {67, 5, 3, 10, 20, 30}}, 0,
       warning2067},
      {"corrected by the year offset", {{67, 5, 3, 10, 20, 30}}, -60, ""},
  };
  // Each case gets a job of its own, since the log and report checked below must hold one run
  // only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StampingJob job;
    job.options.adjustYears = c.adjustYears;
    ASSERT_EQ(job.run(rawDvDated(c.dates)), 0);
    const std::vector<std::string> log = job.log();
    const auto warnings = std::count_if(log.begin(), log.end(), [](const std::string& l) {
      return l.find("lies in the future") != std::string::npos;
    });
    // The first case has three future frames on two different days and still expects one warning,
    // which names the first of them, 2067-05-03.
    EXPECT_EQ(warnings, c.warning.empty() ? 0 : 1) << ::testing::PrintToString(log);
    if (!c.warning.empty()) EXPECT_TRUE(logHas(log, c.warning)) << ::testing::PrintToString(log);
    EXPECT_EQ(job.report.futureDates, !c.warning.empty());
  }
}

TEST(ClockDates, YearOffsetStampsWhatTheCorrectDateWouldHave) {
  // A clock never set: 2067-05-03. With -60 years the frames must come out
  // exactly as frames recorded on 2007-05-03 would, apart from the packs.
  const Bytes wrong = rawDvDated({{67, 5, 3, 10, 20, 30}, {67, 5, 3, 10, 20, 31}});
  const Bytes right = rawDvDated({{7, 5, 3, 10, 20, 30}, {7, 5, 3, 10, 20, 31}});
  StampingJob corrected;
  // 2067 - 60 = 2007, the year the reference run has in its packs.
  corrected.options.adjustYears = -60;
  corrected.options.language = 1;  // English
  corrected.options.dateFormat = 6;  // "Thursday May 3, 2007"
  ASSERT_EQ(corrected.run(wrong), 0);
  StampingJob reference;
  reference.options.language = 1;
  reference.options.dateFormat = 6;
  ASSERT_EQ(reference.run(right), 0);
  EXPECT_TRUE(logHas(corrected.log(), "\tDate: 2007-05-03 at frame: 0"));
  // tm_wday counts from Sunday as 0. 3 May 2067 is a Tuesday, so 4 shows that the weekday was
  // worked out after the offset was applied.
  EXPECT_EQ(corrected.report.firstRecording.tm_wday, 4);  // Thursday
  Bytes out = corrected.outputBytes();
  // Gives every output frame the reference's recording date, seconds 30 for the first and 31 for
  // the second, so that the comparison after the loop is left with the stamped picture and
  // whatever else the frames hold.
  for (size_t start = 0; start < out.size(); start += fixture::kPalFrameBytes) {
    Bytes frame(out.begin() + static_cast<std::ptrdiff_t>(start),
                out.begin() + static_cast<std::ptrdiff_t>(start + fixture::kPalFrameBytes));
    fixture::setRecording(frame, 7, 5, 3, 10, 20, start == 0 ? 30 : 31);
    std::copy(frame.begin(), frame.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
  }
  // Before that rewriting the outputs differ: the offset changes the date drawn, while the packs
  // keep the year 67.
  EXPECT_FALSE(corrected.outputBytes() == reference.outputBytes());
  EXPECT_TRUE(out == reference.outputBytes());
}

TEST(ClockDates, PreviewShowsTheCorrectedDateAndNoEpochDefault) {
  fixture::TempDir dir;
  fixture::writeFile(dir.file("wrong.dv"), rawDvDated({{67, 5, 3, 10, 20, 30}}));
  fixture::writeFile(dir.file("right.dv"), rawDvDated({{7, 5, 3, 10, 20, 30}}));
  fixture::writeFile(dir.file("epoch.dv"), rawDvDated({{70, 1, 1, 0, 0, 0}}));
  StampOptions o;
  applyOptionDefaults(o);
  o.language = 1;
  o.dateFormat = 6;
  std::string error;
  FrameImage reference, uncorrected, corrected, epoch, epochOriginal;
  ASSERT_TRUE(decodePreviewFrame(dir.file("right.dv"), 0, false, o, reference, error)) << error;
  ASSERT_TRUE(decodePreviewFrame(dir.file("wrong.dv"), 0, false, o, uncorrected, error)) << error;
  // Shows that the date drawn reaches the y plane; without this, the equality checks below could
  // pass with nothing stamped at all.
  EXPECT_FALSE(uncorrected.y == reference.y);
  ASSERT_TRUE(decodePreviewFrame(dir.file("epoch.dv"), 0, false, o, epoch, error)) << error;
  ASSERT_TRUE(decodePreviewFrame(dir.file("epoch.dv"), 0, true, o, epochOriginal, error)) << error;
  // Set only now because o is shared by all the calls: applied earlier, the offset would have
  // moved the reference from 2007 to 1947 as well.
  o.adjustYears = -60;
  ASSERT_TRUE(decodePreviewFrame(dir.file("wrong.dv"), 0, false, o, corrected, error)) << error;
  EXPECT_TRUE(corrected.y == reference.y);
  EXPECT_TRUE(epoch.y == epochOriginal.y);  // nothing drawn
}

// ---- the samples: ffmpeg's own output -------------------------------------------

TEST(ClockDates, FfmpegWithoutACreationTimeGivesTheEpochLineAndNoStamp) {
  const std::string path = fixture::testdata("epoch.avi");
  const Bytes in = fixture::readFile(path);
  // Stops here if the sample can't be read, before an empty input could confuse the checks that
  // follow.
  ASSERT_FALSE(in.empty()) << path;
  StampingJob job;
  ASSERT_EQ(job.run(in), 0);
  EXPECT_TRUE(job.outputBytes() == in);
  // Only the start of the line is matched, as kEpochLine says 2 frames and this sample has 10.
  EXPECT_TRUE(logHas(job.log(), "*** 10 frames are dated 1 January 70")) << ::testing::PrintToString(job.log());
  EXPECT_FALSE(logHas(job.log(), "2070"));
  EXPECT_EQ(job.report.epochDefaultCount, 10);
}

}  // namespace
}  // namespace qav
