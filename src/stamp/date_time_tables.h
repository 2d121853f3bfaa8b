// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vocabulary of the stamp texts: languages, date and time patterns and
// time-zone suffixes. The Options page lists the same tables.

namespace qav {

constexpr int kStampLanguageCount = 21;
constexpr int kLanguageNumeric = 0;
constexpr int kLanguageEnglish = 1;
constexpr int kLanguageChinese = 2;

struct StampLanguage {
  const char* name;       // as the Options page shows it
  const char* icuLocale;  // locale whose month and weekday names the texts use
  int dateFormatCount;    // rows offered for this language
};
extern const StampLanguage kStampLanguages[kStampLanguageCount];

// Numeric (rows 0..10) and English (rows 11..21): row = language * 11 + format.
constexpr int kNumericEnglishFormatsPerLanguage = 11;
extern const char16_t* const kNumericEnglishDateFormats[2 * kNumericEnglishFormatsPerLanguage];

// Languages 3..20; rows 9 and 10 are empty.
constexpr int kCommonDateFormatCount = 11;
extern const char16_t* const kCommonDateFormats[kCommonDateFormatCount];

// Chinese: printf-style patterns over year, month, day (and the weekday character).
constexpr int kChineseDateFormatCount = 2;
extern const char16_t* const kChineseDateFormats[kChineseDateFormatCount];
extern const char16_t kChineseWeekdays[7];

constexpr int kTimeFormatCount = 10;
constexpr int kFrameNumberFormatBit = 8;  // formats 8 and 9 append ":ff"
extern const char16_t* const kTimeFormats[kTimeFormatCount];
extern const char16_t* const kTimeFormatSamples[kTimeFormatCount];

constexpr int kTimeZoneCount = 9;
extern const char16_t* const kTimeZoneSuffixes[kTimeZoneCount];

// %p, spelled as the English locale does.
extern const char16_t* const kAmPmMarkers[2];

// Room for the longest text including its terminator.
constexpr int kStampTextCapacity = 50;

}  // namespace qav
