// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One rendered stamp text (date or time) as a grid of 16-bit cells:
// 0 no ink, 1..255 text coverage, 1001..1003 outline rings 1..3.

#include <cstdint>
#include <vector>

namespace qav {

constexpr int16_t kOutlineRing1 = 1001;
constexpr int16_t kOutlineRing2 = 1002;
constexpr int16_t kOutlineRing3 = 1003;
constexpr int kMaxMaskStride = 720;

struct TextMask {
  int16_t stride = 0;       // cells per row (text width + box height, at most 720)
  int16_t inkLeft = 0;      // column where the ink box starts (3 further left when outlined)
  int16_t firstInkRow = 0;  // row of the drawing area that holds the first ink
  int16_t inkWidth = 0;     // ink box width in cells (6 more when outlined)
  int16_t rows = 0;         // cell rows in use (6 more when outlined)
  int16_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // half-open ink box on the frame (set by composition)
  bool clipped = false;                    // the text was larger than the drawing area and was cut
  std::vector<int16_t> cells;              // rows x stride, row-major; grows, never shrinks

  // Cell under frame position (x, y) inside [x0, x1) x [y0, y1).
  int16_t cellAt(int x, int y) const { return cells[(y - y0) * stride + inkLeft + (x - x0)]; }
};

}  // namespace qav
