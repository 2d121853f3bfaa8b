// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/placement.h"

#include <algorithm>

#include "dv/layout.h"
#include "dv/segment.h"

namespace qav {

namespace {

// Same box on the frame and same cells: the mask covers the same samples
// with the same values.
bool samePlacedMask(const TextMask& a, const TextMask& b) {
  // The box and layout are compared first, so a moved mask is recognised without going through its
  // cells.
  return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1 && a.stride == b.stride &&
         a.inkLeft == b.inkLeft && a.cells == b.cells;
}

// Copies what samePlacedMask compares (the cell buffer keeps its capacity).
void rememberMask(TextMask& into, const TextMask& from) {
  into.x0 = from.x0;
  into.x1 = from.x1;
  into.y0 = from.y0;
  into.y1 = from.y1;
  into.stride = from.stride;
  into.inkLeft = from.inkLeft;
  into.cells = from.cells;
}

// Where every macroblock of a profile's frame lies, [x, xEnd) x [y, yEnd),
// by DIF sequence, segment and macroblock: worked out once, as the segment
// test asks for each of them whenever a mask changed (every frame when the
// time shows frame numbers).
struct MacroblockRect {
  int16_t x, y, xEnd, yEnd;
};
struct MacroblockRects {
  MacroblockRect of[12][kSegmentsPerSequence][kMacroblocksPerSegment];
};

template <const DvProfile& kProfile>
const MacroblockRects& macroblockRects() {
  static const MacroblockRects rects = [] {
    MacroblockRects r{};
    for (int d = 0; d < kProfile.difSequences; ++d) {
      for (int s = 0; s < kSegmentsPerSequence; ++s) {
        for (int i = 0; i < kMacroblocksPerSegment; ++i) {
          const MacroblockPlace mb = macroblockPosition(kProfile, d, s, i);
          r.of[d][s][i] = {static_cast<int16_t>(mb.x), static_cast<int16_t>(mb.y),
                           static_cast<int16_t>(mb.x + mb.width), static_cast<int16_t>(mb.y + mb.height)};
        }
      }
    }
    return r;
  }();
  return rects;
}

// A stamped mask's ink box, read once per segment (an empty or unstamped
// mask keeps the empty box at 0, which no macroblock meets): the box test of
// testMacroblockAgainstMask alone, for the misses.
struct InkBox {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  InkBox(bool stamped, const TextMask& mask) {
    if (stamped && mask.x1 > mask.x0 && mask.y1 > mask.y0) {
      x0 = mask.x0;
      x1 = mask.x1;
      y0 = mask.y0;
      y1 = mask.y1;
    }
  }
  bool meets(const MacroblockRect& r) const { return r.x < x1 && r.xEnd > x0 && r.y < y1 && r.yEnd > y0; }
};

template <const DvProfile& kProfile>
bool testSegment(const PlacementInput& in, int sequence, int segment, MacroblockHitList& dateHits,
                 MacroblockHitList& timeHits) {
  bool& wasHit = in.history.hit[sequence][segment];
  // Masks as placed on the last stamped frame, and this segment was not hit then.
  if (in.history.masksUnchanged && !wasHit && in.ctx.stampRendered) return false;

  dateHits.hitBits = 0;
  timeHits.hitBits = 0;
  const MacroblockRect* rects = macroblockRects<kProfile>().of[sequence][segment];
  const InkBox date(in.stampDate, in.dateMask);
  const InkBox time(in.stampTime, in.timeMask);
  for (int i = 0; i < kMacroblocksPerSegment; ++i) {
    const MacroblockRect& r = rects[i];
    if (date.meets(r)) testMacroblockAgainstMask(r.x, r.y, r.xEnd, r.yEnd, in.dateMask, i, dateHits);
    if (time.meets(r)) testMacroblockAgainstMask(r.x, r.y, r.xEnd, r.yEnd, in.timeMask, i, timeHits);
  }
  wasHit = dateHits.hitBits != 0 || timeHits.hitBits != 0;
  return wasHit;
}

}  // namespace

void notePlacedMasks(SegmentHitHistory& history, bool stampDate, bool stampTime, const TextMask& dateMask,
                     const TextMask& timeMask) {
  // A text that is off in both frames counts as unchanged whatever its mask holds. Switching it on
  // or off counts as a change, which makes every segment of the frame be tested afresh.
  const bool dateSame = stampDate == history.lastDateOn && (!stampDate || samePlacedMask(dateMask, history.lastDate));
  const bool timeSame = stampTime == history.lastTimeOn && (!stampTime || samePlacedMask(timeMask, history.lastTime));
  history.masksUnchanged = dateSame && timeSame;
  // Cells are copied only after a change. While a text is off its old mask stays remembered, which
  // is harmless because the on/off flags differ when it returns.
  if (!dateSame && stampDate) rememberMask(history.lastDate, dateMask);
  if (!timeSame && stampTime) rememberMask(history.lastTime, timeMask);
  history.lastDateOn = stampDate;
  history.lastTimeOn = stampTime;
}

bool testMacroblockAgainstMask(int x, int y, int xEnd, int yEnd, const TextMask& mask, int i,
                               MacroblockHitList& hits) {
  // An empty ink box (nothing drawn) covers no sample.
  if (mask.x1 <= mask.x0 || mask.y1 <= mask.y0) return false;
  // Both rectangles are half-open, so a macroblock ending at column 40 does not meet a mask
  // starting there.
  if (!(x < mask.x1 && xEnd > mask.x0 && y < mask.y1 && yEnd > mask.y0)) return false;
  hits.hitBits |= static_cast<uint8_t>(1u << i);
  hits.stride = mask.stride;
  // Clips the box to the macroblock in its own coordinates: x 32 to 48 against a mask from 40 to
  // 44 gives columns 8 up to, not including, 12.
  hits.colStart[i] = static_cast<int16_t>(std::max(mask.x0 - x, 0));
  hits.colEnd[i] = static_cast<int16_t>(std::min<int>(xEnd, mask.x1) - x);
  hits.rowStart[i] = static_cast<int16_t>(std::max(mask.y0 - y, 0));
  hits.rowEnd[i] = static_cast<int16_t>(std::min<int>(yEnd, mask.y1) - y);
  // Rows are counted from the first covered line, columns from the macroblock's left edge. With x
  // 32, mask x0 40 and inkLeft 8 the first row's index is 0, and adding colStart 8 reaches cell 8,
  // the first ink column.
  hits.cellIndex[i] = (std::max<int>(y, mask.y0) - mask.y0) * mask.stride + mask.inkLeft + (x - mask.x0);
  return true;
}

SegmentHitTest segmentHitTestFor(const DvProfile& profile) {
  if (&profile == &kDv625) return testSegment<kDv625>;
  if (&profile == &kDvcpro25) return testSegment<kDvcpro25>;
  return testSegment<kDv525>;
}

}  // namespace qav
