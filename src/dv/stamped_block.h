// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a stamped block is coded with: its DCT mode and class, chosen afresh
// from its samples (luminance) or from the steps it was decoded with
// (chrominance), and its samples transformed into scan order.

#include <cstdint>

#include "dv/segment.h"

namespace qav {

constexpr int kStampedQno = 12;  // where a stamped macroblock's search starts; the classes are chosen for it

// DCT mode of a stamped luminance block from its transposed samples: 1
// (2-4-8) when the activity between lines is above 1.7 times the activity
// between columns.
int decideDctMode(const int16_t transposed[64]);
// Class of a stamped luminance block from its largest AC magnitude.
int luminanceClass(int peak);
// Class of a stamped chrominance block: the coarsest whose steps at QNO 12
// are no coarser than the steps the block was decoded with.
int chrominanceClass(int decodedClass, int decodedQno);
// The class from classNumber up (at most 3) whose range at QNO 12 holds every
// AC value of the block (scan order), so that the clamp to that range does
// not cut coefficients the block really has. Applied to stamped chrominance
// blocks, whose class otherwise follows only their decoded steps.
int widenClassToFit(int classNumber, const int16_t scan[64]);

// Class of a chrominance block kept in the coefficient domain (dequantised,
// scan order), at the macroblock's qno: the coarsest class whose steps are no
// coarser than the decoded ones (decodedShift, areas 0..3) and whose range
// holds every value, so the block comes back exactly; when there is none,
// the finest class whose range holds the values.
int chromaClassAt(const int decodedShift[4], int qno, const int16_t scan[64]);
// The same from the block's largest AC magnitude in each area.
int chromaClassAt(const int decodedShift[4], int qno, const int areaPeak[4]);
// Largest AC magnitude of each area of a block (scan order).
void areaPeaks(const int16_t scan[64], int peak[4]);

// A block's values (natural order) into scan order, by its DCT mode.
void toScanOrder(BlockRecord& block);
// Stamped luminance block in pixel form (transposed): fresh DCT mode and
// class from its samples; leaves weighted coefficients in scan order.
void prepareStampedLuminance(BlockRecord& block);
// Stamped chrominance block in pixel form: decoded DCT mode, a class no
// coarser than the decoded steps (at decodedQno).
void prepareStampedChrominance(BlockRecord& block, int decodedQno);

}  // namespace qav
