// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draws a stamp text with the user's font into an 8-bit anti-aliased surface
// (white on black) and turns it into a TextMask. One rasterizer per job: it
// owns its FreeType library, its fontconfig configuration and its surface.

#include <cstdint>
#include <memory>
#include <string>

#include "settings/stamp_options.h"
#include "stamp/text_mask.h"

namespace qav {

// The string's box as the layout uses it: cx = sum of advances, cy = the
// font's ascent + descent.
struct TextExtent {
  int cx = 0;
  int cy = 0;
};

class TextRasterizer {
 public:
  TextRasterizer();
  ~TextRasterizer();
  TextRasterizer(const TextRasterizer&) = delete;
  TextRasterizer& operator=(const TextRasterizer&) = delete;

  // False when FreeType or fontconfig could not start; every mask is then empty.
  bool ready() const;

  // Fills stride, inkLeft, firstInkRow, inkWidth, rows and the cells;
  // x0..y1 are left to the caller. narrowed draws the text at 3/4 of its
  // width (outline rings keep their width), for frames shown 16:9.
  void rasterizeText(TextMask& mask, const std::u16string& text, const StampOptions& options,
                     bool narrowed = false);

  // The box rasterizeText works with (after the upper-case option).
  TextExtent measureText(const std::u16string& text, const StampOptions& options);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Mask building from a drawn surface of width >= stride: scans rows
// 0..height-1 (ink ends at the first empty row after it), fills the mask
// fields and, when outlined, adds the rings. False if the cells could not grow.
bool buildMaskFromCoverage(TextMask& mask, const uint8_t* surface, int surfaceStride, int stride,
                           int height, bool outline);

// Squeezes each of the rows (width columns of the surface) to 3/4 of its
// width in place, each new column the area-weighted mean of the 4/3 columns
// it covers; returns the new width. Columns from it up to width are cleared.
int narrowCoverageRows(uint8_t* surface, int surfaceStride, int width, int rows);

// Turns each empty cell of rows x stride into ring 1, 2 or 3 by its nearest
// text cell (values 1..1000); text cells never change.
void addOutlineRings(int16_t* cells, int stride, int rows);

}  // namespace qav
