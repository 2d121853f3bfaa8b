// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamp formats an option can choose: languages with their date
// patterns, time formats with what each shows, and time-zone suffixes. Data
// only, and the one place these facts are stated. It lives here, below the
// stamp layer, because the option rules (settings) count and test these rows
// and the formatter (stamp) reads their patterns, and a layer includes only
// the layers below it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qav {

// Numeric: the same order of numbers in every language.
inline constexpr const char16_t* kNumericDateFormats[] = {
    u"%Y-%m-%d", u"%d-%m-%Y", u"%m-%d-%Y", u"%Y.%m.%d", u"%d.%m.%Y", u"%m.%d.%Y",
    u"%Y/%m/%d", u"%d/%m/%Y", u"%m/%d/%Y", u"%d-%m-%y", u"%m-%d-%y",
};
inline constexpr const char16_t* kEnglishDateFormats[] = {
    u"%b-%#d-%Y", u"%#d-%b-%Y", u"%b %#d %Y", u"%#d %b %Y", u"%B %#d, %Y", u"%a %b %#d, %Y",
    u"%A %B %#d, %Y", u"%b-%#d-%y", u"%#d-%b-%y", u"%b %#d %y", u"%#d %b %y",
};
// Every language from Default on, spelled with that language's names.
inline constexpr const char16_t* kCommonDateFormats[] = {
    u"%#x",          u"%#d %B %Y",    u"%#d %b %Y",    u"%A %#d %B %Y",
    u"%A %#d %b %Y", u"%a %#d %B %Y", u"%a %#d %b %Y", u"%#d %b %y",
    u"%a %#d %b %y",
};
// Chinese: printf-style patterns over year, month, day (and the weekday character).
inline constexpr const char16_t* kChineseDateFormats[] = {
    u"%d年%d月%d日",
    u"%d年%d月%d日 星期%c",
};

struct StampLanguage {
  const char* name;                   // the command line's name; the Options page's, but for Chinese
  const char* icuLocale;              // locale whose month and weekday names the texts use
  const char16_t* const* dateFormats;  // the date-format rows this language offers
  int32_t dateFormatCount;
};

namespace format_rows {
template <size_t N>
constexpr StampLanguage language(const char* name, const char* locale, const char16_t* const (&rows)[N]) {
  return {name, locale, rows, static_cast<int32_t>(N)};
}
}  // namespace format_rows

// Index as stored in the options. Numeric, English and Default spell names in
// English; Chinese uses fixed patterns (its locale only serves upper case).
inline constexpr StampLanguage kStampLanguages[] = {
    format_rows::language("Numeric", "en_US", kNumericDateFormats),
    format_rows::language("English", "en_US", kEnglishDateFormats),
    format_rows::language("Chinese", "zh", kChineseDateFormats),
    format_rows::language("Default", "en_US", kCommonDateFormats),
    format_rows::language("Czech", "cs", kCommonDateFormats),
    format_rows::language("Danish", "da", kCommonDateFormats),
    format_rows::language("Dutch", "nl", kCommonDateFormats),
    format_rows::language("Finnish", "fi", kCommonDateFormats),
    format_rows::language("French", "fr", kCommonDateFormats),
    format_rows::language("German", "de", kCommonDateFormats),
    format_rows::language("Greek", "el", kCommonDateFormats),
    format_rows::language("Italian", "it", kCommonDateFormats),
    format_rows::language("Japanese", "ja", kCommonDateFormats),
    format_rows::language("Korean", "ko", kCommonDateFormats),
    format_rows::language("Norwegian", "nb", kCommonDateFormats),
    format_rows::language("Polish", "pl", kCommonDateFormats),
    format_rows::language("Portuguese", "pt", kCommonDateFormats),
    format_rows::language("Romanian", "ro", kCommonDateFormats),
    format_rows::language("Russian", "ru", kCommonDateFormats),
    format_rows::language("Spanish", "es", kCommonDateFormats),
    format_rows::language("Swedish", "sv", kCommonDateFormats),
};
inline constexpr int32_t kLanguageCount = static_cast<int32_t>(std::size(kStampLanguages));
inline constexpr int32_t kLanguageNumeric = 0;
inline constexpr int32_t kLanguageEnglish = 1;
inline constexpr int32_t kLanguageChinese = 2;

struct TimeFormat {
  const char16_t* pattern;  // wcsftime-style; '#' drops a leading zero
  const char* sample;       // how it shows the format lists' moment, 9:05:07 in the morning, frame 11
  bool showsSeconds;
  bool twelveHour;          // ends in am/pm
  bool showsFrameNumber;    // ends in ":ff", the frame within the second
  bool takesZone;           // may end in a time-zone suffix
};

inline constexpr TimeFormat kTimeFormats[] = {
    {u"%#H:%M:%S", "9:05:07", true, false, false, true},
    {u"%#H:%M", "9:05", false, false, false, true},
    {u"%#I:%M:%S%p", "9:05:07am", true, true, false, false},
    {u"%#I:%M%p", "9:05am", false, true, false, false},
    {u"%H:%M:%S", "09:05:07", true, false, false, true},
    {u"%H:%M", "09:05", false, false, false, true},
    {u"%I:%M:%S%p", "09:05:07am", true, true, false, false},
    {u"%I:%M%p", "09:05am", false, true, false, false},
    {u"%#H:%M:%S", "9:05:07:11", true, false, true, false},
    {u"%H:%M:%S", "09:05:07:11", true, false, true, false},
};
inline constexpr int32_t kTimeFormatCount = static_cast<int32_t>(std::size(kTimeFormats));

// Time-zone suffixes, also their names on the command line and the Options
// page; index 0 appends nothing.
inline constexpr const char* kTimeZoneNames[] = {"", "GMT", "EST", "CST", "MST", "PST", "EET", "CET", "MEZ"};
inline constexpr int32_t kTimeZoneCount = static_cast<int32_t>(std::size(kTimeZoneNames));

// A zone as lists show it: the empty suffix reads "none".
constexpr const char* timeZoneListName(int32_t zone) {
  return zone == 0 ? "none" : zone > 0 && zone < kTimeZoneCount ? kTimeZoneNames[zone] : "";
}

// The languages' names, in stored order, for lookups by name.
inline constexpr auto kLanguageNames = [] {
  std::array<const char*, std::size(kStampLanguages)> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = kStampLanguages[i].name;
  return names;
}();

// The time formats' samples, in stored order, for help texts and lists.
inline constexpr auto kTimeFormatSamples = [] {
  std::array<const char*, std::size(kTimeFormats)> samples{};
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = kTimeFormats[i].sample;
  return samples;
}();

// Number of date formats `language` offers (0 for no such language).
constexpr int32_t dateFormatCount(int32_t language) {
  return language >= 0 && language < kLanguageCount ? kStampLanguages[language].dateFormatCount : 0;
}

// Whether `timeFormat` may carry a zone suffix (false for no such format).
constexpr bool timeFormatTakesZone(int32_t timeFormat) {
  return timeFormat >= 0 && timeFormat < kTimeFormatCount && kTimeFormats[timeFormat].takesZone;
}

}  // namespace qav
