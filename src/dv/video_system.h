// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layout facts every 25 Mbit/s DV frame shares, each stated here once;
// those that differ between the profiles are in their rows (dv/dv_profile.h).

namespace qav {

constexpr int kDifBlockBytes = 80;
constexpr int kDifBlocksPerSequence = 150;
constexpr int kDifSequenceBytes = kDifBlockBytes * kDifBlocksPerSequence;  // 12000
constexpr int kSegmentsPerSequence = 27;
constexpr int kMacroblocksPerSegment = 5;  // one compressed macroblock in each DIF block
constexpr int kSegmentBytes = kMacroblocksPerSegment * kDifBlockBytes;      // 400
constexpr int kFrameBufferBytes = 147456;  // what recognising a file reads of it
// Blocks of a DIF sequence: header, 2 subcode, 3 VAUX, then audio and video;
// the first video block follows the first audio block.
constexpr int kFirstSubcodeOffset = kDifBlockBytes;  // where the date and time search starts
constexpr int kFirstVideoBlock = 7;

// The shuffling: macroblock i (0..4) of a video segment comes from super-block
// row (sequence + kSuperBlockRowShift[i]) mod rows, column kSuperBlockColumnOf[i].
constexpr int kSuperBlockRowShift[5] = {2, 6, 8, 0, 4};
constexpr int kSuperBlockColumnOf[5] = {2, 1, 3, 0, 4};

// A compressed macroblock is one DIF block (640 bits): QNO at bit 28, then
// the six DCT blocks' areas (Y0..Y3 of 112 bits, Cr and Cb of 80), each
// starting with a 12-bit DC and mode header before its AC codes.
constexpr int kMacroblockBits = 8 * kDifBlockBytes;
constexpr int kQnoBit = 28;
constexpr int kBlockAreaStart[6] = {32, 144, 256, 368, 480, 560};
constexpr int kBlockAcStart[6] = {44, 156, 268, 380, 492, 572};
constexpr int kBlockAcEnd[6] = {144, 256, 368, 480, 560, 640};
constexpr int kLumaAcBits = kBlockAcEnd[0] - kBlockAcStart[0];    // 100, own AC space of Y0 ... Y3
constexpr int kChromaAcBits = kBlockAcEnd[4] - kBlockAcStart[4];  // 68, own AC space of Cr and Cb

}  // namespace qav
