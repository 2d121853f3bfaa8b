// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/option_checks.h"

#include "settings/option_declarations.h"
#include "settings/option_tables.h"
#include "settings/utf16_text.h"

namespace qav {

namespace {

// Holds the rules for valid option values, each as a small check that returns whether the value
// passes, a message if not, and the value to use: the given one or a correction. The checks change
// nothing themselves. firstOptionFault runs them over a record and stops at the first message,
// while repairOptions puts faulty fields back to their defaults and notes each change. Both walk
// kOptionDeclarations, which says how each option is read, checked, set and repaired, and add the
// rule that date and time cannot both be off.
constexpr int32_t kAdjustLimits[] = {10, 23, 59, 59, 99, 11};  // in AdjustUnit order
constexpr const char* kAdjustMessages[] = {
    "The valid range is [-10, +10] days", "The valid range is [-23, +23] hours",
    "The valid range is [-59, +59] minutes", "The valid range is [-59, +59] seconds",
    "The valid range is [-99, +99] years", "The valid range is [-11, +11] months"};
constexpr size_t kOutputFolderUnits = 127;  // 128 on disk with the terminator

OptionCheck passed(int64_t value) { return {true, std::string(), value}; }
OptionCheck failed(std::string message, int64_t corrected) {
  return {false, std::move(message), corrected};
}

std::string rangeText(int64_t low, int64_t high) {
  return "(" + std::to_string(low) + ".." + std::to_string(high) + ")";
}

// count is one past the highest index: with a count of 4, the values 0 to 3 pass and 4 fails with
// the range given as (0..3).
OptionCheck checkIndex(const char* what, int32_t value, int32_t count, int32_t fallback) {
  if (value >= 0 && value < count) return passed(value);
  return failed(std::string(what) + " " + std::to_string(value) + " is out of range " +
                    rangeText(0, count - 1),
                fallback);
}

// The range is symmetric and includes both ends.
OptionCheck checkLevel(const char* what, int32_t value, int32_t fallback) {
  if (value >= -kLevelLimit && value <= kLevelLimit) return passed(value);
  return failed(std::string(what) + " " + std::to_string(value) + " is out of range " +
                    rangeText(-kLevelLimit, kLevelLimit),
                fallback);
}

// The switch that was just turned off is `changed`; `other` is the second one.
DateTimeCheck checkSwitch(int32_t changed, int32_t other, bool dateChanged) {
  DateTimeCheck r;
  // The switch just changed keeps its value and the other one comes on. Turning the date off while
  // the time is already off gives date 0 and time 1.
  if (changed == 0 && other == 0) {
    r.ok = false;
    r.message = "At least one of date and time must be stamped";
    other = 1;
  }
  // Puts the pair back into date and time order, since the parameters are ordered by which one
  // changed.
  r.stampDate = dateChanged ? changed : other;
  r.stampTime = dateChanged ? other : changed;
  return r;
}

}  // namespace

// Each match is held back in last until the next one is found, so that the final one can be joined
// with "and". If formats 2, 5 and 7 took a zone, list would grow from "2" to "2, 5" and the result
// would be "2, 5 and 7".
std::string zoneFormatList() {
  std::string list;
  int32_t last = -1;
  for (int32_t format = 0; format < kTimeFormatCount; ++format) {
    if (!timeFormatTakesZone(format)) continue;
    if (last >= 0) list += (list.empty() ? "" : ", ") + std::to_string(last);
    last = format;
  }
  // list is still empty when just one format matched, and that number then stands alone.
  return list.empty() ? std::to_string(last) : list + " and " + std::to_string(last);
}

// Gives the number of seconds a stamp stays on in the given mode, which is the limit for the
// fades. Modes without such a time, like AllFrames, give 0.
uint32_t modeOnTime(int32_t stampMode, uint32_t sceneSeconds, uint32_t dateChangeSeconds,
                    uint32_t onSeconds) {
  switch (stampMode) {
    case SceneChange: return sceneSeconds;
    case DateChange: return dateChangeSeconds;
    case Periodic: return onSeconds;
    default: return 0;
  }
}

OptionCheck checkSceneSeconds(uint32_t sceneSeconds) {
  if (sceneSeconds == 0) return failed("Invalid stamp duration (0 sec)!", 8);
  return passed(sceneSeconds);
}

OptionCheck checkDateChangeSeconds(uint32_t dateChangeSeconds) {
  if (dateChangeSeconds == 0) return failed("Invalid stamp duration (0 sec)!", 7);
  return passed(dateChangeSeconds);
}

PeriodicCheck checkPeriodicTiming(uint32_t onSeconds, uint32_t periodSeconds) {
  if (onSeconds == 0) return {false, "Invalid stamp on (0 sec)!", 6, periodSeconds};
  // Equal counts fail too: 60 seconds on in a period of 60 would leave no time off. The corrected
  // pair is 6 of 60.
  if (onSeconds >= periodSeconds) {
    return {false,
            "On time (" + std::to_string(onSeconds) + " sec) must be smaller than period (" +
                std::to_string(periodSeconds) + " sec)",
            6, 60};
  }
  return {true, std::string(), onSeconds, periodSeconds};
}

// Fade in and fade out both have to fit into the on time. With 7 seconds on, a fade of 3 passes
// (6), while 4 fails (8) and is corrected to 7 / 2 = 3.
OptionCheck checkFadeSeconds(uint32_t fadeSeconds, uint32_t onTime) {
  if (fadeSeconds == 0) return failed("Invalid fade duration (0 sec)!", 1);
  // In 64 bits: twice a huge count must not wrap round to a small one.
  if (2 * uint64_t{fadeSeconds} > onTime) {
    return failed("Fade in/out (2 x " + std::to_string(fadeSeconds) +
                      " sec) must not be larger than total on time (" + std::to_string(onTime) +
                      " sec)",
                  onTime / 2);
  }
  return passed(fadeSeconds);
}

int32_t adjustmentLimit(AdjustUnit unit) { return kAdjustLimits[static_cast<int>(unit)]; }

// The limits themselves are allowed: for hours, -23 and 23 pass and 24 fails. The correction is 0,
// no adjustment, and not the nearest limit. The unit indexes both tables, so their order must
// follow AdjustUnit.
OptionCheck checkAdjustment(AdjustUnit unit, int32_t value) {
  const int index = static_cast<int>(unit);
  const int32_t limit = kAdjustLimits[index];
  if (value < -limit || value > limit) return failed(kAdjustMessages[index], 0);
  return passed(value);
}

DateTimeCheck checkDateSwitched(int32_t stampDate, int32_t stampTime) {
  return checkSwitch(stampDate, stampTime, true);
}

// The arguments are swapped because checkSwitch wants the changed switch first; its false puts the
// results back in order.
DateTimeCheck checkTimeSwitched(int32_t stampDate, int32_t stampTime) {
  return checkSwitch(stampTime, stampDate, false);
}

OptionCheck checkLanguage(int32_t language) {
  return checkIndex("Language", language, kLanguageCount, 3);
}

// The number of formats depends on the language, so a format that passes for one language can fail
// for another.
OptionCheck checkDateFormat(int32_t language, int32_t dateFormat) {
  const int32_t count = dateFormatCount(language);
  if (dateFormat >= 0 && dateFormat < count) return passed(dateFormat);
  return failed("Date format " + std::to_string(dateFormat) + " is out of range " +
                    rangeText(0, count - 1) + " for language " + std::to_string(language),
                0);
}

OptionCheck checkTimeFormat(int32_t timeFormat) {
  return checkIndex("Time format", timeFormat, kTimeFormatCount, 0);
}

OptionCheck checkTimeZone(int32_t timeFormat, int32_t timeZone) {
  OptionCheck range = checkIndex("Time zone", timeZone, kTimeZoneCount, 0);
  // A zone outside the table is reported as such before the question whether the format takes one
  // at all.
  if (!range.ok) return range;
  // Zone 0 is accepted with every time format, and it is also the correction for a format that
  // takes no zone.
  if (timeZone != 0 && !timeFormatTakesZone(timeFormat)) {
    return failed("Time format " + std::to_string(timeFormat) +
                      " takes no time zone (only formats " + zoneFormatList() + " do)",
                  0);
  }
  return passed(timeZone);
}

OptionCheck checkStampMode(int32_t stampMode) {
  return checkIndex("Stamp mode", stampMode, kStampModeCount, AllFrames);
}

OptionCheck checkPosition(int32_t position) {
  return checkIndex("Position", position, kPositionCount, BottomLeft);
}

OptionCheck checkCustomPlace(const char* text, uint32_t x, uint32_t y) {
  constexpr uint32_t kWidestPicture = 720;
  constexpr uint32_t kTallestPicture = 576;
  // Both numbers are unsigned, so only the upper ends need a test. A passing result carries x
  // alone.
  if (x < kWidestPicture && y < kTallestPicture) return passed(x);
  return failed("Custom position " + std::to_string(x) + "," + std::to_string(y) + " of the " + text +
                    " is outside the picture (X 0..719, Y 0..575)",
                0);
}

OptionCheck checkBrightness(int32_t brightness) {
  return checkLevel("Brightness", brightness, 220);
}

OptionCheck checkOutlineLevel(int32_t outlineLevel) {
  return checkLevel("Outline level", outlineLevel, -220);
}

// Sizes are in tenths of a point, so the correction of 220 means 22 pt. The 64-bit parameter lets
// a value too large for the 32-bit field arrive whole and be refused.
OptionCheck checkFontPointSize(int64_t tenthsOfPoint) {
  if (tenthsOfPoint <= 0) return failed("Font size must be larger than 0 pt", 220);
  if (tenthsOfPoint > INT32_MAX) return failed("Font size is too large", 220);
  return passed(tenthsOfPoint);
}

OptionCheck checkFontWeight(int64_t weight) {
  // 0 is a logical font's "any weight"; the font dialog gives 1..1000.
  if (weight >= 0 && weight <= 1000) return passed(weight);
  return failed("Font weight " + std::to_string(weight) + " is out of range 0..1000", 700);
}

OptionCheck checkFontFace(const std::string& faceUtf8) {
  std::u16string face;
  if (!text16::fromUtf8(faceUtf8, face)) return failed("Font face name is not valid UTF-8", 0);
  // The size counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
  // as two.
  if (face.size() > kFontFaceUnits) {
    return failed("Font face name is too long (" + std::to_string(face.size()) +
                      " characters, at most " + std::to_string(kFontFaceUnits) + ")",
                  0);
  }
  return passed(static_cast<int64_t>(face.size()));
}

// Both limit and result are in UTF-16 units, the form in which the settings file keeps the folder.
// encodeSettingsFile relies on this check to leave room for the terminator.
OptionCheck checkOutputFolder(const std::string& folderUtf8) {
  std::u16string folder;
  if (!text16::fromUtf8(folderUtf8, folder)) {
    return failed("Output folder name is not valid UTF-8: " + folderUtf8, 0);
  }
  if (folder.size() > kOutputFolderUnits) {
    return failed("Output folder path is too long (" + std::to_string(folder.size()) +
                      " characters, at most " + std::to_string(kOutputFolderUnits) +
                      " can be kept): " + folderUtf8,
                  0);
  }
  return passed(static_cast<int64_t>(folder.size()));
}

// Returns the message of the first rule broken, or an empty string when none is. The single
// options come before the rules that compare several fields, and the record is not changed.
std::string firstOptionFault(const StampOptions& o) {
  for (const OptionDeclaration& option : kOptionDeclarations) {
    // Options without a check, or marked as not repaired, are passed over, so their faults do not
    // show up here.
    if (option.check == nullptr || option.repair == Repair::None) continue;
    const OptionCheck c = option.check(o);
    if (!c.ok) return c.message;
  }
  if (o.stampDate == 0 && o.stampTime == 0) return checkDateSwitched(0, 0).message;
  const PeriodicCheck periodic = checkPeriodicTiming(o.onSeconds, o.periodSeconds);
  if (!periodic.ok) return periodic.message;
  // The fade length only matters, and is only editable, while fades can run.
  if (o.fadeSeconds == 0) return checkFadeSeconds(0, 0).message;
  // The on time that limits the fade belongs to the chosen mode, so the comparison is left out for
  // AllFrames, where modeOnTime would give 0.
  if (o.fade != 0 && o.stampMode != AllFrames) {
    const OptionCheck fade = checkFadeSeconds(
        o.fadeSeconds, modeOnTime(o.stampMode, o.sceneSeconds, o.dateChangeSeconds, o.onSeconds));
    if (!fade.ok) return fade.message;
  }
  return std::string();
}

// Works in three steps: switches that are neither 0 nor 1, then date and time both off, then the
// remaining options in declaration order. Each check sees the fields as repaired so far, so the
// order of the declarations matters. One note is written for each field put back here.
std::vector<std::string> repairOptions(StampOptions& o) {
  const StampOptions defaults;
  std::vector<std::string> notes;
  auto note = [&notes](const OptionDeclaration& option, int64_t was, const std::string& why, int64_t now) {
    notes.push_back(std::string(option.name) + " = " + std::to_string(was) + ": " + why + "; using " +
                    std::to_string(now));
  };
  // The switches first: the rules of the others read them.
  for (const OptionDeclaration& option : kOptionDeclarations) {
    // An option without a getter counts as 0, which the next line skips.
    const int64_t value = option.get != nullptr ? option.get(o) : 0;
    if (option.repair != Repair::Flag || value == 0 || value == 1) continue;
    note(option, value, "not 0 or 1", option.defaultValue);
    option.set(o, option.defaultValue);
  }
  if (o.stampDate == 0 && o.stampTime == 0) {
    notes.push_back("stampDate = 0: " + checkDateSwitched(0, 0).message + "; using " +
                    std::to_string(defaults.stampDate));
    o.stampDate = defaults.stampDate;
  }
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.repair == Repair::Own) {
      // Options with a repair of their own get the whole record, the defaults and the list of
      // notes.
      option.repairOwn(o, defaults, notes);
    } else if (option.repair == Repair::Check) {
      const OptionCheck c = option.check(o);
      if (c.ok) continue;
      // The note must come before the set, since it reads the faulty value from the record. The
      // default is stored, not the correction the check suggests.
      note(option, option.get(o), c.message, option.defaultValue);
      option.set(o, option.defaultValue);
    }
  }
  return notes;
}

}  // namespace qav
