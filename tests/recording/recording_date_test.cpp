// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/recording_date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <tuple>

#include "support/dv_fixture.h"

namespace qav {
namespace {

using fixture::Bytes;

// Six plain calendar fields, held as people write them: full years and months from 1. std::tm
// counts years from 1900 and months from 0, so calendarShift and calendarMonthShift convert on the
// way in and out. Equality over all six lets one EXPECT_EQ check a whole date and time.
struct DateTime {
  int year, month, day, hours, minutes, seconds;
  bool operator==(const DateTime& o) const {
    return year == o.year && month == o.month && day == o.day && hours == o.hours && minutes == o.minutes &&
           seconds == o.seconds;
  }
};

// gtest finds this operator through the namespace of DateTime, so the two must stay together;
// without it a failure would show raw bytes. Fields are not padded: 2005-3-9 0:10:0.
std::ostream& operator<<(std::ostream& os, const DateTime& d) {
  return os << d.year << "-" << d.month << "-" << d.day << " " << d.hours << ":" << d.minutes << ":" << d.seconds;
}

// Takes the date by value because applyTimeAdjustment changes the six fields in place. The copy is
// moved and returned, and the caller's case stays intact for the failure message.
DateTime adjusted(DateTime d, TimeAdjustment a) {
  applyTimeAdjustment(d.year, d.month, d.day, d.hours, d.minutes, d.seconds, a);
  return d;
}

// Each row needs a carry or borrow, or shows that none happens. In the first, 10 - 20 seconds
// gives -10, so 50 with a minute borrowed; that borrow runs through 00:00 to 23:59 and takes a
// day. Day 1 - 1 - 1 is -1, counted back from the 28 days of February 2005: the 27th.
TEST(TimeAdjustment, CarriesThroughEveryUnit) {
  struct Case {
    DateTime from;
    // Filled in the order days, hours, minutes, seconds. Years and months come last in
    // TimeAdjustment and are left out here, so these rows move by fixed lengths of time only.
    TimeAdjustment by;
    DateTime to;
  } cases[] = {
      {{2005, 3, 1, 0, 0, 10}, {-1, 0, 0, -20}, {2005, 2, 27, 23, 59, 50}},
      {{2004, 12, 31, 23, 59, 59}, {0, 0, 0, 1}, {2005, 1, 1, 0, 0, 0}},
      {{2000, 3, 1, 12, 0, 0}, {-1, 0, 0, 0}, {2000, 2, 29, 12, 0, 0}},  // divisible by 400
      {{2001, 3, 1, 12, 0, 0}, {-1, 0, 0, 0}, {2001, 2, 28, 12, 0, 0}},
      {{2004, 3, 1, 12, 0, 0}, {-1, 0, 0, 0}, {2004, 2, 29, 12, 0, 0}},
      {{2100, 3, 1, 12, 0, 0}, {-1, 0, 0, 0}, {2100, 2, 28, 12, 0, 0}},  // divisible by 100 only
      {{2005, 12, 31, 8, 0, 0}, {1, 0, 0, 0}, {2006, 1, 1, 8, 0, 0}},
      {{2005, 1, 1, 8, 0, 0}, {-1, 0, 0, 0}, {2004, 12, 31, 8, 0, 0}},
      {{2005, 3, 0, 8, 0, 0}, {0, 0, 0, 0}, {2005, 2, 28, 8, 0, 0}},  // a raw day 0
      {{2005, 3, 9, 23, 10, 0}, {0, 1, 0, 0}, {2005, 3, 10, 0, 10, 0}},
      {{2005, 3, 9, 0, 0, 0}, {0, 0, 0, -1}, {2005, 3, 8, 23, 59, 59}},
      {{2005, 3, 9, 21, 50, 38}, {10, 23, 59, 59}, {2005, 3, 20, 21, 50, 37}},
      {{2005, 3, 9, 21, 50, 38}, {-10, -23, -59, -59}, {2005, 2, 26, 21, 50, 39}},
      {{2005, 4, 30, 23, 59, 59}, {0, 0, 0, 1}, {2005, 5, 1, 0, 0, 0}},
      {{2005, 3, 9, 21, 50, 38}, {0, 0, 0, 0}, {2005, 3, 9, 21, 50, 38}},
  };
  for (const Case& c : cases) EXPECT_EQ(adjusted(c.from, c.by), c.to) << c.from;
}

// The calendar as the C library keeps it: t moved by `by` seconds.
DateTime calendarShift(const DateTime& d, long by) {
  // Zeroing the whole struct matters: timegm reads the fields, and those not set below would
  // otherwise hold stray values.
  std::tm t{};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_hour = d.hours;
  t.tm_min = d.minutes;
  t.tm_sec = d.seconds;
  // timegm reads the fields as UTC, where each day has 86400 seconds. mktime would bring in the
  // time zone of the machine, and a change to summer time could then shift the expected date by an
  // hour.
  const std::time_t moved = ::timegm(&t) + by;
  std::tm out{};
  ::gmtime_r(&moved, &out);
  // Undoes the two offsets of std::tm, so the result compares directly with what adjusted returns.
  return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

TEST(TimeAdjustment, NoAdjustmentLeavesEveryDateAsItIs) {
  // Every day a camcorder can record, at both ends of the day: the last day
  // of a month must not roll over into the next one.
  for (int year = 1990; year < 2090; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // monthLength takes the month first and the year second, the reverse of the order in a date.
      // The bound comes from the library under test; the MonthLengths test checks that function by
      // itself.
      for (int day = 1; day <= monthLength(month, year); ++day) {
        for (const DateTime d : {DateTime{year, month, day, 0, 0, 0}, DateTime{year, month, day, 23, 59, 59}}) {
          // The empty braces are an adjustment of zero in every unit. ASSERT stops at the first
          // wrong date, as the loops make 73050 comparisons (36525 days, twice each) and a general
          // error would flood the output.
          ASSERT_EQ(adjusted(d, {}), d);
        }
      }
    }
  }
}

// Checks both directions at 1200 month ends: the last second plus one must give what the C library
// gives, and that result minus one second must lead back. The last step goes from 2089-12-31
// 23:59:59 to 2090-1-1, so the carry must also work just past the loop's own years.
TEST(TimeAdjustment, OneSecondAcrossEveryMonthEndAgreesWithTheCalendar) {
  for (int year = 1990; year < 2090; ++year) {
    for (int month = 1; month <= 12; ++month) {
      const DateTime lastSecond{year, month, monthLength(month, year), 23, 59, 59};
      const DateTime next = calendarShift(lastSecond, 1);
      ASSERT_EQ(adjusted(lastSecond, {0, 0, 0, 1}), next) << lastSecond;
      ASSERT_EQ(adjusted(next, {0, 0, 0, -1}), lastSecond) << next;
    }
  }
}

// With no valid month there is no month length to carry days against, so the day is not touched at
// all, neither by the day offset nor by a carry from the hours. The clock still wraps.
TEST(TimeAdjustment, MonthOutsideTheCalendarLeavesTheDate) {
  // 23:00 plus one hour becomes 0:00, but day 40 neither gains the carried day nor loses the ten
  // days.
  EXPECT_EQ(adjusted({2005, 13, 40, 23, 0, 0}, {-10, 1, 0, 0}), (DateTime{2005, 13, 40, 0, 0, 0}));
  // Day 1 less one day would be day 0, which needs the length of the month before; the day stays 1
  // instead.
  EXPECT_EQ(adjusted({2005, 0, 1, 0, 0, 0}, {-1, 0, 0, 0}), (DateTime{2005, 0, 1, 0, 0, 0}));
}

// Years and months: real calendar dates, the day kept unless the new month
// is shorter.
TEST(TimeAdjustment, YearsAndMonthsLandOnRealDates) {
  // Puts years and months first, since these rows are about them, and reorders them into
  // TimeAdjustment, where they stand last. by(0, -1) becomes {0, 0, 0, 0, 0, -1}.
  auto by = [](int years, int months, int days = 0, int hours = 0, int minutes = 0, int seconds = 0) {
    return TimeAdjustment{days, hours, minutes, seconds, years, months};
  };
  struct Case {
    DateTime from;
    TimeAdjustment by;
    // The expected date after both stages. For 2005-1-31 0:00:10 moved by one month, -1 day and
    // -20 seconds: February has no 31st, so the month step gives 2005-2-28. The seconds then
    // borrow a day, giving 23:59:50, and 28 - 1 - 1 is the 26th. Doing the days first would start
    // from the 30th or 29th of January and end elsewhere.
    DateTime to;
  } cases[] = {
      {{2005, 3, 31, 12, 0, 0}, by(0, -1), {2005, 2, 28, 12, 0, 0}},
      {{2004, 3, 31, 12, 0, 0}, by(0, -1), {2004, 2, 29, 12, 0, 0}},
      {{2004, 2, 29, 12, 0, 0}, by(1, 0), {2005, 2, 28, 12, 0, 0}},
      {{2004, 2, 29, 12, 0, 0}, by(-4, 0), {2000, 2, 29, 12, 0, 0}},
      {{2004, 2, 29, 12, 0, 0}, by(96, 0), {2100, 2, 28, 12, 0, 0}},  // 2100 has no 29 February
      {{2067, 5, 3, 10, 20, 30}, by(-60, 0), {2007, 5, 3, 10, 20, 30}},
      {{2005, 1, 15, 8, 0, 0}, by(0, -1), {2004, 12, 15, 8, 0, 0}},
      {{2005, 12, 15, 8, 0, 0}, by(0, 1), {2006, 1, 15, 8, 0, 0}},
      {{2005, 5, 31, 8, 0, 0}, by(0, 1), {2005, 6, 30, 8, 0, 0}},
      {{2005, 1, 31, 8, 0, 0}, by(0, 11), {2005, 12, 31, 8, 0, 0}},
      {{2005, 12, 31, 8, 0, 0}, by(0, -11), {2005, 1, 31, 8, 0, 0}},
      {{1990, 1, 31, 8, 0, 0}, by(99, 11), {2089, 12, 31, 8, 0, 0}},
      {{2089, 12, 31, 8, 0, 0}, by(-99, -11), {1990, 1, 31, 8, 0, 0}},
      {{2000, 1, 1, 0, 0, 0}, by(-2, -3), {1997, 10, 1, 0, 0, 0}},
      {{2000, 1, 1, 0, 0, 0}, by(-1, 11), {1999, 12, 1, 0, 0, 0}},
      // The calendar move first, then the carries count from the real date.
      {{2005, 3, 31, 23, 0, 0}, by(0, -1, 0, 1), {2005, 3, 1, 0, 0, 0}},
      {{2005, 1, 31, 0, 0, 10}, by(0, 1, -1, 0, 0, -20), {2005, 2, 26, 23, 59, 50}},
      {{2004, 2, 28, 23, 59, 59}, by(1, 0, 0, 0, 0, 1), {2005, 3, 1, 0, 0, 0}},
      {{2004, 12, 31, 23, 59, 59}, by(-1, 1, 0, 0, 0, 1), {2004, 2, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(adjusted(c.from, c.by), c.to) << c.from << " by " << c.by.years << "y " << c.by.months << "m";
  // No month to move from: the date stays as it was.
  EXPECT_EQ(adjusted({2005, 13, 5, 8, 0, 0}, by(1, 1)), (DateTime{2005, 13, 5, 8, 0, 0}));
}

// The C library's calendar: d moved by whole months, the day then limited
// to the length of the month reached.
DateTime calendarMonthShift(const DateTime& d, int months) {
  // Works on the first of the month, never on the day of d. Given 31 January plus one month,
  // timegm would read 31 February and roll it into March, so the month reached would be wrong.
  std::tm first{};
  first.tm_year = d.year - 1900;
  // May fall outside 0 to 11, even below zero, which timegm accepts: January moved by -1 gives -1,
  // read as December of the year before.
  first.tm_mon = d.month - 1 + months;
  first.tm_mday = 1;
  first.tm_hour = 12;
  ::timegm(&first);  // normalises year and month
  // Copied only after first has been normalised, so the step to the following month starts from a
  // real year and month. A value of 12 for tm_mon is folded into the next January by the second
  // timegm call.
  std::tm last = first;
  last.tm_mon += 1;
  last.tm_mday = 0;  // the day before the next month's first
  ::timegm(&last);
  // The smaller of the two days is the limit: 31 January 2005 plus one month gives min(31, 28), so
  // the 28th. The time comes from d, because first carries 12:00.
  return {first.tm_year + 1900, first.tm_mon + 1, std::min(d.day, last.tm_mday), d.hours, d.minutes, d.seconds};
}

TEST(TimeAdjustment, MonthOffsetsAgreeWithTheCalendarOnEveryDay) {
  for (int year = 1990; year < 2090; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= monthLength(month, year); ++day) {
        // A time with three different non-zero parts, so a month move that disturbed or swapped
        // the clock fields would show.
        const DateTime d{year, month, day, 6, 7, 8};
        // The largest offsets are 1199 months each way. From January 1990 that reaches February
        // 1890, and from December 2089 it reaches November 2189, so the moves also cross 1900 and
        // 2100, which are not leap years.
        for (const int months : {-11, -1, 1, 11, -12 * 99 - 11, 12 * 99 + 11, -12 * 60, 25}) {
          // C++ division rounds towards zero and the remainder takes the sign of the dividend, so
          // both parts point the same way: -1199 splits into -99 years and -11 months, and 25 into
          // 2 years and 1 month.
          const TimeAdjustment by{0, 0, 0, 0, months / 12, months % 12};
          ASSERT_EQ(adjusted(d, by), calendarMonthShift(d, months)) << d << " by " << months << " months";
        }
      }
    }
  }
}

// A date key is (year * 32 + month) * 64 + day. The month stays below 32 and the day below 64, so
// the parts cannot overlap and can be split again: 1990-1-1 packs to 4075585.
TEST(RecordingYear, DateKeysSplitBackIntoTheirFields) {
  for (const auto& [year, month, day] : {std::tuple{1990, 1, 1}, std::tuple{2070, 1, 1}, std::tuple{2089, 12, 31}}) {
    int y = 0, m = 0, d = 0;
    splitDateKey(dateKeyOf(year, month, day), y, m, d);
    EXPECT_EQ(std::tie(y, m, d), std::tie(year, month, day));
  }
}

TEST(RecordingYear, EpochDefaultIsTheFirstOfJanuaryOfSeventy) {
  // The check takes a four-digit year. Year byte 70 becomes 2070 through fourDigitYear, so only
  // 2070-1-1 matches; 1970-1-1 does not, although it is the Unix epoch.
  struct Case {
    int year, month, day;
    bool epochDefault;
  } cases[] = {{fourDigitYear(70), 1, 1, true}, {2070, 1, 2, false}, {2070, 2, 1, false},
               {2071, 1, 1, false},             {1970, 1, 1, false}, {2000, 1, 1, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(isEpochDefaultDate(c.year, c.month, c.day), c.epochDefault) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(RecordingYear, FutureMeansAfterTodaysDate) {
  // Filled the std::tm way, so month 11 is December, while the table below counts months from 1.
  // The hour is 2 so that a recording at 23:00 on the same day is later by the clock and still
  // must not count as future.
  std::tm today{};
  today.tm_year = 2026 - 1900;
  today.tm_mon = 11;
  today.tm_mday = 16;
  today.tm_hour = 2;
  struct Case {
    int year, month, day, hours;
    bool future;
  } cases[] = {{2026, 12, 16, 23, false}, {2026, 12, 17, 0, true}, {2027, 1, 1, 0, true},
               {2067, 5, 3, 12, true},    {2026, 11, 30, 0, false}, {1998, 7, 4, 12, false}};
  // The case 2026-11-30 has a smaller month but a larger day than today. It fails if the fields
  // are compared separately rather than year first, then month, then day.
  for (const Case& c : cases) {
    // Starts from the recording a context holds before any frame is read, then sets only the date
    // and hour; the result must not depend on the other fields.
    std::tm r = FrameContext::makeEmptyRecording();
    r.tm_year = c.year - 1900;
    r.tm_mon = c.month - 1;
    r.tm_mday = c.day;
    r.tm_hour = c.hours;
    EXPECT_EQ(isFutureRecording(r, today), c.future) << c.year << "-" << c.month << "-" << c.day;
  }
}

// Values 90 to 99 belong to the 1900s and 0 to 89 to the 2000s, which gives the span 1990 to 2089
// that the calendar loops in these tests run over.
TEST(RecordingYear, TwoDigitYearsPivotAtNinety) {
  struct Case {
    int yy, year;
  } cases[] = {{0, 2000}, {5, 2005}, {24, 2024}, {25, 2025}, {26, 2026}, {89, 2089}, {90, 1990}, {95, 1995}, {99, 1999}};
  for (const Case& c : cases) EXPECT_EQ(fourDigitYear(c.yy), c.year) << c.yy;
}

// Weekdays count from Sunday as 0, like tm_wday. Unlike monthLength, weekdayOf takes its arguments
// as year, month, day.
TEST(Weekday, MatchesTheCalendar) {
  EXPECT_EQ(weekdayOf(2004, 7, 3), 6);   // Saturday
  EXPECT_EQ(weekdayOf(2005, 3, 9), 3);   // Wednesday
  EXPECT_EQ(weekdayOf(2000, 2, 29), 2);  // Tuesday
  // Every day from 1990 to 2089 against the C library.
  for (int year = 1990; year < 2090; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= monthLength(month, year); ++day) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        ::timegm(&t);
        // timegm has written the weekday into t as a side effect, which is why its return value is
        // dropped.
        ASSERT_EQ(weekdayOf(year, month, day), t.tm_wday) << year << "-" << month << "-" << day;
      }
    }
  }
}

// February covers each leap year rule: 2000 is divisible by 400, 1900 by 100 only, 2024 by 4, and
// 2025 by none. A month outside 1 to 12 has length 0, so no day from 1 upwards can fit in it.
TEST(Weekday, MonthLengths) {
  EXPECT_EQ(monthLength(2, 2000), 29);
  EXPECT_EQ(monthLength(2, 1900), 28);
  EXPECT_EQ(monthLength(2, 2024), 29);
  EXPECT_EQ(monthLength(2, 2025), 28);
  EXPECT_EQ(monthLength(4, 2025), 30);
  EXPECT_EQ(monthLength(12, 2025), 31);
  EXPECT_EQ(monthLength(0, 2025), 0);
  EXPECT_EQ(monthLength(13, 2025), 0);
}

// A PAL frame as ffmpeg wrote it: 2005-03-09 21:50:38 in DIF sequences 6 to 11.
Bytes ffmpegFrame() {
  // Built on the first call and kept, so the many tests that start from it do not make the frame
  // again. The return by value gives each caller its own copy to edit.
  static const Bytes frame = fixture::palFrames(1).at(0);
  return frame;
}

// The same frame with its recorded date and time taken out, so the packs a test puts in are the
// ones the reader finds.
Bytes bareFrame() {
  Bytes f = ffmpegFrame();
  fixture::removeRecording(f);
  return f;
}

// Passes a pointer 80 bytes into the frame, one DIF block on, which skips the header block of the
// first sequence. The result is one of the kRecording codes; the date itself arrives in ctx.
// Passing a temporary frame works because it lives until the whole call expression ends.
int read(const Bytes& frame, FrameContext& ctx, TimeAdjustment adj = {}) {
  return readRecordingDateTime(ctx, frame.data() + 80, adj);
}

TEST(ReadRecordingDateTime, FfmpegFrame) {
  FrameContext ctx;
  ASSERT_EQ(read(ffmpegFrame(), ctx), kRecordingValid);
  const std::tm& r = ctx.recording;
  EXPECT_EQ(r.tm_year, 105);
  EXPECT_EQ(r.tm_mon, 2);
  EXPECT_EQ(r.tm_mday, 9);
  EXPECT_EQ(r.tm_hour, 21);
  EXPECT_EQ(r.tm_min, 50);
  EXPECT_EQ(r.tm_sec, 38);
  EXPECT_EQ(r.tm_wday, 3);
  // The day of the year is not worked out but left at -1, so code that uses the recording must not
  // rely on it. The daylight saving flag is -1 too, which for std::tm means unknown.
  EXPECT_EQ(r.tm_yday, -1);
  EXPECT_EQ(r.tm_isdst, -1);
  // Worked out, (2005 * 32 + 3) * 64 + 9 is 4106441. The key uses the real year and month, not the
  // offset values held in the std::tm.
  EXPECT_EQ(ctx.dateKey, (2005 * 32 + 3) * 64 + 9);
  // Seconds since midnight: 21:50:38 is 78638.
  EXPECT_EQ(ctx.timeKey, static_cast<uint32_t>((21 * 60 + 50) * 60 + 38));
  EXPECT_TRUE(ctx.dateFound);
  EXPECT_TRUE(ctx.timeFound);
}

TEST(ReadRecordingDateTime, AdjustedValuesRawKeys) {
  FrameContext ctx;
  ASSERT_EQ(read(ffmpegFrame(), ctx, {-1, 3, 0, 0}), kRecordingValid);
  // 21:50 + 3 h crosses midnight: the day is 9 - 1 + 1.
  EXPECT_EQ(ctx.recording.tm_mday, 9);
  EXPECT_EQ(ctx.recording.tm_hour, 0);
  // Uses the same context again, so the second read must replace the whole date and time of the
  // first and not build on the adjusted values.
  ASSERT_EQ(read(ffmpegFrame(), ctx, {-1, 0, 0, 0}), kRecordingValid);
  EXPECT_EQ(ctx.recording.tm_mday, 8);
  EXPECT_EQ(ctx.recording.tm_wday, 2);  // the weekday of the adjusted date
  // The key still holds day 9 while the recording shows day 8: keys follow what is on the tape,
  // whatever shift is asked for.
  EXPECT_EQ(ctx.dateKey, (2005 * 32 + 3) * 64 + 9);
}

TEST(ReadRecordingDateTime, YearOffsetCorrectsAClockDecadesOff) {
  // A clock that was never set: 3 May 2067; 60 years back is a Thursday.
  Bytes f = bareFrame();
  // The numbers after the frame are the DIF sequence, the subcode block within it and the pack's
  // place in that block. The year goes in as two digits.
  fixture::putPack(f, 0, 0, 0, fixture::datePack(67, 5, 3));
  fixture::putPack(f, 0, 0, 1, fixture::timePack(10, 20, 30));
  FrameContext ctx;
  ASSERT_EQ(read(f, ctx, TimeAdjustment{0, 0, 0, 0, -60, 0}), kRecordingValid);
  EXPECT_EQ(ctx.recording.tm_year + 1900, 2007);
  EXPECT_EQ(ctx.recording.tm_mon + 1, 5);
  EXPECT_EQ(ctx.recording.tm_mday, 3);
  EXPECT_EQ(ctx.recording.tm_wday, 4);
  EXPECT_EQ(ctx.dateKey, (2067 * 32 + 5) * 64 + 3);  // the key stays the recorded date
  // 29 February 2004 one year on: 28 February 2005, a Monday.
  f = bareFrame();
  fixture::putPack(f, 0, 0, 0, fixture::datePack(4, 2, 29));
  fixture::putPack(f, 0, 0, 1, fixture::timePack(10, 20, 30));
  // The fifth value is the year offset. The weekday must be worked out after the day has been
  // limited to 28, or it would belong to a date that does not exist.
  ASSERT_EQ(read(f, ctx, TimeAdjustment{0, 0, 0, 0, 1, 0}), kRecordingValid);
  EXPECT_EQ(ctx.recording.tm_mon + 1, 2);
  EXPECT_EQ(ctx.recording.tm_mday, 28);
  EXPECT_EQ(ctx.recording.tm_wday, 1);
}

// What ffmpeg's DV muxer writes without a creation time: 70-01-01, at any
// time of day. No date by default; a date (2070) only when accepted.
TEST(ReadRecordingDateTime, EpochDefaultIsNoDateUnlessAccepted) {
  struct Case {
    int yy, month, day, hours;
    bool epochDefault;
  } cases[] = {{70, 1, 1, 0, true}, {70, 1, 1, 17, true}, {70, 1, 2, 0, false}, {71, 1, 1, 0, false}};
  for (const Case& c : cases) {
    Bytes f = bareFrame();
    fixture::putPack(f, 0, 0, 0, fixture::datePack(c.yy, c.month, c.day));
    fixture::putPack(f, 0, 0, 1, fixture::timePack(c.hours, 0, 0));
    FrameContext ctx;
    // Gives the context a real date first, so that the checks below can tell a kept recording from
    // an empty one.
    ASSERT_EQ(read(ffmpegFrame(), ctx), kRecordingValid);
    EXPECT_FALSE(ctx.epochDefault);
    const RecordingDateTime before = ctx.recording;
    EXPECT_EQ(read(f, ctx), c.epochDefault ? kRecordingEpochDefault : kRecordingValid) << c.yy << "-" << c.day;
    EXPECT_EQ(ctx.epochDefault, c.epochDefault);
    if (c.epochDefault) {
      // Like a frame without a date: the recording kept is the last real one.
      EXPECT_EQ(ctx.recording.tm_year, before.tm_year);
      EXPECT_EQ(ctx.recording.tm_mday, before.tm_mday);
    }
    // Accepting the date changes the result and the recording, not the flag: epochDefault stays
    // true for 70-01-01, so a caller can still see where the date came from.
    TimeAdjustment accept;
    accept.acceptEpochDefault = true;
    ASSERT_EQ(read(f, ctx, accept), kRecordingValid);
    EXPECT_EQ(ctx.epochDefault, c.epochDefault);
    EXPECT_EQ(ctx.recording.tm_year + 1900, fourDigitYear(c.yy));
    EXPECT_EQ(ctx.recording.tm_hour, c.hours);
  }
}

// The muxer's default is known by the date the frame holds, before the
// user's time shift moves it: 70-01-01 a day on is still no date, and a
// real 69-12-31 a day on is a date, 1 January 2070.
TEST(ReadRecordingDateTime, EpochDefaultIsJudgedBeforeTheTimeAdjustment) {
  // Both directions are covered. A default date moved away from 1 January stays a default, while
  // 2069-12-31 plus a day and 2070-1-2 less a day arrive at 2070-1-1 and are still real dates.
  struct Case {
    int yy, month, day;
    TimeAdjustment adjustment;  // days, hours, minutes, seconds, years, months
    int result;
    int shownMonth, shownDay;  // of the adjusted date, when valid
  } cases[] = {
      {70, 1, 1, TimeAdjustment{1, 0, 0, 0, 0, 0}, kRecordingEpochDefault, 0, 0},
      {70, 1, 1, TimeAdjustment{0, 0, 0, 0, 1, 0}, kRecordingEpochDefault, 0, 0},
      {70, 1, 1, TimeAdjustment{0, -1, 0, 0, 0, 0}, kRecordingEpochDefault, 0, 0},
      {69, 12, 31, TimeAdjustment{1, 0, 0, 0, 0, 0}, kRecordingValid, 1, 1},
      {70, 1, 2, TimeAdjustment{-1, 0, 0, 0, 0, 0}, kRecordingValid, 1, 1},
  };
  for (const Case& c : cases) {
    Bytes f = bareFrame();
    fixture::putPack(f, 0, 0, 0, fixture::datePack(c.yy, c.month, c.day));
    fixture::putPack(f, 0, 0, 1, fixture::timePack(12, 0, 0));
    FrameContext ctx;
    EXPECT_EQ(read(f, ctx, c.adjustment), c.result) << c.yy << "-" << c.month << "-" << c.day;
    // A refused default gives no adjusted date to compare, and its two expected fields are just 0.
    if (c.result != kRecordingValid) continue;
    EXPECT_FALSE(ctx.epochDefault);
    EXPECT_EQ(ctx.recording.tm_year + 1900, 2070);
    EXPECT_EQ(ctx.recording.tm_mon + 1, c.shownMonth);
    EXPECT_EQ(ctx.recording.tm_mday, c.shownDay);
  }
}

TEST(ReadRecordingDateTime, Classification) {
  using fixture::datePack;
  using fixture::putPack;
  using fixture::timePack;
  struct Case {
    const char* name;
    // Changes a bare frame in place, so each row names only the packs it adds. The reader looks
    // for the two kinds of pack separately: a row may put the time before the date, or in another
    // block.
    std::function<void(Bytes&)> edit;
    int result;
  } cases[] = {
      {"no packs", [](Bytes&) {}, kRecordingNoCode},
      {"both in sequence 0",
       [](Bytes& f) {
         putPack(f, 0, 0, 0, datePack(5, 3, 9));
         putPack(f, 0, 1, 5, timePack(21, 50, 38));
       },
       kRecordingValid},
      {"both in SC1 of sequence 6",
       [](Bytes& f) {
         putPack(f, 6, 1, 4, timePack(21, 50, 38));
         putPack(f, 6, 1, 5, datePack(5, 3, 9));
       },
       kRecordingValid},
      {"only in sequence 1, not searched",
       [](Bytes& f) {
         putPack(f, 1, 0, 0, datePack(5, 3, 9));
         putPack(f, 1, 0, 1, timePack(21, 50, 38));
       },
       kRecordingNoCode},
      {"first date pack unset, a later one set",
       [](Bytes& f) {
         fixture::Pack unset = datePack(5, 3, 9);
         // The last byte of a date pack is the year. The reader takes the first date pack it meets
         // as the answer, so this one ends the search although sequence 6 holds a good date.
         unset[4] = 0xFF;
         putPack(f, 0, 0, 0, unset);
         putPack(f, 6, 0, 0, datePack(5, 3, 9));
         putPack(f, 6, 0, 1, timePack(21, 50, 38));
       },
       kRecordingDateUnset},
      {"time unset",
       [](Bytes& f) {
         putPack(f, 0, 0, 0, datePack(5, 3, 9));
         fixture::Pack unset = timePack(21, 50, 38);
         // In a time pack the last byte is the hour. The date beside it is good, so the result
         // names the time as the part that is unset.
         unset[4] = 0xFF;
         putPack(f, 0, 0, 1, unset);
       },
       kRecordingTimeUnset},
      {"time without date", [](Bytes& f) { putPack(f, 0, 0, 1, timePack(21, 50, 38)); }, kRecordingNoCode},
      {"date without time", [](Bytes& f) { putPack(f, 0, 0, 1, datePack(5, 3, 9)); }, kRecordingNoCode},
      {"month 13",
       [](Bytes& f) {
         putPack(f, 0, 0, 0, datePack(5, 13, 9));
         putPack(f, 0, 0, 1, timePack(21, 50, 38));
       },
       kRecordingDateUnset},
      {"month 0",
       [](Bytes& f) {
         putPack(f, 0, 0, 0, datePack(5, 0, 1));
         putPack(f, 0, 0, 1, timePack(0, 0, 0));
       },
       kRecordingDateUnset},
      {"month field all ones",
       [](Bytes& f) {
         // Written byte by byte to set the day and month bytes to all ones. The year byte is a
         // proper 05, so the result rests on the other two.
         putPack(f, 0, 0, 0, fixture::Pack{0x62, 0xFF, 0xFF, 0xFF, 0x05});
         putPack(f, 0, 0, 1, timePack(0, 0, 0));
       },
       kRecordingDateUnset},
  };
  for (const Case& c : cases) {
    Bytes f = bareFrame();
    c.edit(f);
    FrameContext ctx;
    EXPECT_EQ(read(f, ctx), c.result) << c.name;
  }
  // The ffmpeg frame made unset, both ways.
  Bytes f = ffmpegFrame();
  // 0x62 is the identifier of a date pack and 0x63 that of a time pack.
  fixture::unsetPacks(f, 0x62);
  FrameContext ctx;
  EXPECT_EQ(read(f, ctx), kRecordingDateUnset);
  f = ffmpegFrame();
  fixture::unsetPacks(f, 0x63);
  EXPECT_EQ(read(f, ctx), kRecordingTimeUnset);
}

// Packs as tape dropouts leave them: BCD digits above 9 and impossible
// values are no date or time, never a plausible wrong one.
TEST(ReadRecordingDateTime, DamagedPacksAreInvalidNeverNormalised) {
  using fixture::Pack;
  // The bytes after the identifier and 0xFF are day, month, year for a date, and seconds, minutes,
  // hours for a time, in BCD. The unused high bits are set, so day 35 is 0xC0 | 0x35. The reader
  // must mask those bits off before checking the digits.
  struct Case {
    const char* name;
    Pack date;
    Pack time;
    // When both packs are bad, the date decides: day 00 with 25:60:60 gives kRecordingDateUnset.
    // The days are checked against the real month, so 29 February passes for 2004 and fails for
    // 2005.
    int result;
  } cases[] = {
      {"day 35", {0x62, 0xFF, 0xC0 | 0x35, 0xE0 | 0x01, 0x05}, fixture::timePack(12, 0, 0), kRecordingDateUnset},
      {"year byte 0x9A", fixture::datePack(5, 1, 15), fixture::timePack(12, 0, 0), kRecordingValid},
      {"year units above 9", {0x62, 0xFF, 0xC0 | 0x15, 0xE0 | 0x01, 0x9A}, fixture::timePack(22, 26, 25),
       kRecordingDateUnset},
      {"year tens above 9", {0x62, 0xFF, 0xC0 | 0x15, 0xE0 | 0x01, 0xA1}, fixture::timePack(22, 26, 25),
       kRecordingDateUnset},
      {"day units above 9", {0x62, 0xFF, 0xC0 | 0x1B, 0xE0 | 0x01, 0x05}, fixture::timePack(1, 2, 3),
       kRecordingDateUnset},
      {"month units above 9", {0x62, 0xFF, 0xC0 | 0x01, 0xE0 | 0x0C, 0x05}, fixture::timePack(1, 2, 3),
       kRecordingDateUnset},
      {"day 00", {0x62, 0xFF, 0xC0 | 0x00, 0xE0 | 0x03, 0x05}, fixture::timePack(1, 2, 3), kRecordingDateUnset},
      {"31 February", fixture::datePack(5, 2, 31), fixture::timePack(1, 2, 3), kRecordingDateUnset},
      {"29 February 2005", fixture::datePack(5, 2, 29), fixture::timePack(1, 2, 3), kRecordingDateUnset},
      {"29 February 2004", fixture::datePack(4, 2, 29), fixture::timePack(1, 2, 3), kRecordingValid},
      {"31 April", fixture::datePack(5, 4, 31), fixture::timePack(1, 2, 3), kRecordingDateUnset},
      {"31 December 1999", fixture::datePack(99, 12, 31), fixture::timePack(23, 59, 59), kRecordingValid},
      {"45:85:85", fixture::datePack(5, 3, 9), {0x63, 0xFF, 0x80 | 0x75, 0x80 | 0x75, 0xC0 | 0x25},
       kRecordingTimeUnset},
      {"hour 24", fixture::datePack(5, 3, 9), {0x63, 0xFF, 0x80, 0x80, 0xC0 | 0x24}, kRecordingTimeUnset},
      {"minute 60", fixture::datePack(5, 3, 9), {0x63, 0xFF, 0x80, 0x80 | 0x60, 0xC0 | 0x12}, kRecordingTimeUnset},
      {"second 60", fixture::datePack(5, 3, 9), {0x63, 0xFF, 0x80 | 0x60, 0x80, 0xC0 | 0x12}, kRecordingTimeUnset},
      {"second units above 9", fixture::datePack(5, 3, 9), {0x63, 0xFF, 0x80 | 0x0A, 0x80, 0xC0 | 0x12},
       kRecordingTimeUnset},
      {"minute units above 9", fixture::datePack(5, 3, 9), {0x63, 0xFF, 0x80, 0x80 | 0x1F, 0xC0 | 0x12},
       kRecordingTimeUnset},
      {"hour units above 9", fixture::datePack(5, 3, 9), {0x63, 0xFF, 0x80, 0x80, 0xC0 | 0x0E}, kRecordingTimeUnset},
      {"day 00 with 25:60:60", {0x62, 0xFF, 0xC0, 0xE0 | 0x03, 0x05}, {0x63, 0xFF, 0x80 | 0x60, 0x80 | 0x60, 0xC0 | 0x25},
       kRecordingDateUnset},
      {"23:59:59", fixture::datePack(5, 3, 9), fixture::timePack(23, 59, 59), kRecordingValid},
  };
  for (const Case& c : cases) {
    Bytes f = bareFrame();
    fixture::putPack(f, 0, 0, 0, c.date);
    fixture::putPack(f, 0, 0, 1, c.time);
    FrameContext ctx;
    // A copy taken before the read; comparing with it shows that a refused frame wrote no day or
    // year into the context.
    const RecordingDateTime before = ctx.recording;
    EXPECT_EQ(read(f, ctx), c.result) << c.name;
    if (c.result != kRecordingValid) {
      // Nothing of the damaged pack reaches the recording kept for the file.
      EXPECT_EQ(ctx.recording.tm_mday, before.tm_mday) << c.name;
      EXPECT_EQ(ctx.recording.tm_year, before.tm_year) << c.name;
    }
  }
}

// A result of kRecordingNoCode does not mean the context is unchanged. The time found is still
// stored, here 1:02:03 as 3723, and timeFound and dateFound tell which half was there.
TEST(ReadRecordingDateTime, TimeKeyIsKeptWhenTheDateIsMissing) {
  Bytes f = bareFrame();
  fixture::putPack(f, 0, 0, 2, fixture::timePack(1, 2, 3));
  FrameContext ctx;
  EXPECT_EQ(read(f, ctx), kRecordingNoCode);
  EXPECT_EQ(ctx.timeKey, static_cast<uint32_t>((1 * 60 + 2) * 60 + 3));
  EXPECT_FALSE(ctx.dateFound);
  EXPECT_TRUE(ctx.timeFound);
}

TEST(ReadRecordingDateTime, FirstPackOfEachKindWinsAndInvalidFramesKeepTheLastRecording) {
  Bytes f = bareFrame();
  fixture::putPack(f, 0, 0, 0, fixture::datePack(26, 12, 15));
  fixture::putPack(f, 0, 0, 1, fixture::datePack(99, 1, 1));
  // The first time pack sits in another sequence than the first date pack, and the two are still
  // joined into one recording.
  fixture::putPack(f, 6, 0, 0, fixture::timePack(6, 7, 8));
  fixture::putPack(f, 6, 0, 1, fixture::timePack(9, 9, 9));
  FrameContext ctx;
  ASSERT_EQ(read(f, ctx), kRecordingValid);
  EXPECT_EQ(ctx.recording.tm_year + 1900, 2026);
  EXPECT_EQ(ctx.recording.tm_mon + 1, 12);
  EXPECT_EQ(ctx.recording.tm_mday, 15);
  EXPECT_EQ(ctx.recording.tm_hour, 6);
  EXPECT_EQ(ctx.recording.tm_wday, 2);
  // Must be a copy. A reference, as used for after, would follow the context through the next read
  // and compare it with itself.
  const std::tm before = ctx.recording;
  EXPECT_EQ(read(bareFrame(), ctx), kRecordingNoCode);
  const std::tm& after = ctx.recording;
  EXPECT_EQ(std::make_tuple(after.tm_year, after.tm_mon, after.tm_mday, after.tm_hour, after.tm_min, after.tm_sec),
            std::make_tuple(before.tm_year, before.tm_mon, before.tm_mday, before.tm_hour, before.tm_min, before.tm_sec));
}

TEST(ReadRecordingDateTime, NinetiesFootage) {
  Bytes f = bareFrame();
  fixture::putPack(f, 0, 0, 0, fixture::datePack(98, 7, 4));
  fixture::putPack(f, 0, 0, 1, fixture::timePack(12, 0, 0));
  FrameContext ctx;
  ASSERT_EQ(read(f, ctx), kRecordingValid);
  EXPECT_EQ(ctx.recording.tm_year + 1900, 1998);
  // The key holds the full year, giving 4092356, so footage from 1998 sorts before footage from
  // 2005; two-digit years would put it after.
  EXPECT_EQ(ctx.dateKey, (1998 * 32 + 7) * 64 + 4);
}

}  // namespace
}  // namespace qav
