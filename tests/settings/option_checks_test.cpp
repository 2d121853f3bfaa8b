// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/option_checks.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "settings_test_support.h"

namespace qav {
namespace {

// Runs the option checks over tables of inputs and compares what they return: whether the value
// passes, the exact message, and the value to use instead. The checks for a single value share one
// table, while the checks on pairs (on time and period, date and time) have tables of their own
// because they return two corrected values. The last two tests hand a whole StampOptions record to
// firstOptionFault and repairOptions, which apply the same rules together. No state passes between
// the tests, so their order does not matter.
struct CheckCase {
  // Goes into the failure trace, as the rows share the same three expectations.
  const char* what;
  // Filled while the table is being built, so the checks of all rows have run before the loop
  // starts.
  OptionCheck result;
  bool ok;
  // The full text is compared, so rewording a message in the checks means changing it here. The
  // rejected folder row builds its text at run time.
  std::string message;
  // The value to use from here on. An accepted number comes back unchanged; for a face name or
  // folder it is the length, or 0 when refused. 64 bits hold both UINT32_MAX and the negative
  // limits.
  int64_t corrected;
};

TEST(OptionChecks, MessagesAndCorrections) {
  // A fade that is too long is cut to half the on time, rounded down: 5 of 8 gives 4, and 1 of 1
  // gives 0. Doubling must be done in more than 32 bits: 0x80000001 twice would wrap to 2 and pass
  // against 6. Other refused values mostly go to a fixed fallback, not to the nearest limit: 11
  // days becomes 0, not 10, and brightness 256 becomes 220, not 255.
  const CheckCase cases[] = {
      {"scene 0", checkSceneSeconds(0), false, "Invalid stamp duration (0 sec)!", 8},
      {"scene 1", checkSceneSeconds(1), true, "", 1},
      {"scene max", checkSceneSeconds(UINT32_MAX), true, "", UINT32_MAX},
      {"date 0", checkDateChangeSeconds(0), false, "Invalid stamp duration (0 sec)!", 7},
      {"date 3", checkDateChangeSeconds(3), true, "", 3},
      {"fade 0", checkFadeSeconds(0, 8), false, "Invalid fade duration (0 sec)!", 1},
      {"fade 5 of 8", checkFadeSeconds(5, 8), false,
       "Fade in/out (2 x 5 sec) must not be larger than total on time (8 sec)", 4},
      {"fade 4 of 8", checkFadeSeconds(4, 8), true, "", 4},
      {"fade 4 of 9", checkFadeSeconds(4, 9), true, "", 4},
      {"fade 1 of 1", checkFadeSeconds(1, 1), false,
       "Fade in/out (2 x 1 sec) must not be larger than total on time (1 sec)", 0},
      {"fade in mode all", checkFadeSeconds(3, 0), false,
       "Fade in/out (2 x 3 sec) must not be larger than total on time (0 sec)", 0},
      {"fade does not wrap", checkFadeSeconds(0x80000001u, 6), false,
       "Fade in/out (2 x 2147483649 sec) must not be larger than total on time (6 sec)", 3},
      {"days -10", checkAdjustment(AdjustUnit::Days, -10), true, "", -10},
      {"days 10", checkAdjustment(AdjustUnit::Days, 10), true, "", 10},
      {"days -11", checkAdjustment(AdjustUnit::Days, -11), false, "The valid range is [-10, +10] days", 0},
      {"days 11", checkAdjustment(AdjustUnit::Days, 11), false, "The valid range is [-10, +10] days", 0},
      {"hours 23", checkAdjustment(AdjustUnit::Hours, 23), true, "", 23},
      {"hours -23", checkAdjustment(AdjustUnit::Hours, -23), true, "", -23},
      {"hours 24", checkAdjustment(AdjustUnit::Hours, 24), false, "The valid range is [-23, +23] hours", 0},
      {"hours -24", checkAdjustment(AdjustUnit::Hours, -24), false, "The valid range is [-23, +23] hours", 0},
      {"minutes 59", checkAdjustment(AdjustUnit::Minutes, 59), true, "", 59},
      {"minutes 60", checkAdjustment(AdjustUnit::Minutes, 60), false,
       "The valid range is [-59, +59] minutes", 0},
      {"minutes -60", checkAdjustment(AdjustUnit::Minutes, -60), false,
       "The valid range is [-59, +59] minutes", 0},
      {"seconds -59", checkAdjustment(AdjustUnit::Seconds, -59), true, "", -59},
      {"seconds 60", checkAdjustment(AdjustUnit::Seconds, 60), false,
       "The valid range is [-59, +59] seconds", 0},
      {"seconds min int", checkAdjustment(AdjustUnit::Seconds, INT32_MIN), false,
       "The valid range is [-59, +59] seconds", 0},
      {"years -99", checkAdjustment(AdjustUnit::Years, -99), true, "", -99},
      {"years 99", checkAdjustment(AdjustUnit::Years, 99), true, "", 99},
      {"years 100", checkAdjustment(AdjustUnit::Years, 100), false, "The valid range is [-99, +99] years", 0},
      {"years -100", checkAdjustment(AdjustUnit::Years, -100), false, "The valid range is [-99, +99] years", 0},
      {"months -11", checkAdjustment(AdjustUnit::Months, -11), true, "", -11},
      {"months 11", checkAdjustment(AdjustUnit::Months, 11), true, "", 11},
      {"months 12", checkAdjustment(AdjustUnit::Months, 12), false, "The valid range is [-11, +11] months", 0},
      {"months -12", checkAdjustment(AdjustUnit::Months, -12), false, "The valid range is [-11, +11] months", 0},
      {"language 20", checkLanguage(20), true, "", 20},
      {"language 21", checkLanguage(21), false, "Language 21 is out of range (0..20)", 3},
      {"language -1", checkLanguage(-1), false, "Language -1 is out of range (0..20)", 3},
      {"numeric row 10", checkDateFormat(0, 10), true, "", 10},
      {"english row 11", checkDateFormat(1, 11), false,
       "Date format 11 is out of range (0..10) for language 1", 0},
      {"chinese row 1", checkDateFormat(2, 1), true, "", 1},
      {"chinese row 2", checkDateFormat(2, 2), false, "Date format 2 is out of range (0..1) for language 2", 0},
      {"default row 8", checkDateFormat(3, 8), true, "", 8},
      {"swedish row 9", checkDateFormat(20, 9), false,
       "Date format 9 is out of range (0..8) for language 20", 0},
      {"negative row", checkDateFormat(4, -1), false, "Date format -1 is out of range (0..8) for language 4", 0},
      {"time format 9", checkTimeFormat(9), true, "", 9},
      {"time format 10", checkTimeFormat(10), false, "Time format 10 is out of range (0..9)", 0},
      {"time format 12", checkTimeFormat(12), false, "Time format 12 is out of range (0..9)", 0},
      {"zone with format 5", checkTimeZone(5, 8), true, "", 8},
      {"zone 9", checkTimeZone(0, 9), false, "Time zone 9 is out of range (0..8)", 0},
      {"zone with format 2", checkTimeZone(2, 1), false,
       "Time format 2 takes no time zone (only formats 0, 1, 4 and 5 do)", 0},
      {"no zone with format 9", checkTimeZone(9, 0), true, "", 0},
      {"mode 3", checkStampMode(3), true, "", 3},
      {"mode 4", checkStampMode(4), false, "Stamp mode 4 is out of range (0..3)", 0},
      {"position 4", checkPosition(4), true, "", 4},
      {"position 9", checkPosition(9), false, "Position 9 is out of range (0..4)", 1},
      {"brightness -255", checkBrightness(-255), true, "", -255},
      {"brightness 256", checkBrightness(256), false, "Brightness 256 is out of range (-255..255)", 220},
      {"outline 255", checkOutlineLevel(255), true, "", 255},
      {"outline -256", checkOutlineLevel(-256), false, "Outline level -256 is out of range (-255..255)", -220},
      {"size 0", checkFontPointSize(0), false, "Font size must be larger than 0 pt", 220},
      {"size 1", checkFontPointSize(1), true, "", 1},
      {"size past int", checkFontPointSize(int64_t{INT32_MAX} + 1), false, "Font size is too large", 220},
      {"face 31", checkFontFace(std::string(31, 'a')), true, "", 31},
      {"face 32", checkFontFace(std::string(32, 'a')), false,
       "Font face name is too long (32 characters, at most 31)", 0},
      {"face bad utf8", checkFontFace("\xff"), false, "Font face name is not valid UTF-8", 0},
      {"folder 127", checkOutputFolder("/" + std::string(126, 'x')), true, "", 127},
      {"folder 128", checkOutputFolder("/" + std::string(127, 'x')), false,
       "Output folder path is too long (128 characters, at most 127 can be kept): /" + std::string(127, 'x'),
       0},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT and not ASSERT, so one wrong row still shows all three differences and the later rows
    // still run.
    EXPECT_EQ(c.result.ok, c.ok);
    EXPECT_EQ(c.result.message, c.message);
    EXPECT_EQ(c.result.corrected, c.corrected);
  }
}

// The folder limit is 127 UTF-16 units, counted neither in bytes nor in characters. The first
// folder has 64 characters in 253 bytes and just fits.
TEST(OptionChecks, FolderLengthCountsUtf16Units) {
  // 63 characters outside the first plane take 126 units; a slash makes 127.
  std::string folder = "/";
  // Four bytes of UTF-8 make one character, which UTF-16 stores as a surrogate pair, so each pass
  // adds two units.
  for (int i = 0; i < 63; ++i) folder += "\xf0\x9f\x8e\xa5";
  EXPECT_TRUE(checkOutputFolder(folder).ok);
  // One more unit makes 128, the first length that is refused.
  EXPECT_FALSE(checkOutputFolder(folder + "x").ok);
  // Two-byte characters count once.
  EXPECT_TRUE(checkOutputFolder("/" + [] {
                std::string s;
                // Two bytes but one unit each: 126 of them and the slash make 127 units in 253
                // bytes, so a limit on bytes would fail here.
                for (int i = 0; i < 126; ++i) s += "\xc3\xa9";
                return s;
              }()).ok);
  // Three bytes are far below the limit, so only the encoding can be the reason for the refusal.
  EXPECT_FALSE(checkOutputFolder("/\xc0\xaf").ok);  // overlong '/'
}

// An on time of 0 is looked at first and replaces only the on time, so 0/3 comes back as 6/3. An
// on time that reaches the period resets both numbers, so 4000000000/10 comes back as 6/60.
TEST(OptionChecks, PeriodicTiming) {
  const struct {
    // Unsigned on purpose: 4000000000 does not fit a signed 32-bit number and, read as one, would
    // be negative and pass as smaller than 10.
    uint32_t on, period;
    bool ok;
    const char* message;
    uint32_t correctedOn, correctedPeriod;
  } cases[] = {
      {6, 60, true, "", 6, 60},
      {59, 60, true, "", 59, 60},
      {0, 60, false, "Invalid stamp on (0 sec)!", 6, 60},
      {0, 3, false, "Invalid stamp on (0 sec)!", 6, 3},
      {60, 60, false, "On time (60 sec) must be smaller than period (60 sec)", 6, 60},
      {61, 60, false, "On time (61 sec) must be smaller than period (60 sec)", 6, 60},
      {6, 0, false, "On time (6 sec) must be smaller than period (0 sec)", 6, 60},
      {4000000000u, 10, false, "On time (4000000000 sec) must be smaller than period (10 sec)", 6, 60},
  };
  for (const auto& c : cases) {
    // The rows have no label, so the pair itself, such as 60/60, names the failing one.
    SCOPED_TRACE(::testing::Message() << c.on << "/" << c.period);
    const PeriodicCheck r = checkPeriodicTiming(c.on, c.period);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.onSeconds, c.correctedOn);
    EXPECT_EQ(r.periodSeconds, c.correctedPeriod);
  }
}

TEST(OptionChecks, AtLeastOneOfDateAndTime) {
  const struct {
    // Picks the function under test. With both texts off the answer depends on it: the one just
    // switched stays off and the other comes on.
    bool dateSwitched;
    // The state after the switch, so a row with both at 0 describes the moment the last text was
    // turned off.
    int32_t date, time;
    bool ok;
    int32_t expectDate, expectTime;
  } cases[] = {
      {true, 0, 0, false, 0, 1},   // date off while time off: time comes on
      {false, 0, 0, false, 1, 0},  // time off while date off: date comes on
      {true, 0, 1, true, 0, 1},
      {false, 1, 0, true, 1, 0},
      {true, 1, 0, true, 1, 0},
      {false, 1, 1, true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dateSwitched << c.date << c.time);
    // Both functions take the date first and the time second, whichever of them was switched.
    const DateTimeCheck r = c.dateSwitched ? checkDateSwitched(c.date, c.time) : checkTimeSwitched(c.date, c.time);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message, c.ok ? "" : "At least one of date and time must be stamped");
    EXPECT_EQ(r.stampDate, c.expectDate);
    EXPECT_EQ(r.stampTime, c.expectTime);
  }
}

