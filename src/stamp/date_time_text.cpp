// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/date_time_text.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>

#include "stamp/date_time_tables.h"

namespace qav {
namespace {

constexpr const char* kEnglishLocale = "en_US";

std::u16string toU16(const icu::UnicodeString& s) {
  return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

// Gregorian calendar and Latin digits whatever the language's defaults.
icu::Locale makeLocale(const char* base) {
  std::string name = std::string(base) + "@calendar=gregorian;numbers=latn";
  return icu::Locale::createFromName(name.c_str());
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Month and weekday names of one language, fetched when a pattern first needs
// them. Months in the format context, the forms that follow a day number
// (Russian "марта", Polish "marca"); weekdays stand on their own at the head
// of every pattern, so they take the standalone forms (Finnish "keskiviikko",
// not the format context's "keskiviikkona").
class LocaleNames {
 public:
  explicit LocaleNames(const char* localeName) : locale_(makeLocale(localeName)) {}

  const icu::Locale& locale() const { return locale_; }

  std::u16string month(int index, bool wide) {
    if (!load() || index < 0 || index > 11) return {};
    int32_t count = 0;
    const icu::UnicodeString* names = symbols_->getMonths(
        count, icu::DateFormatSymbols::FORMAT,
        wide ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED);
    return index < count ? toU16(names[index]) : std::u16string();
  }

  // index 0 = Sunday, as tm_wday counts; ICU counts from 1 = Sunday.
  std::u16string weekday(int index, bool wide) {
    if (!load() || index < 0 || index > 6) return {};
    int32_t count = 0;
    const icu::UnicodeString* names = symbols_->getWeekdays(
        count, icu::DateFormatSymbols::STANDALONE,
        wide ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED);
    return index + 1 < count ? toU16(names[index + 1]) : std::u16string();
  }

  // The language's full (long) or short date style.
  std::u16string date(const std::tm& t, bool full) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(
        full ? icu::DateFormat::kFull : icu::DateFormat::kShort, locale_));
    if (!format) return {};
    format->setTimeZone(*icu::TimeZone::getGMT());
    // Noon of the day, in GMT, so no offset can move the date.
    const int64_t days = daysFromCivil(t.tm_year + 1900LL, t.tm_mon + 1LL, t.tm_mday);
    const UDate when = static_cast<UDate>(days) * U_MILLIS_PER_DAY + 12.0 * U_MILLIS_PER_HOUR;
    icu::UnicodeString out;
    format->format(when, out);
    // CLDR puts no-break spaces into some long dates ("2005 г."); on a
    // picture they are plain spaces, and every stamp font has that glyph.
    std::u16string text = toU16(out);
    for (char16_t& c : text) {
      if (c == u'\u00A0' || c == u'\u202F') c = u' ';
    }
    return text;
  }

 private:
  bool load() {
    if (!tried_) {
      tried_ = true;
      UErrorCode status = U_ZERO_ERROR;
      symbols_ = std::make_unique<icu::DateFormatSymbols>(locale_, status);
      if (U_FAILURE(status)) symbols_.reset();
    }
    return symbols_ != nullptr;
  }

  icu::Locale locale_;
  std::unique_ptr<icu::DateFormatSymbols> symbols_;
  bool tried_ = false;
};

void appendNumber(std::u16string& out, long value, int width, bool noPad) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (!noPad) {
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), '0');
  }
  if (value < 0) out.push_back(u'-');
  for (char c : digits) out.push_back(static_cast<char16_t>(c));
}

