// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/stamp_composition.h"

#include <algorithm>

#include "dv/video_system.h"
#include "stamp/date_time_tables.h"
#include "stamp/date_time_text.h"

namespace qav {
namespace {

bool isFrameNumberFormat(int timeFormat) {
  return timeFormat >= 0 && timeFormat < kTimeFormatCount && kTimeFormats[timeFormat].showsFrameNumber;
}

// Date and time share one baseline for the whole file: the first processed
// frame with ink fixes the top ink row and the tallest mask.
void fixLineMetrics(StampContext& ctx, const StampOptions& options, const TextMask& dateMask,
                    const TextMask& timeMask) {
  int top = 1000;
  int height = 0;
  bool anyInk = false;
  auto take = [&](bool enabled, const TextMask& mask) {
    if (!enabled || mask.rows <= 0) return;
    anyInk = true;
    top = std::min<int>(top, mask.firstInkRow);
    height = std::max<int>(height, mask.rows);
  };
  take(options.stampDate != 0, dateMask);
  take(options.stampTime != 0, timeMask);
  // Without ink the metrics stay unset and the next frame tries again.
  if (!anyInk) return;
  ctx.lineTop = static_cast<int16_t>(top);
  ctx.lineHeight = static_cast<int16_t>(height);
}

void placeRow(TextMask& mask, int x0, int top, const StampContext& ctx) {
  mask.x0 = static_cast<int16_t>(x0);
  mask.x1 = static_cast<int16_t>(x0 + mask.inkWidth);
  mask.y0 = static_cast<int16_t>(top + mask.firstInkRow - ctx.lineTop);
  mask.y1 = static_cast<int16_t>(mask.y0 + mask.rows);
}

bool maskHasInk(const TextMask& mask) { return mask.inkWidth > 0 && mask.rows > 0; }

// The gap between date and time, narrowed with the texts on 16:9 frames.
int stampGap(const StampContext& ctx) { return ctx.masksWidescreen ? kStampGap * 3 / 4 : kStampGap; }

// Width of the row of enabled texts, the gap included when both show.
int rowWidth(bool date, bool time, const TextMask& dateMask, const TextMask& timeMask, int gap) {
  int width = 0;
  if (date) width += dateMask.inkWidth;
  if (time) width += timeMask.inkWidth;
  if (date && time) width += gap;
  return width;
}

// Both texts side by side, or, when that row is wider than the picture, the
// time on a line of its own below the date; each line at the position's side.
Placement placePresetRow(const StampContext& ctx, const StampOptions& options, TextMask& dateMask,
                         TextMask& timeMask) {
  const bool date = options.stampDate != 0;
  const bool time = options.stampTime != 0;
  const int frameLines = ctx.dvProfile().lines;
  const bool bottom = options.position == BottomRight || options.position == BottomLeft;
  const bool right = options.position == BottomRight || options.position == TopRight;
  const int gap = stampGap(ctx);
  const bool twoLines = date && time && rowWidth(true, true, dateMask, timeMask, gap) > kPictureWidth;
  const int lineCount = twoLines ? 2 : 1;
  // Lines taller than the picture's margins allow still start on the picture.
  const int top =
      bottom ? std::max(frameLines - kStampMarginBottom - lineCount * ctx.lineHeight, 0) : kStampMarginTop;

  bool shifted = false;
  if (twoLines) {
    bool timeShifted = false;
    placeRow(dateMask, presetRowLeft(right, dateMask.inkWidth, &shifted), top, ctx);
    placeRow(timeMask, presetRowLeft(right, timeMask.inkWidth, &timeShifted), top + ctx.lineHeight, ctx);
  } else {
    const int left = presetRowLeft(right, rowWidth(date, time, dateMask, timeMask, gap), &shifted);
    // Date first, then the time, as the row reads.
    if (date) placeRow(dateMask, left, top, ctx);
    if (time) placeRow(timeMask, date ? dateMask.x1 + gap : left, top, ctx);
  }
  if ((date && !maskInsidePicture(dateMask, frameLines)) || (time && !maskInsidePicture(timeMask, frameLines)))
    return Placement::OutsidePicture;
  if (twoLines) return Placement::TwoLines;
  return shifted ? Placement::ShiftedToFit : Placement::AsAsked;
}

Placement placeCustom(const StampContext& ctx, const StampOptions& options, TextMask& dateMask,
                      TextMask& timeMask) {
  const bool date = options.stampDate != 0;
  const bool time = options.stampTime != 0;
  const int frameLines = ctx.dvProfile().lines;
  // The stored coordinates are taken as 16-bit values.
  if (date) placeRow(dateMask, static_cast<int16_t>(options.dateX), static_cast<int16_t>(options.dateY), ctx);
  if (time) placeRow(timeMask, static_cast<int16_t>(options.timeX), static_cast<int16_t>(options.timeY), ctx);
  const bool outside = (date && !maskInsidePicture(dateMask, frameLines)) ||
                       (time && !maskInsidePicture(timeMask, frameLines));
  return outside ? Placement::OutsidePicture : Placement::AsAsked;
}

Placement placeMasks(const StampContext& ctx, const StampOptions& options, TextMask& dateMask,
                     TextMask& timeMask) {
  switch (options.position) {
    case BottomRight:
    case TopRight:
    case BottomLeft:
    case TopLeft:
      return placePresetRow(ctx, options, dateMask, timeMask);
    default:
      return placeCustom(ctx, options, dateMask, timeMask);
  }
}

}  // namespace

int presetRowLeft(bool rightAligned, int rowWidth, bool* shifted) {
  const int natural = rightAligned ? kStampMarginRight - rowWidth : kStampMarginLeft;
  // The rightmost start that keeps the row inside the right margin, or,
  // for a row wider than the space the margins leave, inside the picture.
  int rightmost = kStampMarginRight - rowWidth;
  if (rightmost < 0) rightmost = std::max(kPictureWidth - rowWidth, 0);
  const int left = rightAligned ? rightmost : std::min(natural, rightmost);
  *shifted = left != natural;
  return left;
}

bool maskInsidePicture(const TextMask& mask, int lines) {
  if (mask.clipped) return false;      // part of the text was never drawn
  if (!maskHasInk(mask)) return true;  // nothing drawn, nothing outside
  return mask.x0 >= 0 && mask.x1 <= kPictureWidth && mask.y0 >= 0 && mask.y1 <= lines;
}

Placement composeStamp(StampContext& ctx, const StampOptions& options, TextRasterizer& rasterizer,
                       TextMask& dateMask, TextMask& timeMask) {
  const bool date = options.stampDate != 0;
  const bool time = options.stampTime != 0;
  const bool frameNumbers = isFrameNumberFormat(options.timeFormat);
  const bool timeChanged = ctx.timeKey != ctx.prevTimeKey;
  const bool dateChanged = ctx.dateKey != ctx.prevDateKey;
  // A frame of the other aspect needs both texts drawn again.
  const bool redraw = !ctx.stampRendered || ctx.widescreen != ctx.masksWidescreen;

  // Nothing changed since the last processed frame: masks and places stay.
  if ((!time || (!frameNumbers && !timeChanged)) && (!date || !dateChanged) && !redraw) {
    return Placement::Unchanged;
  }
  if (date && (dateChanged || redraw)) {
    rasterizer.rasterizeText(dateMask, formatDateText(ctx, options), options, ctx.widescreen);
  }
  if (time && (frameNumbers || timeChanged || redraw)) {
    rasterizer.rasterizeText(timeMask, formatTimeText(ctx, options), options, ctx.widescreen);
  }
  ctx.masksWidescreen = ctx.widescreen;
  if (ctx.lineTop == 0) fixLineMetrics(ctx, options, dateMask, timeMask);
  return placeMasks(ctx, options, dateMask, timeMask);
}

}  // namespace qav
