// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/recording_date.h"

#include <algorithm>
#include <tuple>

namespace qav {

namespace {

constexpr uint8_t kDatePack = 0x62;
constexpr uint8_t kTimePack = 0x63;
constexpr uint8_t kNoPack = 0xFF;
constexpr int kSyncBlocksPerSubcodeBlock = 6;

// Days of each month, index 0 standing for the December before January.
constexpr int kMonthDays[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Two BCD digits of byte, the tens masked by tensMask; -1 when a digit is above 9.
int bcd(uint8_t byte, uint8_t tensMask) {
  const int units = byte & 0x0F;
  const int tens = (byte & tensMask) >> 4;
  return units > 9 || tens > 9 ? -1 : units + 10 * tens;
}

constexpr int kEpochDefaultYear = 70;  // two digits, as the pack holds it

int leapCorrection(int year) { return (year % 4 == 0) + (year % 400 == 0) - (year % 100 == 0); }

// Length of table month m (0..12) in year.
int tableMonthLength(int m, int year) { return kMonthDays[m] + (m == 2 ? leapCorrection(year) : 0); }

// Moves year and month by whole months; the day keeps its number unless the
// new month is shorter, where it becomes that month's last day.
void shiftMonths(int& year, int& month, int& day, int byMonths) {
  if (byMonths == 0) return;
  const int total = year * 12 + (month - 1) + byMonths;
  const int newYear = total >= 0 ? total / 12 : (total - 11) / 12;
  month = total - newYear * 12 + 1;
  year = newYear;
  day = std::min(day, tableMonthLength(month, year));
}

}  // namespace

bool decodeDatePack(const uint8_t* pack, int* year, int* month, int* day) {
  *day = bcd(pack[2], 0x30);
  *month = bcd(pack[3], 0x10);
  const int yy = bcd(pack[4], 0xF0);
  *year = fourDigitYear(yy < 0 ? 0 : yy);
  if (*day < 0 || *month < 0 || yy < 0) return false;
  return *month >= 1 && *month <= 12 && *day >= 1 && *day <= monthLength(*month, *year);
}

bool decodeTimePack(const uint8_t* pack, int* hours, int* minutes, int* seconds) {
  *seconds = bcd(pack[2], 0x70);
  *minutes = bcd(pack[3], 0x70);
  *hours = bcd(pack[4], 0x30);
  return *seconds >= 0 && *seconds <= 59 && *minutes >= 0 && *minutes <= 59 && *hours >= 0 && *hours <= 23;
}

int fourDigitYear(int twoDigitYear) { return twoDigitYear >= 90 && twoDigitYear <= 99 ? 1900 + twoDigitYear : 2000 + twoDigitYear; }

int monthLength(int month, int year) {
  if (month < 1 || month > 12) return 0;
  return tableMonthLength(month, year);
}

int weekdayOf(int year, int month, int day) {
  int a = (14 - month) / 12;
  int y = year - a;
  int m = month + 12 * a - 2;
  int w = (day + y + y / 4 - y / 100 + y / 400 + (31 * m) / 12) % 7;
  return w < 0 ? w + 7 : w;
}

void applyTimeAdjustment(int& year, int& month, int& day, int& hours, int& minutes, int& seconds,
                         const TimeAdjustment& adj) {
  // The calendar move comes first, as when durations are added to dates
  // elsewhere (ISO 8601, XML Schema): the days and the time of day then
  // count from a real date.
  if (month >= 1 && month <= 12) shiftMonths(year, month, day, adj.years * 12 + adj.months);
  seconds += adj.seconds;
  int carry = adj.minutes;
  if (seconds < 0) {
    seconds += 60;
    --carry;
  } else if (seconds >= 60) {
    seconds -= 60;
    ++carry;
  }
  minutes += carry;
  carry = adj.hours;
  if (minutes < 0) {
    minutes += 60;
    --carry;
  } else if (minutes >= 60) {
    minutes -= 60;
    ++carry;
  }
  hours += carry;
  carry = adj.days;
  if (hours < 0) {
    hours += 24;
    --carry;
  } else if (hours > 23) {
    hours -= 24;
    ++carry;
  }
  if (month < 1 || month > 12) return;  // no month length to carry against
  day += carry;
  if (day < 1) {
    --month;  // 0 stands for the December before
    day += tableMonthLength(month, year);
  } else if (day > tableMonthLength(month, year)) {
    day -= tableMonthLength(month, year);
    ++month;
  }
  if (month < 1) {
    month = 12;
    --year;
  } else if (month > 12) {
    month = 1;
    ++year;
  }
}

void splitDateKey(int32_t key, int& year, int& month, int& day) {
  day = key % 64;
  month = key / 64 % 32;
  year = key / (64 * 32);
}

bool isEpochDefaultDate(int year, int month, int day) {
  return year == fourDigitYear(kEpochDefaultYear) && month == 1 && day == 1;
}

bool isFutureRecording(const RecordingDateTime& r, const std::tm& today) {
  return std::make_tuple(r.tm_year, r.tm_mon, r.tm_mday) > std::make_tuple(today.tm_year, today.tm_mon, today.tm_mday);
}

std::tm localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  ::localtime_r(&now, &today);
  return today;
}

int readRecordingDateTime(FrameContext& ctx, const uint8_t* subcode, const TimeAdjustment& adjustment) {
  ctx.dateFound = false;
  ctx.timeFound = false;
  int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
  bool dateValid = true;
  bool timeValid = true;

  for (int blockOffset : kSubcodeSearchOffsets) {
    const uint8_t* block = subcode + blockOffset;
    for (int k = 0; k < kSyncBlocksPerSubcodeBlock; ++k) {
      const uint8_t* pack = block + 6 + 8 * k;  // PC0 (header), then PC1..PC4
      uint8_t header = pack[0];
      if (header == kNoPack) continue;
      if (header == kDatePack && !ctx.dateFound) {
        if (pack[4] == kNoPack) return kRecordingDateUnset;
        dateValid = decodeDatePack(pack, &year, &month, &day);
        ctx.dateKey = dateKeyOf(year, month, day);
        ctx.dateFound = true;
      } else if (header == kTimePack && !ctx.timeFound) {
        if (pack[4] == kNoPack) return kRecordingTimeUnset;
        timeValid = decodeTimePack(pack, &hours, &minutes, &seconds);
        ctx.timeKey = static_cast<uint32_t>((hours * 60 + minutes) * 60 + seconds);
        ctx.timeFound = true;
      } else {
        continue;
      }
      if (ctx.dateFound && ctx.timeFound) {
        // A date or time that cannot be (a digit above 9, 31 February,
        // 25:60) is damage, never normalised into another day.
        if (!dateValid) return kRecordingDateUnset;
        if (!timeValid) return kRecordingTimeUnset;
        ctx.epochDefault = isEpochDefaultDate(year, month, day);
        if (ctx.epochDefault && !adjustment.acceptEpochDefault) return kRecordingEpochDefault;
        applyTimeAdjustment(year, month, day, hours, minutes, seconds, adjustment);
        RecordingDateTime& r = ctx.recording;
        r.tm_sec = seconds;
        r.tm_min = minutes;
        r.tm_hour = hours;
        r.tm_mday = day;
        r.tm_mon = month - 1;
        r.tm_year = year - 1900;
        r.tm_wday = weekdayOf(year, month, day);
        return kRecordingValid;
      }
    }
  }
  return kRecordingNoCode;
}

}  // namespace qav
