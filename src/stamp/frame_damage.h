// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What damaged video did to the stamping of one frame (stamp/overlay.h).

namespace qav {

struct FrameDamage {
  bool nearText = false;              // a damaged macroblock lies in a segment under the text
  int macroblocksLeftOut = 0;         // text macroblocks not stamped: their segment stayed as it was
  int segmentsLeftOut = 0;            // segments under the text left as they were for damage
  int damagedMacroblocksStamped = 0;  // damaged macroblocks the text was drawn over
};

}  // namespace qav
