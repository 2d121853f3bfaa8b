// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Brings the date and time masks up to date for a frame that carries the
// stamp and places them on the frame.

#include "settings/stamp_options.h"
#include "stamp/stamp_context.h"
#include "stamp/text_mask.h"
#include "stamp/text_rasterizer.h"

namespace qav {

constexpr int kStampMarginLeft = 64;
constexpr int kStampMarginRight = 720 - 64;  // 656
constexpr int kStampMarginTop = 48;
constexpr int kStampMarginBottom = 48;
constexpr int kStampGap = 20;  // between date and time
constexpr int kPictureWidth = 720;

// How the last composition placed the stamp.
enum class Placement {
  Unchanged,       // nothing was drawn or moved since the last composition
  AsAsked,         // where the position says
  ShiftedToFit,    // a preset's row was too wide for its margins and moved to stay inside the picture
  TwoLines,        // date and time side by side were wider than the picture: the time went below the date
  OutsidePicture,  // some text lies outside the picture (a custom position, or one text wider than it)
};

// Re-renders a text only when it changed since the last processed frame (or
// the stamp shows again after a pause, or the frame's aspect changed), fixes
// lineTop/lineHeight once per file, and writes x0, x1, y0, y1 of each enabled
// mask. Texts are narrowed to 3/4 of their width on frames marked
// ctx.widescreen.
Placement composeStamp(StampContext& ctx, const StampOptions& options, TextRasterizer& rasterizer,
                       TextMask& dateMask, TextMask& timeMask);

// The preset row's left end: the position's own place between the margins
// when the row fits there, else moved (left, for a row running past the right
// margin) so the whole row stays inside the picture. *shifted tells whether
// it moved. A row wider than the picture starts at its left edge.
int presetRowLeft(bool rightAligned, int rowWidth, bool* shifted);

// True when the placed mask's box lies inside a picture of the given lines.
bool maskInsidePicture(const TextMask& mask, int lines);

}  // namespace qav
