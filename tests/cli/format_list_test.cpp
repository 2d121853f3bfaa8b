// SPDX-License-Identifier: GPL-3.0-or-later
// --list-formats: every date format of the chosen language with its sample,
// then the time formats and zones.

#include "cli/format_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "settings/option_tables.h"
#include "stamp/date_time_text.h"

namespace qav {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The entries under a heading that starts with `heading`, up to the next one.
std::vector<std::string> section(const std::string& listing, const std::string& heading) {
  std::vector<std::string> entries;
  bool inside = false;
  for (const std::string& line : linesOf(listing)) {
    if (line.rfind("  ", 0) != 0) {
      inside = line.rfind(heading, 0) == 0;
      continue;
    }
    if (inside) entries.push_back(line);
  }
  return entries;
}

struct ListingCase {
  int language;
  int row;
  const char* entry;  // the whole line of that row
};

TEST(FormatListing, EveryDateFormatOfTheLanguageWithItsSample) {
  const ListingCase cases[] = {
      {0, 0, "   0  2003-09-07"},
      {0, 2, "   2  09-07-2003"},
      {2, 1, "   1  2003\xE5\xB9\xB4" "9\xE6\x9C\x88" "7\xE6\x97\xA5 \xE6\x98\x9F\xE6\x9C\x9F\xE6\x97\xA5"},
      {9, 0, "   0  Sonntag, 7. September 2003"}, {9, 2, "   2  7 Sept. 2003"},
  };
  for (const ListingCase& c : cases) {
    StampOptions options;
    applyOptionDefaults(options);
    options.language = c.language;
    const std::string listing = cli::formatListing(options);
    const std::vector<std::string> dates = section(listing, "Date formats");
    ASSERT_EQ(static_cast<int>(dates.size()), dateFormatCount(c.language)) << kLanguageNames[c.language];
    EXPECT_EQ(dates[c.row], c.entry) << kLanguageNames[c.language];
    EXPECT_NE(listing.find(std::string("in ") + kLanguageNames[c.language]), std::string::npos);
  }
}

TEST(FormatListing, TimeFormatsZonesAndLanguages) {
  StampOptions options;
  applyOptionDefaults(options);
  options.timeZone = 3;  // a zone in the settings does not leak into the time samples
  const std::string listing = cli::formatListing(options);
  const std::vector<std::string> times = section(listing, "Time formats");
  ASSERT_EQ(static_cast<int>(times.size()), kTimeFormatCount);
  EXPECT_EQ(times[0], "   0  9:05:07");
  EXPECT_EQ(times[4], "   4  09:05:07");
  EXPECT_EQ(times[2], "   2  9:05:07am");
  EXPECT_EQ(times[9].substr(times[9].size() - 3), ":11");  // the frame number
  const std::vector<std::string> zones = section(listing, "Time zones");
  ASSERT_EQ(static_cast<int>(zones.size()), kTimeZoneCount);
  EXPECT_EQ(zones[0], "   0  none");
  EXPECT_EQ(zones[8], "   8  MEZ");
  EXPECT_EQ(static_cast<int>(section(listing, "Languages").size()), kLanguageCount);
}

// Two formats that read differently on some day or at some hour read
// differently in the lists too: the sample moment shows what tells them
// apart (a short month name, a leading zero, 12 or 24 hours), so no two rows
// look alike unless the formats always give the same text.
TEST(FormatListing, TheSampleTellsApartFormatsThatDiffer) {
  std::vector<StampContext> moments;
  for (int month = 0; month < 12; ++month) {
    for (int day : {7, 22}) {
      StampContext c = formatSampleMoment();
      c.recording.tm_mon = month;
      c.recording.tm_mday = day;
      std::tm t{};
      t.tm_year = c.recording.tm_year;
      t.tm_mon = month;
      t.tm_mday = day;
      t.tm_hour = 12;
      ::timegm(&t);  // the weekday of that day
      c.recording.tm_wday = t.tm_wday;
      c.recording.tm_yday = t.tm_yday;
      moments.push_back(c);
    }
  }
  const StampContext sample = formatSampleMoment();
  StampOptions options;
  applyOptionDefaults(options);
  for (int language = 0; language < kLanguageCount; ++language) {
    options.language = language;
    const auto dateAt = [&](const StampContext& c, int format) {
      options.dateFormat = format;
      return formatDateText(c, options);
    };
    for (int a = 0; a < dateFormatCount(language); ++a) {
      for (int b = a + 1; b < dateFormatCount(language); ++b) {
        const bool everDiffer = std::any_of(moments.begin(), moments.end(),
                                            [&](const StampContext& c) { return dateAt(c, a) != dateAt(c, b); });
        if (everDiffer) EXPECT_NE(dateAt(sample, a), dateAt(sample, b)) << kLanguageNames[language] << " " << a << "/" << b;
      }
    }
  }
  options.timeZone = 0;
  const auto timeAt = [&](const StampContext& c, int format) {
    options.timeFormat = format;
    return formatTimeText(c, options);
  };
  for (int a = 0; a < kTimeFormatCount; ++a) {
    for (int b = a + 1; b < kTimeFormatCount; ++b) EXPECT_NE(timeAt(sample, a), timeAt(sample, b)) << a << "/" << b;
  }
}

}  // namespace
}  // namespace qav
