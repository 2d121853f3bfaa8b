// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules every option value must follow, shared by both front ends. Each
// check is a pure function: it reports whether the value passes, the message
// to show when it does not, and the value the field takes after correction.
// The GUI shows the message in a warning box and puts the corrected value in
// the field; the command line refuses the value with the same message.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/stamp_formats.h"
#include "settings/stamp_options.h"

namespace qav {

struct OptionCheck {
  bool ok = true;
  std::string message;    // empty when ok
  int64_t corrected = 0;  // the value the field takes; the input when ok
};

// Both periodic fields, which are corrected together.
struct PeriodicCheck {
  bool ok = true;
  std::string message;
  uint32_t onSeconds = 0;
  uint32_t periodSeconds = 0;
};

// The two stamp switches, of which at least one stays on.
struct DateTimeCheck {
  bool ok = true;
  std::string message;  // for the command line; the GUI corrects silently
  int32_t stampDate = 0;
  int32_t stampTime = 0;
};

// Years and months move a date whose camcorder clock was wrong; they live in
// qav.conf, the others in the settings record.
enum class AdjustUnit { Days, Hours, Minutes, Seconds, Years, Months };

// The time formats that take a zone suffix, as a message names them ("0, 1,
// 4 and 5").
std::string zoneFormatList();
// The number of seconds the stamp shows in the record's mode; 0 in mode
// AllFrames (and for a mode outside the list).
uint32_t modeOnTime(int32_t stampMode, uint32_t sceneSeconds, uint32_t dateChangeSeconds,
                    uint32_t onSeconds);

// Stamp duration after a scene change / after a date change.
OptionCheck checkSceneSeconds(uint32_t sceneSeconds);
OptionCheck checkDateChangeSeconds(uint32_t dateChangeSeconds);
// On time and period of the periodic mode.
PeriodicCheck checkPeriodicTiming(uint32_t onSeconds, uint32_t periodSeconds);
// Fade length against the on time of the current mode (see modeOnTime).
OptionCheck checkFadeSeconds(uint32_t fadeSeconds, uint32_t onTime);
// One value of the time adjustment, and the bound of its range (-limit to +limit).
OptionCheck checkAdjustment(AdjustUnit unit, int32_t value);
int32_t adjustmentLimit(AdjustUnit unit);

// The date was just switched (checkDateSwitched) or the time
// (checkTimeSwitched): switching one off while the other is off turns the
// other on.
DateTimeCheck checkDateSwitched(int32_t stampDate, int32_t stampTime);
DateTimeCheck checkTimeSwitched(int32_t stampDate, int32_t stampTime);

// List indexes; a language or time-format change in the GUI resets the
// dependent field itself, these catch values that arrive from elsewhere.
OptionCheck checkLanguage(int32_t language);
OptionCheck checkDateFormat(int32_t language, int32_t dateFormat);
OptionCheck checkTimeFormat(int32_t timeFormat);
OptionCheck checkTimeZone(int32_t timeFormat, int32_t timeZone);
OptionCheck checkStampMode(int32_t stampMode);
OptionCheck checkPosition(int32_t position);
// A custom place ("date" or "time") given by the user must start on the
// largest DV picture, 720 x 576. Stored places are not checked here: the job
// refuses any text that runs off the picture it stamps.
OptionCheck checkCustomPlace(const char* text, uint32_t x, uint32_t y);
// Trackbar levels, −kLevelLimit … kLevelLimit.
constexpr int32_t kLevelLimit = 255;
OptionCheck checkBrightness(int32_t brightness);
OptionCheck checkOutlineLevel(int32_t outlineLevel);
OptionCheck checkFontPointSize(int64_t tenthsOfPoint);
// A logical font's weight: 0 (any) or 1..1000, as the font dialog gives.
OptionCheck checkFontWeight(int64_t weight);
// A face name must fit the font record's 31 code units (UTF-8 in).
constexpr size_t kFontFaceUnits = 31;  // 32 on disk with the terminator
OptionCheck checkFontFace(const std::string& faceUtf8);
// An output folder as it will be kept (with its final '/') must fit the 127
// UTF-16 code units of the settings file, and be valid UTF-8.
OptionCheck checkOutputFolder(const std::string& folderUtf8);

// The first rule the whole record breaks, or an empty string when it keeps
// them all. Used after the command line has set its values.
std::string firstOptionFault(const StampOptions& options);

// Puts every field that breaks its rule back to that field's default (or to
// the rule's own correction where one exists) and says what was changed, one
// line per field. Used on values read from the settings file, so that no
// later step indexes outside its tables.
std::vector<std::string> repairOptions(StampOptions& options);

}  // namespace qav
