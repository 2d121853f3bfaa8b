// SPDX-License-Identifier: GPL-3.0-or-later
// processFrame on frames that ffmpeg made, with hand-made masks, checked
// against ffmpeg's decoding of the input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dv/codec_tables.h"
#include "stamp/overlay.h"
#include "stamp/stamp_schedule.h"
#include "dv_check.h"

namespace qav {
namespace {

using test::Area;

// A solid text box of w x h samples whose ink box starts at (x0, y0), with
// rings 1..3 around it when outlined (the ink box then includes the rings).
TextMask blockMask(int x0, int y0, int w, int h, bool outlined) {
  const int ring = outlined ? 3 : 0;
  TextMask m;
  // The padding of 2 columns before the ink and 5 after it keeps stride, inkWidth and inkLeft
  // distinct, so code that mixes them up reads the wrong cells. An outlined box with w = 90 gets
  // inkWidth 96 and stride 2 + 96 + 5 = 103.
  m.inkLeft = 2;
  m.inkWidth = static_cast<int16_t>(w + 2 * ring);
  m.rows = static_cast<int16_t>(h + 2 * ring);
  m.stride = static_cast<int16_t>(m.inkLeft + m.inkWidth + 5);
  m.cells.assign(size_t(m.stride) * m.rows, 0);
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.inkWidth; ++c) {
      // Distance in columns to the text box, 0 inside it. With ring = 3 and w = 90, columns 3 to
      // 92 give 0, column 0 gives 3 and column 95 gives 3. Taking the larger of dx and dy makes
      // the rings square at the corners, with cells 1001 to 1003 from the inside out.
      const int dx = std::max({ring - c, c - (ring + w - 1), 0});
      const int dy = std::max({ring - r, r - (ring + h - 1), 0});
      const int dist = std::max(dx, dy);
      m.cells[size_t(r) * m.stride + m.inkLeft + c] = static_cast<int16_t>(dist == 0 ? 255 : 1000 + dist);
    }
  }
  m.x0 = static_cast<int16_t>(x0);
  m.y0 = static_cast<int16_t>(y0);
  // The end coordinates are exclusive and count ink only, not the padding columns.
  m.x1 = static_cast<int16_t>(x0 + m.inkWidth);
  m.y1 = static_cast<int16_t>(y0 + m.rows);
  return m;
}

// The decoded luma expected below, 238 for text and 18 for ring 1, follows from these two levels,
// so they have to change together.
StampOptions overlayOptions() {
  StampOptions o;
  o.stampDate = 1;
  o.stampTime = 0;
  o.outline = 1;
  o.brightness = 220;
  o.outlineLevel = -220;
  return o;
}

// Keeps one context and one overlay state across all frames of a stream. Masks and changed options
// must be set before stampAll; the profile is held by pointer and must outlive the object.
struct Stamper {
  StampContext ctx;
  StampOptions options = overlayOptions();
  OverlayState state;
  size_t frameBytes;

  explicit Stamper(const DvProfile& videoSystem) {
    initCodecTables();
    const DvProfile& sys = videoSystem;
    ctx.profile = &videoSystem;
    ctx.weights = kFullStrengthWeights;
    // Current and previous keys are equal, so the context signals no change of date or time.
    ctx.dateKey = ctx.prevDateKey = 1;
    ctx.timeKey = ctx.prevTimeKey = 1;
    frameBytes = size_t(sys.frameBytes);
  }
  // Stamps every frame of a raw DV stream.
  std::vector<uint8_t> stampAll(std::vector<uint8_t> dv) {
    // The stream was taken by value, so the caller's input stays intact for comparison. An
    // incomplete frame at the end is returned unstamped.
    for (size_t off = 0; off + frameBytes <= dv.size(); off += frameBytes) processFrame(ctx, options, state, &dv[off]);
    return dv;
  }
};

struct SystemCase {
  const char* name;
  const DvProfile& videoSystem;
  const char* sample;
  int x0, y0, w, h;  // text box (inside the rings)
};

// Each box plus its 3 rings must fit in the 720 columns. The second one covers columns 659 to 714,
// past column 704 where the 16 x 16 macroblocks begin.
const SystemCase kSystems[] = {
    {"pal", kDv625, "pal.dv", 101, 497, 90, 22},
    // Crosses into the 16 x 16 macroblocks at the right edge.
    {"ntsc", kDv525, "ntsc.dv", 662, 203, 50, 30},
};

