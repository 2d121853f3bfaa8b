// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where things are in a DV frame: video segments in the DIF sequences, and
// where each macroblock of a segment lies in the picture (the shuffling).

#include <cstdint>

#include "dv/dv_profile.h"

namespace qav {

// Byte offset, within the DV frame, of the first DIF block of video segment
// `segment` (0..26) of DIF sequence `sequence`.
int segmentOffset(int sequence, int segment);

// The video DIF blocks of a frame of `sequences` DIF sequences whose STA
// nibble is not 0: blocks the deck could not read (and perhaps concealed).
int damagedVideoBlocks(const uint8_t* frame, int sequences);

struct MacroblockPlace {
  int superBlockRow;
  int superBlockColumn;
  int macroblockNumber;  // within the super block, 0..26
  int x, y;              // top-left luminance sample
  int width, height;     // 32 x 8 or 16 x 16
};

// Macroblock i (0..4) of a segment of a frame of a stamped profile.
MacroblockPlace macroblockPosition(const DvProfile& profile, int sequence, int segment, int i);

// Whether macroblock i of every segment numbered `segment` is 16 x 16: all of
// them in 4:2:0, the right edge's in 4:1:1 (macroblock 4 of segments 24..26).
bool isSquareMacroblock(const DvProfile& profile, int segment, int i);

}  // namespace qav
