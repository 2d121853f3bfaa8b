// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/format_list.h"

#include <cstdio>

#include "settings/option_checks.h"
#include "settings/stamp_formats.h"
#include "settings/utf16_text.h"
#include "stamp/date_time_text.h"

namespace qav::cli {

namespace {

// The index is padded to two columns, so entries 0 to 99 line up whether they have one digit or
// two.
std::string line(int index, const std::string& text) {
  char number[16];
  std::snprintf(number, sizeof number, "  %2d  ", index);
  return number + text + "\n";
}

}  // namespace

std::string formatListing(const StampOptions& options) {
  const StampContext moment = formatSampleMoment();
  // A language outside the table falls back to 0 here, before it indexes kLanguageNames and sets
  // how many date formats are listed.
  const int language = options.language >= 0 && options.language < kLanguageCount ? options.language : 0;
  // Samples are made from a copy, so settings other than those overwritten below still shape them
  // as the caller chose.
  StampOptions sample = options;
  sample.language = language;
  std::string out = std::string("Date formats (--date-format N) in ") + kLanguageNames[language] +
                    " (--language N|NAME):\n";
  for (int format = 0; format < dateFormatCount(language); ++format) {
    sample.dateFormat = format;
    out += line(format, text16::toUtf8Lossy(formatDateText(moment, sample)));
  }
  out += "Time formats (--time-format N):\n";
  // Every time sample is made with zone 0, whatever zone the options hold; the zones get their own
  // list below.
  sample.timeZone = 0;
  for (int format = 0; format < kTimeFormatCount; ++format) {
    sample.timeFormat = format;
    out += line(format, text16::toUtf8Lossy(formatTimeText(moment, sample)));
  }
  out += "Time zones (--zone N|NAME, with time formats " + zoneFormatList() + "):\n";
  for (int zone = 0; zone < kTimeZoneCount; ++zone) {
    out += line(zone, timeZoneListName(zone));
  }
  out += "Languages (--language N|NAME):\n";
  for (int l = 0; l < kLanguageCount; ++l) out += line(l, kLanguageNames[l]);
  return out;
}

}  // namespace qav::cli
