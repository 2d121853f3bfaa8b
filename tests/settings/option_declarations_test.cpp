// SPDX-License-Identifier: GPL-3.0-or-later
// Every consumer of the option declarations, walked entry by entry: an entry
// a consumer skips fails here.
#include "settings/option_declarations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli_options.h"
#include "settings/config_file.h"
#include "settings/qav_conf.h"
#include "settings_test_support.h"

namespace qav {
namespace {

using ::testing::HasSubstr;

// A value of the option other than its default that its rules accept.
int64_t otherValue(const OptionDeclaration& option) {
  const StampOptions defaults;
  if (option.type == OptionType::Flag) return option.defaultValue == 0 ? 1 : 0;
  if (option.reader == CliReader::Switch) return option.get(defaults) == option.switchOn ? option.switchOff : option.switchOn;
  if (option.type == OptionType::Choice) return (option.defaultValue + 1) % static_cast<int64_t>(option.names.size());
  return option.defaultValue + 1;
}

std::string otherText(const OptionDeclaration& option) {
  if (std::string(option.name) == "fontFace") return "DejaVu Sans";
  if (std::string(option.name) == "outputFolder") return "/srv/out/";
  return "{stem}-stamped.{ext}";
}

// The record with one option set to another value.
StampOptions withOtherValue(const OptionDeclaration& option) {
  StampOptions o;
  if (option.type == OptionType::Text) {
    option.setText(o, otherText(option));
  } else {
    option.set(o, otherValue(option));
  }
  return o;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OptionDeclarations, NamesAreUniqueAndEveryOptionIsStored) {
  std::set<std::string> names, flags, keys;
  for (const OptionDeclaration& option : kOptionDeclarations) {
    EXPECT_TRUE(names.insert(option.name).second) << option.name;
    if (option.flags != nullptr) {
      EXPECT_TRUE(flags.insert(option.flags).second) << option.name;
    }
    if (option.confKey != nullptr) {
      EXPECT_TRUE(keys.insert(option.confKey).second) << option.name;
    }
    const bool stored = option.recordOffset >= 0 || option.confKey != nullptr ||
                        std::string(option.name) == "outputFolder";  // the record's tail
    EXPECT_NE(stored, option.runOnly) << option.name << (stored ? " is kept although it is for one run"
                                                               : " is kept nowhere");
    if (option.runOnly) {
      EXPECT_FALSE(option.shown || option.onPage) << option.name;
    }
    EXPECT_EQ(option.type == OptionType::Text, option.getText != nullptr) << option.name;
    EXPECT_EQ(option.type != OptionType::Text, option.get != nullptr) << option.name;
    if (option.repair == Repair::Check) {
      EXPECT_NE(option.check, nullptr) << option.name;
    }
    if (option.reader != CliReader::None) {
      EXPECT_NE(option.flags, nullptr) << option.name;
    }
  }
}

TEST(OptionDeclarations, TheDefaultsAreTheDeclaredOnesAndKeepEveryRule) {
  const StampOptions o;  // a new record starts with the declared defaults
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.type != OptionType::Text) {
      EXPECT_EQ(option.get(o), option.defaultValue) << option.name;
    } else if (option.defaultText != nullptr) {
      EXPECT_EQ(option.getText(o), option.defaultText) << option.name;
    }
  }
  EXPECT_EQ(o.language, 3);  // Default, not Numeric
  StampOptions repaired = o;
  EXPECT_THAT(repairOptions(repaired), ::testing::IsEmpty());
  EXPECT_EQ(firstOptionFault(o), "");
}

// The 492-byte layout is written by hand (config_file.cpp); each declared
// offset must be where that writer puts the field, and every 32-bit slot of
// the block outside the font record must belong to a declared option.
TEST(OptionDeclarations, RecordOffsetsAreWhereTheFileKeepsTheField) {
  std::set<int32_t> declared;
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.recordOffset < 0) continue;
    declared.insert(option.recordOffset);
    const StampOptions o = withOtherValue(option);
    const SettingsFileImage image = encodeSettingsFile(o);
    const size_t at = kSettingsBlockOffset + static_cast<size_t>(option.recordOffset);
    if (option.type == OptionType::Text) {  // the face name, UTF-16LE
      EXPECT_EQ(image[at], static_cast<uint8_t>(otherText(option)[0])) << option.name;
      continue;
    }
    const int64_t value = option.get(o);
    EXPECT_EQ(image[at], static_cast<uint8_t>(value)) << option.name;
    EXPECT_EQ(image[at + 1], static_cast<uint8_t>(value >> 8)) << option.name;
    // And it reads back, unless a rule between fields repairs it (no date
    // and no time).
    StampOptions loaded;
    std::vector<std::string> repairs;
    ASSERT_TRUE(decodeSettingsFile(image.data(), image.size(), loaded, &repairs));
    if (repairs.empty()) {
      EXPECT_EQ(option.get(loaded), value) << option.name;
    }
  }
  for (int32_t offset = 0; offset < static_cast<int32_t>(kSettingsBlockBytes); offset += 4) {
    const bool inFont = offset >= 44 && offset < 44 + static_cast<int32_t>(kFontRecordBytes);
    if (!inFont) {
      EXPECT_EQ(declared.count(offset), 1u) << "no option declared at block offset " << offset;
    }
  }
}

