// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which macroblocks of a video segment the date and time masks cover, and the
// per-file memory of which segments were covered the last time they were
// tested.

#include <cstdint>

#include "dv/video_system.h"
#include "stamp/stamp_context.h"
#include "stamp/text_mask.h"

namespace qav {

// One per mask, rebuilt for every tested segment. Entries of macroblocks whose
// bit is clear are stale. The cell under macroblock line r and column c
// (rowStart <= r < rowEnd, colStart <= c < colEnd) is
// cells[cellIndex + (r - rowStart) * stride + c].
struct MacroblockHitList {
  uint8_t hitBits = 0;
  int16_t stride = 0;
  int16_t rowStart[5] = {};
  int16_t rowEnd[5] = {};
  int16_t colStart[5] = {};
  int16_t colEnd[5] = {};
  int cellIndex[5] = {};

  bool hits(int i) const { return (hitBits >> i) & 1; }
};

// One flag per (DIF sequence, segment): hit the last time it was tested; and
// the masks as placed on the last stamped frame, which the flags hold for.
struct SegmentHitHistory {
  bool hit[12][kSegmentsPerSequence];
  // Set per frame by notePlacedMasks: the masks (which of them are stamped,
  // their boxes and cells) are those of the last stamped frame.
  bool masksUnchanged = false;
  bool lastDateOn = false, lastTimeOn = false;
  TextMask lastDate, lastTime;
  SegmentHitHistory() { setAll(true); }
  void setAll(bool value) {
    for (auto& row : hit)
      for (bool& flag : row) flag = value;
  }
};

// What the placement test reads besides the segment: which texts are
// stamped, both masks placed on the frame, and the job's history.
struct PlacementInput {
  const StampContext& ctx;
  bool stampDate;
  bool stampTime;
  const TextMask& dateMask;
  const TextMask& timeMask;
  SegmentHitHistory& history;
};

// Compares the frame's placed masks with the last frame's (masksUnchanged)
// and remembers them. Called once per stamped frame, before its segments are
// tested.
void notePlacedMasks(SegmentHitHistory& history, bool stampDate, bool stampTime, const TextMask& dateMask,
                     const TextMask& timeMask);

// True when any macroblock of the segment meets the date or the time mask.
// When the placed masks are those of the last stamped frame and the segment
// was not hit then, returns false without testing (and leaves the lists
// alone).
using SegmentHitTest = bool (*)(const PlacementInput&, int sequence, int segment, MacroblockHitList& dateHits,
                                MacroblockHitList& timeHits);
// The variant for a stamped profile, its placement rule built in.
SegmentHitTest segmentHitTestFor(const DvProfile& profile);

// Rectangle [x, xEnd) x [y, yEnd) of macroblock i against one mask's ink box;
// fills entry i of the list and sets its bit on a hit.
bool testMacroblockAgainstMask(int x, int y, int xEnd, int yEnd, const TextMask& mask, int i,
                               MacroblockHitList& hits);

}  // namespace qav
