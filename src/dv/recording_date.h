// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camcorder's recording date (pack 0x62) and time (pack 0x63) from a DV
// frame's subcode, classified, adjusted by the user's shift and kept as a tm.

#include <cstdint>

#include "dv/frame_context.h"
#include "dv/video_system.h"

namespace qav {

// Added to every recording time with carries (days -10..10, hours -23..23,
// minutes and seconds -59..59; each stage carries at most one unit). Years
// (-99..99) and months (-11..11) move the date along the calendar first,
// for camcorders whose clock was never set or lost its battery.
struct TimeAdjustment {
  int days = 0;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int years = 0;
  int months = 0;
  // Frames dated 1 January of year 70 count as valid (see isEpochDefaultDate);
  // otherwise they are kRecordingEpochDefault.
  bool acceptEpochDefault = false;
};

enum RecordingCode : int {
  kRecordingValid = 0,
  kRecordingDateUnset = 1,  // the first date pack is unset or no calendar date
  kRecordingTimeUnset = 2,  // the first time pack is unset or no time of day
  kRecordingNoCode = 3,     // date and time packs not both present
  kRecordingEpochDefault = 4,  // valid packs holding a muxer's default date, not a camcorder's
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

// The comparison key of a date as recorded, (year * 32 + month) * 64 + day,
// and its fields back.
constexpr int32_t dateKeyOf(int year, int month, int day) { return (year * 32 + month) * 64 + day; }
void splitDateKey(int32_t key, int& year, int& month, int& day);

// subcode points at DV frame data + 80 and spans kSubcodeSearchSpan bytes.
// After a return of 0 or 4, ctx.epochDefault tells whether the pair held the
// epoch default date; such a frame leaves ctx.recording alone unless the
// adjustment accepts it.
int readRecordingDateTime(FrameContext& ctx, const uint8_t* subcode, const TimeAdjustment& adjustment);

// Adds the adjustment: years and months first, the day kept unless the new
// month is shorter (31 March - 1 month is the last day of February, 29
// February + 1 year is 28 February), then days, hours, minutes and seconds
// with carries through months and years. month must be 1..12 (others leave
// the date as it is).
void applyTimeAdjustment(int& year, int& month, int& day, int& hours, int& minutes, int& seconds,
                         const TimeAdjustment& adjustment);

// Days of month (1..12) in year, February with the Gregorian leap rule.
int monthLength(int month, int year);

// 0 = Sunday.
int weekdayOf(int year, int month, int day);

// 1 January of two-digit year 70 (any time of day): what a muxer writes when
// it has no date of its own (ffmpeg's default, the Unix epoch), never a
// camcorder's recording date. year is four digits as fourDigitYear gives it.
bool isEpochDefaultDate(int year, int month, int day);

// True when the recording's date lies after today's date (times of day are
// not compared): the camcorder's clock was wrong.
bool isFutureRecording(const RecordingDateTime& recording, const std::tm& today);

// Today's date on this machine's local clock (tm fields as std::localtime).
std::tm localToday();

}  // namespace qav