TEST(OptionDeclarations, EveryConfKeyIsWrittenAndReadBack) {
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.confKey == nullptr) continue;
    const StampOptions o = withOtherValue(option);
    const std::string text = formatExtraOptions("", o);
    EXPECT_THAT(text, HasSubstr(std::string(option.confKey) + " = " + optionValueText(option, o) + "\n"));
    StampOptions read;
    std::vector<std::string> warnings;
    parseExtraOptions(text, read, &warnings);
    EXPECT_THAT(warnings, ::testing::IsEmpty());
    EXPECT_EQ(optionValueText(option, read), optionValueText(option, o)) << option.name;
  }
}

TEST(OptionDeclarations, TheOptionsPageStoresEveryPageOption) {
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (!option.onPage) continue;
    StampOptions record;
    storePageOptions(record, withOtherValue(option));
    EXPECT_EQ(option.get(record), otherValue(option)) << option.name;
  }
}

// Every declared flag is registered and reaches its field.
TEST(OptionDeclarations, EveryFlagReachesItsField) {
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.reader == CliReader::None) continue;
    const std::string flags = option.flags;
    std::vector<std::string> argv;
    if (option.reader == CliReader::Switch) {
      // "--x,!--no-x": the name that turns the default round.
      const bool defaultOn = option.defaultValue == option.switchOn;
      argv.push_back(defaultOn ? flags.substr(flags.find('!') + 1) : flags.substr(0, flags.find(',')));
    } else if (option.reader == CliReader::Place) {
      argv = {flags, "1,2"};
    } else if (option.reader == CliReader::Points) {
      argv = {flags, "30.5"};
    } else if (option.type == OptionType::Text) {
      argv = {flags, otherText(option)};
    } else if (option.reader == CliReader::Name || option.reader == CliReader::IndexOrName) {
      argv = {flags, option.names[static_cast<size_t>(otherValue(option))]};
    } else {
      argv = {flags, std::to_string(otherValue(option))};
    }
    CliStampArgs args;
    CLI::App app("qav-cli");
    addStampOptions(app, args);
    std::vector<std::string> reversed(argv.rbegin(), argv.rend());
    app.parse(reversed);
    StampOptions o;
    const StampOptions before = o;
    std::string error;
    ASSERT_TRUE(applyStampArgs(args, o, error)) << option.name << ": " << error;
    EXPECT_NE(optionValueText(option, o), optionValueText(option, before)) << flags;
  }
}

// --show-settings has one line per shown option, in declaration order, and
// the line follows the option's value.
TEST(OptionDeclarations, ShowSettingsPrintsEveryOption) {
  StampOptions o;
  std::string expected;
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (!option.shown) continue;
    expected += std::string(option.name) + " = " + shownSettingText(option, o) + "\n";
    const std::string line = std::string(option.name) + " = " + shownSettingText(option, withOtherValue(option)) + "\n";
    EXPECT_THAT(formatSettings(withOtherValue(option)), HasSubstr(line));
  }
  EXPECT_EQ(formatSettings(o), expected);
}

// The options kept in qav.conf were once left out of the listing.
TEST(OptionDeclarations, ShowSettingsPrintsTheQavConfOptions) {
  CliStampArgs args;
  CLI::App app("qav-cli");
  addStampOptions(app, args);
  std::vector<std::string> argv = {"--no-widescreen-text", "--name", "{date}-{stem}.avi", "--white-text"};
  std::reverse(argv.begin(), argv.end());
  app.parse(argv);
  StampOptions o;
  std::string error;
  ASSERT_TRUE(applyStampArgs(args, o, error)) << error;
  const std::string listing = formatSettings(o);
  EXPECT_THAT(listing, HasSubstr("whiteText = on\nwidescreenText = off\nnameTemplate = {date}-{stem}.avi\n"));
}

// The bash completion offers the values of the options that take names; its
// lists must be the declared names.
TEST(OptionDeclarations, BashCompletionOffersTheDeclaredNames) {
  const std::string script = readText(std::string(QAV_SOURCE_DIR) + "/packaging/qav-cli.bash-completion");
  ASSERT_FALSE(script.empty());
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.reader != CliReader::Name && option.reader != CliReader::IndexOrName) continue;
    if (option.names.size() == 0 || std::string(option.name) == "timeFormat") continue;
    std::string words;
    for (const char* name : option.names) words += std::string(words.empty() ? "" : " ") + (*name ? name : "none");
    const std::string flag = option.flags;
    EXPECT_THAT(script, HasSubstr("    " + flag + ")\n      mapfile -t COMPREPLY < <(compgen -W \"" + words + "\""))
        << flag;
  }
}

// The README's option table has a row for every flag, with its default and
// where it is kept.
TEST(OptionDeclarations, ReadmeTableListsEveryOption) {
  const std::string readme = readText(std::string(QAV_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.reader == CliReader::None) continue;
    const std::string flags = option.flags;
    std::string shown = "`" + flags.substr(0, flags.find(',')) + "`";
    if (flags.find('!') != std::string::npos) shown += ", `" + flags.substr(flags.find('!') + 1) + "`";
    const std::string kept = option.runOnly             ? std::string("not kept (this run only)")
                             : option.confKey != nullptr ? "`" + std::string(option.confKey) + "` in qav.conf"
                                                         : "`" + std::string(option.name) + "`";
    // Searched, not matched, so that a failure names the row and not the README.
    const size_t row = readme.find("| " + shown + " |");
    EXPECT_NE(row, std::string::npos) << "no README row for " << shown;
    if (row != std::string::npos) {
      EXPECT_NE(readme.find(" | " + kept, row), std::string::npos) << shown << " is not said to be kept as " << kept;
    }
  }
}

}  // namespace
}  // namespace qav