// wcsftime over our pattern tables, with '#' between '%' and the letter
// dropping leading zeros (and %#x giving the long date).
std::u16string formatCalendar(const char16_t* pattern, const std::tm& t, LocaleNames& names) {
  std::u16string out;
  const long year = t.tm_year + 1900L;
  const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  for (const char16_t* p = pattern; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    const char16_t* start = p;
    bool noPad = false;
    if (p[1] == u'#') {
      noPad = true;
      ++p;
    }
    const char16_t conversion = p[1];
    if (conversion == 0) {  // a lone '%' at the end stays as written
      out.append(start, p + 1);
      break;
    }
    ++p;
    switch (conversion) {
      case u'a': out += names.weekday(t.tm_wday, false); break;
      case u'A': out += names.weekday(t.tm_wday, true); break;
      case u'b': out += names.month(t.tm_mon, false); break;
      case u'B': out += names.month(t.tm_mon, true); break;
      case u'd': appendNumber(out, t.tm_mday, 2, noPad); break;
      case u'H': appendNumber(out, t.tm_hour, 2, noPad); break;
      case u'I': appendNumber(out, hour12, 2, noPad); break;
      case u'm': appendNumber(out, t.tm_mon + 1, 2, noPad); break;
      case u'M': appendNumber(out, t.tm_min, 2, noPad); break;
      case u'S': appendNumber(out, t.tm_sec, 2, noPad); break;
      case u'p': out += kAmPmMarkers[t.tm_hour >= 12 ? 1 : 0]; break;
      case u'y': appendNumber(out, ((year % 100) + 100) % 100, 2, noPad); break;
      case u'Y': appendNumber(out, year, 4, noPad); break;
      case u'x': out += names.date(t, noPad); break;
      case u'%': out.push_back(u'%'); break;
      default: out.append(start, p + 1); break;
    }
  }
  return out;
}

// The Chinese patterns: %d takes the next number, %c the weekday character.
std::u16string formatChinese(const char16_t* pattern, const std::tm& t) {
  const long numbers[3] = {t.tm_year + 1900L, t.tm_mon + 1L, static_cast<long>(t.tm_mday)};
  int next = 0;
  std::u16string out;
  for (const char16_t* p = pattern; *p; ++p) {
    if (*p == u'%' && p[1] == u'd' && next < 3) {
      appendNumber(out, numbers[next++], 0, true);
      ++p;
    } else if (*p == u'%' && p[1] == u'c') {
      out.push_back(kChineseWeekdays[((t.tm_wday % 7) + 7) % 7]);
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

// Every text fits the 50-unit buffer the rest of the system assumes.
std::u16string limitLength(std::u16string text) {
  if (text.size() > kStampTextCapacity - 1) text.resize(kStampTextCapacity - 1);
  return text;
}

const char16_t* datePattern(int language, int format) {
  const StampLanguage& rows = kStampLanguages[language];
  return format >= 0 && format < rows.dateFormatCount ? rows.dateFormats[format] : nullptr;
}

}  // namespace

std::u16string formatDateText(const StampContext& ctx, const StampOptions& options) {
  if (!ctx.dateFound) return u" ";
  const int language = options.language;
  if (language < 0 || language >= kLanguageCount) return {};
  const char16_t* pattern = datePattern(language, options.dateFormat);
  if (!pattern) return {};
  if (language == kLanguageChinese) return limitLength(formatChinese(pattern, ctx.recording));
  LocaleNames names(kStampLanguages[language].icuLocale);
  return limitLength(formatCalendar(pattern, ctx.recording, names));
}

std::u16string formatTimeText(const StampContext& ctx, const StampOptions& options) {
  if (!ctx.timeFound) return u" ";
  const int format = options.timeFormat;
  if (format < 0 || format >= kTimeFormatCount) return {};
  LocaleNames names(kEnglishLocale);
  const TimeFormat& shape = kTimeFormats[format];
  std::u16string text = formatCalendar(shape.pattern, ctx.recording, names);
  if (shape.showsFrameNumber) {
    text.push_back(u':');
    appendNumber(text, ctx.frameInSecond, 2, false);
  } else if (options.timeZone > 0 && options.timeZone < kTimeZoneCount) {
    for (const char* c = kTimeZoneNames[options.timeZone]; *c != '\0'; ++c) text.push_back(static_cast<char16_t>(*c));
  } else {
    // No zone: the am/pm marker reads "am" or "pm".
    for (char16_t& c : text) c = static_cast<char16_t>(u_tolower(c));
  }
  return limitLength(std::move(text));
}

std::u16string upperCaseText(const std::u16string& text, int language) {
  const char* localeName =
      language >= 0 && language < kLanguageCount ? kStampLanguages[language].icuLocale : "";
  icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
  s.toUpper(icu::Locale(localeName));
  return toU16(s);
}

StampContext formatSampleMoment() {
  StampContext context;
  context.dateFound = true;
  context.timeFound = true;
  context.recording.tm_year = 103;
  context.recording.tm_mon = 8;
  context.recording.tm_mday = 7;
  context.recording.tm_wday = 0;
  context.recording.tm_yday = 249;
  context.recording.tm_hour = 9;
  context.recording.tm_min = 5;
  context.recording.tm_sec = 7;
  context.frameInSecond = 11;
  return context;
}

}  // namespace qav
