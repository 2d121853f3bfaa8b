// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/date_time_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stamp/date_time_tables.h"

namespace qav {
namespace {

// Checks the exact text of the date and time stamps for one given moment, across languages,
// formats and time zones. This helper builds a context with both parts marked as found; dateText
// and timeText then set just the options a test varies and call the formatter, whose result is
// compared with a literal string. A missing date or time and an index outside the tables are
// covered as well, and other tests hold the sample texts and property flags of the format table
// against the formatter's real output. The last test covers upper-casing by language.
StampContext contextAt(int year, int month, int day, int weekday, int hour, int minute,
                       int second) {
  StampContext ctx;
  ctx.dateFound = true;
  ctx.timeFound = true;
  // The fields follow struct tm: years count from 1900 and months from 0, so March 2005 is stored
  // as 105 and 2.
  ctx.recording.tm_year = year - 1900;
  ctx.recording.tm_mon = month - 1;
  ctx.recording.tm_mday = day;
  // The weekday is taken as given, 0 for Sunday, and not worked out from the date. A caller has to
  // pass the one that fits, or the expected names will be wrong.
  ctx.recording.tm_wday = weekday;
  ctx.recording.tm_hour = hour;
  ctx.recording.tm_min = minute;
  ctx.recording.tm_sec = second;
  return ctx;
}

// 2005-03-09 was a Wednesday.
StampContext march9() { return contextAt(2005, 3, 9, 3, 21, 50, 38); }

// The language and format indices go through unchecked, so tests can also pass values outside the
// tables.
std::u16string dateText(const StampContext& ctx, int language, int format) {
  StampOptions o;
  o.language = language;
  o.dateFormat = format;
  return formatDateText(ctx, o);
}

// Zone 0 stands for no zone suffix.
std::u16string timeText(const StampContext& ctx, int format, int zone) {
  StampOptions o;
  o.timeFormat = format;
  o.timeZone = zone;
  return formatTimeText(ctx, o);
}

struct DateCase {
  int language;
  int format;
  const char16_t* expected;
};

// Both languages have eleven formats, 0 to 10. Day 9 and month 3 differ, so a swapped order shows.
// Numeric rows pad both to two digits, while the English rows write a bare 9.
TEST(DateText, NumericAndEnglishRows) {
  const DateCase cases[] = {
      {0, 0, u"2005-03-09"},   {0, 1, u"09-03-2005"}, {0, 2, u"03-09-2005"},
      {0, 3, u"2005.03.09"},   {0, 4, u"09.03.2005"}, {0, 5, u"03.09.2005"},
      {0, 6, u"2005/03/09"},   {0, 7, u"09/03/2005"}, {0, 8, u"03/09/2005"},
      {0, 9, u"09-03-05"},     {0, 10, u"03-09-05"},
      {1, 0, u"Mar-9-2005"},   {1, 1, u"9-Mar-2005"}, {1, 2, u"Mar 9 2005"},
      {1, 3, u"9 Mar 2005"},   {1, 4, u"March 9, 2005"}, {1, 5, u"Wed Mar 9, 2005"},
      {1, 6, u"Wednesday March 9, 2005"}, {1, 7, u"Mar-9-05"}, {1, 8, u"9-Mar-05"},
      {1, 9, u"Mar 9 05"},     {1, 10, u"9 Mar 05"},
  };
  const StampContext ctx = march9();
  for (const DateCase& c : cases) {
    EXPECT_EQ(dateText(ctx, c.language, c.format), c.expected)
        << "language " << c.language << " format " << c.format;
  }
}

TEST(DateText, ChinesePatterns) {
  const StampContext saturday = contextAt(2003, 11, 22, 6, 12, 0, 0);
  // Month and day are not padded, as 3月6日 below shows. The two weekdays used are the ends of the
  // tm_wday range: 6 for Saturday and 0 for Sunday.
  EXPECT_EQ(dateText(saturday, kLanguageChinese, 0), u"2003年11月22日");
  EXPECT_EQ(dateText(saturday, kLanguageChinese, 1), u"2003年11月22日 星期六");
  const StampContext sunday = contextAt(2005, 3, 6, 0, 12, 0, 0);
  EXPECT_EQ(dateText(sunday, kLanguageChinese, 1), u"2005年3月6日 星期日");
  // Only two formats are offered; any other index gives no text.
  EXPECT_EQ(dateText(saturday, kLanguageChinese, 2), u"");
}

// One date in every language, with the long date (%#x) and the wide and
// abbreviated names of the common table.
TEST(DateText, EveryLanguageSpellsItsOwnNames) {
  // The three formats reach the full and abbreviated names of weekday and month as well as the
  // long date, whose word order and punctuation belong to the language.
  struct LanguageCase {
    int language;
    const char16_t* longDate;     // format 0, "%#x"
    const char16_t* wideNames;    // format 3, "%A %#d %B %Y"
    const char16_t* shortNames;   // format 8, "%a %#d %b %y"
  };
  // Chinese, language 2, has only formats 0 and 1, so its other two columns are empty.
  const LanguageCase cases[] = {
      {0, u"2005-03-09", u"2005.03.09", u"03/09/2005"},
      {1, u"Mar-9-2005", u"9 Mar 2005", u"9-Mar-05"},
      {2, u"2005年3月9日", u"", u""},
      {3, u"Wednesday, March 9, 2005", u"Wednesday 9 March 2005", u"Wed 9 Mar 05"},
      {4, u"středa 9. března 2005", u"středa 9 března 2005", u"st 9 bře 05"},
      {5, u"onsdag den 9. marts 2005", u"onsdag 9 marts 2005", u"ons. 9 mar. 05"},
      {6, u"woensdag 9 maart 2005", u"woensdag 9 maart 2005", u"wo 9 mrt 05"},
      {7, u"keskiviikko 9. maaliskuuta 2005", u"keskiviikko 9 maaliskuuta 2005",
       u"ke 9 maalisk. 05"},
      {8, u"mercredi 9 mars 2005", u"mercredi 9 mars 2005", u"mer. 9 mars 05"},
      {9, u"Mittwoch, 9. März 2005", u"Mittwoch 9 März 2005", u"Mi 9 März 05"},
      {10, u"Τετάρτη 9 Μαρτίου 2005", u"Τετάρτη 9 Μαρτίου 2005", u"Τετ 9 Μαρ 05"},
      {11, u"mercoledì 9 marzo 2005", u"mercoledì 9 marzo 2005", u"mer 9 mar 05"},
      {12, u"2005年3月9日水曜日", u"水曜日 9 3月 2005", u"水 9 3月 05"},
      {13, u"2005년 3월 9일 수요일", u"수요일 9 3월 2005", u"수 9 3월 05"},
      {14, u"onsdag 9. mars 2005", u"onsdag 9 mars 2005", u"ons. 9 mar. 05"},
      {15, u"środa, 9 marca 2005", u"środa 9 marca 2005", u"śr. 9 mar 05"},
      {16, u"quarta-feira, 9 de março de 2005", u"quarta-feira 9 março 2005",
       u"qua. 9 mar. 05"},
      {17, u"miercuri, 9 martie 2005", u"miercuri 9 martie 2005", u"mie. 9 mar. 05"},
      {18, u"среда, 9 марта 2005 г.", u"среда 9 марта 2005", u"ср 9 мар. 05"},
      {19, u"miércoles, 9 de marzo de 2005", u"miércoles 9 marzo 2005", u"mié 9 mar 05"},
      {20, u"onsdag 9 mars 2005", u"onsdag 9 mars 2005", u"ons 9 mars 05"},
  };
  // Numeric, English and Chinese use their own tables for the same rows.
  const StampContext ctx = march9();
  for (const LanguageCase& c : cases) {
    // The language number is also the index into this table, which supplies a readable name for
    // failure messages.
    const char* name = kStampLanguages[c.language].name;
    EXPECT_EQ(dateText(ctx, c.language, 0), c.longDate) << name;
    EXPECT_EQ(dateText(ctx, c.language, 3), c.wideNames) << name;
    EXPECT_EQ(dateText(ctx, c.language, 8), c.shortNames) << name;
  }
}

TEST(DateText, MonthsFollowTheDayInTheirInflectedForm) {
  // Genitive month after a day number, and the month of the record, not a fixed one.
  const StampContext ctx = contextAt(2004, 12, 31, 5, 0, 0, 0);
  // Russian декабря, Polish grudnia and Czech prosince are genitives; the dictionary forms are
  // декабрь, grudzień and prosinec.
  EXPECT_EQ(dateText(ctx, 18, 1), u"31 декабря 2004");
  EXPECT_EQ(dateText(ctx, 15, 1), u"31 grudnia 2004");
  EXPECT_EQ(dateText(ctx, 4, 1), u"31 prosince 2004");
  EXPECT_EQ(dateText(ctx, 3, 5), u"Fri 31 December 2004");
}

// A one-digit day and a year ending in 01 show the padding rules: the day stays a bare 5, while
// the two-digit year keeps its zero.
TEST(DateText, CommonTableRowsAndYearDigits) {
  const StampContext ctx = contextAt(2001, 1, 5, 5, 0, 0, 0);
  const char16_t* expected[9] = {
      u"Friday, January 5, 2001", u"5 January 2001",      u"5 Jan 2001",
      u"Friday 5 January 2001",   u"Friday 5 Jan 2001",   u"Fri 5 January 2001",
      u"Fri 5 Jan 2001",          u"5 Jan 01",            u"Fri 5 Jan 01",
  };
  for (int f = 0; f < 9; ++f) EXPECT_EQ(dateText(ctx, 3, f), expected[f]) << "format " << f;
}

TEST(DateText, MissingDateOrIndexOutsideTables) {
  StampContext ctx = march9();
  ctx.dateFound = false;
  // A date that was not found gives a single space, unlike the empty string for a bad index, so
  // the two cases can be told apart.
  EXPECT_EQ(dateText(ctx, 1, 6), u" ");
  ctx.dateFound = true;
  EXPECT_EQ(dateText(ctx, 3, 9), u"");   // empty rows of the common table
  EXPECT_EQ(dateText(ctx, 3, 11), u"");
  EXPECT_EQ(dateText(ctx, 1, 11), u"");
  EXPECT_EQ(dateText(ctx, 0, -1), u"");
  // Valid languages run from 0 to 20, so 21 and -1 lie just outside on either side.
  EXPECT_EQ(dateText(ctx, 21, 0), u"");
  EXPECT_EQ(dateText(ctx, -1, 0), u"");
}

struct TimeCase {
  // The frame number shows only in formats 8 and 9; the other rows leave it at 0.
  int hour, minute, second, frame;
  int format, zone;
  const char16_t* expected;
};

// The rows cover the points where the formats differ: formats 2, 3 and 8 leave the hour unpadded,
// while 4 to 7 and 9 pad it. A zone after am/pm turns that mark into capitals, as in 9:50:38PMEST.
// Frame numbers have two digits, so 3 becomes 03.
TEST(TimeText, FormatsZonesAndFrameNumbers) {
  const TimeCase cases[] = {
      {21, 50, 38, 0, 0, 0, u"21:50:38"},
      {21, 50, 38, 0, 1, 0, u"21:50"},
      {21, 50, 38, 0, 2, 0, u"9:50:38pm"},
      {21, 50, 38, 0, 2, 2, u"9:50:38PMEST"},
      {21, 50, 38, 0, 3, 0, u"9:50pm"},
      {21, 50, 38, 0, 3, 2, u"9:50PMEST"},
      {21, 50, 38, 0, 0, 1, u"21:50:38GMT"},
      {9, 50, 38, 0, 4, 0, u"09:50:38"},
      {9, 50, 38, 0, 5, 8, u"09:50MEZ"},
      {9, 50, 38, 0, 6, 0, u"09:50:38am"},
      {9, 50, 38, 0, 7, 0, u"09:50am"},
      {0, 5, 7, 0, 2, 0, u"12:05:07am"},   // midnight is 12 on the 12-hour clock
      {12, 0, 0, 0, 3, 0, u"12:00pm"},
      {9, 50, 38, 11, 9, 0, u"09:50:38:11"},
      {9, 5, 7, 3, 8, 0, u"9:05:07:03"},
      {9, 5, 7, 3, 8, 2, u"9:05:07:03"},   // no zone with a frame number
      {21, 5, 7, 24, 9, 0, u"21:05:07:24"},
      {21, 5, 7, 0, 8, 0, u"21:05:07:00"},
  };
  for (const TimeCase& c : cases) {
    StampContext ctx = contextAt(2005, 3, 9, 3, c.hour, c.minute, c.second);
    // contextAt does not set the frame number, so it is added here.
    ctx.frameInSecond = c.frame;
    EXPECT_EQ(timeText(ctx, c.format, c.zone), c.expected)
        << "format " << c.format << " zone " << c.zone << " at " << c.hour << ":" << c.minute;
  }
}

TEST(TimeText, EveryZoneSuffixIsAppendedAsIs) {
  const StampContext ctx = march9();
  // Starts at 1 because entry 0 means no zone.
  for (int zone = 1; zone < kTimeZoneCount; ++zone) {
    const std::string name = kTimeZoneNames[zone];
    // Widening char by char is right only while the zone names are plain ASCII.
    EXPECT_EQ(timeText(ctx, 1, zone), u"21:50" + std::u16string(name.begin(), name.end()));
  }
}

TEST(TimeText, MissingTimeOrFormatOutsideTable) {
  StampContext ctx = march9();
  ctx.timeFound = false;
  // As with dates, a missing time gives one space, while a format outside the table gives an empty
  // string.
  EXPECT_EQ(timeText(ctx, 0, 0), u" ");
  ctx.timeFound = true;
  EXPECT_EQ(timeText(ctx, 10, 0), u"");
  EXPECT_EQ(timeText(ctx, -1, 0), u"");
  // A zone index outside the table counts as no zone.
  EXPECT_EQ(timeText(ctx, 2, 9), u"9:50:38pm");
}

// The samples the Options page, --help and --list-formats show are the
// formatter's own output.
TEST(TimeText, EveryFormatsSampleMatchesTheFormatter) {
  for (int f = 0; f < kTimeFormatCount; ++f) {
    // Every sample shows the format lists' moment.
    const StampContext ctx = formatSampleMoment();
    const std::string sample = kTimeFormats[f].sample;
    // The sample is compared without a zone, and it too is widened char by char, which needs ASCII
    // text.
    EXPECT_EQ(timeText(ctx, f, 0), std::u16string(sample.begin(), sample.end())) << "format " << f;
  }
}

// What each format is said to show is what it shows: a named property must
// not drift from its pattern.
TEST(TimeText, FormatPropertiesDescribeTheText) {
  // The flags are checked against the text itself. One colon means hours and minutes, two add
  // seconds and three add the frame number: 21:50:38:11 has three. The hour 21 is used so that a
  // twelve-hour format has to show pm.
  for (int f = 0; f < kTimeFormatCount; ++f) {
    StampContext ctx = contextAt(2005, 3, 9, 3, 21, 50, 38);
    ctx.frameInSecond = 11;
    const std::u16string text = timeText(ctx, f, 0);
    const auto colons = std::count(text.begin(), text.end(), u':');
    const TimeFormat& format = kTimeFormats[f];
    EXPECT_EQ(format.showsFrameNumber, colons == 3) << "format " << f;
    // At least two, since a format with a frame number shows seconds too.
    EXPECT_EQ(format.showsSeconds, colons >= 2) << "format " << f;
    EXPECT_EQ(format.twelveHour, text.find(u"pm") != std::u16string::npos) << "format " << f;
    // A zone goes only where neither am/pm nor a frame number ends the text.
    EXPECT_EQ(format.takesZone, !format.twelveHour && !format.showsFrameNumber) << "format " << f;
  }
}

// The second argument is a language number, and the mapping has to reach accented and Cyrillic
// letters as well as ASCII.
TEST(UpperCase, FollowsTheLanguage) {
  EXPECT_EQ(upperCaseText(u"März", 9), u"MÄRZ");
  EXPECT_EQ(upperCaseText(u"9:50:38pm", 3), u"9:50:38PM");
  EXPECT_EQ(upperCaseText(u"среда 9 марта", 18), u"СРЕДА 9 МАРТА");
  // Six letters become seven, so callers must not assume that the length stays the same.
  EXPECT_EQ(upperCaseText(u"Straße", 9), u"STRASSE");  // full mapping grows the text
  // A language number outside the table still gives upper case.
  EXPECT_EQ(upperCaseText(u"abc", 99), u"ABC");
}

}  // namespace
}  // namespace qav
