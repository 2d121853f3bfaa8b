// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_options.h"

#include "base/data_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

#include "job/batch.h"
#include "settings/config_file.h"
#include "settings/option_checks.h"
#include "settings/utf16_text.h"

namespace qav {

namespace {

// ---- Registration ----------------------------------------------------------

std::string onOff(int32_t flag) { return flag != 0 ? "on" : "off"; }

// Whole points print without a decimal: 220 gives "22" and 225 gives "22.5".
std::string tenthsText(int64_t tenths) {
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

// The names joined with ", "; an empty name (no zone) is left out.
std::string joinNames(NameList names) {
  std::string text;
  for (const char* name : names) {
    // The skip comes before the separator is added, so an empty entry leaves no stray ", " behind.
    if (*name == '\0') continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// The switch is stored as the text "1" or "0", and `target` stays empty when it is not given,
// which is how later code tells "off" from "not mentioned". CLI11 passes a negated name as a value
// that is not positive, hence the `last > 0` test. When a switch is repeated, its last use
// decides. The callback keeps a reference, so `target` must outlive the parse.
void addSwitch(CLI::App& app, const std::string& names, std::optional<std::string>& target,
               const std::string& help, bool defaultOn) {
  app.add_flag_function(
         names, [&target](std::int64_t last) { target = last > 0 ? "1" : "0"; },
         help + " (default: " + onOff(defaultOn) + ")")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Only stores the raw text; numbers, names and ranges are checked later by readOption, so a bad
// value is not refused during the parse. As in addSwitch, `target` is held by reference and stays
// empty when the option is absent.
CLI::Option* addValue(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                      const std::string& typeName, const std::string& help,
                      const std::string& defaultText) {
  CLI::Option* option = app.add_option_function<std::string>(
      name, [&target](const std::string& value) { target = value; }, help);
  option->type_name(typeName);
  // This changes only what the help prints. The default is not written to `target`, so an option
  // left out still counts as not given.
  if (!defaultText.empty()) option->default_str(defaultText);
  return option;
}

// ---- Reading values --------------------------------------------------------

bool parseInteger(const std::string& text, int64_t& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars does not accept a leading plus, so it is stepped over here. The next line then
  // has to refuse a minus behind it, which from_chars would otherwise take.
  if (begin != end && *begin == '+') ++begin;  // "+5" hours reads naturally
  if (begin == end || (*begin == '-' && begin != text.data())) return false;  // "+-5"
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Both tests are needed: the error code catches text without digits and values past 64 bits,
  // while `stop == end` refuses trailing characters, as in "12x".
  return error == std::errc() && stop == end;
}

std::string lowered(std::string text) {
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 127, so each goes through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Index of `text` among `names`, compared case-insensitively; -1 if absent.
int32_t nameIndex(const std::string& text, NameList names) {
  const std::string wanted = lowered(text);
  // The position found becomes the option's stored value, so the order of a name list carries
  // meaning. Empty text matches an empty entry, and readOption relies on that for "none".
  for (size_t i = 0; i < names.size(); ++i) {
    if (wanted == lowered(names[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

// Carries the first refusal; every reader returns false once it is set.
class ArgReader {
 public:
  // Keeps a reference to the caller's string, which must outlive the reader and start out empty,
  // since refuse() does not replace text already there.
  explicit ArgReader(std::string& error) : error_(error) {}

  // Returns false so that a reader can refuse and return in one statement.
  bool refuse(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Parses into 64 bits and then tests the 32-bit range, so 3000000000 is refused instead of
  // wrapping to a negative number. `out` is written only on success.
  bool integer(const char* option, const std::string& text, int32_t& out) {
    int64_t value = 0;
    if (!parseInteger(text, value) || value < INT32_MIN || value > INT32_MAX) {
      return refuse(std::string(option) + ": '" + text + "' is not a whole number");
    }
    out = static_cast<int32_t>(value);
    return true;
  }

  // Takes 0 to 4294967295; the wider parse lets both ends be tested before narrowing.
  bool count(const char* option, const std::string& text, uint32_t& out) {
    int64_t value = 0;
    if (!parseInteger(text, value) || value < 0 || value > UINT32_MAX) {
      return refuse(std::string(option) + ": '" + text + "' is not a positive whole number");
    }
    out = static_cast<uint32_t>(value);
    return true;
  }

  // A number or one of `names`.
  bool indexOrName(const char* option, const std::string& text, NameList names,
                   int32_t& out) {
    // Names are tried before numbers, so an entry that itself looks like a number is matched as a
    // name. A plain number is tested only for fitting 32 bits here, not against the length of
    // `names`.
    const int32_t index = nameIndex(text, names);
    if (index >= 0) {
      out = index;
      return true;
    }
    int64_t value = 0;
    if (!parseInteger(text, value) || value < INT32_MIN || value > INT32_MAX) {
      return refuse(std::string(option) + ": unknown value '" + text + "' (use a number or one of " +
                    joinNames(names) + ")");
    }
    out = static_cast<int32_t>(value);
    return true;
  }

  bool name(const char* option, const std::string& text, NameList names,
            int32_t& out) {
    // Unlike indexOrName, a bare index is refused here unless it is also one of the names.
    const int32_t index = nameIndex(text, names);
    if (index < 0) {
      return refuse(std::string(option) + ": unknown value '" + text + "' (use one of " +
                    joinNames(names) + ")");
    }
    out = index;
    return true;
  }

  // Points with at most one decimal, as tenths of a point.
  bool points(const char* option, const std::string& text, int64_t& tenths) {
    // "22.5" splits into "22" and "5" and gives 22 * 10 + 5 = 225; "22" has no dot, takes "0" as
    // its fraction and gives 220. "22." leaves an empty fraction and is refused.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "0" : text.substr(dot + 1);
    int64_t units = 0;
    // Testing the digits here shuts out the signs that parseInteger would accept. Nine digits can
    // still yield 9999999999 tenths, which is past 32 bits, so the result stays in 64 bits until
    // checkFontPointSize has seen it.
    const bool digitsOnly = !whole.empty() && whole.size() <= 9 &&
                            whole.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || fraction.size() != 1 || !std::isdigit(static_cast<unsigned char>(fraction[0])) ||
        !parseInteger(whole, units)) {
      return refuse(std::string(option) + ": '" + text +
                    "' is not a size in points with at most one decimal (such as 22 or 22.5)");
    }
    tenths = units * 10 + (fraction[0] - '0');
    return true;
  }

  bool pair(const char* option, const std::string& text, uint32_t& x, uint32_t& y) {
    // Splits at the first comma only: "10,20,30" leaves "20,30" for the second number, which
    // count() refuses. A space after the comma is refused too, because the parser skips no blanks.
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
      return refuse(std::string(option) + ": '" + text + "' is not a position X,Y");
    }
    return count(option, text.substr(0, comma), x) && count(option, text.substr(comma + 1), y);
  }

  // Turns a failed check from the settings rules into this reader's refusal, so both kinds of
  // fault reach the caller through the same string.
  bool check(const OptionCheck& result) { return result.ok || refuse(result.message); }

 private:
  std::string& error_;
};

// ---- The declared options ----------------------------------------------------

size_t placeOf(const OptionDeclaration& option) {
  // The entry's index in the table, which is also its slot in CliStampArgs::given. `option` must
  // be a reference to the table's own element; for a copy the pointer difference would be
  // meaningless.
  return static_cast<size_t>(&option - kOptionDeclarations.data());
}

// The options the command line takes, in the order of --help.
std::vector<const OptionDeclaration*> cliOptions() {
  std::vector<const OptionDeclaration*> options;
  for (const OptionDeclaration& option : kOptionDeclarations) {
    // Collects pointers into the table, not copies, so that placeOf and the `&option + 1` step
    // still work on the results.
    if (option.reader != CliReader::None) options.push_back(&option);
  }
  // A stable sort keeps entries of equal rank in table order. applyStampArgs walks the same list,
  // so options are read, and the first fault found, in this order and not in the order typed.
  std::stable_sort(options.begin(), options.end(),
                   [](const OptionDeclaration* a, const OptionDeclaration* b) { return a->helpRank < b->helpRank; });
  return options;
}

// The first of the option's names, for messages: "--date-xy".
std::string flagName(const OptionDeclaration& option) {
  const std::string flags = option.flags;
  // Without a comma, find returns npos and substr returns the whole text.
  return flags.substr(0, flags.find(','));
}

// The help with its slots filled: "{names}" by the option's names,
// "{zone formats}" by the time formats that take a zone.
std::string helpText(const OptionDeclaration& option) {
  std::string help = option.help;
  const std::pair<std::string, std::string> slots[] = {{"{names}", joinNames(option.names)},
                                                       {"{zone formats}", zoneFormatList()}};
  for (const auto& [slot, text] : slots) {
    const size_t at = help.find(slot);
    // Only the first occurrence of each slot is filled.
    if (at != std::string::npos) help.replace(at, slot.size(), text);
  }
  return help;
}

// The default as --help shows it.
std::string defaultText(const OptionDeclaration& option, const StampOptions& d) {
  switch (option.reader) {
    case CliReader::IndexOrName:
    case CliReader::Name: {
      // The index is not tested, so a default for these two readers must lie within the option's
      // names.
      const char* name = option.names[static_cast<size_t>(option.get(d))];
      return *name != '\0' ? name : "none";
    }
    case CliReader::Points: return tenthsText(option.get(d));
    case CliReader::Place:
      // A place is declared as two neighbouring table entries, X and then Y, and only the first
      // carries the Place reader. Moving them apart or swapping them would show, and in readOption
      // set, the wrong field.
      return std::to_string(option.get(d)) + "," + std::to_string((&option + 1)->get(d));
    case CliReader::FontFace:
    case CliReader::NameTemplate: return option.getText(d);
    default: return std::to_string(option.get(d));
  }
}

// Reads `text` into the option's field (for a place, also the next entry's).
bool readOption(const OptionDeclaration& option, const std::string& text, StampOptions& o, ArgReader& r) {
  const std::string flag = flagName(option);
  int32_t number = 0;
  uint32_t count = 0, second = 0;
  int64_t tenths = 0;
  switch (option.reader) {
    case CliReader::None: return true;
    // The "1" or "0" from addSwitch is mapped to the option's own pair of values, which need not
    // be 1 and 0.
    case CliReader::Switch: option.set(o, text == "1" ? option.switchOn : option.switchOff); return true;
    case CliReader::Integer:
      if (!r.integer(flag.c_str(), text, number)) return false;
      option.set(o, number);
      return true;
    case CliReader::Count:
      if (!r.count(flag.c_str(), text, count)) return false;
      option.set(o, count);
      return true;
    case CliReader::IndexOrName: {
      // "none" names the empty entry (no zone).
      const bool hasEmpty = std::any_of(option.names.begin(), option.names.end(),
                                        [](const char* name) { return *name == '\0'; });
      // "none" is turned into empty text so that nameIndex finds the empty entry. In a list
      // without such an entry, "none" is looked up like any other word.
      const bool none = hasEmpty && lowered(text) == "none";
      if (!r.indexOrName(flag.c_str(), none ? std::string() : text, option.names, number)) return false;
      option.set(o, number);
      return true;
    }
    case CliReader::Name:
      if (!r.name(flag.c_str(), text, option.names, number)) return false;
      option.set(o, number);
      return true;
    case CliReader::Points:
      // Checked before it is kept: a size past 32 bits must not wrap round.
      if (!r.points(flag.c_str(), text, tenths) || !r.check(checkFontPointSize(tenths))) return false;
      option.set(o, tenths);
      return true;
    case CliReader::Place:
      // Both numbers are parsed before either is stored, so a bad Y leaves X as it was.
      if (!r.pair(flag.c_str(), text, count, second)) return false;
      option.set(o, count);
      (&option + 1)->set(o, second);
      return true;
    case CliReader::FontFace:
      if (!r.check(checkFontFace(text))) return false;
      option.setText(o, text);
      return true;
    case CliReader::NameTemplate: {
      std::string fault;
      if (!checkNameTemplate(text, fault)) return r.refuse(flag + ": " + fault);
      option.setText(o, text);
      return true;
    }
  }
  return true;
}

// The Options page's rules between fields, for the values just given.
bool applyPageRules(const CliStampArgs& a, const StampOptions& before, StampOptions& o, ArgReader& r) {
  // Another language starts at its first date format.
  if (a.value("language") && !a.value("dateFormat") && o.language != before.language) o.dateFormat = 0;
  // Switching one of date and time off turns the other on, unless both were switched off.
  if (o.stampDate == 0 && o.stampTime == 0) {
    // Both fields can be off here because one switch was given while the other was already off in
    // the loaded options. The switch that was given picks the rule that settles the pair; with
    // neither given, the time rule is used.
    const bool dateGiven = a.value("stampDate").has_value();
    if (dateGiven && a.value("stampTime")) return r.refuse(checkDateSwitched(0, 0).message);
    const DateTimeCheck fixed = dateGiven ? checkDateSwitched(0, 0) : checkTimeSwitched(0, 0);
    o.stampDate = fixed.stampDate;
    o.stampTime = fixed.stampTime;
  }
  // A time format without a suffix clears the zone.
  if (a.value("timeFormat") && !a.value("timeZone") && !timeFormatTakesZone(o.timeFormat)) o.timeZone = 0;
  return true;
}

}  // namespace

// An unknown name gives the same answer as an option not given, so a misspelt name raises no
// error. The empty value is static because a reference to it is returned.
const std::optional<std::string>& CliStampArgs::value(const char* name) const {
  static const std::optional<std::string> kNotGiven;
  const OptionDeclaration* option = findOptionDeclaration(name);
  return option != nullptr ? given[placeOf(*option)] : kNotGiven;
}

// Registers the options with callbacks that write into `a`, so `a` must stay in place until the
// parse is over.
void addStampOptions(CLI::App& app, CliStampArgs& a) {
  // A default-constructed StampOptions supplies the defaults shown in the help; settings loaded
  // from a file do not change them.
  const StampOptions d;
  for (const OptionDeclaration* option : cliOptions()) {
    // CLI11 copies these defaults into an option when it is added, so the group has to be set
    // before each one.
    app.option_defaults()->group(option->group);
    std::optional<std::string>& target = a.given[placeOf(*option)];
    if (option->reader == CliReader::Switch) {
      addSwitch(app, option->flags, target, option->help, option->get(d) == option->switchOn);
    } else {
      addValue(app, option->flags, target, option->typeName, helpText(*option), defaultText(*option, d));
    }
  }
  app.option_defaults()->group("Settings file");
  app.add_option("--config", a.configFile,
                 "Settings file to read (and to write with --save-settings)")
      ->type_name("FILE")
      ->default_str(settingsFilePath());
  app.add_flag("--save-settings", a.saveSettings,
               "Write the effective options to the settings file");
  app.add_flag("--show-settings", a.showSettings,
               "Print the effective options, one name = value per line (choices by name, switches on or off)");
  // Puts the group back to CLI11's usual name, so that options added to the app afterwards do not
  // land under "Settings file".
  app.option_defaults()->group("Options");
}

std::string cliSettingsPath(const CliStampArgs& args) {
  return args.configFile.empty() ? settingsFilePath() : args.configFile;
}

// Naming /dev/null as the settings file asks for the built-in defaults; loadCliOptions then does
// not try to read it.
bool asksForDefaults(const CliStampArgs& args) {
  return !args.configFile.empty() && sameExistingFile(args.configFile, "/dev/null");
}

void loadCliOptions(const CliStampArgs& args, StampOptions& options,
                    std::vector<std::string>& warnings) {
  // The order of the tests matters: for /dev/null the load is skipped altogether. A load that
  // fails also ends in the defaults, so the options are filled in either way.
  if (asksForDefaults(args) || !loadOptions(options, cliSettingsPath(args), &warnings)) applyOptionDefaults(options);
}

// Lays the given arguments over options that are already loaded. They are changed in place, also
// when a later one is refused, so after a false return `options` may be half updated and should
// not be used.
bool applyStampArgs(const CliStampArgs& args, StampOptions& options, std::string& error) {
  error.clear();
  ArgReader reader(error);
  // Copied before anything is read, because applyPageRules needs the earlier language to see
  // whether it really changed.
  const StampOptions before = options;
  for (const OptionDeclaration* option : cliOptions()) {
    const std::optional<std::string>& text = args.given[placeOf(*option)];
    if (!text) continue;
    if (!readOption(*option, *text, options, reader)) return false;
    // These options are tested as soon as they are read, so their message comes ahead of faults in
    // later options. The others wait for the check of the whole set below.
    if (option->refusedAtOnce && !reader.check(option->check(options))) return false;
  }
  if (!applyPageRules(args, before, options, reader)) return false;
  // Runs after the page rules, so it judges the combination they leave behind. It looks at all the
  // effective options, including values that came from the settings and not from the command line.
  error = firstOptionFault(options);
  return error.empty();
}

namespace {

// An option given on the command line that the effective options leave
// without effect, and what it would need.
struct IdleOptionRule {
  // Must match a name in the declaration table: CliStampArgs::value treats an unknown one as not
  // given, and its rule would silently never apply.
  const char* option;  // the declaration's name
  // True when the effective options leave this one without effect.
  bool (*idle)(const StampOptions&);
  const char* needs;
};

bool notCustom(const StampOptions& o) { return o.position != Custom; }
bool alwaysOn(const StampOptions& o) { return o.stampMode == AllFrames; }

constexpr IdleOptionRule kIdleOptionRules[] = {
    {"dateX", notCustom, "it places the date only with --position custom"},
    {"timeX", notCustom, "it places the time only with --position custom"},
    {"fade", alwaysOn, "with --mode all the stamp never comes and goes"},
    {"fadeSeconds", [](const StampOptions& o) { return o.stampMode == AllFrames || o.fade == 0; },
     "it times the fade, which needs --fade and a --mode other than all"},
    {"sceneSeconds", [](const StampOptions& o) { return o.stampMode != SceneChange; }, "it applies with --mode scene"},
    {"dateChangeSeconds", [](const StampOptions& o) { return o.stampMode != DateChange; },
     "it applies with --mode date"},
    {"onSeconds", [](const StampOptions& o) { return o.stampMode != Periodic; }, "it applies with --mode periodic"},
    {"periodSeconds", [](const StampOptions& o) { return o.stampMode != Periodic; },
     "it applies with --mode periodic"},
};

}  // namespace

// Expects the options after applyStampArgs, since an option can be idle because of a mode that
// came from the settings file. These are only warnings; nothing is refused or changed.
std::vector<std::string> idleOptionWarnings(const CliStampArgs& args, const StampOptions& options) {
  std::vector<std::string> warnings;
  for (const IdleOptionRule& rule : kIdleOptionRules) {
    if (!args.value(rule.option) || !rule.idle(options)) continue;
    // --no-fade asks for what is already so.
    if (std::string(rule.option) == "fade" && *args.value(rule.option) == "0") continue;
    // Cannot be null here: value() above returned text, which it does only for a name it found in
    // the table.
    const OptionDeclaration* option = findOptionDeclaration(rule.option);
    warnings.push_back(flagName(*option) + " changes nothing: " + rule.needs);
  }
  return warnings;
}

std::string shownSettingText(const OptionDeclaration& option, const StampOptions& options) {
  // Text options are handled first, before get() is asked for a number.
  if (option.type == OptionType::Text) return optionValueText(option, options);
  const int64_t value = option.get(options);
  switch (option.reader) {
    case CliReader::Switch: {
      const bool on = value == option.switchOn;
      // A switch between two numbers (the font weight) keeps its number.
      if (option.switchOn != 1) return std::string(on ? "on" : "off") + " (" + std::to_string(value) + ")";
      return on ? "on" : "off";
    }
    case CliReader::IndexOrName:
    case CliReader::Name:
      // A value outside the names falls through to the plain text at the end instead of reading
      // past the list.
      if (value >= 0 && static_cast<size_t>(value) < option.names.size()) {
        const char* name = option.names[static_cast<size_t>(value)];
        return *name != '\0' ? name : "none";
      }
      break;
    case CliReader::Points: return tenthsText(value) + " pt";
    case CliReader::Integer:
      // A format number with what it shows: "0 (9:05:07)".
      if (value >= 0 && static_cast<size_t>(value) < option.names.size())
        return std::to_string(value) + " (" + option.names[static_cast<size_t>(value)] + ")";
      break;
    default: break;
  }
  // Reached by options whose reader has no display of its own above, or whose number had no
  // matching name.
  if (option.type == OptionType::Flag) return value != 0 ? "on" : "off";
  return optionValueText(option, options);
}

// Lists the entries in table order, not in the order of --help, and only those marked as shown.
std::string formatSettings(const StampOptions& options) {
  std::string out;
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.shown) out += std::string(option.name) + " = " + shownSettingText(option, options) + '\n';
  }
  return out;
}

}  // namespace qav
