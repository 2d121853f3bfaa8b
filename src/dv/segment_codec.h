// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding a video segment into quantised coefficients, and coding it back
// into its five DIF blocks within the segment's bit budget.

#include <cstdint>

#include "dv/segment.h"

namespace qav {

// Reads the segment's 400 bytes (never writes them). The record's sequence,
// segment and videoSystem must be set. Returns -1 when the third pass met an
// invalid code or a run past the end of a block, else 0; the coefficients
// decoded so far stay in the record either way, and each macroblock's
// damage record (sta, damage, ownBlockDamage, spillsOut, holdsSpill) says
// what was wrong with it.
// With SegmentPasses::OwnBlocks the third pass is left out, as decoders
// leave it out of a damaged segment: each macroblock then holds what its own
// DIF block gives, the picture decoders show for it.
enum class SegmentPasses { All, OwnBlocks };
int decodeSegment(VideoSegmentRecord& record, const uint8_t* segmentBytes,
                  SegmentPasses passes = SegmentPasses::All);

// How the macroblocks nobody stamped are coded again.
//  Exact: they keep their decoded quantised codes, QNO, classes, DCT modes and
//    DC values, so every decoder rebuilds them bit for bit; the stamped
//    macroblocks share what is left of the segment's bits (where that is
//    too little for their starting QNO, they take the QNO and rounding with
//    the least weighted error, dropping their cheapest values to fit).
//    Untouched macroblocks hold their decoded (quantised, natural order)
//    values; the chroma of a stamped macroblock is dequantised unless
//    chromaPixelForm.
//  Keep: as Exact, with the QNO search alone, while the stamped macroblocks
//    can keep (within two steps) the QNO they would reach with every
//    macroblock re-quantised; where the kept codes leave them less, they
//    get the bits that lowering untouched macroblocks one QNO step at a time
//    would give them, and those bits are taken from the untouched blocks one
//    by one instead, by shortening their codes from the end where that
//    costs the least. Same input as Exact.
//  With Exact and Keep the record must come from decodeSegment: kept
//    macroblocks write back the codes it read (or their first part).
//  Requantise: every macroblock is quantised again and the search lowers the
//    untouched ones first. Untouched macroblocks hold dequantised values; all
//    six blocks of a stamped macroblock are in pixel form.
enum class NeighbourCoding { Keep, Requantise, Exact };

// Writes all five DIF blocks of the segment. The caller has cleared bytes
// 4..79 of each block and the low four bits of byte 3.
void encodeSegment(VideoSegmentRecord& record, uint8_t* segmentBytes,
                   NeighbourCoding coding = NeighbourCoding::Requantise);

// Codes a segment with damaged macroblocks around them. The macroblocks
// marked leftAlone are not written: their DIF blocks keep every byte, and no
// other macroblock's codes go there. Every other macroblock stays within its
// own DIF block (no third pass), since decoders skip the segment's third pass
// where it is damaged: untouched ones keep the codes decoders read there,
// stamped ones get that block's bits alone. Same input as
// NeighbourCoding::Exact; the caller has cleared the payload of the blocks it
// does not leave alone.
void encodeSegmentAroundDamage(VideoSegmentRecord& record, uint8_t* segmentBytes,
                               const bool leftAlone[kMacroblocksPerSegment]);

}  // namespace qav
