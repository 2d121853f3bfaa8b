// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview tells about a frame besides its picture: the recording
// date and time, the time code, and where the next recording starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "dv/recording_date.h"
#include "dv/timecode.h"
#include "job/preview_frame.h"
#include "settings/stamp_options.h"
#include "support/dv_fixture.h"

namespace qav {
namespace {

using fixture::Bytes;

class FrameFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fixture::fileExists(fixture::testdata("pal.dv"))) GTEST_SKIP() << "sample files missing";
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = scratch_.path();
    applyOptionDefaults(options_);
  }
  // Raw DV frames, written one after another.
  std::string writeDv(const std::vector<Bytes>& frames) {
    Bytes all;
    for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
    const std::string path = dir_ + "/clip.dv";
    fixture::writeFile(path, all);
    return path;
  }
  fixture::TempDir scratch_;
  std::string dir_;
  StampOptions options_;
};

// Eight frames: a recording over midnight (frames 0-3, one recording), a
// jump on (4-5), a frame without a date (6), a jump back (7).
std::vector<Bytes> threeRecordings() {
  std::vector<Bytes> frames = fixture::palFrames(8);
  const int seconds[8][4] = {{9, 23, 59, 59}, {9, 23, 59, 59}, {10, 0, 0, 0}, {10, 0, 0, 0},
                             {10, 0, 0, 5},   {10, 0, 0, 6},   {0, 0, 0, 0},  {10, 0, 0, 4}};
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i == 6) {
      fixture::removeRecording(frames[i]);
    } else {
      fixture::setRecording(frames[i], 5, 3, seconds[i][0], seconds[i][1], seconds[i][2], seconds[i][3]);
    }
  }
  return frames;
}

TEST_F(FrameFactsTest, TheNextRecordingStartsWhereTheTimeJumpsNotAtMidnight) {
  const std::string path = writeDv(threeRecordings());
  struct Case {
    int from;
    int next;
  };
  for (const Case c : {Case{0, 4}, Case{3, 4}, Case{4, 7}, Case{5, 7}, Case{6, 7}, Case{7, -1}}) {
    std::string error;
    EXPECT_EQ(findNextRecording(path, c.from, options_, error), c.next) << "from " << c.from << ": " << error;
  }
  std::string error;
  EXPECT_EQ(findNextRecording(dir_ + "/none.dv", 0, options_, error), -2);
  EXPECT_FALSE(error.empty());
}

TEST_F(FrameFactsTest, ThePreviewNamesTheFramesRecordingAndTimeCode) {
  std::vector<Bytes> frames = threeRecordings();
  // PC1 frames with the colour frame flag, PC2 seconds, PC3 minutes, PC4 hours.
  const fixture::Pack timecode = {0x13, static_cast<uint8_t>(0x40 | fixture::toBcd(12)), fixture::toBcd(34),
                                  fixture::toBcd(56), fixture::toBcd(7)};
  int packs = 0;
  for (int seq = 0; seq < fixture::difSequences(frames[5]); ++seq)
    for (int b = 0; b < 2; ++b)
      for (int k = 0; k < 6; ++k) packs += *fixture::subcodePack(frames[5], seq, b, k) == 0x13;
  ASSERT_GT(packs, 0) << "the sample carries no time code packs";
  fixture::replacePacks(frames[5], 0x13, timecode);
  fixture::replacePacks(frames[6], 0x13, fixture::kEmptyPack);
  const std::string path = writeDv(frames);

  options_.adjustHours = 2;  // the date shown is the one the stamp shows
  FrameImage image;
  std::string error;
  PreviewFacts facts;
  ASSERT_TRUE(decodePreviewFrame(path, 5, false, options_, image, error, &facts)) << error;
  ASSERT_TRUE(facts.dated);
  EXPECT_EQ(facts.recording.tm_year, 105);
  EXPECT_EQ(facts.recording.tm_mon, 2);
  EXPECT_EQ(facts.recording.tm_mday, 10);
  EXPECT_EQ(facts.recording.tm_hour, 2);
  EXPECT_EQ(facts.recording.tm_sec, 6);
  ASSERT_TRUE(facts.hasTimecode);
  EXPECT_EQ(facts.timecode.hours, 7);
  EXPECT_EQ(facts.timecode.minutes, 56);
  EXPECT_EQ(facts.timecode.seconds, 34);
  EXPECT_EQ(facts.timecode.frames, 12);

  // No date and no time code: neither is named.
  ASSERT_TRUE(decodePreviewFrame(path, 6, false, options_, image, error, &facts)) << error;
  EXPECT_FALSE(facts.dated);
  EXPECT_FALSE(facts.hasTimecode);
}

