// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/text_rasterizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stamp/date_time_text.h"

namespace qav {
namespace {

// ---- Outline rings on hand-made grids -------------------------------------

constexpr int16_t T = 255;  // a text cell

TEST(OutlineRings, SingleTextCellGivesTheThreeRingShape) {
  // Ring codes around one text cell in the middle of a 9 x 9 grid; a cell two
  // columns and two rows away is ring 3 (|dx| + |dy| = 4), not ring 2.
  const int16_t expected[9][9] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 3, 3, 3, 0, 0, 0},
      {0, 0, 3, 2, 2, 2, 3, 0, 0},
      {0, 3, 2, 1, 1, 1, 2, 3, 0},
      {0, 3, 2, 1, 9, 1, 2, 3, 0},
      {0, 3, 2, 1, 1, 1, 2, 3, 0},
      {0, 0, 3, 2, 2, 2, 3, 0, 0},
      {0, 0, 0, 3, 3, 3, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  std::vector<int16_t> cells(81, 0);
  cells[4 * 9 + 4] = T;
  addOutlineRings(cells.data(), 9, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      const int e = expected[y][x];
      const int16_t want = e == 9 ? T : e == 0 ? 0 : static_cast<int16_t>(1000 + e);
      EXPECT_EQ(cells[y * 9 + x], want) << "at dx " << x - 4 << ", dy " << y - 4;
    }
  }
}

TEST(OutlineRings, NearestTextDecidesAndTextNeverChanges) {
  // Text at columns 0 and 6 of one row: column 3 is 3 away from both (ring 2
  // needs |dx| <= 2), column 2 is two away from column 0.
  std::vector<int16_t> cells(7 * 3, 0);
  cells[1 * 7 + 0] = 40;
  cells[1 * 7 + 6] = 1000;  // the largest text value
  addOutlineRings(cells.data(), 7, 3);
  const int16_t row1[7] = {40, 1001, 1002, 1003, 1002, 1001, 1000};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(cells[7 + x], row1[x]) << "column " << x;
  // The rows above and below: diagonal neighbours are ring 1.
  EXPECT_EQ(cells[0 * 7 + 1], 1001);
  EXPECT_EQ(cells[2 * 7 + 5], 1001);
  EXPECT_EQ(cells[0 * 7 + 3], 1003);  // |dx| 3, |dy| 1
}

TEST(OutlineRings, OutlineCodesAreNotTextAndEdgesAreSafe) {
  // A cell already holding a ring code neither changes nor spreads rings.
  std::vector<int16_t> cells = {1003, 0, 0, 0};
  addOutlineRings(cells.data(), 4, 1);
  EXPECT_EQ(cells, (std::vector<int16_t>{1003, 0, 0, 0}));
  // Text in a corner: only neighbours inside the grid are looked at.
  std::vector<int16_t> corner(2 * 2, 0);
  corner[0] = 7;
  addOutlineRings(corner.data(), 2, 2);
  EXPECT_EQ(corner, (std::vector<int16_t>{7, 1001, 1001, 1001}));
}

// The rings by their definition, offset by offset, for random masks.
TEST(OutlineRings, MatchTheRingDefinitionOnRandomMasks) {
  auto ringOf = [](int dx, int dy) {
    const int ax = std::abs(dx), ay = std::abs(dy);
    if (ax <= 1 && ay <= 1) return 1;
    if (ax <= 2 && ay <= 2 && ax + ay <= 3) return 2;
    if (ax <= 3 && ay <= 3 && ax + ay <= 4) return 3;
    return 0;
  };
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    // Narrow grids, and wide ones with columns on both sides of 64-column
    // boundaries (up to the widest mask).
    const int widths[] = {40, 40, 200, 720};
    const int stride = trial == 0 ? 64 : trial == 1 ? 128 : 1 + static_cast<int>(rng() % widths[trial % 4]);
    const int rows = 1 + static_cast<int>(rng() % 20);
    const unsigned density = 2 + rng() % 30;
    std::vector<int16_t> cells(static_cast<size_t>(stride) * rows, 0);
    for (int16_t& c : cells) {
      if (rng() % density == 0) c = static_cast<int16_t>(1 + rng() % 1000);
    }
    std::vector<int16_t> expected = cells;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < stride; ++x) {
        if (cells[y * stride + x] != 0) continue;
        int nearest = 0;
        for (int dy = -3; dy <= 3; ++dy) {
          for (int dx = -3; dx <= 3; ++dx) {
            const int r = ringOf(dx, dy), nx = x + dx, ny = y + dy;
            if (r == 0 || (dx == 0 && dy == 0) || nx < 0 || nx >= stride || ny < 0 || ny >= rows) continue;
            const int16_t v = cells[ny * stride + nx];
            if (v >= 1 && v <= 1000 && (nearest == 0 || r < nearest)) nearest = r;
          }
        }
        if (nearest) expected[y * stride + x] = static_cast<int16_t>(1000 + nearest);
      }
    }
    addOutlineRings(cells.data(), stride, rows);
    ASSERT_EQ(cells, expected) << "trial " << trial << ", " << stride << " x " << rows;
  }
}

