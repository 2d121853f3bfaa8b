// SPDX-License-Identifier: GPL-3.0-or-later
// The option names and the stamp texts' tables once both defined the format
// counts, so that a file including both did not compile. This file includes
// both, and checks that the counts the rules use are the rows the texts have.
#include <gtest/gtest.h>

#include "settings/option_tables.h"
#include "stamp/date_time_tables.h"

namespace qav {
namespace {

TEST(FormatTables, OneCountPerTable) {
  static_assert(kTimeFormatCount == static_cast<int32_t>(std::size(kTimeFormats)));
  static_assert(kTimeZoneCount == static_cast<int32_t>(std::size(kTimeZoneNames)));
  static_assert(kLanguageCount == static_cast<int32_t>(std::size(kStampLanguages)));
  for (int32_t language = 0; language < kLanguageCount; ++language) {
    const StampLanguage& rows = kStampLanguages[language];
    EXPECT_EQ(dateFormatCount(language), rows.dateFormatCount) << rows.name;
    for (int32_t row = 0; row < rows.dateFormatCount; ++row) {
      EXPECT_NE(rows.dateFormats[row][0], u'\0') << rows.name << " row " << row << " is empty";
    }
  }
}

}  // namespace
}  // namespace qav