// The preview says where each text lies and which custom position puts it
// there: that position, given back, gives the same boxes.
TEST_F(FrameFactsTest, EachTextsPlaceGivesItsCustomPosition) {
  const std::string path = writeDv(threeRecordings());
  FrameImage image;
  std::string error;
  PreviewFacts preset;
  options_.stampDate = 1;
  options_.stampTime = 1;
  options_.stampMode = 0;  // every frame
  ASSERT_TRUE(decodePreviewFrame(path, 1, false, options_, image, error, &preset)) << error;
  ASSERT_TRUE(preset.stamped);
  ASSERT_TRUE(preset.places.date.shown);
  ASSERT_TRUE(preset.places.time.shown);
  EXPECT_LT(preset.places.date.x0, preset.places.date.x1);
  EXPECT_LT(preset.places.date.y0, preset.places.date.y1);
  EXPECT_LE(preset.places.date.x1, preset.places.time.x0);  // the date first, as the row reads

  StampOptions custom = options_;
  custom.position = StampPosition::Custom;
  custom.dateX = static_cast<uint32_t>(preset.places.date.customX);
  custom.dateY = static_cast<uint32_t>(preset.places.date.customY);
  custom.timeX = static_cast<uint32_t>(preset.places.time.customX);
  custom.timeY = static_cast<uint32_t>(preset.places.time.customY);
  PreviewFacts again;
  ASSERT_TRUE(decodePreviewFrame(path, 1, false, custom, image, error, &again)) << error;
  for (const auto& [a, b] : {std::pair{preset.places.date, again.places.date}, std::pair{preset.places.time, again.places.time}}) {
    EXPECT_EQ(a.x0, b.x0);
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.x1, b.x1);
    EXPECT_EQ(a.y1, b.y1);
  }
  // A frame not stamped has no places.
  PreviewFacts undated;
  ASSERT_TRUE(decodePreviewFrame(path, 6, false, options_, image, error, &undated)) << error;
  EXPECT_FALSE(undated.places.date.shown || undated.places.time.shown);
}

// A time code pack that is unset or holds no BCD digits is no time code.
TEST(Timecode, UnsetOrDamagedPacksAreNone) {
  if (!fixture::fileExists(fixture::testdata("pal.dv"))) GTEST_SKIP() << "sample files missing";
  struct Case {
    const char* name;
    fixture::Pack pack;
    bool valid;
  };
  const Case cases[] = {
      {"23:59:59:24", {0x13, 0x24, 0x59, 0x59, 0x23}, true},
      {"unset", fixture::kEmptyPack, false},
      {"frames digit 10", {0x13, 0x0A, 0x00, 0x00, 0x00}, false},
      {"hour 24", {0x13, 0x00, 0x00, 0x00, 0x24}, false},
      {"minute 60", {0x13, 0x00, 0x00, 0x60, 0x00}, false},
  };
  for (const Case& c : cases) {
    Bytes frame = fixture::palFrames(1).at(0);
    fixture::replacePacks(frame, 0x13, c.pack);
    DvTimecode timecode;
    EXPECT_EQ(readTimecode(frame.data() + 80, timecode), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace qav
