// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Per-file stamping state: the frame facts read so far plus what the
// schedule, the text composition and the overlay keep from frame to frame.

#include <cstdint>

#include "dv/frame_context.h"

namespace qav {

// Blend weights: entry 0 for text coverage, 1..3 for outline rings 1..3.
struct BlendWeights {
  int32_t inkWeight[4] = {0, 0, 0, 0};
  int32_t keepWeight[4] = {0, 0, 0, 0};
};

struct StampContext : FrameContext {
  bool stampRendered = false;
  bool widescreen = false;        // this frame is narrowed for 16:9 display
  bool masksWidescreen = false;   // the masks were drawn narrowed
  int16_t lineHeight = 0;
  int16_t lineTop = 0;
  BlendWeights weights;
};

}  // namespace qav
