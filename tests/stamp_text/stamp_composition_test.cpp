#include "stamp/stamp_composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dv/video_system.h"

namespace qav {
namespace {

class CompositionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rasterizer_ = new TextRasterizer; }
  static void TearDownTestSuite() {
    delete rasterizer_;
    rasterizer_ = nullptr;
  }

  void SetUp() override {
    options_.language = 1;  // English
    options_.dateFormat = 4;  // "%B %#d, %Y"
    options_.stampDate = 1;
    options_.stampTime = 1;
    options_.timeFormat = 0;
    options_.font.faceName = u"Times New Roman";
    options_.font.weight = 700;
    options_.fontPointSize = 220;
    options_.outline = 1;
    options_.position = BottomLeft;
    ctx_.videoSystem = kVideoSystem625;
    ctx_.difSequenceCount = 12;
    setFrame(2005, 3, 9, 3, 21, 50, 38);
  }

  // A frame's recording date/time and the raw keys derived from it.
  void setFrame(int year, int month, int day, int weekday, int hour, int minute, int second) {
    ctx_.dateFound = true;
    ctx_.timeFound = true;
    ctx_.recording.tm_year = year - 1900;
    ctx_.recording.tm_mon = month - 1;
    ctx_.recording.tm_mday = day;
    ctx_.recording.tm_wday = weekday;
    ctx_.recording.tm_hour = hour;
    ctx_.recording.tm_min = minute;
    ctx_.recording.tm_sec = second;
    ctx_.dateKey = (year % 100) << 16 | month << 8 | day;
    ctx_.timeKey = static_cast<uint32_t>(hour * 3600 + minute * 60 + second);
  }

  // What the frame processor and the job do around each composition.
  void compose() {
    composeStamp(ctx_, options_, *rasterizer_, date_, time_);
    ctx_.stampRendered = true;
    ctx_.prevTimeKey = ctx_.timeKey;
    ctx_.prevDateKey = ctx_.dateKey;
  }

  static std::vector<int16_t> cellsOf(const TextMask& m) {
    return std::vector<int16_t>(m.cells.begin(), m.cells.begin() + m.rows * m.stride);
  }

  static TextRasterizer* rasterizer_;
  StampOptions options_;
  StampContext ctx_;
  TextMask date_, time_;
};

TextRasterizer* CompositionTest::rasterizer_ = nullptr;

TEST_F(CompositionTest, BottomLeftPutsDateAtTheMarginAndTimeAfterTheGap) {
  compose();
  ASSERT_GT(date_.rows, 0);
  ASSERT_GT(time_.rows, 0);
  EXPECT_EQ(date_.x0, 64);
  EXPECT_EQ(date_.x1, 64 + date_.inkWidth);
  EXPECT_EQ(time_.x0, date_.x1 + 20);
  EXPECT_EQ(time_.x1, time_.x0 + time_.inkWidth);
}

TEST_F(CompositionTest, BottomLeftWithoutDateStartsTimeAtTheMargin) {
  options_.stampDate = 0;
  compose();
  EXPECT_EQ(time_.x0, 64);
  EXPECT_EQ(time_.x1, 64 + time_.inkWidth);
  EXPECT_EQ(date_.rows, 0);  // the date is never rendered
}

TEST_F(CompositionTest, BottomRightEndsTimeAtTheMarginAndDateBeforeIt) {
  options_.position = BottomRight;
  compose();
  EXPECT_EQ(time_.x1, 656);
  EXPECT_EQ(time_.x0, 656 - time_.inkWidth);
  EXPECT_EQ(date_.x1, time_.x0 - 20);
  EXPECT_EQ(date_.x0, date_.x1 - date_.inkWidth);
}

TEST_F(CompositionTest, RightPositionsWithoutTimeEndDateAtTheMargin) {
  options_.position = TopRight;
  options_.stampTime = 0;
  compose();
  EXPECT_EQ(date_.x1, 656);
  EXPECT_EQ(date_.x0, 656 - date_.inkWidth);
  EXPECT_EQ(date_.y0, 48 + date_.firstInkRow - ctx_.lineTop);
}

