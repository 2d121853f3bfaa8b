// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/option_declarations.h"

#include <charconv>

#include "settings/option_tables.h"
#include "settings/utf16_text.h"

namespace qav {

namespace {

// get and set of a numeric field of the record.
#define QAV_NUMBER_FIELD(member)                                \
  [](const StampOptions& o) -> int64_t { return o.member; },    \
      [](StampOptions& o, int64_t v) { o.member = static_cast<decltype(o.member)>(v); }

// The periodic pair is checked and repaired together.
void repairPeriodicTiming(StampOptions& o, const StampOptions& defaults, std::vector<std::string>& notes) {
  // Only the verdict and the message of the check are used here; its corrected pair is left aside
  // and both fields go to their defaults, 6 and 60 in the table below. This runs from the
  // onSeconds entry alone: periodSeconds carries neither a rule nor a repair, so a fault in either
  // number is noted once and not twice.
  const PeriodicCheck periodic = checkPeriodicTiming(o.onSeconds, o.periodSeconds);
  if (periodic.ok) return;
  // The note reads the old pair out of the record, so it has to be built before the two
  // assignments below. If the check refuses 90 and 60, the line starts "onSeconds = 90,
  // periodSeconds = 60: " and ends "; using 6, 60".
  notes.push_back("onSeconds = " + std::to_string(o.onSeconds) + ", periodSeconds = " +
                  std::to_string(o.periodSeconds) + ": " + periodic.message + "; using " +
                  std::to_string(defaults.onSeconds) + ", " + std::to_string(defaults.periodSeconds));
  // Both numbers are replaced even when one of them would pass alone. The rule judges them against
  // each other, so a default on time beside a stored period could be a pair that breaks it again.
  o.onSeconds = defaults.onSeconds;
  o.periodSeconds = defaults.periodSeconds;
}

// Both values are int64_t so that signed fields and uint32_t fields print without a change of sign
// or a lost digit. With "fadeSeconds", 9, a reason and 3 the result is "fadeSeconds = 9: reason;
// using 3", with no line break, as each note is one line of the list.
std::string repairNote(const char* field, int64_t was, const std::string& why, int64_t now) {
  return std::string(field) + " = " + std::to_string(was) + ": " + why + "; using " + std::to_string(now);
}

// A zero length goes back to the default; a fade longer than half the on
// time of the mode is shortened to fit, or fades go off when nothing fits.
void repairFadeSeconds(StampOptions& o, const StampOptions& defaults, std::vector<std::string>& notes) {
  // Zero is dealt with ahead of the early return below, so it is replaced even while fades are off
  // or the mode is AllFrames. The function then carries on, because the default may itself be too
  // long for the mode: a stored 0 becomes 3, and if the check answers 2 for an on time of 4
  // seconds, a second note takes 3 down to 2.
  if (o.fadeSeconds == 0) {
    // This call is made for its message alone. The verdict and the correction are dropped, which
    // is why a placeholder on time of 0 will do, and the value that goes into the record is the
    // default.
    notes.push_back(repairNote("fadeSeconds", 0, checkFadeSeconds(0, 0).message, defaults.fadeSeconds));
    o.fadeSeconds = defaults.fadeSeconds;
  }
  // Without a fade, or with the stamp on all frames, there is no on time to measure the length
  // against. modeOnTime gives 0 for AllFrames, so going on would compare a usable length with 0
  // seconds. The stored length is kept as it is for the day fades are switched on.
  if (o.fade == 0 || o.stampMode == AllFrames) return;
  // The mode picks which of the three durations counts, so a length that fits one mode may be too
  // long in another. The table lists stampMode, the three durations and fade ahead of fadeSeconds;
  // a repair pass in table order therefore reaches this point with those fields already put right.
  // Moving fadeSeconds up would measure it against values that may still change.
  const uint32_t onTime = modeOnTime(o.stampMode, o.sceneSeconds, o.dateChangeSeconds, o.onSeconds);
  const OptionCheck fade = checkFadeSeconds(o.fadeSeconds, onTime);
  if (fade.ok) return;
  // A correction above 0 is the length to use instead. A correction of 0 means that no length fits
  // the on time; it must not be stored, since 0 is itself a refused length, so the other branch
  // changes the switch and leaves the length alone.
  if (fade.corrected > 0) {
    notes.push_back(repairNote("fadeSeconds", o.fadeSeconds, fade.message, fade.corrected));
    o.fadeSeconds = static_cast<uint32_t>(fade.corrected);
  } else {
    // An on time of 1 second leaves no room for any fade: switch fades off.
    notes.push_back(repairNote("fade", o.fade, fade.message, defaults.fade));
    // This switches fades off because the table declares 0 as the default of fade. With a default
    // of 1 the note would still be written but the fade would stay on, so a change of that default
    // needs a change here too.
    o.fade = defaults.fade;
  }
}

// A face name read from the file may have lost its terminator.
void repairFontFace(StampOptions& o, const StampOptions& defaults, std::vector<std::string>& notes) {
  // The limit counts the name's UTF-16 code units, not letters or UTF-8 bytes, so a character
  // outside the basic plane uses two. A name of 31 units passes and one of 32 does not, which is
  // what a 32-unit field without a terminator would give. The fontFace entry has Repair::None
  // beside its rule, so this function is what repairs the name.
  if (o.font.faceName.size() <= kFontFaceUnits) return;
  // Unlike the other notes this one leaves out the stored value and gives only the limit and the
  // replacement. The default face is held in UTF-16 like the field itself, hence the conversion
  // before it joins the UTF-8 message.
  notes.push_back("fontFace: longer than " + std::to_string(kFontFaceUnits) + " characters; using " +
                  text16::toUtf8Lossy(defaults.font.faceName));
  // The name is replaced whole and not cut to 31 units, because a shortened name would stand for
  // another face or for none.
  o.font.faceName = defaults.font.faceName;
}

// A custom place the Options page would refuse goes back to the default,
// both coordinates together.
template <uint32_t StampOptions::*X, uint32_t StampOptions::*Y>
void repairPlace(const char* text, const char* fields, StampOptions& o, const StampOptions& defaults,
                 std::vector<std::string>& notes) {
  // The two coordinates are template arguments, so the date and the time share this body and
  // cannot drift apart. The word in text goes to the check for its message, while fields names the
  // pair in the note. The check's corrected value is not used: it is one number and cannot carry a
  // pair.
  const OptionCheck place = checkCustomPlace(text, o.*X, o.*Y);
  if (place.ok) return;
  // As with the periodic pair, the old coordinates must be read here before they are overwritten
  // below.
  notes.push_back(std::string(fields) + " = " + std::to_string(o.*X) + ", " + std::to_string(o.*Y) + ": " +
                  place.message + "; using " + std::to_string(defaults.*X) + ", " + std::to_string(defaults.*Y));
  // One coordinate out of range costs both. A date place of 800, 10 starts beyond the 720 columns
  // of the largest picture, so it becomes 0, 0 and the valid 10 goes as well; mixing a stored and
  // a default coordinate would give a place nobody chose.
  o.*X = defaults.*X;
  o.*Y = defaults.*Y;
}

// A repair hook takes just the record, the defaults and the list of notes. This wrapper binds the
// remaining arguments of repairPlace, so that the dateX entry can point to it. dateY has no rule
// or repair of its own and depends on that entry.
void repairDatePlace(StampOptions& o, const StampOptions& defaults, std::vector<std::string>& notes) {
  repairPlace<&StampOptions::dateX, &StampOptions::dateY>("date", "dateX, dateY", o, defaults, notes);
}

// The same binding for the time, hooked to the timeX entry. A fault in timeY is found and noted
// through timeX, and the pair returns to 320, 320.
void repairTimePlace(StampOptions& o, const StampOptions& defaults, std::vector<std::string>& notes) {
  repairPlace<&StampOptions::timeX, &StampOptions::timeY>("time", "timeX, timeY", o, defaults, notes);
}

// Group labels for commandLine(). An entry's label and rank decide where it is listed, not its
// place in the table: adjustYears is declared far down among the qav.conf options, yet with kWhat
// and rank 64 it comes between --zone at 60 and --adjust-days at 70.
constexpr const char* kWhat = "What to stamp";
constexpr const char* kHow = "How to stamp";
constexpr const char* kWhere = "Where to stamp";
constexpr const char* kOutput = "Output files";
constexpr const char* kExisting = "Files already at the output names";

// In the order of the record, then qav.conf: the order of --show-settings and
// of the repair notes. The command line lists them by `helpRank`.
constexpr OptionDeclaration kDeclarations[] = {
    declare("idle", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(idle))
        .defaultsTo(1)
        .storedAt(0)
        .notShown(),
    declare("language", OptionType::Number)
        .field(QAV_NUMBER_FIELD(language))
        .defaultsTo(3)
        .namedBy(kLanguageNames)
        .rule([](const StampOptions& o) { return checkLanguage(o.language); }, Repair::Check)
        .commandLine("--language", CliReader::IndexOrName, "N|NAME", kWhat, 30,
                     "Language of the date, 0..20 or a name: {names}")
        .refusesAtOnce()
        .storedAt(4)
        .editedOnPage(),
    declare("stampDate", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(stampDate))
        .defaultsTo(1)
        .rule(nullptr, Repair::Flag)
        .commandLine("--date,!--no-date", CliReader::Switch, "", kWhat, 10,
                     "Stamp the recording date")
        .storedAt(8)
        .editedOnPage(),
    declare("dateFormat", OptionType::Number)
        .field(QAV_NUMBER_FIELD(dateFormat))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkDateFormat(o.language, o.dateFormat); }, Repair::Check)
        .commandLine("--date-format", CliReader::Integer, "N", kWhat, 40,
                     "Date format of the language: 0..10 for Numeric and English, 0..1 for Chinese, 0..8 "
                     "for the others (--list-formats shows each with a sample)")
        .storedAt(12)
        .editedOnPage(),
    declare("stampTime", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(stampTime))
        .defaultsTo(0)
        .rule(nullptr, Repair::Flag)
        .commandLine("--time,!--no-time", CliReader::Switch, "", kWhat, 20,
                     "Stamp the recording time")
        .storedAt(16)
        .editedOnPage(),
    declare("timeFormat", OptionType::Number)
        .field(QAV_NUMBER_FIELD(timeFormat))
        .defaultsTo(0)
        .namedBy(kTimeFormatSamples)
        .rule([](const StampOptions& o) { return checkTimeFormat(o.timeFormat); }, Repair::Check)
        .commandLine("--time-format", CliReader::Integer, "N", kWhat, 50,
                     "Time format 0..9: {names} (the last two end in the frame number)")
        .refusesAtOnce()
        .storedAt(20)
        .editedOnPage(),
    declare("timeZone", OptionType::Number)
        .field(QAV_NUMBER_FIELD(timeZone))
        .defaultsTo(0)
        .namedBy(kTimeZoneNames)
        .rule([](const StampOptions& o) { return checkTimeZone(o.timeFormat, o.timeZone); }, Repair::Check)
        .commandLine("--zone", CliReader::IndexOrName, "N|NAME", kWhat, 60,
                     "Time-zone suffix, 0..8 or none, {names} (time formats {zone formats} only)")
        .storedAt(24)
        .editedOnPage(),
    declare("adjustDays", OptionType::Number)
        .field(QAV_NUMBER_FIELD(adjustDays))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkAdjustment(AdjustUnit::Days, o.adjustDays); }, Repair::Check)
        .commandLine("--adjust-days", CliReader::Integer, "N", kWhat, 70,
                     "Add days to the recording time, -10..10")
        .refusesAtOnce()
        .storedAt(28),
    declare("adjustHours", OptionType::Number)
        .field(QAV_NUMBER_FIELD(adjustHours))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkAdjustment(AdjustUnit::Hours, o.adjustHours); }, Repair::Check)
        .commandLine("--adjust-hours", CliReader::Integer, "N", kWhat, 80,
                     "Add hours, -23..23")
        .refusesAtOnce()
        .storedAt(32),
    declare("adjustMinutes", OptionType::Number)
        .field(QAV_NUMBER_FIELD(adjustMinutes))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkAdjustment(AdjustUnit::Minutes, o.adjustMinutes); }, Repair::Check)
        .commandLine("--adjust-minutes", CliReader::Integer, "N", kWhat, 90,
                     "Add minutes, -59..59")
        .refusesAtOnce()
        .storedAt(36),
    declare("adjustSeconds", OptionType::Number)
        .field(QAV_NUMBER_FIELD(adjustSeconds))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkAdjustment(AdjustUnit::Seconds, o.adjustSeconds); }, Repair::Check)
        .commandLine("--adjust-seconds", CliReader::Integer, "N", kWhat, 100,
                     "Add seconds, -59..59")
        .refusesAtOnce()
        .storedAt(40),
    declare("fontFace", OptionType::Text)
        .textField([](const StampOptions& o) { return text16::toUtf8Lossy(o.font.faceName); },
                   [](StampOptions& o, const std::string& v) { (void)text16::fromUtf8(v, o.font.faceName); })
        .defaultsToText("Times New Roman")
        .rule([](const StampOptions& o) { return checkFontFace(text16::toUtf8Lossy(o.font.faceName)); }, Repair::None)
        .repairedBy(repairFontFace)
        .commandLine("--font", CliReader::FontFace, "FACE", kHow, 110,
                     "Font face name (at most 31 characters)")
        .storedAt(44 + 28),
    declare("fontWeight", OptionType::Number)
        .field(QAV_NUMBER_FIELD(font.weight))
        .defaultsTo(700)
        .rule([](const StampOptions& o) { return checkFontWeight(o.font.weight); }, Repair::Check)
        .commandLine("--bold,!--no-bold", CliReader::Switch, "", kHow, 130,
                     "Bold font")
        .switchValues(700, 400)
        .storedAt(44 + 16),
    declare("fontItalic", OptionType::Number)
        .field(QAV_NUMBER_FIELD(font.italic))
        .defaultsTo(0)
        .rule(nullptr, Repair::Flag)
        .commandLine("--italic,!--no-italic", CliReader::Switch, "", kHow, 140,
                     "Italic font")
        .storedAt(44 + 20),
    declare("fontPointSize", OptionType::Number)
        .field(QAV_NUMBER_FIELD(fontPointSize))
        .defaultsTo(220)
        .rule([](const StampOptions& o) { return checkFontPointSize(o.fontPointSize); }, Repair::Check)
        .commandLine("--font-size", CliReader::Points, "POINTS", kHow, 120,
                     "Font size in points, such as 22 or 22.5")
        .storedAt(136),
    declare("upperCase", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(upperCase))
        .defaultsTo(0)
        .rule(nullptr, Repair::Flag)
        .commandLine("--upper-case,!--no-upper-case", CliReader::Switch, "", kHow, 150,
                     "Draw the text in upper case")
        .storedAt(140)
        .editedOnPage(),
    declare("outline", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(outline))
        .defaultsTo(1)
        .rule(nullptr, Repair::Flag)
        .commandLine("--outline,!--no-outline", CliReader::Switch, "", kHow, 160,
                     "Draw an outline around the text")
        .storedAt(144)
        .editedOnPage(),
    declare("outlineLevel", OptionType::Number)
        .field(QAV_NUMBER_FIELD(outlineLevel))
        .defaultsTo(-220)
        .rule([](const StampOptions& o) { return checkOutlineLevel(o.outlineLevel); }, Repair::Check)
        .commandLine("--outline-level", CliReader::Integer, "N", kHow, 180,
                     "Outline brightness, -255..255")
        .storedAt(148)
        .editedOnPage(),
    declare("brightness", OptionType::Number)
        .field(QAV_NUMBER_FIELD(brightness))
        .defaultsTo(220)
        .rule([](const StampOptions& o) { return checkBrightness(o.brightness); }, Repair::Check)
        .commandLine("--brightness", CliReader::Integer, "N", kHow, 170,
                     "Text brightness, -255..255")
        .storedAt(152)
        .editedOnPage(),
    declare("stampMode", OptionType::Number)
        .field(QAV_NUMBER_FIELD(stampMode))
        .defaultsTo(AllFrames)
        .namedBy(kStampModeNames)
        .rule([](const StampOptions& o) { return checkStampMode(o.stampMode); }, Repair::Check)
        .commandLine("--mode", CliReader::Name, "MODE", kHow, 210,
                     "When to stamp: all frames, after a scene change, after a date change, or periodically "
                     "({names})")
        .storedAt(156)
        .editedOnPage(),
    declare("sceneSeconds", OptionType::Number)
        .field(QAV_NUMBER_FIELD(sceneSeconds))
        .defaultsTo(8)
        .rule([](const StampOptions& o) { return checkSceneSeconds(o.sceneSeconds); }, Repair::Check)
        .commandLine("--scene-seconds", CliReader::Count, "SECONDS", kHow, 220,
                     "Seconds the stamp shows after a scene change (mode scene)")
        .storedAt(160)
        .editedOnPage(),
    declare("dateChangeSeconds", OptionType::Number)
        .field(QAV_NUMBER_FIELD(dateChangeSeconds))
        .defaultsTo(7)
        .rule([](const StampOptions& o) { return checkDateChangeSeconds(o.dateChangeSeconds); }, Repair::Check)
        .commandLine("--date-seconds", CliReader::Count, "SECONDS", kHow, 230,
                     "Seconds the stamp shows after the date changes (mode date)")
        .storedAt(164)
        .editedOnPage(),
    declare("onSeconds", OptionType::Number)
        .field(QAV_NUMBER_FIELD(onSeconds))
        .defaultsTo(6)
        .repairedBy(repairPeriodicTiming)
        .commandLine("--on-seconds", CliReader::Count, "SECONDS", kHow, 240,
                     "Seconds the stamp shows in each period (mode periodic)")
        .storedAt(168)
        .editedOnPage(),
    declare("periodSeconds", OptionType::Number)
        .field(QAV_NUMBER_FIELD(periodSeconds))
        .defaultsTo(60)
        .commandLine("--period-seconds", CliReader::Count, "SECONDS", kHow, 250,
                     "Length of the period (mode periodic)")
        .storedAt(172)
        .editedOnPage(),
    declare("fade", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(fade))
        .defaultsTo(0)
        .rule(nullptr, Repair::Flag)
        .commandLine("--fade,!--no-fade", CliReader::Switch, "", kHow, 260,
                     "Fade the stamp in and out (not in mode all)")
        .storedAt(176)
        .editedOnPage(),
    declare("fadeSeconds", OptionType::Number)
        .field(QAV_NUMBER_FIELD(fadeSeconds))
        .defaultsTo(3)
        .repairedBy(repairFadeSeconds)
        .commandLine("--fade-seconds", CliReader::Count, "SECONDS", kHow, 270,
                     "Length of each fade")
        .storedAt(180)
        .editedOnPage(),
    declare("position", OptionType::Number)
        .field(QAV_NUMBER_FIELD(position))
        .defaultsTo(BottomLeft)
        .namedBy(kPositionNames)
        .rule([](const StampOptions& o) { return checkPosition(o.position); }, Repair::Check)
        .commandLine("--position", CliReader::Name, "WHERE", kWhere, 300,
                     "Where the stamp goes: {names}")
        .storedAt(184)
        .editedOnPage(),
    declare("dateX", OptionType::Number)
        .field(QAV_NUMBER_FIELD(dateX))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkCustomPlace("date", o.dateX, o.dateY); }, Repair::None)
        .repairedBy(repairDatePlace)
        .commandLine("--date-xy", CliReader::Place, "X,Y", kWhere, 310,
                     "Custom position of the date (position custom)")
        .refusesAtOnce()
        .storedAt(188)
        .editedOnPage(),
    declare("dateY", OptionType::Number)
        .field(QAV_NUMBER_FIELD(dateY))
        .defaultsTo(0)
        .storedAt(192)
        .editedOnPage(),
    declare("timeX", OptionType::Number)
        .field(QAV_NUMBER_FIELD(timeX))
        .defaultsTo(320)
        .rule([](const StampOptions& o) { return checkCustomPlace("time", o.timeX, o.timeY); }, Repair::None)
        .repairedBy(repairTimePlace)
        .commandLine("--time-xy", CliReader::Place, "X,Y", kWhere, 320,
                     "Custom position of the time (position custom)")
        .refusesAtOnce()
        .storedAt(196)
        .editedOnPage(),
    declare("timeY", OptionType::Number)
        .field(QAV_NUMBER_FIELD(timeY))
        .defaultsTo(320)
        .storedAt(200)
        .editedOnPage(),
    declare("createLog", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(createLog))
        .defaultsTo(1)
        .rule(nullptr, Repair::Flag)
        .storedAt(204)
        .editedOnPage(),
    declare("saveOnExitStored", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(saveOnExitStored))
        .defaultsTo(1)
        .rule(nullptr, Repair::Flag)
        .storedAt(208),
    declare("firstTimecodeAsCreation", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(firstTimecodeAsCreation))
        .defaultsTo(0)
        .rule(nullptr, Repair::Flag)
        .commandLine("--creation-time-from-first,!--no-creation-time-from-first", CliReader::Switch, "", kOutput, 330,
                     "Set each output file's creation time from its first recording time")
        .storedAt(212),
    declare("lastTimecodeAsModification", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(lastTimecodeAsModification))
        .defaultsTo(0)
        .rule(nullptr, Repair::Flag)
        .commandLine("--mtime-from-last,!--no-mtime-from-last", CliReader::Switch, "", kOutput, 340,
                     "Set each output file's modification time from its last recording time")
        .storedAt(216),
    // qav.conf: a bad value there is reset when the file is read (qav_conf.cpp).
    declare("neighbours", OptionType::Choice)
        .field(QAV_NUMBER_FIELD(neighbourPolicy))
        .defaultsTo(0)
        .namedBy(kNeighbourPolicyNames)
        .commandLine("--neighbours", CliReader::Name, "POLICY", kHow, 200,
                     "Macroblocks beside the text in a re-coded segment: keep their codes unless the text "
                     "would lose quality, requantise them with the text, or keep them exactly always ({names})")
        .storedAs("neighbours")
        .editedOnPage(),
    declare("whiteText", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(whiteText))
        .defaultsTo(0)
        .commandLine("--white-text,!--no-white-text", CliReader::Switch, "", kHow, 190,
                     "Neutral colour under the text and its outline, so the text reads white")
        .storedAs("white_text")
        .editedOnPage(),
    declare("widescreenText", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(widescreenText))
        .defaultsTo(1)
        .commandLine("--widescreen-text,!--no-widescreen-text", CliReader::Switch, "", kWhere, 350,
                     "On frames marked 16:9, draw the text at 3/4 of its width so it looks right shown wide")
        .storedAs("widescreen_text"),
    declare("nameTemplate", OptionType::Text)
        .textField([](const StampOptions& o) { return o.nameTemplate; },
                   [](StampOptions& o, const std::string& v) { o.nameTemplate = v; })
        .defaultsToText("{name}")
        .commandLine("--name", CliReader::NameTemplate, "TEMPLATE", kOutput, 360,
                     "Output file name of each INPUT: {name}, {stem}, {ext}, {parent} (the input's folder), "
                     "{date} and {time} (its first recording, 2004-07-03 and 21-50-38), {n} (its place in the list)")
        .storedAs("name_template"),
    // For a camcorder clock that was never set or lost its battery; the Time
    // Adjustment dialog edits both numbers beside the record's four units.
    declare("adjustYears", OptionType::Number)
        .field(QAV_NUMBER_FIELD(adjustYears))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkAdjustment(AdjustUnit::Years, o.adjustYears); }, Repair::Check)
        .commandLine("--adjust-years", CliReader::Integer, "N", kWhat, 64,
                     "Add years to the recording date, -99..99 (a camcorder clock that was wrong); the day stays "
                     "unless the month reached is shorter")
        .refusesAtOnce()
        .storedAs("adjust_years"),
    declare("adjustMonths", OptionType::Number)
        .field(QAV_NUMBER_FIELD(adjustMonths))
        .defaultsTo(0)
        .rule([](const StampOptions& o) { return checkAdjustment(AdjustUnit::Months, o.adjustMonths); },
              Repair::Check)
        .commandLine("--adjust-months", CliReader::Integer, "N", kWhat, 66, "Add months, -11..11")
        .refusesAtOnce()
        .storedAs("adjust_months"),
    declare("stampEpochDates", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(stampEpochDates))
        .defaultsTo(0)
        .commandLine("--stamp-epoch-dates,!--no-stamp-epoch-dates", CliReader::Switch, "", kWhat, 105,
                     "Stamp frames dated 1 January 70, the date ffmpeg writes when it has none (as 2070); by "
                     "default they are left unstamped like frames without a date")
        .storedAs("stamp_epoch_dates"),
    // The Files page edits it beside the output folder.
    declare("keepUndoFile", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(keepUndoFile))
        .defaultsTo(0)
        .commandLine("--undo-file,!--no-undo-file", CliReader::Switch, "", kOutput, 365,
                     "Also write OUTPUT.qav-undo beside each output: the original bytes of what the stamp "
                     "changed, from which --restore gives back the input bit for bit")
        .storedAs("undo_file"),
    // A file QAV stamped carries a mark (job/stamp_mark.h) and is refused as
    // an input; this lets it through, for a second stamp on purpose.
    declare("stampAgain", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(stampAgain))
        .defaultsTo(0)
        .commandLine("--stamp-again,!--no-stamp-again", CliReader::Switch, "", kOutput, 368,
                     "Stamp inputs that QAV stamped already (they carry its mark, the extended attribute "
                     "user.qav.stamped); without it they are refused, so no second date is burnt over the first")
        .storedAs("stamp_again"),
    // Replacing files is consented to per run: a stored "yes" would replace
    // an unrelated tape's dvgrab-001.avi in a later run without a word, and
    // the desktop program asks once per batch instead.
    declare("overwriteExisting", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(overwriteExisting))
        .defaultsTo(0)
        .commandLine("--overwrite", CliReader::Switch, "", kExisting, 370,
                     "Replace files that already exist at the output names (videos, subtitle and undo files, a restored "
                     "original); "
                     "without it, or --skip-existing, such a run is refused")
        .forThisRunOnly(),
    declare("skipExisting", OptionType::Flag)
        .field(QAV_NUMBER_FIELD(skipExisting))
        .defaultsTo(0)
        .commandLine("--skip-existing", CliReader::Switch, "", kExisting, 380,
                     "Leave files that already exist at the output names, and stamp only the inputs whose "
                     "files are all missing (to resume an interrupted run)")
        .forThisRunOnly(),
    // The tail of the record; -o sets it (cli.cpp), the Files page chooses it.
    declare("outputFolder", OptionType::Text)
        .textField([](const StampOptions& o) { return o.outputFolder; },
                   [](StampOptions& o, const std::string& v) { o.outputFolder = v; }),
};