TEST(OptionChecks, ListSizes) {
  // Indexed by language. The last valid row is the count less one: language 2 has 2 formats, so
  // checkDateFormat above accepts row 1 and refuses row 2.
  const int32_t counts[] = {11, 11, 2, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  for (int32_t language = 0; language < 21; ++language) EXPECT_EQ(dateFormatCount(language), counts[language]);
  // A language outside the list has no formats; the count is 0 and nothing is read past either
  // end.
  EXPECT_EQ(dateFormatCount(-1), 0);
  EXPECT_EQ(dateFormatCount(21), 0);

  // Indexed by time format; true for 0, 1, 4 and 5, the formats that the message of checkTimeZone
  // lists.
  const bool takesZone[] = {true, true, false, false, true, true, false, false, false, false};
  for (int32_t format = 0; format < 10; ++format) EXPECT_EQ(timeFormatTakesZone(format), takesZone[format]) << format;
}

// Three different times are passed, so a mode that picks the wrong argument shows up in the
// result.
TEST(OptionChecks, OnTimeOfEachMode) {
  EXPECT_EQ(modeOnTime(AllFrames, 8, 7, 6), 0u);
  EXPECT_EQ(modeOnTime(SceneChange, 8, 7, 6), 8u);
  EXPECT_EQ(modeOnTime(DateChange, 8, 7, 6), 7u);
  EXPECT_EQ(modeOnTime(Periodic, 8, 7, 6), 6u);
  // A number that is no mode gets 0, the same as AllFrames.
  EXPECT_EQ(modeOnTime(9, 8, 7, 6), 0u);
}

TEST(OptionChecks, DefaultsKeepEveryRule) {
  StampOptions o = testing_support::defaultOptions();
  EXPECT_EQ(firstOptionFault(o), "");
  EXPECT_TRUE(repairOptions(o).empty());
  // repairOptions changes the record in place. Comparing with fresh defaults catches a field it
  // altered without reporting it.
  EXPECT_EQ(testing_support::persistedFields(o), testing_support::persistedFields(testing_support::defaultOptions()));
}

TEST(OptionChecks, FirstFaultOfTheRecord) {
  // Each change is made to a fresh default record and aims at one rule, because firstOptionFault
  // returns a single message. An empty message means the record must pass.
  const struct {
    const char* what;
    // std::function lets lambdas, each of its own type, share one array.
    std::function<void(StampOptions&)> change;
    const char* message;
  } cases[] = {
      {"fade longer than scene time",
       [](StampOptions& o) {
         // The mode decides which on time limits the fade. Here it is the default scene time of 8
         // seconds, and 2 x 5 is more than that.
         o.stampMode = SceneChange;
         o.fade = 1;
         o.fadeSeconds = 5;
       },
       "Fade in/out (2 x 5 sec) must not be larger than total on time (8 sec)"},
      {"long fade but fades off", [](StampOptions& o) { o.fadeSeconds = 50; }, ""},
      {"long fade in mode all",
       [](StampOptions& o) {
         // Fades are on, yet 2 x 50 seconds is accepted, although checkFadeSeconds called directly
         // with an on time of 0 refuses. The record check must therefore leave out the length
         // comparison when the mode has no on time.
         o.fade = 1;
         o.fadeSeconds = 50;
       },
       ""},
      {"zero fade even when off", [](StampOptions& o) { o.fadeSeconds = 0; }, "Invalid fade duration (0 sec)!"},
      {"neither text", [](StampOptions& o) { o.stampDate = 0; },
       "At least one of date and time must be stamped"},
      {"period", [](StampOptions& o) { o.periodSeconds = 6; },
       "On time (6 sec) must be smaller than period (6 sec)"},
      {"face too long", [](StampOptions& o) { o.font.faceName = std::u16string(32, u'x'); },
       "Font face name is too long (32 characters, at most 31)"},
      {"zone with am/pm", [](StampOptions& o) {
         // Both fields are needed: zone 2 is within 0..8, so the refusal can come only from its
         // pairing with format 3.
         o.timeFormat = 3;
         o.timeZone = 2;
       },
       "Time format 3 takes no time zone (only formats 0, 1, 4 and 5 do)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, so that one change cannot leak into the next.
    StampOptions o = testing_support::defaultOptions();
    c.change(o);
    EXPECT_EQ(firstOptionFault(o), c.message);
  }
}

}  // namespace
}  // namespace qav
