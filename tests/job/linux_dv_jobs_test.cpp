// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs on the files Linux DV users have: dates only in the VAUX area, 16:9
// recordings, and stamps that would leave the picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "dv/frame_decoder.h"
#include "dv/video_system.h"
#include "job_harness.h"

namespace qav {
namespace {

using fixture::AviPlan;
using fixture::Bytes;
using testing::JobHarness;

const char kVauxLine[] = "\trecording date/time read from the VAUX packs (the subcode has none)";

AviPlan typeIIPlan(int frames) {
  AviPlan plan = fixture::interleavedPlan(frames, 7680);
  plan.idx1 = true;
  return plan;
}

StampOptions stampingOptions() {
  StampOptions o;
  applyOptionDefaults(o);
  o.stampTime = 1;
  return o;
}

int count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// ---- VAUX dates -------------------------------------------------------------------

TEST(LinuxDvJob, VauxOnlyFramesAreStampedWithTheirDate) {
  // Subcode packs wiped, 2004-07-03 in the VAUX blocks only; the last two
  // frames carry their date in the subcode as well.
  std::vector<Bytes> frames = fixture::palFrames(6);
  for (size_t i = 0; i < frames.size(); ++i) {
    fixture::setVauxRecording(frames[i], 4, 7, 3, 21, 50, 38);
    if (i < 4) fixture::removeSubcodeRecording(frames[i]);
    else fixture::setSubcodeRecording(frames[i], 4, 7, 3, 21, 50, 38);
  }
  const Bytes input = fixture::buildAvi(typeIIPlan(6), frames);
  JobHarness job;
  job.options = stampingOptions();
  ASSERT_EQ(job.run(input), 0) << ::testing::PrintToString(job.log());
  EXPECT_EQ(count(job.log(), kVauxLine), 1);
  EXPECT_EQ(count(job.log(), "\tDate: 2004-07-03 at frame: 0 (0%) [00:00:00:00]"), 1);
  EXPECT_EQ(job.report.noCodeCount, 0);
  EXPECT_EQ(job.report.firstRecording.tm_year, 104);
  EXPECT_EQ(job.report.firstRecording.tm_mon, 6);
  EXPECT_EQ(job.report.firstRecording.tm_mday, 3);
  const Bytes output = job.outputBytes();
  ASSERT_EQ(output.size(), input.size());
  EXPECT_NE(output, input);  // stamped
}

TEST(LinuxDvJob, SubcodeDatesSayNothingAboutVaux) {
  JobHarness job;
  job.options = stampingOptions();
  ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(3), fixture::palFrames(3))), 0);
  EXPECT_EQ(count(job.log(), kVauxLine), 0);
}

// ---- Inside the picture -------------------------------------------------------------

TEST(LinuxDvJob, StoredCustomPlaceOffThePictureFailsTheFile) {
  // Places the command line refuses can still come from a settings file.
  const struct {
    uint32_t x, y;
    bool ntsc;
  } cases[] = {{650, 100, false}, {100, 570, false}, {100, 470, true}, {65535, 100, false}};
  for (const auto& c : cases) {
    JobHarness job;
    job.options = stampingOptions();
    job.options.stampTime = 0;
    job.options.position = Custom;
    job.options.dateX = c.x;
    job.options.dateY = c.y;
    const std::vector<Bytes> frames = c.ntsc ? fixture::ntscFrames(3) : fixture::palFrames(3);
    EXPECT_EQ(job.run(fixture::buildAvi(typeIIPlan(3), frames)), 1) << c.x << "," << c.y;
    const std::vector<std::string> log = job.log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
      return l.rfind("***Error: The stamp does not fit inside the picture", 0) == 0;
    })) << c.x << "," << c.y;
    EXPECT_NE(log.back(), "Successfully generated " + job.output);
  }
}

TEST(LinuxDvJob, TooWideTextIsMovedAndTheLogSaysSoOnce) {
  JobHarness job;
  job.options = stampingOptions();
  job.options.stampTime = 0;
  job.options.position = BottomLeft;
  job.options.fontPointSize = 390;  // the long date runs past the right margin
  ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(3), fixture::palFrames(3))), 0);
  EXPECT_EQ(count(job.log(), "\tthe stamp is too wide for its place and was moved to stay inside the picture"), 1);
}

TEST(LinuxDvJob, DateAndTimeWiderThanThePictureGoOnTwoLines) {
  JobHarness job;
  job.options = stampingOptions();
  job.options.fontPointSize = 360;
  job.options.timeFormat = 9;
  job.options.position = BottomRight;
  ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(3), fixture::palFrames(3))), 0);
  EXPECT_EQ(count(job.log(), "\tdate and time side by side are wider than the picture: the time goes below the date"),
            1);
}