TEST_F(CompositionTest, TopPositionsStartAtTheTopMargin) {
  for (int position : {TopLeft, TopRight}) {
    options_.position = position;
    ctx_ = StampContext{};
    ctx_.videoSystem = kVideoSystem525;
    setFrame(2005, 3, 9, 3, 21, 50, 38);
    compose();
    const int top = std::min(date_.y0, time_.y0);
    EXPECT_EQ(top, 48) << "position " << position;
    EXPECT_EQ(date_.y0, 48 + date_.firstInkRow - ctx_.lineTop);
    EXPECT_EQ(time_.y0, 48 + time_.firstInkRow - ctx_.lineTop);
    EXPECT_EQ(date_.y1, date_.y0 + date_.rows);
  }
}

TEST_F(CompositionTest, BottomTextsEndAtTheBottomMarginInBothSystems) {
  for (int system : {kVideoSystem625, kVideoSystem525}) {
    for (int pointSize : {120, 220, 360}) {
      ctx_ = StampContext{};
      ctx_.videoSystem = system;
      options_.fontPointSize = pointSize;
      setFrame(2005, 3, 9, 3, 21, 50, 38);
      compose();
      const int bottom = videoSystemInfo(system).lines - 48;
      // The tallest mask that starts on the common top row ends exactly there.
      EXPECT_EQ(ctx_.lineHeight, std::max(date_.rows, time_.rows));
      EXPECT_EQ(ctx_.lineTop, std::min(date_.firstInkRow, time_.firstInkRow));
      for (const TextMask* m : {&date_, &time_}) {
        EXPECT_EQ(m->y0, bottom - ctx_.lineHeight + m->firstInkRow - ctx_.lineTop);
        EXPECT_EQ(m->y1, m->y0 + m->rows);
      }
      EXPECT_LE(std::max(date_.y1, time_.y1), bottom);
    }
  }
}