// ---- Mask building from a drawn surface ------------------------------------

struct Surface {
  int width, height;
  std::vector<uint8_t> pixels;
  Surface(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
  void set(int x, int y, uint8_t v) { pixels[static_cast<size_t>(y) * width + x] = v; }
};

TEST(MaskBuilding, EmptySurfaceGivesEmptyMask) {
  Surface s(40, 20);
  TextMask mask;
  mask.rows = 5;
  mask.inkWidth = 9;
  ASSERT_TRUE(buildMaskFromCoverage(mask, s.pixels.data(), s.width, 30, 20, false));
  EXPECT_EQ(mask.rows, 0);
  EXPECT_EQ(mask.inkWidth, 0);
  EXPECT_EQ(mask.inkLeft, 0);
  EXPECT_EQ(mask.stride, 30);
  // No ink, nothing to outline: the mask stays empty with the outline on.
  ASSERT_TRUE(buildMaskFromCoverage(mask, s.pixels.data(), s.width, 30, 20, true));
  EXPECT_EQ(mask.rows, 0);
  EXPECT_EQ(mask.inkWidth, 0);
  EXPECT_EQ(mask.inkLeft, 0);
  for (int16_t c : mask.cells) EXPECT_EQ(c, 0);
}

TEST(MaskBuilding, InkBoxRowsAndFirstEmptyRowRule) {
  Surface s(40, 20);
  // Rows 4..6 carry ink in columns 10..17; row 7 is blank; row 8 has a stray
  // mark that must not be stored (the scan ends at the first empty row).
  for (int y = 4; y <= 6; ++y) {
    for (int x = 10; x <= 17; ++x) s.set(x, y, static_cast<uint8_t>(10 * y + x));
  }
  s.set(25, 8, 255);
  TextMask mask;
  ASSERT_TRUE(buildMaskFromCoverage(mask, s.pixels.data(), s.width, 30, 20, false));
  EXPECT_EQ(mask.firstInkRow, 4);
  EXPECT_EQ(mask.rows, 3);
  EXPECT_EQ(mask.inkLeft, 10);
  EXPECT_EQ(mask.inkWidth, 8);
  EXPECT_EQ(mask.cells[0 * 30 + 10], 50);
  EXPECT_EQ(mask.cells[2 * 30 + 17], 77);
  for (size_t i = 3 * 30; i < mask.cells.size(); ++i) EXPECT_EQ(mask.cells[i], 0) << i;
}

TEST(MaskBuilding, LoneAccentAboveABlankRowEndsTheScan) {
  Surface s(30, 20);
  s.set(12, 2, 200);                                       // the accent
  for (int x = 8; x < 16; ++x) s.set(x, 5, 255);           // the letter below
  TextMask mask;
  ASSERT_TRUE(buildMaskFromCoverage(mask, s.pixels.data(), s.width, 30, 20, false));
  EXPECT_EQ(mask.firstInkRow, 2);
  EXPECT_EQ(mask.rows, 1);
  EXPECT_EQ(mask.inkLeft, 12);
  EXPECT_EQ(mask.inkWidth, 1);
}

TEST(MaskBuilding, OutlineShiftsRowsAndWidensTheBox) {
  Surface s(40, 30);
  for (int x = 10; x <= 12; ++x) s.set(x, 9, 255);
  TextMask mask;
  ASSERT_TRUE(buildMaskFromCoverage(mask, s.pixels.data(), s.width, 40, 30, true));
  EXPECT_EQ(mask.firstInkRow, 9);
  EXPECT_EQ(mask.rows, 1 + 6);
  EXPECT_EQ(mask.inkLeft, 10 - 3);
  EXPECT_EQ(mask.inkWidth, 3 + 6);
  // The first ink sits in row 3; three ring rows on each side.
  EXPECT_EQ(mask.cells[3 * 40 + 10], 255);
  EXPECT_EQ(mask.cells[2 * 40 + 9], 1001);
  EXPECT_EQ(mask.cells[1 * 40 + 11], 1002);
  EXPECT_EQ(mask.cells[0 * 40 + 11], 1003);
  EXPECT_EQ(mask.cells[6 * 40 + 11], 1003);
  EXPECT_EQ(mask.cells[3 * 40 + 7], 1003);
  EXPECT_EQ(mask.cells[3 * 40 + 6], 0);
}

TEST(MaskBuilding, OutlinedBoxNeverReachesLeftOfTheArea) {
  Surface s(20, 10);
  s.set(1, 3, 255);
  s.set(19, 3, 255);
  TextMask mask;
  ASSERT_TRUE(buildMaskFromCoverage(mask, s.pixels.data(), s.width, 20, 10, true));
  EXPECT_EQ(mask.inkLeft, 0);
  EXPECT_EQ(mask.inkWidth, 20);
}

TEST(MaskBuilding, CellBufferGrowsAndIsClearedEachTime) {
  Surface big(100, 30);
  for (int x = 0; x < 100; ++x) big.set(x, 10, 255);
  TextMask mask;
  ASSERT_TRUE(buildMaskFromCoverage(mask, big.pixels.data(), big.width, 100, 30, true));
  const size_t grown = mask.cells.size();
  EXPECT_GE(grown, 100u * 7);
  Surface small(10, 5);
  small.set(5, 1, 9);
  ASSERT_TRUE(buildMaskFromCoverage(mask, small.pixels.data(), small.width, 10, 5, false));
  EXPECT_EQ(mask.cells.size(), grown);  // never shrinks
  int nonZero = 0;
  for (int16_t c : mask.cells) nonZero += c != 0;
  EXPECT_EQ(nonZero, 1);
  EXPECT_EQ(mask.cells[5], 9);
}

// ---- Real text through FreeType and fontconfig -----------------------------

class RasterizerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rasterizer_ = new TextRasterizer; }
  static void TearDownTestSuite() {
    delete rasterizer_;
    rasterizer_ = nullptr;
  }

  static StampOptions defaults() {
    StampOptions o;
    o.language = 3;
    o.font.faceName = u"Times New Roman";
    o.font.weight = 700;
    o.font.quality = 3;
    o.fontPointSize = 220;
    o.outline = 1;
    return o;
  }

  static TextMask render(const std::u16string& text, const StampOptions& o) {
    TextMask mask;
    rasterizer_->rasterizeText(mask, text, o);
    return mask;
  }

  // The ink box's cells, row by row, so two renders can be compared.
  static std::vector<int16_t> inkCells(const TextMask& m) {
    std::vector<int16_t> out;
    for (int y = 0; y < m.rows; ++y) {
      for (int x = m.inkLeft; x < m.inkLeft + m.inkWidth; ++x) out.push_back(m.cells[y * m.stride + x]);
    }
    return out;
  }

  static int textCells(const TextMask& m) {
    int n = 0;
    for (int i = 0; i < m.rows * m.stride; ++i) n += m.cells[i] >= 1 && m.cells[i] <= 255;
    return n;
  }

  static TextRasterizer* rasterizer_;
};