TEST(OverlayFrameTest, StampedFramesDecodeWithTextInPlaceAndTheRestKept) {
  for (const SystemCase& sc : kSystems) {
    SCOPED_TRACE(sc.name);
    const std::vector<uint8_t> input = test::readBytes(test::testdata(sc.sample));
    ASSERT_FALSE(input.empty());
    Stamper st(sc.videoSystem);
    // blockMask places the outer ring at its origin, so moving it back by 3 puts the text itself
    // at (x0, y0).
    st.state.dateMask = blockMask(sc.x0 - 3, sc.y0 - 3, sc.w, sc.h, true);
    const std::vector<uint8_t> output = st.stampAll(input);
    EXPECT_TRUE(st.ctx.stampRendered);

    // Bytes: only the DIF blocks of touched segments may differ.
    ASSERT_EQ(output.size(), input.size());
    const test::AreaMap map = test::mapAreas(sc.videoSystem, st.state.dateMask, st.state.timeMask, true, false);
    ASSERT_FALSE(map.touchedSegments.empty());
    // The map describes a single frame and the mask stays put, so the byte offset is reduced
    // modulo the frame size.
    const std::vector<bool> mayChange = test::changeableBytes(map, st.frameBytes);
    size_t changed = 0;
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] == output[i]) continue;
      ASSERT_TRUE(mayChange[i % st.frameBytes]) << "byte " << i;
      ++changed;
    }
    // Without this, a stamper that changed nothing would pass the byte check.
    EXPECT_GT(changed, 0u);

    const std::string out = std::string(QAV_TESTDATA) + "/overlay-" + sc.name + ".dv";
    ASSERT_TRUE(test::writeBytes(out, output));
    const test::DecodedLuma before = test::decodeLuma(test::testdata(sc.sample), sc.videoSystem, out + ".in");
    const test::DecodedLuma after = test::decodeLuma(out, sc.videoSystem, out + ".out");
    EXPECT_EQ(after.errors, "");
    ASSERT_EQ(after.frames.size(), before.frames.size());
    ASSERT_EQ(after.frames.size(), input.size() / st.frameBytes);

    for (size_t f = 0; f < after.frames.size(); ++f) {
      const auto& a = before.frames[f];
      const auto& b = after.frames[f];
      for (size_t i = 0; i < a.size(); ++i) {
        // Samples outside the touched segments must match exactly; those in touched segments but
        // away from the text only have to stay close, since re-encoding is lossy.
        if (map.area[i] == Area::Untouched) {
          ASSERT_EQ(a[i], b[i]) << "frame " << f << " sample " << i;
        }
      }
      EXPECT_GE(test::psnr(a, b, map, Area::TouchedSegment), 40.0) << "frame " << f;

      // Text interior near 128 + 220 / 2 = 238, ring 1 near 128 - 220 / 2 = 18.
      double textSum = 0, ringSum = 0;
      int textN = 0, ringN = 0, textWorst = 0;
      // Goes one sample beyond the text box on each side, so everything not inside is ring 1. For
      // a 90 x 22 box that is 92 * 24 - 1980 = 228 ring samples.
      for (int y = sc.y0 - 1; y <= sc.y0 + sc.h; ++y) {
        for (int x = sc.x0 - 1; x <= sc.x0 + sc.w; ++x) {
          const int v = b[size_t(y) * 720 + x];
          const bool inside = x >= sc.x0 && x < sc.x0 + sc.w && y >= sc.y0 && y < sc.y0 + sc.h;
          if (inside) {
            textSum += v;
            ++textN;
            textWorst = std::max(textWorst, std::abs(v - 238));
          } else {
            ringSum += v;
            ++ringN;
          }
        }
      }
      EXPECT_NEAR(textSum / textN, 238.0, 8.0) << "frame " << f;
      // Single samples may stray further than the mean: the mean must lie within 230 to 246, while
      // one sample may drop to 199.
      EXPECT_LT(textWorst, 40) << "frame " << f;
      EXPECT_NEAR(ringSum / ringN, 18.0, 12.0) << "frame " << f;
    }
    // A failure keeps the stamped stream for inspection. HasFailure covers the whole test, so a
    // failure in the first system also keeps the second one's file.
    if (!HasFailure()) std::remove(out.c_str());
  }
}

TEST(OverlayFrameTest, MasksOffThePictureLeaveTheFrameAlone) {
  for (const SystemCase& sc : kSystems) {
    const std::vector<uint8_t> input = test::readBytes(test::testdata(sc.sample));
    ASSERT_FALSE(input.empty());
    Stamper st(sc.videoSystem);
    st.options.stampTime = 1;
    // Starts at column 730, beyond the last column, 719.
    st.state.dateMask = blockMask(730, 10, 40, 20, true);
    st.state.timeMask = blockMask(10, -60, 40, 20, true);  // ends above line 0
    // Equality of bytes, not of pictures, also rules out a needless re-encoding.
    EXPECT_EQ(st.stampAll(input), input) << sc.name;
  }
}

// Date and time side by side in one macroblock stamp exactly what one mask
// holding both would: the macroblock goes to pixels and back once.
TEST(OverlayFrameTest, MacroblockUnderBothMasksIsConvertedOnce) {
  for (const SystemCase& sc : kSystems) {
    SCOPED_TRACE(sc.name);
    const std::vector<uint8_t> input = test::readBytes(test::testdata(sc.sample));
    ASSERT_FALSE(input.empty());
    const std::vector<uint8_t> frame(input.begin(), input.begin() + sc.videoSystem.frameBytes);

    Stamper both(sc.videoSystem);
    // Outlines are off because the rings of one mask would cover columns of its neighbour.
    both.options.outline = 0;
    both.options.stampTime = 1;
    both.state.dateMask = blockMask(50, 80, 6, 4, false);  // columns 50..55
    both.state.timeMask = blockMask(56, 80, 6, 4, false);  // columns 56..61, same macroblock
    const std::vector<uint8_t> a = both.stampAll(frame);

    Stamper one(sc.videoSystem);
    one.options.outline = 0;
    one.state.dateMask = blockMask(50, 80, 12, 4, false);
    const std::vector<uint8_t> b = one.stampAll(frame);

    // Two runs that both stamped nothing would also be equal, so a change is required first.
    EXPECT_NE(a, frame);
    EXPECT_EQ(a, b);
  }
}

}  // namespace
}  // namespace qav
