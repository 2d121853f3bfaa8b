// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camcorder's recording date (pack 0x62) and time (pack 0x63) from a DV
// frame's subcode, classified, adjusted by the user's shift and kept as a tm.

#include <cstdint>

#include "dv/frame_context.h"
#include "dv/video_system.h"

namespace qav {

// Added to every recording time with carries (days -10..10, hours -23..23,
// minutes and seconds -59..59; each stage carries at most one unit).
struct TimeAdjustment {
  int days = 0;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

enum RecordingCode : int {
  kRecordingValid = 0,
  kRecordingDateUnset = 1,  // the first date pack is unset or no calendar date
  kRecordingTimeUnset = 2,  // the first time pack is unset or no time of day
  kRecordingNoCode = 3,     // date and time packs not both present
};

// Where the packs are looked for, relative to the first subcode block of DIF
// sequence 0 (DV frame data + 80): SC0 and SC1 of DIF sequences 0 and 6.
constexpr int kSubcodeSearchOffsets[4] = {0, kDifBlockBytes, 6 * kDifSequenceBytes, 6 * kDifSequenceBytes + kDifBlockBytes};
// Bytes readRecordingDateTime reads from its pointer.
constexpr int kSubcodeSearchSpan = 6 * kDifSequenceBytes + 2 * kDifBlockBytes;

// Four-digit year of a two-digit pack year: 90..99 are the 1990s, the rest
// 2000 onwards (DV camcorders appeared in 1995).
int fourDigitYear(int twoDigitYear);

// The fields of a date pack (0x62) or time pack (0x63) at pack[0]; false when
// a BCD digit is above 9 or the value is out of range (month 1..12, day
// within the month's length, hours 0..23, minutes and seconds 0..59). The
// fields are set either way.
bool decodeDatePack(const uint8_t* pack, int* year, int* month, int* day);
bool decodeTimePack(const uint8_t* pack, int* hours, int* minutes, int* seconds);

// subcode points at DV frame data + 80 and spans kSubcodeSearchSpan bytes.
int readRecordingDateTime(FrameContext& ctx, const uint8_t* subcode, const TimeAdjustment& adjustment);

// Adds the adjustment with carries through minutes, hours, days, months and
// years. month must be 1..12 (others leave the date as it is).
void applyTimeAdjustment(int& year, int& month, int& day, int& hours, int& minutes, int& seconds,
                         const TimeAdjustment& adjustment);

// Days of month (1..12) in year, February with the Gregorian leap rule.
int monthLength(int month, int year);

// 0 = Sunday.
int weekdayOf(int year, int month, int day);

}  // namespace qav
