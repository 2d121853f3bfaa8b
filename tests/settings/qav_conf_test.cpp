// SPDX-License-Identifier: GPL-3.0-or-later
// qav.conf: the options beside the settings record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/config_file.h"
#include "settings/option_declarations.h"
#include "settings/qav_conf.h"

namespace qav {
namespace {

using ::testing::HasSubstr;

// Tests how options are kept as "key = value" lines in qav.conf. Most tests work on strings:
// formatExtraOptions merges a record into existing text, and parseExtraOptions reads text into a
// record and collects warnings. The last one goes through saveOptions and loadOptions with real
// files, for which this function makes a new temporary folder; it returns an empty string on
// failure, so callers must check before building paths from it.
std::string scratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qav-conf-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
  // buffer. The result points into that buffer and is copied on return.
  const char* made = ::mkdtemp(pattern.data());
  return made ? made : "";
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  // Reads to the end with blanks and line breaks kept. A file that cannot be opened gives an empty
  // string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(QavConf, EveryKeyRoundTrips) {
  StampOptions o;
  o.neighbourPolicy = 2;
  o.whiteText = 1;
  o.widescreenText = 0;
  o.nameTemplate = "{name}-stamped";
  o.adjustYears = -60;
  o.adjustMonths = 11;
  o.stampEpochDates = 1;
  // Starts with the defaults, so a key that is not written or not read shows up wherever the value
  // set above differs from its default.
  StampOptions back;
  std::vector<std::string> warnings;
  parseExtraOptions(formatExtraOptions("", o), back, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(back.adjustYears, -60);
  EXPECT_EQ(back.adjustMonths, 11);
  EXPECT_EQ(back.stampEpochDates, 1);
  EXPECT_EQ(back.neighbourPolicy, 2);
  EXPECT_EQ(back.whiteText, 1);
  EXPECT_EQ(back.widescreenText, 0);
  EXPECT_EQ(back.nameTemplate, "{name}-stamped");
}

TEST(QavConf, UnknownKeysAndCommentsAreKeptKnownKeysReplaced) {
  // The two white_text lines must come out as one, and the indented neighbours line without blanks
  // around its sign must be recognised and rewritten in the standard form.
  const std::string existing =
      "# written by hand\n"
      "future_option = 7\n"
      "white_text = 0\n"
      "white_text = 0\n"
      "  neighbours=keep\n";
  StampOptions o;
  o.whiteText = 1;
  o.neighbourPolicy = 1;
  const std::string text = formatExtraOptions(existing, o);
  // The known keys that were missing follow, in declaration order.
  std::string appended;
  // Built from the declarations, so a newly declared key does not break the test.
  for (const OptionDeclaration& option : kOptionDeclarations) {
    const std::string key = option.confKey != nullptr ? option.confKey : "";
    // These two are replaced where they stand and must not be appended again.
    if (key.empty() || key == "white_text" || key == "neighbours") continue;
    appended += key + " = " + optionValueText(option, o) + "\n";
  }
  EXPECT_EQ(text,
            "# written by hand\n"
            "future_option = 7\n"
            "white_text = 1\n"
            "neighbours = requantise\n" +
                appended);
  // Literal text, because the expectation above uses optionValueText itself and would not notice a
  // wrong value from it.
  EXPECT_THAT(appended, ::testing::HasSubstr("widescreen_text = 1\nname_template = {name}\n"));
}

// A policy number no name belongs to is written as the default's name.
TEST(QavConf, OutOfRangePolicyIsWrittenAsTheDefault) {
  StampOptions o;
  o.neighbourPolicy = 7;
  EXPECT_THAT(formatExtraOptions("", o), HasSubstr("neighbours = keep\n"));
  o.neighbourPolicy = -1;
  EXPECT_THAT(formatExtraOptions("", o), HasSubstr("neighbours = keep\n"));
}

TEST(QavConf, BadValuesAreResetWithAWarning) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"neighbours = sometimes", "neighbours"},
      {"white_text = yes", "white_text"},
      {"widescreen_text = 2", "widescreen_text"},
      {"name_template =", "name_template"},
  };
  for (const Case& c : cases) {
    StampOptions o;
    // Set before reading, so that a reset can be told from a field left alone; widescreenText, for
    // one, defaults to 1.
    o.neighbourPolicy = 2;
    o.whiteText = 1;
    o.widescreenText = 0;
    o.nameTemplate = "x";
    std::vector<std::string> warnings;
    parseExtraOptions(c.line, o, &warnings);
    const StampOptions d;
    // ASSERT, as the next line reads the first warning.
    ASSERT_EQ(warnings.size(), 1u) << c.line;
    EXPECT_THAT(warnings[0], HasSubstr(c.key));
    const std::string key = c.key;
    if (key == "neighbours") {
      EXPECT_EQ(o.neighbourPolicy, d.neighbourPolicy);
    }
    if (key == "white_text") {
      EXPECT_EQ(o.whiteText, d.whiteText);
    }
    if (key == "widescreen_text") {
      EXPECT_EQ(o.widescreenText, d.widescreenText);
    }
    if (key == "name_template") {
      EXPECT_EQ(o.nameTemplate, d.nameTemplate);
    }
  }
}

