// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_options.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "job/batch.h"
#include "settings/config_file.h"
#include "settings/option_checks.h"
#include "settings/option_tables.h"
#include "settings/utf16_text.h"

namespace qav {

namespace {

// ---- Registration ----------------------------------------------------------

std::string onOff(int32_t flag) { return flag != 0 ? "on" : "off"; }

std::string tenthsText(int64_t tenths) {
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

template <size_t N>
std::string joinNames(const char* const (&names)[N], size_t first = 0) {
  std::string text;
  for (size_t i = first; i < N; ++i) {
    if (!text.empty()) text += ", ";
    text += names[i];
  }
  return text;
}

void addSwitch(CLI::App& app, const std::string& names, std::optional<bool>& target,
               const std::string& help, int32_t defaultValue) {
  app.add_flag_function(
         names, [&target](std::int64_t last) { target = last > 0; },
         help + " (default: " + onOff(defaultValue) + ")")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* addValue(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                      const std::string& typeName, const std::string& help,
                      const std::string& defaultText) {
  CLI::Option* option = app.add_option_function<std::string>(
      name, [&target](const std::string& value) { target = value; }, help);
  option->type_name(typeName);
  if (!defaultText.empty()) option->default_str(defaultText);
  return option;
}

// ---- Reading values --------------------------------------------------------

bool parseInteger(const std::string& text, int64_t& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;  // "+5" hours reads naturally
  if (begin == end || (*begin == '-' && begin != text.data())) return false;  // "+-5"
  const auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop == end;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Index of `text` among `names`, compared case-insensitively; -1 if absent.
template <size_t N>
int32_t nameIndex(const std::string& text, const char* const (&names)[N]) {
  const std::string wanted = lowered(text);
  for (size_t i = 0; i < N; ++i) {
    if (wanted == lowered(names[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

// Carries the first refusal; every reader returns false once it is set.
class ArgReader {
 public:
  explicit ArgReader(std::string& error) : error_(error) {}

  bool refuse(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool integer(const char* option, const std::string& text, int32_t& out) {
    int64_t value = 0;
    if (!parseInteger(text, value) || value < INT32_MIN || value > INT32_MAX) {
      return refuse(std::string(option) + ": '" + text + "' is not a whole number");
    }
    out = static_cast<int32_t>(value);
    return true;
  }

  bool count(const char* option, const std::string& text, uint32_t& out) {
    int64_t value = 0;
    if (!parseInteger(text, value) || value < 0 || value > UINT32_MAX) {
      return refuse(std::string(option) + ": '" + text + "' is not a positive whole number");
    }
    out = static_cast<uint32_t>(value);
    return true;
  }

  // A number or one of `names`.
  template <size_t N>
  bool indexOrName(const char* option, const std::string& text, const char* const (&names)[N],
                   int32_t& out) {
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

  template <size_t N>
  bool name(const char* option, const std::string& text, const char* const (&names)[N],
            int32_t& out) {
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
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "0" : text.substr(dot + 1);
    int64_t units = 0;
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
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
      return refuse(std::string(option) + ": '" + text + "' is not a position X,Y");
    }
    return count(option, text.substr(0, comma), x) && count(option, text.substr(comma + 1), y);
  }

  bool check(const OptionCheck& result) { return result.ok || refuse(result.message); }

 private:
  std::string& error_;
};

void applySwitch(const std::optional<bool>& given, int32_t& field) {
  if (given) field = *given ? 1 : 0;
}

// ---- The groups of options, in the order of the Options page ---------------

bool applyWhat(const CliStampArgs& a, StampOptions& o, ArgReader& r) {
  if (a.language) {
    int32_t language = 0;
    if (!r.indexOrName("--language", *a.language, kLanguageNames, language) ||
        !r.check(checkLanguage(language))) {
      return false;
    }
    // As on the Options page: another language starts at its first date format.
    if (language != o.language) o.dateFormat = 0;
    o.language = language;
  }
  if (a.dateFormat && !r.integer("--date-format", *a.dateFormat, o.dateFormat)) return false;

  applySwitch(a.stampDate, o.stampDate);
  applySwitch(a.stampTime, o.stampTime);
  if (o.stampDate == 0 && o.stampTime == 0) {
    // Switching one off turns the other on, unless both were switched off.
    if (a.stampDate && a.stampTime) return r.refuse(checkDateSwitched(0, 0).message);
    const DateTimeCheck fixed = a.stampDate ? checkDateSwitched(0, 0) : checkTimeSwitched(0, 0);
    o.stampDate = fixed.stampDate;
    o.stampTime = fixed.stampTime;
  }

  if (a.timeFormat) {
    if (!r.integer("--time-format", *a.timeFormat, o.timeFormat) ||
        !r.check(checkTimeFormat(o.timeFormat))) {
      return false;
    }
    // As on the Options page: a format without a suffix clears the zone.
    if (!a.zone && !timeFormatTakesZone(o.timeFormat)) o.timeZone = 0;
  }
  if (a.zone) {
    const std::string zone = lowered(*a.zone) == "none" ? std::string() : *a.zone;
    if (!r.indexOrName("--zone", zone, kTimeZoneNames, o.timeZone)) return false;
  }

  const struct {
    const char* option;
    const std::optional<std::string>& text;
    AdjustUnit unit;
    int32_t& field;
  } adjustments[] = {
      {"--adjust-days", a.adjustDays, AdjustUnit::Days, o.adjustDays},
      {"--adjust-hours", a.adjustHours, AdjustUnit::Hours, o.adjustHours},
      {"--adjust-minutes", a.adjustMinutes, AdjustUnit::Minutes, o.adjustMinutes},
      {"--adjust-seconds", a.adjustSeconds, AdjustUnit::Seconds, o.adjustSeconds},
  };
  for (const auto& adjust : adjustments) {
    if (!adjust.text) continue;
    int32_t value = 0;
    if (!r.integer(adjust.option, *adjust.text, value) || !r.check(checkAdjustment(adjust.unit, value))) {
      return false;
    }
    adjust.field = value;
  }
  return true;
}

bool applyHow(const CliStampArgs& a, StampOptions& o, ArgReader& r) {
  if (a.fontFace) {
    if (!r.check(checkFontFace(*a.fontFace))) return false;
    text16::fromUtf8(*a.fontFace, o.font.faceName);
  }
  if (a.fontSize) {
    int64_t tenths = 0;
    if (!r.points("--font-size", *a.fontSize, tenths) || !r.check(checkFontPointSize(tenths))) {
      return false;
    }
    o.fontPointSize = static_cast<int32_t>(tenths);
  }
  if (a.bold) o.font.weight = *a.bold ? 700 : 400;
  if (a.italic) o.font.italic = *a.italic ? 1 : 0;
  applySwitch(a.upperCase, o.upperCase);
  applySwitch(a.outline, o.outline);
  if (a.brightness && !r.integer("--brightness", *a.brightness, o.brightness)) return false;
  if (a.outlineLevel && !r.integer("--outline-level", *a.outlineLevel, o.outlineLevel)) return false;
  applySwitch(a.whiteText, o.whiteText);
  if (a.neighbours && !r.name("--neighbours", *a.neighbours, kNeighbourPolicyNames, o.neighbourPolicy)) {
    return false;
  }

  if (a.mode && !r.name("--mode", *a.mode, kStampModeNames, o.stampMode)) return false;
  if (a.sceneSeconds && !r.count("--scene-seconds", *a.sceneSeconds, o.sceneSeconds)) return false;
  if (a.dateSeconds && !r.count("--date-seconds", *a.dateSeconds, o.dateChangeSeconds)) return false;
  if (a.onSeconds && !r.count("--on-seconds", *a.onSeconds, o.onSeconds)) return false;
  if (a.periodSeconds && !r.count("--period-seconds", *a.periodSeconds, o.periodSeconds)) return false;
  applySwitch(a.fade, o.fade);
  if (a.fadeSeconds && !r.count("--fade-seconds", *a.fadeSeconds, o.fadeSeconds)) return false;
  return true;
}

bool applyWhere(const CliStampArgs& a, StampOptions& o, ArgReader& r) {
  if (a.position && !r.name("--position", *a.position, kPositionNames, o.position)) return false;
  if (a.dateXY && (!r.pair("--date-xy", *a.dateXY, o.dateX, o.dateY) ||
                   !r.check(checkCustomPlace("date", o.dateX, o.dateY)))) {
    return false;
  }
  if (a.timeXY && (!r.pair("--time-xy", *a.timeXY, o.timeX, o.timeY) ||
                   !r.check(checkCustomPlace("time", o.timeX, o.timeY)))) {
    return false;
  }
  applySwitch(a.creationTimeFromFirst, o.firstTimecodeAsCreation);
  applySwitch(a.mtimeFromLast, o.lastTimecodeAsModification);
  applySwitch(a.widescreenText, o.widescreenText);
  if (a.nameTemplate) {
    std::string fault;
    if (!checkNameTemplate(*a.nameTemplate, fault)) return r.refuse("--name: " + fault);
    o.nameTemplate = *a.nameTemplate;
  }
  return true;
}

}  // namespace

void addStampOptions(CLI::App& app, CliStampArgs& a) {
  StampOptions d;
  applyOptionDefaults(d);
  const std::string what = "What to stamp";
  const std::string how = "How to stamp";
  const std::string where = "Where to stamp";
  const std::string settings = "Settings file";

  app.option_defaults()->group(what);
  addSwitch(app, "--date,!--no-date", a.stampDate, "Stamp the recording date", d.stampDate);
  addSwitch(app, "--time,!--no-time", a.stampTime, "Stamp the recording time", d.stampTime);
  addValue(app, "--language", a.language, "N|NAME",
           "Language of the date, 0..20 or a name: " + joinNames(kLanguageNames),
           kLanguageNames[d.language]);
  addValue(app, "--date-format", a.dateFormat, "N",
           "Date format of the language: 0..10 for Numeric and English, 0..1 for Chinese, 0..8 "
           "for the others (--list-formats shows each with a sample)",
           std::to_string(d.dateFormat));
  addValue(app, "--time-format", a.timeFormat, "N",
           "Time format 0..9: 21:50:38, 21:50, 9:50:38pm, 9:50pm, 09:50:38, 09:50, 09:50:38am, "
           "09:50am, 9:50:38:11, 09:50:38:11 (the last two end in the frame number)",
           std::to_string(d.timeFormat));
  addValue(app, "--zone", a.zone, "N|NAME",
           "Time-zone suffix, 0..8 or none, " + joinNames(kTimeZoneNames, 1) +
               " (time formats 0, 1, 4 and 5 only)",
           "none");
  addValue(app, "--adjust-days", a.adjustDays, "N", "Add days to the recording time, -10..10",
           std::to_string(d.adjustDays));
  addValue(app, "--adjust-hours", a.adjustHours, "N", "Add hours, -23..23",
           std::to_string(d.adjustHours));
  addValue(app, "--adjust-minutes", a.adjustMinutes, "N", "Add minutes, -59..59",
           std::to_string(d.adjustMinutes));
  addValue(app, "--adjust-seconds", a.adjustSeconds, "N", "Add seconds, -59..59",
           std::to_string(d.adjustSeconds));

  app.option_defaults()->group(how);
  addValue(app, "--font", a.fontFace, "FACE", "Font face name (at most 31 characters)",
           text16::toUtf8Lossy(d.font.faceName));
  addValue(app, "--font-size", a.fontSize, "POINTS", "Font size in points, such as 22 or 22.5",
           tenthsText(d.fontPointSize));
  addSwitch(app, "--bold,!--no-bold", a.bold, "Bold font", d.font.weight == 700);
  addSwitch(app, "--italic,!--no-italic", a.italic, "Italic font", d.font.italic);
  addSwitch(app, "--upper-case,!--no-upper-case", a.upperCase, "Draw the text in upper case",
            d.upperCase);
  addSwitch(app, "--outline,!--no-outline", a.outline, "Draw an outline around the text",
            d.outline);
  addValue(app, "--brightness", a.brightness, "N", "Text brightness, -255..255",
           std::to_string(d.brightness));
  addValue(app, "--outline-level", a.outlineLevel, "N", "Outline brightness, -255..255",
           std::to_string(d.outlineLevel));
  addSwitch(app, "--white-text,!--no-white-text", a.whiteText,
            "Neutral colour under the text and its outline, so the text reads white",
            d.whiteText);
  addValue(app, "--neighbours", a.neighbours, "POLICY",
           "Macroblocks beside the text in a re-coded segment: keep their codes unless the text "
           "would lose quality, requantise them with the text, or keep them exactly always ("
           + joinNames(kNeighbourPolicyNames) + ")",
           neighbourPolicyName(d.neighbourPolicy));
  addValue(app, "--mode", a.mode, "MODE",
           "When to stamp: all frames, after a scene change, after a date change, or periodically "
           "(" + joinNames(kStampModeNames) + ")",
           kStampModeNames[d.stampMode]);
  addValue(app, "--scene-seconds", a.sceneSeconds, "SECONDS",
           "Seconds the stamp shows after a scene change (mode scene)",
           std::to_string(d.sceneSeconds));
  addValue(app, "--date-seconds", a.dateSeconds, "SECONDS",
           "Seconds the stamp shows after the date changes (mode date)",
           std::to_string(d.dateChangeSeconds));
  addValue(app, "--on-seconds", a.onSeconds, "SECONDS",
           "Seconds the stamp shows in each period (mode periodic)", std::to_string(d.onSeconds));
  addValue(app, "--period-seconds", a.periodSeconds, "SECONDS",
           "Length of the period (mode periodic)", std::to_string(d.periodSeconds));
  addSwitch(app, "--fade,!--no-fade", a.fade, "Fade the stamp in and out (not in mode all)",
            d.fade);
  addValue(app, "--fade-seconds", a.fadeSeconds, "SECONDS", "Length of each fade",
           std::to_string(d.fadeSeconds));

  app.option_defaults()->group(where);
  addValue(app, "--position", a.position, "WHERE",
           "Where the stamp goes: " + joinNames(kPositionNames), kPositionNames[d.position]);
  addValue(app, "--date-xy", a.dateXY, "X,Y", "Custom position of the date (position custom)",
           std::to_string(d.dateX) + "," + std::to_string(d.dateY));
  addValue(app, "--time-xy", a.timeXY, "X,Y", "Custom position of the time (position custom)",
           std::to_string(d.timeX) + "," + std::to_string(d.timeY));
  addSwitch(app, "--creation-time-from-first,!--no-creation-time-from-first",
            a.creationTimeFromFirst,
            "Set each output file's creation time from its first recording time",
            d.firstTimecodeAsCreation);
  addSwitch(app, "--mtime-from-last,!--no-mtime-from-last", a.mtimeFromLast,
            "Set each output file's modification time from its last recording time",
            d.lastTimecodeAsModification);
  addSwitch(app, "--widescreen-text,!--no-widescreen-text", a.widescreenText,
            "On frames marked 16:9, draw the text at 3/4 of its width so it looks right shown wide",
            d.widescreenText);
  addValue(app, "--name", a.nameTemplate, "TEMPLATE",
           "Output file name of each INPUT: {name}, {stem}, {ext}, {parent} (the input's folder), {date} and "
           "{time} (its first recording, 2004-07-03 and 21-50-38), {n} (its place in the list)",
           d.nameTemplate);

  app.option_defaults()->group(settings);
  app.add_option("--config", a.configFile,
                 "Settings file to read (and to write with --save-settings)")
      ->type_name("FILE")
      ->default_str(settingsFilePath());
  app.add_flag("--save-settings", a.saveSettings,
               "Write the effective options to the settings file");
  app.add_flag("--show-settings", a.showSettings,
               "Print the effective options, one name = value per line");
  app.option_defaults()->group("Options");
}

std::string cliSettingsPath(const CliStampArgs& args) {
  return args.configFile.empty() ? settingsFilePath() : args.configFile;
}

void loadCliOptions(const CliStampArgs& args, StampOptions& options,
                    std::vector<std::string>& warnings) {
  if (!loadOptions(options, cliSettingsPath(args), &warnings)) applyOptionDefaults(options);
}

bool applyStampArgs(const CliStampArgs& args, StampOptions& options, std::string& error) {
  error.clear();
  ArgReader reader(error);
  if (!applyWhat(args, options, reader) || !applyHow(args, options, reader) ||
      !applyWhere(args, options, reader)) {
    return false;
  }
  error = firstOptionFault(options);
  return error.empty();
}

std::string formatSettings(const StampOptions& o) {
  std::string out;
  auto line = [&out](const char* name, const std::string& value) {
    out += name;
    out += " = ";
    out += value;
    out += '\n';
  };
  auto number = [&line](const char* name, int64_t value) { line(name, std::to_string(value)); };
  number("language", o.language);
  number("stampDate", o.stampDate);
  number("dateFormat", o.dateFormat);
  number("stampTime", o.stampTime);
  number("timeFormat", o.timeFormat);
  number("timeZone", o.timeZone);
  number("adjustDays", o.adjustDays);
  number("adjustHours", o.adjustHours);
  number("adjustMinutes", o.adjustMinutes);
  number("adjustSeconds", o.adjustSeconds);
  line("fontFace", text16::toUtf8Lossy(o.font.faceName));
  number("fontWeight", o.font.weight);
  number("fontItalic", o.font.italic);
  number("fontPointSize", o.fontPointSize);
  number("upperCase", o.upperCase);
  number("outline", o.outline);
  number("outlineLevel", o.outlineLevel);
  number("brightness", o.brightness);
  number("stampMode", o.stampMode);
  number("sceneSeconds", o.sceneSeconds);
  number("dateChangeSeconds", o.dateChangeSeconds);
  number("onSeconds", o.onSeconds);
  number("periodSeconds", o.periodSeconds);
  number("fade", o.fade);
  number("fadeSeconds", o.fadeSeconds);
  number("position", o.position);
  number("dateX", o.dateX);
  number("dateY", o.dateY);
  number("timeX", o.timeX);
  number("timeY", o.timeY);
  number("createLog", o.createLog);
  number("saveOnExitStored", o.saveOnExitStored);
  number("firstTimecodeAsCreation", o.firstTimecodeAsCreation);
  number("lastTimecodeAsModification", o.lastTimecodeAsModification);
  line("neighbours", neighbourPolicyName(o.neighbourPolicy));
  number("whiteText", o.whiteText);
  line("outputFolder", o.outputFolder);
  return out;
}

}  // namespace qav
