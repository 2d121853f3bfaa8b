// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/format_list.h"

#include <cstdio>

#include "settings/option_checks.h"
#include "settings/stamp_formats.h"
#include "settings/utf16_text.h"
#include "stamp/date_time_text.h"

namespace qav::cli {

namespace {

// The moment every sample shows: a Sunday, so that weekday names appear,
// and an evening hour, so that 12- and 24-hour formats differ.
StampContext sampleMoment() {
  StampContext context;
  context.dateFound = true;
  context.timeFound = true;
  // Years count from 1900 and months from 0, so 103 and 5 mean June 2003.
  context.recording.tm_year = 103;
  context.recording.tm_mon = 5;
  context.recording.tm_mday = 22;
  // 0 is Sunday. It is set by hand and must be changed together with the date.
  context.recording.tm_wday = 0;
  context.recording.tm_hour = 21;
  context.recording.tm_min = 50;
  context.recording.tm_sec = 38;
  context.frameInSecond = 11;
  return context;
}

std::string line(int index, const std::string& text) {
  char number[16];
  // Right-aligns the number in two columns, so entries below and above 10 line up.
  std::snprintf(number, sizeof number, "  %2d  ", index);
  return number + text + "\n";
}

}  // namespace

// The numbers printed are the loop indexes, that is, the values the options take. Samples are made
// with a copy of the caller's options, so other settings that affect the text still apply.
std::string formatListing(const StampOptions& options) {
  const StampContext moment = sampleMoment();
  // An unknown language falls back to 0, which keeps the name lookup below inside its table.
  const int language = options.language >= 0 && options.language < kLanguageCount ? options.language : 0;
  StampOptions sample = options;
  sample.language = language;
  std::string out = std::string("Date formats (--date-format N) in ") + kLanguageNames[language] +
                    " (--language N|NAME):\n";
  for (int format = 0; format < dateFormatCount(language); ++format) {
    sample.dateFormat = format;
    out += line(format, text16::toUtf8Lossy(formatDateText(moment, sample)));
  }
  out += "Time formats (--time-format N):\n";
  // Zone 0 is the "none" entry listed further down, so the time samples do not depend on the
  // caller's zone.
  sample.timeZone = 0;
  for (int format = 0; format < kTimeFormatCount; ++format) {
    sample.timeFormat = format;
    out += line(format, text16::toUtf8Lossy(formatTimeText(moment, sample)));
  }
  out += "Time zones (--zone N|NAME, with time formats " + zoneFormatList() + "):\n";
  for (int zone = 0; zone < kTimeZoneCount; ++zone) {
    out += line(zone, zone == 0 ? std::string("none") : std::string(kTimeZoneNames[zone]));
  }
  out += "Languages (--language N|NAME):\n";
  for (int l = 0; l < kLanguageCount; ++l) out += line(l, kLanguageNames[l]);
  return out;
}

}  // namespace qav::cli
