// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two 25 Mbit/s DV video systems as one record each, chosen once per
// file, and the layout facts of a DV25 frame, each stated here once.

namespace qav {

constexpr int kVideoSystem525 = 1;  // 525/60, 4:1:1
constexpr int kVideoSystem625 = 2;  // 625/50, 4:2:0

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
// First macroblock column of each super-block column.
constexpr int kSuperBlockColumnStart525[5] = {0, 4, 9, 13, 18};
constexpr int kSuperBlockColumnStart625[5] = {0, 9, 18, 27, 36};
// 525/60 right edge: macroblock columns from 22 on are one column of 16 x 16
// macroblocks at x = 704 instead of 32 x 8 ones.
constexpr int kRightEdgeColumn525 = 22;
constexpr int kRightEdgeX525 = 704;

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

struct VideoSystemInfo {
  int id;              // kVideoSystem525 or kVideoSystem625
  int difSequences;    // 10 or 12
  int frameBytes;      // 120000 or 144000
  int lines;           // 480 or 576
  int fps;             // 30 or 25 in all frame arithmetic
  int superBlockRows;  // equals difSequences
};

inline constexpr VideoSystemInfo kSystem525{kVideoSystem525, 10, 120000, 480, 30, 10};
inline constexpr VideoSystemInfo kSystem625{kVideoSystem625, 12, 144000, 576, 25, 12};

// Every test asks whether the system is 625/50; anything else is 525/60.
inline constexpr const VideoSystemInfo& videoSystemInfo(int videoSystem) {
  return videoSystem == kVideoSystem625 ? kSystem625 : kSystem525;
}

}  // namespace qav