TextRasterizer* RasterizerTest::rasterizer_ = nullptr;

TEST_F(RasterizerTest, StartsWithoutADisplay) { EXPECT_TRUE(rasterizer_->ready()); }

TEST_F(RasterizerTest, SpaceGivesAnEmptyMask) {
  for (int outline : {0, 1}) {
    StampOptions o = defaults();
    o.outline = outline;
    const TextMask m = render(u" ", o);
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.inkWidth, 0);
    EXPECT_EQ(textCells(m), 0);
  }
}

TEST_F(RasterizerTest, LayoutFollowsTheMeasuredBox) {
  for (int outline : {0, 1}) {
    StampOptions o = defaults();
    o.outline = outline;
    const std::u16string text = u"09-03-05";
    const TextExtent e = rasterizer_->measureText(text, o);
    ASSERT_GT(e.cx, 0);
    ASSERT_GT(e.cy, 0);
    const int h = e.cy + (outline ? 12 : 0);
    const TextMask m = render(text, o);
    EXPECT_EQ(m.stride, e.cx + h);
    ASSERT_GT(m.rows, 0);
    // Digits have no negative side bearing: the ink starts at H/2 or later
    // and ends before the clip at stride - H/2.
    const int pad = outline ? 3 : 0;
    EXPECT_GE(m.inkLeft + pad, h / 2);
    EXPECT_LE(m.inkLeft + m.inkWidth - pad, m.stride - h / 2);
    EXPECT_LE(m.rows - 2 * pad, e.cy);
    EXPECT_GT(m.inkWidth, e.cx / 2);
  }
}