#undef QAV_NUMBER_FIELD

// A number kept in qav.conf: a whole number, written as --show-settings
// writes it, that keeps the option's rule; otherwise the field stays.
bool readWholeNumber(const OptionDeclaration& option, const std::string& text, StampOptions& options) {
  // Parsing into an int32_t sets the range: a number such as 3000000000 comes back as an error
  // instead of wrapping. std::from_chars ignores the locale and skips nothing, so "-5" is read
  // while "+5" and " 5" are refused.
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result parsed = std::from_chars(text.data(), end, value);
  // The last test is needed because from_chars stops at the first character it cannot use and
  // still reports success. "12abc" gives 12 with the pointer on the "a", and "5.0" gives 5 with
  // the pointer on the dot; both are refused because the pointer is not at the end.
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return false;
  // A rule takes the whole record, since some rules look at more than one field, so the new value
  // has to be in place before it can be judged. The old value is kept to undo that. Other fields
  // count as they stand at this moment, so a field that a rule depends on should be read first.
  const int64_t before = option.get(options);
  option.set(options, value);
  // An option without a rule accepts whatever number fits. With one, "11" for adjustMonths stays,
  // while "12" is past the declared -11..11 and falls through to the restore.
  if (option.check == nullptr || option.check(options).ok) return true;
  // The old value goes back without a check of its own, so a refused text leaves the field exactly
  // as it was found, even if that value broke the rule already.
  option.set(options, before);
  return false;
}

}  // namespace