TEST_F(CompositionTest, LineHeightTwentyIn625EndsTheInkBoxAtLine528) {
  // Find the stamp size whose ink box is 20 rows high for this text.
  options_.stampTime = 0;
  options_.language = 0;    // Numeric
  options_.dateFormat = 9;  // "09-03-05"
  bool found = false;
  for (int size = 60; size <= 300 && !found; size += 5) {
    options_.fontPointSize = size;
    ctx_ = StampContext{};
    ctx_.videoSystem = kVideoSystem625;
    setFrame(2005, 3, 9, 3, 21, 50, 38);
    compose();
    found = ctx_.lineHeight == 20;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(date_.y0, 576 - 48 - 20);
  EXPECT_EQ(date_.y1, 528);
}

TEST_F(CompositionTest, BaselineIsFixedByTheFirstFrameOfTheFile) {
  options_.stampTime = 0;
  options_.dateFormat = 4;  // "March 9, 2005" then "July 9, 2005": 'y' reaches lower
  compose();
  const int16_t lineTop = ctx_.lineTop;
  const int16_t lineHeight = ctx_.lineHeight;
  const int firstRows = date_.rows;
  ASSERT_GT(lineTop, 0);
  setFrame(2005, 7, 9, 6, 21, 50, 38);
  compose();
  ASSERT_NE(date_.rows, firstRows);  // the new text has another ink box...
  EXPECT_EQ(ctx_.lineTop, lineTop);  // ...but the line metrics stay
  EXPECT_EQ(ctx_.lineHeight, lineHeight);
  EXPECT_EQ(date_.y0, 576 - 48 - lineHeight + date_.firstInkRow - lineTop);
  EXPECT_EQ(date_.y1, date_.y0 + date_.rows);
}

TEST_F(CompositionTest, DigitChangesNeverMoveTheTime) {
  options_.stampDate = 0;
  options_.timeFormat = 4;
  compose();
  const int16_t y0 = time_.y0;
  const int16_t lineHeight = ctx_.lineHeight;
  for (int second : {10, 11, 17, 44}) {
    setFrame(2005, 3, 9, 3, 21, 50, second);
    compose();
    EXPECT_EQ(ctx_.lineHeight, lineHeight);
    EXPECT_EQ(time_.y0, y0) << "second " << second;
  }
}

TEST_F(CompositionTest, UnchangedKeysKeepMasksAndPlaces) {
  compose();
  const std::vector<int16_t> dateCells = cellsOf(date_);
  const std::vector<int16_t> timeCells = cellsOf(time_);
  const int16_t timeX0 = time_.x0;
  // Same keys (the same recording second), though the record shows another
  // minute and the position changed: nothing is redone.
  ctx_.recording.tm_min = 12;
  options_.position = BottomRight;
  compose();
  EXPECT_EQ(cellsOf(date_), dateCells);
  EXPECT_EQ(cellsOf(time_), timeCells);
  EXPECT_EQ(time_.x0, timeX0);
}

TEST_F(CompositionTest, OnlyTheChangedTextIsRenderedAgain) {
  compose();
  const std::vector<int16_t> dateCells = cellsOf(date_);
  // A new second: the time is redrawn; the date, whose key stayed, is not
  // (its record was changed behind its key to show whether it is redrawn).
  ctx_.recording.tm_mday = 28;
  ctx_.recording.tm_sec = 39;
  ctx_.timeKey += 1;
  const std::vector<int16_t> timeCells = cellsOf(time_);
  compose();
  EXPECT_EQ(cellsOf(date_), dateCells);
  EXPECT_NE(cellsOf(time_), timeCells);
  // The time then moves right after the date as before.
  EXPECT_EQ(time_.x0, date_.x1 + 20);
}

TEST_F(CompositionTest, StampShownAgainRendersBothTexts) {
  compose();
  const std::vector<int16_t> dateCells = cellsOf(date_);
  const std::vector<int16_t> timeCells = cellsOf(time_);
  ctx_.recording.tm_mday = 28;  // behind unchanged keys
  ctx_.recording.tm_min = 12;
  ctx_.stampRendered = false;   // the schedule closed the window in between
  compose();
  EXPECT_NE(cellsOf(date_), dateCells);
  EXPECT_NE(cellsOf(time_), timeCells);
}

TEST_F(CompositionTest, FrameNumberFormatRendersTheTimeOnEveryFrame) {
  options_.timeFormat = 9;  // "%H:%M:%S" + ":ff"
  ctx_.frameInSecond = 11;
  compose();
  std::vector<int16_t> previous = cellsOf(time_);
  for (int frame = 12; frame < 16; ++frame) {
    ctx_.frameInSecond = frame;  // same recording second, same keys
    compose();
    const std::vector<int16_t> now = cellsOf(time_);
    EXPECT_NE(now, previous) << "frame " << frame;
    previous = now;
  }
}

TEST_F(CompositionTest, CustomCoordinatesAreSixteenBitValues) {
  options_.position = Custom;
  options_.dateX = 100;
  options_.dateY = 200;
  options_.timeX = 0x10000u + 10;  // wraps to 10
  options_.timeY = 0xFFF0u;        // -16
  compose();
  EXPECT_EQ(date_.x0, 100);
  EXPECT_EQ(date_.x1, 100 + date_.inkWidth);
  EXPECT_EQ(date_.y0, 200 + date_.firstInkRow - ctx_.lineTop);
  EXPECT_EQ(time_.x0, 10);
  EXPECT_EQ(time_.y0, -16 + time_.firstInkRow - ctx_.lineTop);
  EXPECT_EQ(time_.y1, time_.y0 + time_.rows);
}

TEST_F(CompositionTest, MetricsWaitForInk) {
  options_.stampTime = 0;
  ctx_.dateFound = false;  // " ": no ink
  compose();
  EXPECT_EQ(ctx_.lineTop, 0);
  EXPECT_EQ(ctx_.lineHeight, 0);
  ctx_.dateFound = true;
  ctx_.dateKey += 1;
  compose();
  EXPECT_GT(ctx_.lineTop, 0);
  EXPECT_EQ(ctx_.lineHeight, date_.rows);
  EXPECT_EQ(date_.y1, 528);
}

}  // namespace
}  // namespace qav