TEST_F(RasterizerTest, OutlineKeepsEveryTextCell) {
  StampOptions plain = defaults();
  plain.outline = 0;
  StampOptions outlined = defaults();
  const std::u16string text = u"Wednesday March 9, 2005";
  const TextMask a = render(text, plain);
  const TextMask b = render(text, outlined);
  ASSERT_GT(a.rows, 0);
  EXPECT_EQ(b.rows, a.rows + 6);
  EXPECT_EQ(b.inkWidth, a.inkWidth + 6);
  EXPECT_EQ(b.firstInkRow, a.firstInkRow);
  // H grows by 12, so the text is drawn 6 columns further right.
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < a.stride; ++x) {
      const int16_t va = a.cells[y * a.stride + x];
      const int16_t vb = b.cells[(y + 3) * b.stride + x + 6];
      if (va != 0) {
        ASSERT_EQ(vb, va) << "row " << y << " column " << x;
      } else {
        ASSERT_TRUE(vb == 0 || vb > 1000) << "row " << y << " column " << x;
      }
    }
  }
  int ring1 = 0;
  for (int i = 0; i < b.rows * b.stride; ++i) ring1 += b.cells[i] == kOutlineRing1;
  EXPECT_GT(ring1, 0);
}

TEST_F(RasterizerTest, TextWiderThanTheSurfaceIsClipped) {
  StampOptions o = defaults();
  o.outline = 0;
  const std::u16string text(60, u'W');
  const TextExtent e = rasterizer_->measureText(text, o);
  ASSERT_GT(e.cx, kMaxMaskStride);
  const TextMask m = render(text, o);
  EXPECT_EQ(m.stride, kMaxMaskStride);
  ASSERT_GT(m.rows, 0);
  EXPECT_LE(m.inkLeft + m.inkWidth, kMaxMaskStride - e.cy / 2);
  EXPECT_GE(m.inkLeft + m.inkWidth, kMaxMaskStride - e.cy / 2 - 2);  // ink runs up to the clip
  EXPECT_TRUE(m.clipped);
  // A text that fits says so, also in a mask that was clipped before.
  TextMask again = m;
  rasterizer_->rasterizeText(again, u"W", o);
  EXPECT_FALSE(again.clipped);
}

