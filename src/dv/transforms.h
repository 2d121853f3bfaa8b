// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moving the blocks of a macroblock between quantised DCT coefficients and
// pixel samples (a sample s stands for the level 128 + s / 2), and back.

#include "dv/segment.h"

namespace qav {

// All six blocks dequantised only (untouched macroblocks of a touched segment).
void dequantiseMacroblock(MacroblockRecord& mb);
// All six blocks to pixel form: dequantise, inverse weighting, inverse DCT.
void macroblockToPixels(MacroblockRecord& mb);
// Only the four luminance blocks to pixel form; Cr and Cb only dequantised.
void luminanceToPixels(MacroblockRecord& mb);
// Swaps rows and columns of the block's 64 values.
void transposeBlock(BlockRecord& block);
// Forward DCTs of a transposed pixel block into weighted coefficients, natural order.
void fdct88(BlockRecord& block);
void fdct248(BlockRecord& block);

}  // namespace qav