TEST(LinuxDvJob, DatedFramesOfWhichNoneWasStampedFailTheFile) {
  // A font configuration with no fonts at all: no text has ink.
  fixture::TempDir dir;
  const std::string config = dir.file("fonts.conf");
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  const char* old = std::getenv("FONTCONFIG_FILE");
  const std::string saved = old ? old : "";
  ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
  JobHarness job;
  job.options = stampingOptions();
  const int result = job.run(fixture::buildAvi(typeIIPlan(3), fixture::palFrames(3)));
  if (old) ::setenv("FONTCONFIG_FILE", saved.c_str(), 1);
  else ::unsetenv("FONTCONFIG_FILE");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(count(job.log(), "***Error: no frame was stamped although 3 frames have a valid date/time code"), 1);
}

// ---- 16:9 -----------------------------------------------------------------------------

// Columns [first, last] where the stamped frame's luminance differs strongly
// from the original's: the drawn text (re-coding alone moves samples a little).
std::pair<int, int> inkColumns(const Bytes& original, const Bytes& stamped, const DvProfile& videoSystem) {
  FrameImage before, after;
  EXPECT_TRUE(decodeFrame(original.data(), original.size(), videoSystem, before).ok());
  EXPECT_TRUE(decodeFrame(stamped.data(), stamped.size(), videoSystem, after).ok());
  int first = before.width, last = -1;
  for (int y = 0; y < before.height; ++y)
    for (int x = 0; x < before.width; ++x) {
      const size_t i = static_cast<size_t>(y) * before.width + x;
      if (std::abs(before.y[i] - after.y[i]) < 64) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  return {first, last};
}

// The first frame of a raw DV sample stamped through a two-frame AVI (the
// smallest an NTSC file can be).
Bytes stampedFirstFrame(const std::string& rawSample, bool ntsc, const StampOptions& options) {
  const int frameBytes = ntsc ? fixture::kNtscFrameBytes : fixture::kPalFrameBytes;
  const std::vector<Bytes> frames = fixture::loadDvFrames(fixture::testdata(rawSample), frameBytes, 2);
  fixture::AviLayout layout;
  const Bytes input = fixture::buildAvi(typeIIPlan(2), frames, &layout);
  JobHarness job;
  job.options = options;
  EXPECT_EQ(job.run(input), 0) << ::testing::PrintToString(job.log());
  const Bytes output = job.outputBytes();
  const size_t at = layout.frameChunks.at(0) + 8;
  return Bytes(output.begin() + at, output.begin() + at + frameBytes);
}

TEST(LinuxDvJob, WidescreenRecordingsGetTextThreeQuartersAsWide) {
  for (bool ntsc : {false, true}) {
    const std::string narrowSample = ntsc ? "ntsc.dv" : "pal.dv";
    const std::string wideSample = ntsc ? "ntsc-wide.dv" : "pal-wide.dv";
    const DvProfile& system = ntsc ? kDv525 : kDv625;
    const int frameBytes = ntsc ? fixture::kNtscFrameBytes : fixture::kPalFrameBytes;
    StampOptions options = stampingOptions();
    options.outline = 0;  // the ink alone
    options.position = BottomLeft;
    const Bytes narrowOriginal = fixture::loadDvFrames(fixture::testdata(narrowSample), frameBytes, 1).at(0);
    const Bytes wideOriginal = fixture::loadDvFrames(fixture::testdata(wideSample), frameBytes, 1).at(0);

    const auto normal = inkColumns(narrowOriginal, stampedFirstFrame(narrowSample, ntsc, options), system);
    const auto wide = inkColumns(wideOriginal, stampedFirstFrame(wideSample, ntsc, options), system);
    const int normalWidth = normal.second - normal.first + 1;
    const int wideWidth = wide.second - wide.first + 1;
    ASSERT_GT(normalWidth, 200) << ntsc;
    EXPECT_EQ(wide.first, normal.first) << ntsc;  // both start at the left margin
    // Soft glyph edges make the measured box a few columns wider than the ink box.
    EXPECT_NEAR(wideWidth, normalWidth * 3 / 4.0, 2 + normalWidth / 50)
        << ntsc << ": " << wideWidth << " of " << normalWidth;

    // Switched off, the 16:9 recording gets the 4:3 layout.
    options.widescreenText = 0;
    const auto off = inkColumns(wideOriginal, stampedFirstFrame(wideSample, ntsc, options), system);
    EXPECT_NEAR(off.second - off.first + 1, normalWidth, 2) << ntsc;
  }
}

}  // namespace
}  // namespace qav