// Glyphs are kept once drawn: a text drawn again, after other texts, other
// faces and another size, must come out as a fresh rasterizer draws it.
TEST_F(RasterizerTest, TextDrawnAgainMatchesAFreshDrawing) {
  StampOptions big = defaults();
  StampOptions small = defaults();
  small.fontPointSize = 120;
  small.outline = 0;
  const std::u16string texts[] = {u"21:50:38:07", u"年月日 09-03-05", u"21:50:39:08", u"Τετάρτη"};
  auto same = [](const TextMask& a, const TextMask& b) {
    return a.stride == b.stride && a.rows == b.rows && a.inkLeft == b.inkLeft && a.inkWidth == b.inkWidth &&
           a.firstInkRow == b.firstInkRow && inkCells(a) == inkCells(b);
  };
  for (int round = 0; round < 2; ++round) {
    for (const StampOptions* o : {&big, &small}) {
      for (const std::u16string& text : texts) {
        TextRasterizer fresh;
        TextMask expected;
        fresh.rasterizeText(expected, text, *o);
        ASSERT_GT(expected.rows, 0);
        EXPECT_TRUE(same(render(text, *o), expected)) << "round " << round << ", size " << o->fontPointSize;
        EXPECT_EQ(rasterizer_->measureText(text, *o).cx, fresh.measureText(text, *o).cx);
      }
    }
  }
}

// Each character drawn alone must show its own glyph: a missing glyph would
// be the same .notdef box for all of them.
TEST_F(RasterizerTest, ChineseRussianGreekAndKoreanHaveRealGlyphs) {
  StampOptions o = defaults();
  o.outline = 0;
  const TextMask box = render(u"\U0010FFFD", o);  // no installed face has it
  const std::vector<std::u16string> scripts[] = {
      {u"年", u"月", u"日", u"星", u"期", u"六"},
      {u"с", u"р", u"е", u"д", u"а", u"м", u"т"},
      {u"Τ", u"ε", u"τ", u"ά", u"ρ", u"η"},
      {u"수", u"요", u"일", u"년"},
      {u"水", u"曜"},
  };
  for (const auto& chars : scripts) {
    std::vector<std::vector<int16_t>> seen;
    for (const std::u16string& c : chars) {
      const TextMask m = render(c, o);
      ASSERT_GT(m.rows, 0) << "no ink for U+" << std::hex << static_cast<int>(c[0]);
      const std::vector<int16_t> cells = inkCells(m);
      if (box.rows > 0) {
        EXPECT_NE(cells, inkCells(box)) << "missing-glyph box for U+" << std::hex << static_cast<int>(c[0]);
      }
      for (const auto& other : seen) {
        EXPECT_NE(cells, other) << "U+" << std::hex << static_cast<int>(c[0]) << " repeats a glyph";
      }
      seen.push_back(cells);
    }
  }
}

