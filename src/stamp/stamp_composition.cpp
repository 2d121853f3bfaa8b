#include "stamp/stamp_composition.h"

#include <algorithm>

#include "dv/video_system.h"
#include "stamp/date_time_tables.h"
#include "stamp/date_time_text.h"

namespace qav {
namespace {

bool isFrameNumberFormat(int timeFormat) { return (timeFormat & kFrameNumberFormatBit) != 0; }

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

void placeMasks(const StampContext& ctx, const StampOptions& options, TextMask& dateMask,
                TextMask& timeMask) {
  const bool date = options.stampDate != 0;
  const bool time = options.stampTime != 0;
  const int frameLines = videoSystemInfo(ctx.videoSystem).lines;
  const int bottomTop = frameLines - kStampMarginBottom - ctx.lineHeight;

  switch (options.position) {
    case BottomRight:
    case TopRight: {
      const int top = options.position == BottomRight ? bottomTop : kStampMarginTop;
      if (time) placeRow(timeMask, kStampMarginRight - timeMask.inkWidth, top, ctx);
      if (date) {
        const int right = time ? timeMask.x0 - kStampGap : kStampMarginRight;
        placeRow(dateMask, right - dateMask.inkWidth, top, ctx);
      }
      break;
    }
    case BottomLeft:
    case TopLeft: {
      const int top = options.position == BottomLeft ? bottomTop : kStampMarginTop;
      if (date) placeRow(dateMask, kStampMarginLeft, top, ctx);
      if (time) placeRow(timeMask, date ? dateMask.x1 + kStampGap : kStampMarginLeft, top, ctx);
      break;
    }
    default: {
      // Custom: the stored coordinates are taken as 16-bit values.
      if (date) {
        placeRow(dateMask, static_cast<int16_t>(options.dateX), static_cast<int16_t>(options.dateY),
                 ctx);
      }
      if (time) {
        placeRow(timeMask, static_cast<int16_t>(options.timeX), static_cast<int16_t>(options.timeY),
                 ctx);
      }
      break;
    }
  }
}

}  // namespace

void composeStamp(StampContext& ctx, const StampOptions& options, TextRasterizer& rasterizer,
                  TextMask& dateMask, TextMask& timeMask) {
  const bool date = options.stampDate != 0;
  const bool time = options.stampTime != 0;
  const bool frameNumbers = isFrameNumberFormat(options.timeFormat);
  const bool timeChanged = ctx.timeKey != ctx.prevTimeKey;
  const bool dateChanged = ctx.dateKey != ctx.prevDateKey;

  // Nothing changed since the last processed frame: masks and places stay.
  if ((!time || (!frameNumbers && !timeChanged)) && (!date || !dateChanged) &&
      ctx.stampRendered) {
    return;
  }
  if (date && (dateChanged || !ctx.stampRendered)) {
    rasterizer.rasterizeText(dateMask, formatDateText(ctx, options), options);
  }
  if (time && (frameNumbers || timeChanged || !ctx.stampRendered)) {
    rasterizer.rasterizeText(timeMask, formatTimeText(ctx, options), options);
  }
  if (ctx.lineTop == 0) fixLineMetrics(ctx, options, dateMask, timeMask);
  placeMasks(ctx, options, dateMask, timeMask);
}

}  // namespace qav
