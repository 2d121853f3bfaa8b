// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/stamp_composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dv/video_system.h"
#include "stamp/text_rasterizer.h"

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
    ctx_.profile = &kDv625;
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
    ctx_.profile = &kDv525;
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
  for (const DvProfile* profileRow : {&kDv625, &kDv525}) {
    const DvProfile& system = *profileRow;
    for (int pointSize : {120, 220, 360}) {
      ctx_ = StampContext{};
      ctx_.profile = &system;
      options_.fontPointSize = pointSize;
      setFrame(2005, 3, 9, 3, 21, 50, 38);
      compose();
      const int bottom = system.lines - 48;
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
    ctx_.profile = &kDv625;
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

// ---- Inside the picture -------------------------------------------------------

TEST(PresetRowLeft, RowsStayInsideThePicture) {
  const struct {
    bool right;
    int width;
    int left;
    bool shifted;
  } cases[] = {
      {true, 200, 456, false},   // right margin at 656
      {false, 200, 64, false},   // left margin at 64
      {false, 592, 64, false},   // exactly the space between the margins
      {false, 600, 56, true},    // past the right margin: moved left to end there
      {false, 700, 20, true},    // wider than the margins leave: ends at the picture's edge
      {true, 600, 56, false},    // ends at the right margin, starts in the left one
      {true, 700, 20, true},     // would start left of the picture
      {true, 720, 0, true},
      {false, 800, 0, true},     // wider than the picture: starts at its left edge
      {true, 800, 0, true},
  };
  for (const auto& c : cases) {
    bool shifted = !c.shifted;
    EXPECT_EQ(presetRowLeft(c.right, c.width, &shifted), c.left) << c.right << " " << c.width;
    EXPECT_EQ(shifted, c.shifted) << c.right << " " << c.width;
  }
}

TEST(MaskInsidePicture, EveryEdgeCounts) {
  const struct {
    int x0, x1, y0, y1, lines;
    bool inside;
  } cases[] = {
      {0, 720, 0, 576, 576, true},  {-1, 100, 10, 20, 576, false}, {600, 721, 10, 20, 576, false},
      {10, 20, -1, 20, 576, false}, {10, 20, 500, 577, 576, false}, {10, 20, 470, 481, 480, false},
      {10, 20, 470, 480, 480, true},
  };
  for (const auto& c : cases) {
    TextMask m;
    m.inkWidth = static_cast<int16_t>(c.x1 - c.x0);
    m.rows = static_cast<int16_t>(c.y1 - c.y0);
    m.x0 = static_cast<int16_t>(c.x0);
    m.x1 = static_cast<int16_t>(c.x1);
    m.y0 = static_cast<int16_t>(c.y0);
    m.y1 = static_cast<int16_t>(c.y1);
    EXPECT_EQ(maskInsidePicture(m, c.lines), c.inside) << c.x0 << ".." << c.x1 << ", " << c.y0 << ".." << c.y1;
  }
  EXPECT_TRUE(maskInsidePicture(TextMask{}, 576));  // nothing drawn
}

TEST_F(CompositionTest, LargeTextAtEveryPresetStaysInsideWithItsOutline) {
  // From the default long date at 36 points with frame numbers (wider than
  // the picture in one row) down to sizes that fit between the margins.
  options_.language = 3;
  options_.dateFormat = 0;
  options_.timeFormat = 9;
  for (int pointSize : {360, 300, 260, 220, 160}) {
    for (int position : {BottomRight, BottomLeft, TopRight, TopLeft}) {
      for (const DvProfile* profileRow : {&kDv625, &kDv525}) {
        const DvProfile& system = *profileRow;
        options_.fontPointSize = pointSize;
        options_.position = position;
        ctx_ = StampContext{};
        ctx_.profile = &system;
        setFrame(2005, 3, 9, 3, 21, 50, 38);
        const Placement placement = composeStamp(ctx_, options_, *rasterizer_, date_, time_);
        const int lines = system.lines;
        const std::string where = std::to_string(pointSize) + " pt, position " + std::to_string(position);
        EXPECT_TRUE(maskInsidePicture(date_, lines)) << where << ": " << date_.x0 << ".." << date_.x1;
        EXPECT_TRUE(maskInsidePicture(time_, lines)) << where << ": " << time_.x0 << ".." << time_.x1;
        const int row = date_.inkWidth + kStampGap + time_.inkWidth;
        const bool right = position == BottomRight || position == TopRight;
        if (row > kPictureWidth) {
          EXPECT_EQ(placement, Placement::TwoLines) << where;
          // Lines a line height apart (y0 less firstInkRow is a line's top).
          EXPECT_EQ((time_.y0 - time_.firstInkRow) - (date_.y0 - date_.firstInkRow), ctx_.lineHeight) << where;
          if (right) { EXPECT_EQ(std::max(date_.x1, time_.x1), kStampMarginRight) << where; }
        } else {
          const bool shifted = right ? row > kStampMarginRight : row > kStampMarginRight - kStampMarginLeft;
          EXPECT_EQ(placement, shifted ? Placement::ShiftedToFit : Placement::AsAsked) << where << ", row " << row;
          EXPECT_EQ(time_.x0, date_.x1 + kStampGap) << where;
          EXPECT_EQ(time_.y0 - time_.firstInkRow, date_.y0 - date_.firstInkRow) << where;
        }
        // Bottom lines end at the bottom margin, top lines start at the top margin.
        const int lastLineEnd = std::max(date_.y1, time_.y1);
        if (position == BottomRight || position == BottomLeft) { EXPECT_LE(lastLineEnd, lines - kStampMarginBottom); }
      }
    }
  }
  // The example of a row wider than the picture really is one.
  options_.fontPointSize = 360;
  options_.position = BottomRight;
  ctx_ = StampContext{};
  ctx_.profile = &kDv625;
  setFrame(2005, 3, 9, 3, 21, 50, 38);
  EXPECT_EQ(composeStamp(ctx_, options_, *rasterizer_, date_, time_), Placement::TwoLines);
}

TEST_F(CompositionTest, OneTextWiderThanThePictureIsOutsideIt) {
  options_.language = 3;
  options_.dateFormat = 0;
  options_.stampTime = 0;
  options_.fontPointSize = 720;
  options_.position = BottomLeft;
  EXPECT_EQ(composeStamp(ctx_, options_, *rasterizer_, date_, time_), Placement::OutsidePicture);
}

TEST_F(CompositionTest, TextThatFitsIsNotShifted) {
  for (int position : {BottomRight, BottomLeft, TopRight, TopLeft}) {
    options_.position = position;
    ctx_.stampRendered = false;
    EXPECT_EQ(composeStamp(ctx_, options_, *rasterizer_, date_, time_), Placement::AsAsked) << position;
  }
}

TEST_F(CompositionTest, CustomPlaceOutsideThePictureIsReported) {
  options_.position = Custom;
  const struct {
    uint32_t dateX, dateY, timeX, timeY;
    const DvProfile& system;
    bool outside;
  } cases[] = {
      {100, 100, 100, 300, kDv625, false},
      {800, 700, 100, 300, kDv625, true},  // wholly outside
      {650, 100, 100, 300, kDv625, true},  // runs past the right edge
      {100, 100, 100, 560, kDv625, true},  // time runs past the bottom
      {100, 100, 100, 470, kDv525, true},  // inside 576 lines, not inside 480
      {100, 100, 100, 470, kDv625, false},
  };
  for (const auto& c : cases) {
    options_.dateX = c.dateX;
    options_.dateY = c.dateY;
    options_.timeX = c.timeX;
    options_.timeY = c.timeY;
    ctx_ = StampContext{};
    ctx_.profile = &c.system;
    setFrame(2005, 3, 9, 3, 21, 50, 38);
    const Placement placement = composeStamp(ctx_, options_, *rasterizer_, date_, time_);
    EXPECT_EQ(placement == Placement::OutsidePicture, c.outside) << c.dateX << "," << c.dateY << " " << c.timeX
                                                                 << "," << c.timeY;
  }
}

// ---- 16:9 frames ----------------------------------------------------------------

TEST_F(CompositionTest, WidescreenFramesNarrowTheTextToThreeQuarters) {
  options_.outline = 0;  // the rings keep their width; the ink alone narrows
  for (int position : {BottomRight, BottomLeft, Custom}) {
    options_.position = position;
    ctx_ = StampContext{};
    ctx_.profile = &kDv625;
    setFrame(2005, 3, 9, 3, 21, 50, 38);
    compose();
    const int dateWidth = date_.inkWidth;
    const int timeWidth = time_.inkWidth;
    const int rows = date_.rows;
    const int16_t rightEnd = time_.x1;
    // The next frame is marked 16:9: both texts are drawn again, narrower.
    ctx_.widescreen = true;
    compose();
    EXPECT_NEAR(date_.inkWidth, dateWidth * 3 / 4.0, 2) << position;
    EXPECT_NEAR(time_.inkWidth, timeWidth * 3 / 4.0, 2) << position;
    EXPECT_EQ(date_.rows, rows) << position;
    EXPECT_EQ(date_.x1 - date_.x0, date_.inkWidth);
    // Placement works with the narrowed boxes.
    if (position == BottomRight) { EXPECT_EQ(time_.x1, rightEnd) << position; }
    // The gap between them narrows with them.
    if (position == BottomLeft) { EXPECT_EQ(time_.x0, date_.x1 + kStampGap * 3 / 4) << position; }
    // And back to 4:3.
    ctx_.widescreen = false;
    compose();
    EXPECT_EQ(date_.inkWidth, dateWidth) << position;
  }
}

TEST(NarrowCoverageRows, KeepsTheInkOfEachColumnGroup) {
  // Four full columns become three; a lone column spreads its ink over the
  // columns it overlaps; the area beyond the new width is cleared.
  std::vector<uint8_t> surface(2 * 16, 0);
  for (int x = 0; x < 4; ++x) surface[x] = 255;
  surface[16 + 4] = 240;
  const int width = narrowCoverageRows(surface.data(), 16, 8, 2);
  EXPECT_EQ(width, 6);
  EXPECT_EQ(std::vector<uint8_t>(surface.begin(), surface.begin() + 8),
            (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}));
  // Source column 4 covers thirds [12, 15): new column 3 covers [12, 16).
  EXPECT_EQ(surface[16 + 3], 180);
  EXPECT_EQ(surface[16 + 2], 0);
  EXPECT_EQ(surface[16 + 6], 0);
  // Total ink shrinks by about a quarter, never grows.
  int sum = 0;
  for (int x = 0; x < 8; ++x) sum += surface[16 + x];
  EXPECT_EQ(sum, 180);
}

}  // namespace
}  // namespace qav