// Saving the settings writes qav.conf beside revivi.cfg; loading reads it
// back, also when the record itself is missing.
// A number must be whole, nothing after it, and keep its rule; else the
// default, with a warning.
TEST(QavConf, NumbersOutsideTheirRuleAreResetWithAWarning) {
  struct Case {
    const char* line;
    int32_t years;  // after reading, from -5
    bool warned;
  } cases[] = {
      {"adjust_years = -99", -99, false}, {"adjust_years = 99", 99, false},   {"adjust_years = 100", 0, true},
      {"adjust_years = -100", 0, true},   {"adjust_years = 2x", 0, true},     {"adjust_years = ", 0, true},
      {"adjust_years = 1.5", 0, true},    {"adjust_years = 99999999999", 0, true},
  };
  for (const Case& c : cases) {
    StampOptions o;
    // Neither the default nor a value in the table: an expected 0 therefore means the field was
    // reset, not kept.
    o.adjustYears = -5;
    std::vector<std::string> warnings;
    parseExtraOptions(c.line, o, &warnings);
    EXPECT_EQ(o.adjustYears, c.years) << c.line;
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.line;
  }
  StampOptions o;
  std::vector<std::string> warnings;
  parseExtraOptions("adjust_months = 12", o, &warnings);
  EXPECT_EQ(o.adjustMonths, 0);
  ASSERT_EQ(warnings.size(), 1u);
  // The warning names the key, quotes the refused value and gives the one used instead.
  EXPECT_EQ(warnings[0], "adjust_months: bad value '12'; using 0");
}

TEST(QavConf, StoredAndRestoredWithTheSettings) {
  const std::string folder = scratchFolder();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/revivi.cfg";
  {
    // The unnamed stream closes at the end of the statement, so the line is on disk before
    // saveOptions merges into the file.
    std::ofstream(folder + "/qav.conf") << "kept_for_later = 1\n";
  }
  StampOptions o;
  applyOptionDefaults(o);
  o.whiteText = 1;
  o.neighbourPolicy = 2;
  ASSERT_TRUE(saveOptions(o, path));
  EXPECT_EQ(extraOptionsPath(path), folder + "/qav.conf");
  EXPECT_THAT(readText(folder + "/qav.conf"), HasSubstr("kept_for_later = 1\n"));
  EXPECT_THAT(readText(folder + "/qav.conf"), HasSubstr("white_text = 1\n"));

  StampOptions back;
  ASSERT_TRUE(loadOptions(back, path));
  EXPECT_EQ(back.whiteText, 1);
  EXPECT_EQ(back.neighbourPolicy, 2);

  // Only the record goes; qav.conf stays in the folder.
  std::filesystem::remove(path);
  StampOptions withoutRecord;
  // False reports the missing record, yet the options from qav.conf have been filled in, as the
  // next line shows.
  EXPECT_FALSE(loadOptions(withoutRecord, path));
  EXPECT_EQ(withoutRecord.whiteText, 1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qav