TEST_F(RasterizerTest, ChineseAndRussianDatesRenderWithInk) {
  StampContext ctx;
  ctx.dateFound = true;
  ctx.recording.tm_year = 103;
  ctx.recording.tm_mon = 10;
  ctx.recording.tm_mday = 22;
  ctx.recording.tm_wday = 6;
  for (int language : {2, 18}) {
    StampOptions o = defaults();
    o.language = language;
    o.dateFormat = language == 2 ? 1 : 0;
    const std::u16string text = formatDateText(ctx, o);
    const TextExtent e = rasterizer_->measureText(text, o);
    const TextMask m = render(text, o);
    ASSERT_GT(m.rows, 6) << "language " << language;
    // Ink spans most of the measured width: every character drew something.
    EXPECT_GT(m.inkWidth, e.cx * 3 / 4) << "language " << language;
    EXPECT_GT(textCells(m), e.cx) << "language " << language;
    // Glyphs from a fallback face (synthetic bold for the CJK one) stay
    // inside the line: the top row of the drawing area is not reached.
    EXPECT_GT(m.firstInkRow, 0) << "language " << language;
  }
}

TEST_F(RasterizerTest, UpperCaseOptionDrawsCapitals) {
  StampOptions upper = defaults();
  upper.upperCase = 1;
  StampOptions asIs = defaults();
  EXPECT_EQ(inkCells(render(u"9:50:38pm", upper)), inkCells(render(u"9:50:38PM", asIs)));
  EXPECT_NE(inkCells(render(u"9:50:38pm", asIs)), inkCells(render(u"9:50:38PM", asIs)));
  upper.language = 9;
  asIs.language = 9;
  EXPECT_EQ(inkCells(render(u"9 März 2005", upper)), inkCells(render(u"9 MÄRZ 2005", asIs)));
}

TEST_F(RasterizerTest, FontRecordChoosesTheFace) {
  StampOptions o = defaults();
  o.outline = 0;
  const std::u16string text = u"Wednesday March 9";
  const std::vector<int16_t> bold = inkCells(render(text, o));
  // The default face resolves to the metric-compatible Liberation Serif.
  StampOptions liberation = o;
  liberation.font.faceName = u"Liberation Serif";
  EXPECT_EQ(inkCells(render(text, liberation)), bold);
  StampOptions regular = o;
  regular.font.weight = 400;
  EXPECT_NE(inkCells(render(text, regular)), bold);
  StampOptions italic = o;
  italic.font.italic = 1;
  EXPECT_NE(inkCells(render(text, italic)), bold);
  StampOptions sans = o;
  sans.font.faceName = u"DejaVu Sans";
  EXPECT_NE(inkCells(render(text, sans)), bold);
  // An unknown face still draws with some installed face.
  StampOptions unknown = o;
  unknown.font.faceName = u"No Such Face At All";
  EXPECT_GT(render(text, unknown).rows, 0);
}

TEST_F(RasterizerTest, SizeIsInTenthsOfAPointAt96Dpi) {
  StampOptions o = defaults();
  o.outline = 0;
  const TextExtent at22 = rasterizer_->measureText(u"09-03-05", o);
  o.fontPointSize = 440;
  const TextExtent at44 = rasterizer_->measureText(u"09-03-05", o);
  // 22 pt at 96 dpi is a 29-pixel em; the line is a little taller than that.
  EXPECT_GE(at22.cy, 29);
  EXPECT_LE(at22.cy, 36);
  EXPECT_NEAR(at44.cy, 2 * at22.cy, 2);
  EXPECT_NEAR(at44.cx, 2 * at22.cx, 4);
}

TEST_F(RasterizerTest, HugeSizesStayInsideTheSurface) {
  StampOptions o = defaults();
  // A 400-pixel em still fits partly; an 800-pixel em is taller than the
  // surface and starts right of its clip, so nothing is drawn.
  o.fontPointSize = 3000;
  const TextMask tall = render(u"9", o);
  EXPECT_GT(tall.rows, 100);
  EXPECT_LE(tall.rows, kMaxMaskStride + 6);
  EXPECT_LE(static_cast<size_t>(tall.rows) * tall.stride, tall.cells.size());
  o.fontPointSize = 6000;
  const TextMask huge = render(u"9", o);
  EXPECT_EQ(huge.stride, kMaxMaskStride);
  EXPECT_EQ(huge.rows, 0);
}

}  // namespace
}  // namespace qav
