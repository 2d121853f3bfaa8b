// SPDX-License-Identifier: GPL-3.0-or-later
// --list-formats: every date format of the chosen language with its sample,
// then the time formats and zones.

#include "cli/format_list.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "settings/option_tables.h"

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
      {0, 0, "   0  2003-06-22"},
      {0, 2, "   2  06-22-2003"},
      {2, 1, "   1  2003\xE5\xB9\xB4" "6\xE6\x9C\x88" "22\xE6\x97\xA5 \xE6\x98\x9F\xE6\x9C\x9F\xE6\x97\xA5"},
      {9, 0, "   0  Sonntag, 22. Juni 2003"},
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
  EXPECT_EQ(times[0], "   0  21:50:38");
  EXPECT_EQ(times[2], "   2  9:50:38pm");
  EXPECT_EQ(times[9].substr(times[9].size() - 3), ":11");  // the frame number
  const std::vector<std::string> zones = section(listing, "Time zones");
  ASSERT_EQ(static_cast<int>(zones.size()), kTimeZoneCount);
  EXPECT_EQ(zones[0], "   0  none");
  EXPECT_EQ(zones[8], "   8  MEZ");
  EXPECT_EQ(static_cast<int>(section(listing, "Languages").size()), kLanguageCount);
}

}  // namespace
}  // namespace qav
