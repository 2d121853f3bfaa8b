// SPDX-License-Identifier: GPL-3.0-or-later
// Moving the blocks of a macroblock between quantised coefficients and
// pixels: dequantisation, inverse weighting, the inverse DCTs, and the entry
// points of the forward DCTs that re-encoding uses.

#include "dv/transforms.h"

#include <cstdint>

#include "dv/codec_tables.h"
#include "dv/transform_kernels.h"
#include "dv/transform_tables.h"

namespace qav {
namespace {

// AC values times their quantisation step; the DC is never scaled. Decoded
// amplitudes (at most 255 << 5) always fit; anything beyond saturates.
void dequantiseBlock(BlockRecord& block, int qno) {
  transformKernels().scale(block.coeff, dequantFactors(block.dctMode, block.classNumber, qno));
}

void blockToPixels88(BlockRecord& block, int qno) {
  const TransformKernels& kernels = transformKernels();
  dequantiseBlock(block, qno);
  kernels.scale(block.coeff, inverseWeight88());
  kernels.idct88(block.coeff);
}

void blockToPixels248(BlockRecord& block, int qno) {
  const int32_t* weight = dequantWeight248();
  const int16_t* step = dequantFactors(block.dctMode, block.classNumber, qno);  // 1 for the DC
  int64_t x[64];
  for (int k = 0; k < 64; ++k) x[k] = int64_t{block.coeff[k]} * step[k] * weight[k];
  idct248(x, block.coeff);
}

void blockToPixels(BlockRecord& block, int qno) {
  if (block.dctMode == 0) {
    blockToPixels88(block, qno);
  } else {
    blockToPixels248(block, qno);
  }
}

}  // namespace

void dequantiseMacroblock(MacroblockRecord& mb) {
  for (BlockRecord& block : mb.blocks) dequantiseBlock(block, mb.qno);
}

void macroblockToPixels(MacroblockRecord& mb) {
  for (BlockRecord& block : mb.blocks) blockToPixels(block, mb.qno);
}

void luminanceToPixels(MacroblockRecord& mb) {
  constexpr int kLuminanceBlocks = 4;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    if (b < kLuminanceBlocks) {
      blockToPixels(mb.blocks[b], mb.qno);
    } else {
      dequantiseBlock(mb.blocks[b], mb.qno);
    }
  }
}

void transposeBlock(BlockRecord& block) { transformKernels().transpose(block.coeff); }

void fdct88(BlockRecord& block) { transformKernels().fdct88(block.coeff); }

void fdct248(BlockRecord& block) { transformKernels().fdct248(block.coeff); }

}  // namespace qav
