// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DV profiles as one row each, and which profile a frame is, from its
// header block (DSF, APT) and the VAUX source pack (50/60 flag, STYPE), as a
// DV demuxer's profile table decides it. Every layout fact of a stamped
// profile is read from its row: sizes, shuffling, chroma layout, frame rate,
// super-block rows. Only the three 25 Mbit/s profiles are stamped.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "dv/video_system.h"

namespace qav {

// How a macroblock's two chroma blocks cover it. 4:1:1: 32 x 8 macroblocks
// (16 x 16 at the right edge), chroma at a quarter of the width. 4:2:0:
// 16 x 16 macroblocks, chroma at half the width and half the height. 4:2:2
// (50 and 100 Mbit/s) is only named: those profiles are not stamped.
enum class ChromaLayout : uint8_t { Yuv411, Yuv420, Yuv422 };

struct DvProfile {
  const char* name;      // as the log and --info name it
  bool system625;        // 625/50 (DSF 1), else 525/60
  bool stamped;          // a 25 Mbit/s profile whose layout the rest of the row gives
  int stype;             // STYPE of the VAUX source pack
  int difSequences;      // per channel: 10 or 12
  int channels;          // 1 for 25 Mbit/s, 2 for 50, 4 for 100
  int frameBytes;        // difSequences x channels x 12 000
  int lines;             // luminance lines of the picture
  int fps;               // whole frames per second in all frame arithmetic: 30 or 25
  int rateNumerator;     // the exact frame rate: 30000/1001 or 25/1
  int rateDenominator;
  ChromaLayout chroma;
  int superBlockRows;    // the modulus of the shuffling: equals difSequences
  // First macroblock column of each super-block column (the 4:1:1 ones count
  // 32-sample columns, the 4:2:0 ones 16-sample columns).
  int superBlockColumnStart[5];
  // 4:1:1 right edge: macroblock columns from this one on are one column of
  // 16 x 16 macroblocks, where the 32-sample column would start, instead of
  // 32 x 8 ones. 0 in 4:2:0.
  int rightEdgeColumn;
};

inline constexpr DvProfile kDv525{"DV 525/60 4:1:1", false, true, 0, 10, 1, 120000, 480, 30, 30000, 1001,
                                  ChromaLayout::Yuv411, 10, {0, 4, 9, 13, 18}, 22};
inline constexpr DvProfile kDv625{"DV 625/50 4:2:0", true, true, 0, 12, 1, 144000, 576, 25, 25, 1,
                                  ChromaLayout::Yuv420, 12, {0, 9, 18, 27, 36}, 0};
// SMPTE 314M 25 Mbit/s at 625/50: the 525/60 macroblock shapes and shuffling
// over twelve super-block rows. The header block's APT is not 0.
inline constexpr DvProfile kDvcpro25{"DVCPRO25 625/50 4:1:1", true, true, 0, 12, 1, 144000, 576, 25, 25, 1,
                                     ChromaLayout::Yuv411, 12, {0, 4, 9, 13, 18}, 22};
// Profiles recognised to be refused by name; their layout is not needed.
inline constexpr DvProfile kDvcpro50_525{"DVCPRO50 525/60", false, false, 4, 10, 2, 240000, 480, 30, 30000, 1001,
                                         ChromaLayout::Yuv422, 10, {}, 0};
inline constexpr DvProfile kDvcpro50_625{"DVCPRO50 625/50", true, false, 4, 12, 2, 288000, 576, 25, 25, 1,
                                         ChromaLayout::Yuv422, 12, {}, 0};
inline constexpr DvProfile kDvcproHd1080_60{"DVCPRO HD 1080i60", false, false, 0x14, 10, 4, 480000, 1080, 30, 30000,
                                            1001, ChromaLayout::Yuv422, 10, {}, 0};
inline constexpr DvProfile kDvcproHd1080_50{"DVCPRO HD 1080i50", true, false, 0x14, 12, 4, 576000, 1080, 25, 25, 1,
                                            ChromaLayout::Yuv422, 12, {}, 0};
inline constexpr DvProfile kDvcproHd720_60{"DVCPRO HD 720p60", false, false, 0x18, 10, 2, 240000, 720, 60, 60000,
                                           1001, ChromaLayout::Yuv422, 10, {}, 0};
inline constexpr DvProfile kDvcproHd720_50{"DVCPRO HD 720p50", true, false, 0x18, 12, 2, 288000, 720, 50, 50, 1,
                                           ChromaLayout::Yuv422, 12, {}, 0};

// Every row, the stamped ones first.
inline constexpr const DvProfile* kDvProfiles[] = {&kDv525,           &kDv625,           &kDvcpro25,
                                                   &kDvcpro50_525,    &kDvcpro50_625,    &kDvcproHd1080_60,
                                                   &kDvcproHd1080_50, &kDvcproHd720_60,  &kDvcproHd720_50};

// Rows are compared as the one object each of them is.
inline bool operator==(const DvProfile& a, const DvProfile& b) { return &a == &b; }
inline bool operator!=(const DvProfile& a, const DvProfile& b) { return &a != &b; }

// A row prints as its name.
std::ostream& operator<<(std::ostream& out, const DvProfile& profile);

// Bytes the profile reader looks at: header block, two subcode and three VAUX blocks.
constexpr int kDvHeaderProbeBytes = 6 * 80;

struct DvFrameProfile {
  bool headerBlock = false;          // the data starts with the header block of DIF sequence 0
  bool system625 = false;            // DSF, or the source pack's 50/60 flag
  const DvProfile* row = nullptr;    // nullptr without a header block or for a STYPE no row has
  int16_t sourcePackFieldFlag = -1;  // 0x20 or 0 from the source pack, -1 without one

  bool stamped() const { return row != nullptr && row->stamped; }
  // The stamped row, or for another profile the 25 Mbit/s row of its system:
  // the frame arithmetic (rate, one channel's DIF sequences) a frame of a
  // refused profile is still counted and read with.
  const DvProfile& layout() const { return stamped() ? *row : system625 ? kDv625 : kDv525; }
  // Bytes of one channel's DIF sequences: what a frame chunk must hold at least.
  int channelBytes() const { return layout().frameBytes; }
};

// A frame the job stamps in a file whose first frame is `file`: of a stamped
// profile, and of the file's.
inline bool sameStampedProfile(const DvFrameProfile& frame, const DvFrameProfile& file) {
  return frame.stamped() && frame.row == file.row;
}

// Reads dv[0 .. kDvHeaderProbeBytes); fewer bytes give no header block.
DvFrameProfile dvFrameProfileOf(const uint8_t* dv, size_t bytes);

// Why a file whose first frame is of a profile that is not stamped is
// refused: "DVCPRO50 625/50 is not stamped: ..." or, for a STYPE no row
// names, "the file is not 25 Mbit/s DV (...)". No final full stop.
std::string notStampedText(const DvFrameProfile& profile);

// What a frame of a STYPE no row names is.
inline constexpr const char* kNotDv25Line =
    "not 25 Mbit/s DV (IEC 61834 / SMPTE 314M: 525/60 4:1:1, 625/50 4:2:0 or DVCPRO25 625/50 4:1:1)";

}  // namespace qav
