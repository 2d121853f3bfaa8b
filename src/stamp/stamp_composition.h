#pragma once
// Brings the date and time masks up to date for a frame that carries the
// stamp and places them on the frame.

#include "dv/stamp_context.h"
#include "settings/stamp_options.h"
#include "stamp/text_mask.h"
#include "stamp/text_rasterizer.h"

namespace qav {

constexpr int kStampMarginLeft = 64;
constexpr int kStampMarginRight = 720 - 64;  // 656
constexpr int kStampMarginTop = 48;
constexpr int kStampMarginBottom = 48;
constexpr int kStampGap = 20;  // between date and time

// Re-renders a text only when it changed since the last processed frame (or
// the stamp shows again after a pause), fixes lineTop/lineHeight once per
// file, and writes x0, x1, y0, y1 of each enabled mask.
void composeStamp(StampContext& ctx, const StampOptions& options, TextRasterizer& rasterizer,
                  TextMask& dateMask, TextMask& timeMask);

}  // namespace qav
