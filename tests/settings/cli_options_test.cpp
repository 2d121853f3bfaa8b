// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/config_file.h"
#include "settings_test_support.h"

namespace qav {
namespace {

using testing_support::defaultOptions;
using testing_support::HandMadeFile;
using testing_support::persistedFields;
using testing_support::readBytes;
using testing_support::ScratchDir;
using ::testing::HasSubstr;

// Parses `argv` (without the program name) the way the program does.
struct Parsed {
  // The parser writes into this object while it runs, so it must not move once the options are
  // registered. It is declared before app and so outlives it when the struct is destroyed.
  CliStampArgs args;
  std::unique_ptr<CLI::App> app;
};

// Returns a pointer so that the arguments and the parser that refers to them keep their addresses.
// CLI11 reports bad syntax by throwing, which nothing here catches, so such a test fails; wrong
// values are left to applyStampArgs.
std::unique_ptr<Parsed> parse(std::vector<std::string> argv) {
  auto parsed = std::make_unique<Parsed>();
  parsed->app = std::make_unique<CLI::App>("qav-cli");
  addStampOptions(*parsed->app, parsed->args);
  std::reverse(argv.begin(), argv.end());  // CLI11 takes the vector back to front
  parsed->app->parse(argv);
  return parsed;
}

// Applies `argv` to the defaults; the error text is empty on success.
std::string applyTo(StampOptions& options, const std::vector<std::string>& argv) {
  std::string error;
  const bool ok = applyStampArgs(parse(argv)->args, options, error);
  // Holds applyStampArgs to its contract on each use of this helper: it returns true exactly when
  // it leaves no error text. EXPECT is used because ASSERT cannot stand in a function that returns
  // a value.
  EXPECT_EQ(ok, error.empty());
  return error;
}

// An option that is not given must be told apart from one given its default value; otherwise an
// empty command line would overwrite what the settings file had set.
TEST(CliOptions, NothingGivenChangesNothing) {
  StampOptions o = defaultOptions();
  EXPECT_EQ(applyTo(o, {}), "");
  EXPECT_EQ(persistedFields(o), persistedFields(defaultOptions()));
}

TEST(CliOptions, EveryOptionReachesItsField) {
  StampOptions o = defaultOptions();
  // The values differ from the defaults and also fit together: format 5 takes a time zone, the on
  // time of 11 seconds is below the period of 120, and the two fades of 5 seconds fit into those
  // 11. Change one and the whole line may be refused.
  ASSERT_EQ(applyTo(o, {"--no-date", "--time", "--language", "german", "--date-format", "4",
                        "--time-format", "5", "--zone", "cet", "--adjust-days", "-10",
                        "--adjust-hours", "+23", "--adjust-minutes", "-59", "--adjust-seconds", "59",
                        "--font", "Liberation Sans", "--font-size", "18.5", "--no-bold", "--italic",
                        "--upper-case", "--no-outline", "--brightness", "-255", "--outline-level",
                        "255", "--mode", "periodic", "--scene-seconds", "9", "--date-seconds", "10",
                        "--on-seconds", "11", "--period-seconds", "120", "--fade", "--fade-seconds",
                        "5", "--position", "custom", "--date-xy", "12,34", "--time-xy", "560,78",
                        "--creation-time-from-first", "--mtime-from-last", "--no-widescreen-text",
                        "--name", "{date} {stem}.{ext}"}),
            "");
  EXPECT_EQ(o.stampDate, 0);
  EXPECT_EQ(o.stampTime, 1);
  EXPECT_EQ(o.language, 9);
  EXPECT_EQ(o.dateFormat, 4);
  EXPECT_EQ(o.timeFormat, 5);
  EXPECT_EQ(o.timeZone, 7);
  EXPECT_EQ(o.adjustDays, -10);
  EXPECT_EQ(o.adjustHours, 23);
  EXPECT_EQ(o.adjustMinutes, -59);
  EXPECT_EQ(o.adjustSeconds, 59);
  EXPECT_EQ(o.font.faceName, u"Liberation Sans");
  // Sizes are kept in tenths of a point, so 18.5 becomes 185.
  EXPECT_EQ(o.fontPointSize, 185);
  // Bold is stored as a font weight and not as a switch: 400 when off, 700 when on.
  EXPECT_EQ(o.font.weight, 400);
  EXPECT_EQ(o.font.italic, 1);
  EXPECT_EQ(o.upperCase, 1);
  EXPECT_EQ(o.outline, 0);
  EXPECT_EQ(o.brightness, -255);
  EXPECT_EQ(o.outlineLevel, 255);
  EXPECT_EQ(o.stampMode, Periodic);
  EXPECT_EQ(o.sceneSeconds, 9u);
  EXPECT_EQ(o.dateChangeSeconds, 10u);
  EXPECT_EQ(o.onSeconds, 11u);
  EXPECT_EQ(o.periodSeconds, 120u);
  EXPECT_EQ(o.fade, 1);
  EXPECT_EQ(o.fadeSeconds, 5u);
  EXPECT_EQ(o.position, Custom);
  // A pair such as 12,34 is split into X and Y, each with its own field. The date and the time
  // have separate positions.
  EXPECT_EQ(o.dateX, 12u);
  EXPECT_EQ(o.dateY, 34u);
  EXPECT_EQ(o.timeX, 560u);
  EXPECT_EQ(o.timeY, 78u);
  EXPECT_EQ(o.firstTimecodeAsCreation, 1);
  EXPECT_EQ(o.lastTimecodeAsModification, 1);
  EXPECT_EQ(o.widescreenText, 0);
  EXPECT_EQ(o.nameTemplate, "{date} {stem}.{ext}");
}

TEST(CliOptions, WidescreenTextIsOnUnlessSwitchedOff) {
  StampOptions o = defaultOptions();
  ASSERT_EQ(applyTo(o, {}), "");
  EXPECT_EQ(o.widescreenText, 1);
  EXPECT_EQ(o.nameTemplate, "{name}");
  // Applied to the same options again. When a switch and its opposite are both given, the later
  // one decides.
  ASSERT_EQ(applyTo(o, {"--no-widescreen-text", "--widescreen-text"}), "");
  EXPECT_EQ(o.widescreenText, 1);
}

// The options kept in qav.conf: the neighbour policy by name, white text as
// a switch.
TEST(CliOptions, NeighbourPolicyAndWhiteText) {
  // The default policy is read from a fresh StampOptions and not written into the table, so the
  // rows that do not choose a policy follow the default if it changes.
  const StampOptions fresh;
  const int32_t defaultPolicy = fresh.neighbourPolicy;
  const struct {
    std::vector<std::string> argv;
    int32_t neighbourPolicy, whiteText;
    std::string error;
  } cases[] = {
      {{}, defaultPolicy, 0, ""},
      {{"--neighbours", "keep"}, 0, 0, ""},
      {{"--neighbours", "exact"}, 2, 0, ""},
      {{"--neighbours", "requantise", "--white-text"}, 1, 1, ""},
      {{"--white-text", "--no-white-text"}, defaultPolicy, 0, ""},
      {{"--neighbours", "sometimes"}, defaultPolicy, 0,
       "--neighbours: unknown value 'sometimes' (use one of keep, requantise, exact)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    StampOptions o = defaultOptions();
    EXPECT_EQ(applyTo(o, c.argv), c.error);
    // After an error only the message is checked, so nothing is promised here about the state of
    // the options.
    if (!c.error.empty()) continue;
    EXPECT_EQ(o.neighbourPolicy, c.neighbourPolicy);
    EXPECT_EQ(o.whiteText, c.whiteText);
  }
}

TEST(CliOptions, NumbersAndNamesAgree) {
  const struct {
    std::vector<std::string> argv;
    // A pointer to the member, so one table can check different int32_t fields. The names are read
    // without regard to case, and a number gives the same value as its name: "20" and "swedish"
    // both store 20.
    int32_t StampOptions::*field;
    int32_t expected;
  } cases[] = {
      {{"--language", "0"}, &StampOptions::language, 0},
      {{"--language", "Numeric"}, &StampOptions::language, 0},
      {{"--language", "CHINESE"}, &StampOptions::language, 2},
      {{"--language", "20"}, &StampOptions::language, 20},
      {{"--language", "swedish"}, &StampOptions::language, 20},
      {{"--zone", "0"}, &StampOptions::timeZone, 0},
      {{"--zone", "none"}, &StampOptions::timeZone, 0},
      {{"--zone", "GMT"}, &StampOptions::timeZone, 1},
      {{"--zone", "8"}, &StampOptions::timeZone, 8},
      {{"--zone", "mez"}, &StampOptions::timeZone, 8},
      {{"--mode", "all"}, &StampOptions::stampMode, 0},
      {{"--mode", "scene"}, &StampOptions::stampMode, 1},
      {{"--mode", "date"}, &StampOptions::stampMode, 2},
      {{"--mode", "periodic"}, &StampOptions::stampMode, 3},
      {{"--position", "bottom-right"}, &StampOptions::position, 0},
      {{"--position", "bottom-left"}, &StampOptions::position, 1},
      {{"--position", "top-right"}, &StampOptions::position, 2},
      {{"--position", "top-left"}, &StampOptions::position, 3},
      {{"--position", "custom"}, &StampOptions::position, 4},
      {{"--font-size", "22"}, &StampOptions::fontPointSize, 220},
      {{"--font-size", "0.1"}, &StampOptions::fontPointSize, 1},
      {{"--font-size", "7.0"}, &StampOptions::fontPointSize, 70},
      {{"--date", "--no-date"}, &StampOptions::stampDate, 0},  // the last one counts
      {{"--no-upper-case", "--upper-case"}, &StampOptions::upperCase, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
    StampOptions o = defaultOptions();
    // By default only the date is stamped, so --no-date would also switch the time on. With the
    // time already on, that rule stays out of this row, which is about the order of the two
    // switches.
    if (c.argv[1] == "--no-date") o.stampTime = 1;
    ASSERT_EQ(applyTo(o, c.argv), "");
    // The size rows show the scaling: "22" is stored as 220, and "0.1", the smallest step, as 1.
    EXPECT_EQ(o.*c.field, c.expected);
  }
}

TEST(CliOptions, FollowsTheOptionsPageRules) {
  // Another language starts at its first date format.
  StampOptions o = defaultOptions();
  // Set directly, as if loaded from a settings file, so that a reset to 0 can be seen.
  o.dateFormat = 5;
  ASSERT_EQ(applyTo(o, {"--language", "english"}), "");
  EXPECT_EQ(o.dateFormat, 0);
  o.dateFormat = 5;
  ASSERT_EQ(applyTo(o, {"--language", "1"}), "");  // the same language keeps it
  EXPECT_EQ(o.dateFormat, 5);
  // The language must be applied before the date format. In the other order, the change of
  // language would put the format just chosen back to 0.
  ASSERT_EQ(applyTo(o, {"--language", "chinese", "--date-format", "1"}), "");
  EXPECT_EQ(o.dateFormat, 1);

  // A time format without a suffix clears the zone.
  o = defaultOptions();
  // Also set directly. Format 8 is not one of 0, 1, 4 and 5, the formats that take a zone, so the
  // stored zone is dropped without an error. Giving --zone together with such a format is refused
  // instead.
  o.timeZone = 3;
  ASSERT_EQ(applyTo(o, {"--time-format", "8"}), "");
  EXPECT_EQ(o.timeZone, 0);

  // Switching off the one text that is on switches on the other.
  o = defaultOptions();
  ASSERT_EQ(applyTo(o, {"--no-date"}), "");
  EXPECT_EQ(o.stampDate, 0);
  EXPECT_EQ(o.stampTime, 1);
  // Continues from the state the first call left, with only the time on, so the rule now works the
  // other way. Giving both switches at once is an error and not a swap.
  ASSERT_EQ(applyTo(o, {"--no-time"}), "");
  EXPECT_EQ(o.stampDate, 1);
  EXPECT_EQ(o.stampTime, 0);
}

// The command line refuses what the Options page would correct, with the
// page's own message.
TEST(CliOptions, RefusesBadValuesWithTheSameMessages) {
  // Rows that give one value are judged against the defaults for the rest: an on time of 60 meets
  // the default period of 60, and a period of 0 meets the default on time of 6. In mode scene the
  // fade counts twice, in and out, so 2 x 5 is more than the default 8 seconds.
  const struct {
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {{"--scene-seconds", "0"}, "Invalid stamp duration (0 sec)!"},
      {{"--date-seconds", "0"}, "Invalid stamp duration (0 sec)!"},
      {{"--on-seconds", "0"}, "Invalid stamp on (0 sec)!"},
      {{"--on-seconds", "60"}, "On time (60 sec) must be smaller than period (60 sec)"},
      {{"--period-seconds", "0"}, "On time (6 sec) must be smaller than period (0 sec)"},
      {{"--fade-seconds", "0"}, "Invalid fade duration (0 sec)!"},
      {{"--mode", "scene", "--fade", "--fade-seconds", "5"},
       "Fade in/out (2 x 5 sec) must not be larger than total on time (8 sec)"},
      {{"--mode", "periodic", "--fade", "--on-seconds", "5"},
       "Fade in/out (2 x 3 sec) must not be larger than total on time (5 sec)"},
      {{"--adjust-days", "11"}, "The valid range is [-10, +10] days"},
      {{"--adjust-days", "-11"}, "The valid range is [-10, +10] days"},
      {{"--adjust-hours", "24"}, "The valid range is [-23, +23] hours"},
      {{"--adjust-minutes", "60"}, "The valid range is [-59, +59] minutes"},
      {{"--adjust-seconds", "-60"}, "The valid range is [-59, +59] seconds"},
      {{"--no-date", "--no-time"}, "At least one of date and time must be stamped"},
      {{"--time-format", "2", "--zone", "GMT"},
       "Time format 2 takes no time zone (only formats 0, 1, 4 and 5 do)"},
      {{"--zone", "9"}, "Time zone 9 is out of range (0..8)"},
      {{"--language", "99"}, "Language 99 is out of range (0..20)"},
      {{"--date-format", "9"}, "Date format 9 is out of range (0..8) for language 3"},
      {{"--language", "chinese", "--date-format", "2"},
       "Date format 2 is out of range (0..1) for language 2"},
      {{"--time-format", "12"}, "Time format 12 is out of range (0..9)"},
      {{"--brightness", "256"}, "Brightness 256 is out of range (-255..255)"},
      {{"--outline-level", "-300"}, "Outline level -300 is out of range (-255..255)"},
      {{"--font-size", "0"}, "Font size must be larger than 0 pt"},
      {{"--font", "An Extremely Long Font Face Name X"}, "Font face name is too long (34 characters, at most 31)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    // Fresh options for each row, so a value from one case cannot decide another. The zero
    // durations are refused even though the default mode, all, does not use them.
    StampOptions o = defaultOptions();
    EXPECT_EQ(applyTo(o, c.argv), c.message);
  }
}

TEST(CliOptions, RefusesTextThatIsNoValue) {
  const struct {
    std::vector<std::string> argv;
    // Only part of the message is given, enough to show the option and the text it refused; the
    // rest may list choices or limits.
    const char* fragment;
  } cases[] = {
      {{"--scene-seconds", "-1"}, "--scene-seconds: '-1' is not a positive whole number"},
      {{"--period-seconds", "4294967296"}, "--period-seconds: '4294967296' is not a positive whole number"},
      {{"--on-seconds", "5s"}, "--on-seconds: '5s'"},
      {{"--adjust-hours", "1.5"}, "--adjust-hours: '1.5' is not a whole number"},
      {{"--adjust-hours", "+-1"}, "--adjust-hours: '+-1' is not a whole number"},
      {{"--brightness", ""}, "--brightness: '' is not a whole number"},
      {{"--language", "klingon"}, "--language: unknown value 'klingon'"},
      {{"--zone", "UTC"}, "--zone: unknown value 'UTC'"},
      {{"--mode", "sometimes"}, "--mode: unknown value 'sometimes' (use one of all, scene, date, periodic)"},
      {{"--position", "middle"}, "--position: unknown value 'middle'"},
      {{"--font-size", "22.55"}, "--font-size: '22.55' is not a size in points"},
      {{"--font-size", "-3"}, "--font-size: '-3'"},
      {{"--font-size", ".5"}, "--font-size: '.5'"},
      {{"--date-xy", "12"}, "--date-xy: '12' is not a position X,Y"},
      {{"--time-xy", "1,-2"}, "--time-xy: '-2' is not a positive whole number"},
      {{"--date-xy", "800,700"}, "Custom position 800,700 of the date is outside the picture (X 0..719, Y 0..575)"},
      {{"--time-xy", "719,576"}, "Custom position 719,576 of the time is outside the picture"},
      {{"--date-xy", "720,0"}, "Custom position 720,0 of the date is outside the picture"},
      {{"--name", "{date}/{stem}.avi"}, "--name: the name template \"{date}/{stem}.avi\" gives a name with '/'"},
      {{"--name", "{title}.avi"}, "--name: the name template \"{title}.avi\" names an unknown field {title}"},
      {{"--name", "{stem.avi"}, "has a '{' without its '}'"},
      {{"--name", ""}, "which names no file"},
      {{"--name", ".."}, "which names no file"},
  };
  // The limits are tested at their edges. 4294967296 is one more than 32 bits can hold, and
  // 719,576 has a good X with a Y one past the last line. 22.55 has a second decimal, which tenths
  // of a point cannot store.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    StampOptions o = defaultOptions();
    EXPECT_THAT(applyTo(o, c.argv), HasSubstr(c.fragment));
  }
}

TEST(CliOptions, HelpListsEveryOptionWithItsDefault) {
  // Parsed with no arguments, so the help shows the defaults and not values given on a command
  // line.
  auto parsed = parse({});
  const std::string help = parsed->app->help();
  for (const char* option :
       {"--date", "--no-date", "--time", "--no-time", "--language", "--date-format", "--time-format",
        "--zone", "--adjust-days", "--adjust-hours", "--adjust-minutes", "--adjust-seconds", "--font",
        "--font-size", "--bold", "--no-bold", "--italic", "--no-italic", "--upper-case",
        "--no-upper-case", "--outline", "--no-outline", "--brightness", "--outline-level", "--mode",
        "--scene-seconds", "--date-seconds", "--on-seconds", "--period-seconds", "--fade", "--no-fade",
        "--fade-seconds", "--position", "--date-xy", "--time-xy", "--creation-time-from-first",
        "--mtime-from-last", "--config", "--save-settings", "--show-settings", "--widescreen-text",
        "--no-widescreen-text", "--name"}) {
    EXPECT_THAT(help, HasSubstr(option));
  }
  // The defaults appear in the units the user types: the font size as 22 points, not as the stored
  // 220. The 220 and -220 here are the brightness and the outline level.
  for (const char* shown : {"=Default", "=Times New Roman", "=22", "=220", "=-220", "=all", "=8", "=7",
                            "=60", "=bottom-left", "=0,0", "=320,320", "(default: on)", "(default: off)"}) {
    EXPECT_THAT(help, HasSubstr(shown));
  }
}

TEST(CliOptions, SettingsListingNamesTheRecordFields) {
  StampOptions o = defaultOptions();
  // Given a value of its own so that the listing has a folder to show.
  o.outputFolder = "/srv/out/";
  const std::string listing = formatSettings(o);
  // The lines end in a newline, so a value with anything after it fails. Values are written for
  // reading: switches as on or off, the weight as on (700), and the size in points.
  for (const char* line :
       {"language = Default\n", "stampDate = on\n", "dateFormat = 0\n", "stampTime = off\n", "timeZone = none\n",
        "timeFormat = 0 (9:05:07)\n", "fontFace = Times New Roman\n", "fontWeight = on (700)\n",
        "fontItalic = off\n", "fontPointSize = 22 pt\n", "outline = on\n", "outlineLevel = -220\n",
        "brightness = 220\n", "stampMode = all\n", "sceneSeconds = 8\n", "dateChangeSeconds = 7\n",
        "onSeconds = 6\n", "periodSeconds = 60\n", "fadeSeconds = 3\n", "position = bottom-left\n",
        "timeX = 320\n", "timeY = 320\n", "createLog = on\n", "firstTimecodeAsCreation = off\n",
        "lastTimecodeAsModification = off\n", "neighbours = keep\n", "outputFolder = /srv/out/\n"}) {
    EXPECT_THAT(listing, HasSubstr(line));
  }
  // rfind with position 0 can match only at the very start, so this is a test for a prefix.
  EXPECT_EQ(listing.rfind("language = ", 0), 0u);  // one name = value per line from the start
}

TEST(CliOptions, ReadsTheSettingsFileAndNeverWritesIt) {
  ScratchDir dir;
  const std::string path = dir.file("custom.cfg");
  HandMadeFile file;
  // The first argument picks the field in the file: 152 is the brightness and 4 the language, as
  // the checks after loading show. One good value and one bad one prove that a repair leaves its
  // neighbours alone.
  file.defaults().field(152, 100).field(4, 99);  // language 99 needs a repair
  file.save(path);

  auto parsed = parse({"--config", path, "--brightness", "-5"});
  EXPECT_EQ(cliSettingsPath(parsed->args), path);
  StampOptions o;
  std::vector<std::string> warnings;
  // Must run before applyStampArgs. The file gives the base and the command line goes on top, so
  // the brightness is 100 after this call and -5 after the next.
  loadCliOptions(parsed->args, o, warnings);
  EXPECT_EQ(o.brightness, 100);
  EXPECT_EQ(o.language, 3);
  EXPECT_THAT(warnings, ::testing::ElementsAre(HasSubstr("language = 99: Language 99 is out of range (0..20); using 3")));
  std::string error;
  ASSERT_TRUE(applyStampArgs(parsed->args, o, error)) << error;
  EXPECT_EQ(o.brightness, -5);
  // The language was repaired in memory and the brightness changed, yet the file keeps its bytes:
  // neither loading nor applying writes it back.
  EXPECT_EQ(readBytes(path), file.bytes());
  EXPECT_FALSE(parsed->args.saveSettings);
}

TEST(CliOptions, MissingSettingsFileGivesTheDefaults) {
  ScratchDir dir;
  auto parsed = parse({"--config", dir.file("absent.cfg"), "--save-settings", "--show-settings"});
  // Parsing only records the two requests as flags. Even with --save-settings given, loading must
  // not create the absent file, which the last check confirms.
  EXPECT_TRUE(parsed->args.saveSettings);
  EXPECT_TRUE(parsed->args.showSettings);
  StampOptions o;
  std::vector<std::string> warnings;
  loadCliOptions(parsed->args, o, warnings);
  EXPECT_EQ(persistedFields(o), persistedFields(defaultOptions()));
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent.cfg")));
}

// Compares paths only, so the test neither reads nor changes the settings of the user who runs it.
TEST(CliOptions, DefaultConfigIsTheSettingsFile) {
  auto parsed = parse({});
  EXPECT_EQ(cliSettingsPath(parsed->args), settingsFilePath());
}

// An option that the options in effect leave without effect is named, with
// what it needs; the same option where it acts, or a settings file that
// already makes it act, says nothing.
TEST(CliOptions, OptionsThatChangeNothingAreNamed) {
  // The warnings are compared as a whole list, so their order counts: --on-seconds comes before
  // --period-seconds. --no-fade gives none, since it asks for nothing that the mode could prevent.
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"--date-xy", "10,20"}, {"--date-xy changes nothing: it places the date only with --position custom"}},
      {{"--time-xy", "10,20", "--position", "top-left"},
       {"--time-xy changes nothing: it places the time only with --position custom"}},
      {{"--position", "custom", "--date-xy", "10,20", "--time-xy", "30,40"}, {}},
      {{"--fade"}, {"--fade changes nothing: with --mode all the stamp never comes and goes"}},
      {{"--no-fade"}, {}},
      {{"--fade", "--mode", "scene"}, {}},
      {{"--fade-seconds", "2", "--mode", "scene"},
       {"--fade-seconds changes nothing: it times the fade, which needs --fade and a --mode other than all"}},
      {{"--scene-seconds", "3"}, {"--scene-seconds changes nothing: it applies with --mode scene"}},
      {{"--date-seconds", "3", "--mode", "periodic", "--on-seconds", "2", "--period-seconds", "9"},
       {"--date-seconds changes nothing: it applies with --mode date"}},
      {{"--on-seconds", "2", "--period-seconds", "9", "--mode", "date"},
       {"--on-seconds changes nothing: it applies with --mode periodic",
        "--period-seconds changes nothing: it applies with --mode periodic"}},
  };
  for (const auto& c : cases) {
    StampOptions o = defaultOptions();
    const auto parsed = parse(c.argv);
    std::string error;
    // An option without effect is still accepted; it leads to a warning and not to an error.
    ASSERT_TRUE(applyStampArgs(parsed->args, o, error)) << error;
    // Takes the options after applyStampArgs has run, because whether an option acts depends on
    // the values in effect, and also the parsed arguments, which show what the user typed.
    EXPECT_EQ(idleOptionWarnings(parsed->args, o), c.warnings) << c.argv[0];
  }
  // The settings file's custom position makes --date-xy act.
  StampOptions custom = defaultOptions();
  // Here the custom position is already in the options and not on the command line, so a check
  // that looked only at the arguments would warn wrongly.
  custom.position = Custom;
  const auto parsed = parse({"--date-xy", "10,20"});
  std::string error;
  ASSERT_TRUE(applyStampArgs(parsed->args, custom, error)) << error;
  EXPECT_TRUE(idleOptionWarnings(parsed->args, custom).empty());
}

}  // namespace
}  // namespace qav