// The table sits in the unnamed namespace and cannot be named from other source files; this view
// is how they reach it. It is built from the array itself, so a new entry needs no count changed
// here.
constexpr ConstArrayView<OptionDeclaration> kOptionDeclarations{kDeclarations};

// The search compares the declared name exactly, case included: "dateFormat" is found, while the
// switch "--date-format" is not, nor is a qav.conf key such as "white_text". The result points to
// an entry that lives as long as the program and is not the caller's to free; nullptr means no
// such option.
const OptionDeclaration* findOptionDeclaration(const std::string& name) {
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// The writing side of readOptionValueText. Text options are handled first because they are
// declared with textField and so have getText in place of the numeric get that the rest of the
// function uses. The record is only read, so a value shown here in another form stays as stored.
std::string optionValueText(const OptionDeclaration& option, const StampOptions& options) {
  if (option.type == OptionType::Text) return option.getText(options);
  const int64_t value = option.get(options);
  if (option.type == OptionType::Choice) {
    // An out-of-range value reads as the default.
    const bool known = value >= 0 && value < static_cast<int64_t>(option.names.size());
    // The cast to size_t comes after the range test, as a negative value would turn into a huge
    // index. The fallback is used as an index without a test, so a Choice option must declare a
    // default that lies inside its list of names.
    return option.names[static_cast<size_t>(known ? value : option.defaultValue)];
  }
  // A flag with a qav.conf key is brought down to the two words the reader accepts: a stored 2 is
  // written as "1", where "2" would be refused on the next read. Other flags fall through to the
  // plain number, so a 2 in one of them shows as "2".
  if (option.type == OptionType::Flag && option.confKey != nullptr) return value != 0 ? "1" : "0";
  // Number options print their number even when they have a list of names: language at its default
  // gives "3", not the name at that index. Names are written for Choice options alone.
  return std::to_string(value);
}

// On false the record is as it was before the call; on true the field holds the new value. Of the
// four cases only Number consults the option's rule, so a caller that needs the rule of a Text
// option has to run it itself.
bool readOptionValueText(const OptionDeclaration& option, const std::string& text, StampOptions& options) {
  switch (option.type) {
    case OptionType::Text:
      // An empty text is refused and does not clear the field, so an empty name_template leaves
      // the template in force.
      if (text.empty()) return false;
      option.setText(options, text);
      return true;
    case OptionType::Flag:
      // The match is exact: "true", "yes" and "01" are refused, and the flag keeps its value.
      if (text != "0" && text != "1") return false;
      option.set(options, text == "1" ? 1 : 0);
      return true;
    case OptionType::Choice:
      // The position of the name in the list is what gets stored, so reordering the names changes
      // what existing numbers mean, while the words kept in a file still read correctly. The
      // comparison is case-sensitive, and a bare index is refused unless it is itself one of the
      // names.
      for (size_t i = 0; i < option.names.size(); ++i) {
        if (text == option.names[i]) {
          option.set(options, static_cast<int64_t>(i));
          return true;
        }
      }
      return false;
    case OptionType::Number: return readWholeNumber(option, text, options);
  }
  // The switch has no default label, which lets a compiler that checks enum switches point out a
  // new OptionType. This line answers for a value outside the listed types and changes nothing.
  return false;
}

// The type decides which setter is called, as an option has either the numeric pair or the text
// pair. No rule is run, so resetting one field can leave another that depends on it out of step,
// as timeZone depends on timeFormat; the caller has to check those.
void applyOptionDefault(const OptionDeclaration& option, StampOptions& options) {
  if (option.type != OptionType::Text) {
    option.set(options, option.defaultValue);
  } else if (option.defaultText != nullptr) {
    // A text option may have no default at all. outputFolder is declared without one, so its field
    // keeps whatever it holds, and a loop over the table does not clear a folder already chosen.
    option.setText(options, option.defaultText);
  }
}

}  // namespace qav
