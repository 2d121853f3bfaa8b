// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/config_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include "job/save_on_exit.h"
#include "settings/option_checks.h"
#include "settings_test_support.h"
#include "support/unwritable_folder.h"

namespace qav {
namespace {

using testing_support::defaultOptions;
using testing_support::HandMadeFile;
using testing_support::persistedFields;
using testing_support::readBytes;
using testing_support::ScratchDir;
using testing_support::writeBytes;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Return;

// Every field away from its default, each still within its range.
StampOptions unusualOptions() {
  // Starting from the defaults leaves idle, saveOnExit, optionsChanged and optionsLoaded as
  // defaultOptions() sets them. StorePageOptions relies on this: its page record differs from the
  // defaults in the page's fields but not in saveOnExit.
  StampOptions o = defaultOptions();
  o.language = 20;
  o.stampDate = 0;
  o.dateFormat = 8;
  o.stampTime = 1;
  o.timeFormat = 5;
  // A zone holds only beside a time format that takes one. Format 5 does; with format 8 the loader
  // would set the zone back to 0 and add a warning, and the round trip would fail.
  o.timeZone = 8;
  // The four adjustments sit at the edges of what loading accepts. The repair table shows the next
  // steps, 11 days, -24 hours, 60 minutes and -60 seconds, being reset to 0.
  o.adjustDays = -10;
  o.adjustHours = 23;
  o.adjustMinutes = -59;
  o.adjustSeconds = 59;
  o.font.height = -37;
  o.font.width = 11;
  o.font.escapement = 900;
  o.font.orientation = 450;
  o.font.weight = 400;
  o.font.italic = 1;
  o.font.underline = 1;
  o.font.strikeOut = 1;
  o.font.charSet = 204;
  o.font.outPrecision = 3;
  o.font.clipPrecision = 2;
  o.font.quality = 5;
  o.font.pitchAndFamily = 0x22;
  o.font.faceName = u"DejaVu Sans Mono Oblique 123456";  // 31 units, the most that fits
  o.fontPointSize = 185;
  o.upperCase = 1;
  o.outline = 0;
  o.outlineLevel = 255;
  o.brightness = -255;
  o.stampMode = Periodic;
  o.sceneSeconds = 1;
  // Above 2147483647, so the value survives only if the seconds are written and read as unsigned
  // 32-bit numbers.
  o.dateChangeSeconds = 4000000000u;
  // Must stay strictly below periodSeconds, or loading resets both.
  o.onSeconds = 9;
  // The largest 32-bit value, with all bits set. A signed reading would turn it into -1.
  o.periodSeconds = 4294967295u;
  o.fade = 1;
  // The fade time may be at most half the on time of the chosen mode. Periodic uses onSeconds, so
  // 9 allows 4; a 5 here would be cut back and reported.
  o.fadeSeconds = 4;
  o.position = Custom;
  o.dateX = 719;  // the picture's last column and row: places outside it are repaired
  o.dateY = 17;
  o.timeX = 2;
  o.timeY = 575;
  o.createLog = 0;
  o.saveOnExitStored = 0;
  o.firstTimecodeAsCreation = 1;
  o.lastTimecodeAsModification = 1;
  // The bytes are UTF-8, but the file holds UTF-16, so this folder exercises conversion both ways,
  // including a character that needs two code units.
  o.outputFolder = "/media/\xd0\x92\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe/\xf0\x9f\x8e\xa5/";  // Cyrillic, U+1F3A5
  return o;
}

TEST(OptionDefaults, MatchTheDocumentedTable) {
  StampOptions o;
  o.outputFolder = "/kept/";
  // Set to a value that a reset would clear, so the check below can tell that applyOptionDefaults
  // leaves it alone.
  o.optionsChanged = 1;
  applyOptionDefaults(o);
  // The hand-made defaults file holds the table's values at their offsets.
  StampOptions fromFile;
  HandMadeFile file;
  file.defaults();
  ASSERT_TRUE(decodeSettingsFile(file.bytes().data(), file.bytes().size(), fromFile));
  // Decoding overwrites outputFolder with the text from the file. Giving both records the same
  // folder keeps the comparison to the values that applyOptionDefaults sets.
  fromFile.outputFolder = "/kept/";
  EXPECT_EQ(persistedFields(o), persistedFields(fromFile));
  EXPECT_EQ(o.saveOnExit, 1);
  EXPECT_EQ(o.optionsChanged, 1);  // run-time state is not a default
  EXPECT_EQ(o.optionsLoaded, 0);
}

TEST(SettingsFile, DefaultsRoundTripInto492Bytes) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  StampOptions saved = defaultOptions();
  ASSERT_TRUE(saveOptions(saved, path));
  // The size is 12 header bytes, 4 reserved bytes, 220 bytes of option block from byte 16, and a
  // folder slot of 128 two-byte units from byte 236: 16 + 220 + 256 = 492.
  EXPECT_EQ(readBytes(path).size(), 492u);
  // Comparing with bytes built by hand pins the layout itself. A round trip alone would still pass
  // if writer and reader shared the same wrong offset.
  EXPECT_EQ(readBytes(path), HandMadeFile().defaults().bytes());

  StampOptions loaded;
  ASSERT_TRUE(loadOptions(loaded, path));
  EXPECT_EQ(persistedFields(loaded), persistedFields(saved));
  EXPECT_EQ(loaded.optionsLoaded, 1);
}

TEST(SettingsFile, EveryFieldRoundTrips) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  StampOptions saved = unusualOptions();
  ASSERT_TRUE(saveOptions(saved, path));
  StampOptions loaded;
  std::vector<std::string> warnings;
  ASSERT_TRUE(loadOptions(loaded, path, &warnings));
  // An empty list proves that no value was repaired on the way in, so each edge value above counts
  // as valid.
  EXPECT_THAT(warnings, ::testing::IsEmpty());
  EXPECT_EQ(persistedFields(loaded), persistedFields(saved));
  EXPECT_EQ(loaded.saveOnExit, 0);  // follows the stored copy
}

TEST(SettingsFile, HandMadeFileLoadsIntoTheExpectedValues) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  HandMadeFile file;
  // field() takes offsets from the start of the option block, which is byte 16 of the file, while
  // byteAt() and units() take offsets from the start of the file. That is why the font bytes below
  // are written as 16 + 44 + n. Almost all neighbouring fields get different values, so that a
  // swapped pair of offsets shows up.
  file.field(0, 0)
      .field(4, 9)
      .field(8, 1)
      .field(12, 8)
      .field(16, 1)
      .field(20, 4)
      .field(24, 7)
      .field(28, -3)
      .field(32, 5)
      .field(36, -7)
      .field(40, 30)
      .field(44 + 0, -29)  // font height
      .field(44 + 4, 12)
      .field(44 + 8, 1)
      .field(44 + 12, 2)
      .field(44 + 16, 600)
      .byteAt(16 + 44 + 20, 1)  // italic
      .byteAt(16 + 44 + 21, 0)
      .byteAt(16 + 44 + 22, 1)  // strike-out
      .byteAt(16 + 44 + 23, 161)
      .byteAt(16 + 44 + 24, 4)
      .byteAt(16 + 44 + 25, 5)
      .byteAt(16 + 44 + 26, 6)
      .byteAt(16 + 44 + 27, 7)
      .units(16 + 44 + 28, u"Liberation Serif")
      .field(136, 305)
      .field(140, 1)
      .field(144, 0)
      .field(148, -17)
      .field(152, 199)
      .field(156, 1)
      .field(160, 12)
      .field(164, 5)
      .field(168, 10)
      .field(172, 90)
      .field(176, 1)
      .field(180, 6)
      .field(184, 4)
      .field(188, 40)
      .field(192, 41)
      .field(196, 42)
      .field(200, 43)
      .field(204, 0)
      .field(208, 1)
      .field(212, 1)
      .field(216, 0)
      .units(236, u"/srv/dv/out/");
  file.save(path);

  StampOptions o;
  std::vector<std::string> warnings;
  ASSERT_TRUE(loadOptions(o, path, &warnings));
  EXPECT_THAT(warnings, ::testing::IsEmpty());
  // The file stores 0 here. Loading does not bring back a busy state, so the record starts idle.
  EXPECT_EQ(o.idle, 1);
  EXPECT_EQ(o.language, 9);
  EXPECT_EQ(o.stampDate, 1);
  EXPECT_EQ(o.dateFormat, 8);
  EXPECT_EQ(o.stampTime, 1);
  EXPECT_EQ(o.timeFormat, 4);
  EXPECT_EQ(o.timeZone, 7);
  EXPECT_EQ(o.adjustDays, -3);
  EXPECT_EQ(o.adjustHours, 5);
  EXPECT_EQ(o.adjustMinutes, -7);
  EXPECT_EQ(o.adjustSeconds, 30);
  EXPECT_EQ(o.font.height, -29);
  EXPECT_EQ(o.font.width, 12);
  EXPECT_EQ(o.font.escapement, 1);
  EXPECT_EQ(o.font.orientation, 2);
  EXPECT_EQ(o.font.weight, 600);
  EXPECT_EQ(o.font.italic, 1);
  EXPECT_EQ(o.font.underline, 0);
  EXPECT_EQ(o.font.strikeOut, 1);
  EXPECT_EQ(o.font.charSet, 161);
  EXPECT_EQ(o.font.outPrecision, 4);
  EXPECT_EQ(o.font.clipPrecision, 5);
  EXPECT_EQ(o.font.quality, 6);
  EXPECT_EQ(o.font.pitchAndFamily, 7);
  EXPECT_EQ(o.font.faceName, u"Liberation Serif");
  EXPECT_EQ(o.fontPointSize, 305);
  EXPECT_EQ(o.upperCase, 1);
  EXPECT_EQ(o.outline, 0);
  EXPECT_EQ(o.outlineLevel, -17);
  EXPECT_EQ(o.brightness, 199);
  // The stored mode 1 is SceneChange, which makes sceneSeconds the on time that limits the fade.
  EXPECT_EQ(o.stampMode, SceneChange);
  EXPECT_EQ(o.sceneSeconds, 12u);
  EXPECT_EQ(o.dateChangeSeconds, 5u);
  EXPECT_EQ(o.onSeconds, 10u);
  EXPECT_EQ(o.periodSeconds, 90u);
  EXPECT_EQ(o.fade, 1);
  // Exactly half of the 12 scene seconds, the longest fade that is kept without a repair.
  EXPECT_EQ(o.fadeSeconds, 6u);
  // Position 4 is Custom. The four coordinates that follow are stored in the order date x, date y,
  // time x, time y.
  EXPECT_EQ(o.position, Custom);
  EXPECT_EQ(o.dateX, 40u);
  EXPECT_EQ(o.dateY, 41u);
  EXPECT_EQ(o.timeX, 42u);
  EXPECT_EQ(o.timeY, 43u);
  EXPECT_EQ(o.createLog, 0);
  EXPECT_EQ(o.saveOnExitStored, 1);
  EXPECT_EQ(o.firstTimecodeAsCreation, 1);
  EXPECT_EQ(o.lastTimecodeAsModification, 0);
  EXPECT_EQ(o.outputFolder, "/srv/dv/out/");
}

TEST(SettingsFile, AnyOtherHeaderGivesNothing) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  HandMadeFile good;
  // A language other than the default makes a wrongly accepted file visible: the record would then
  // no longer equal defaultOptions().
  good.defaults().field(4, 12);
  // Each of the 12 header bytes is changed in turn, so a check that compares only a prefix or
  // leaves out the version digits fails here.
  for (int position = 0; position < 12; ++position) {
    SCOPED_TRACE(position);
    std::vector<uint8_t> bytes = good.bytes();
    // Flipping the lowest bit gives a neighbouring character, such as 'R' (0x52) to 'S' (0x53).
    // The length stays at 492, so only the header can cause the refusal.
    bytes[position] ^= 0x01;  // "REVIVI-3.8.1", "SEVIVI-3.8.0", ...
    writeBytes(path, bytes);
    StampOptions o = defaultOptions();
    EXPECT_FALSE(loadOptions(o, path));
    EXPECT_EQ(persistedFields(o), persistedFields(defaultOptions()));
    EXPECT_EQ(o.optionsLoaded, 0);
  }
}

TEST(SettingsFile, ReservedBytesAreIgnored) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  HandMadeFile file;
  // Bytes 12 to 15 lie between the header and the option block. They get four different values,
  // none of which may affect the result.
  file.defaults().byteAt(12, 0xFF).byteAt(13, 0x00).byteAt(14, 0x7F).byteAt(15, 0x80);
  file.save(path);
  StampOptions o;
  ASSERT_TRUE(loadOptions(o, path));
  EXPECT_EQ(persistedFields(o), persistedFields(defaultOptions()));

  // The writer puts zeros there again.
  ASSERT_TRUE(saveOptions(o, path));
  const std::vector<uint8_t> saved = readBytes(path);
  // The save went over the same file, so these zeros come from the writer and are not carried over
  // from the bytes that were loaded.
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 12, saved.begin() + 16), std::vector<uint8_t>(4, 0));
}

TEST(SettingsFile, StoredBusyStateStartsIdle) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  StampOptions busy = defaultOptions();
  busy.idle = 0;
  ASSERT_TRUE(saveOptions(busy, path));
  // Byte 16 is the first byte of the option block and belongs to idle. The writer stores the busy
  // state faithfully; it is the loader that turns it back to 1.
  EXPECT_EQ(readBytes(path)[16], 0);  // stored as it was
  StampOptions o;
  ASSERT_TRUE(loadOptions(o, path));
  EXPECT_EQ(o.idle, 1);
}

TEST(SettingsFile, CutFileWithValidHeaderGivesNothing) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  // Language 9 differs from the default 3, so a loader that fills in fields before checking the
  // length is caught by the language check below.
  const std::vector<uint8_t> whole = HandMadeFile().defaults().field(4, 9).bytes();
  // The cuts fall at the edges of the layout: after the header, after the reserved bytes, one byte
  // before the folder slot, right before the folder slot, and one byte short of a whole file.
  for (size_t size : {size_t{12}, size_t{16}, size_t{235}, size_t{236}, size_t{491}}) {
    SCOPED_TRACE(size);
    writeBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + size));
    StampOptions o = defaultOptions();
    std::vector<std::string> warnings;
    EXPECT_FALSE(loadOptions(o, path, &warnings));
    EXPECT_EQ(o.language, 3);
    EXPECT_EQ(o.optionsLoaded, 0);
    // One warning and no more. The ASSERT also guards the index on the next line, which would be
    // undefined on an empty vector.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("cut short (" + std::to_string(size) + " of 492 bytes)"));
  }
}

TEST(SettingsFile, MissingOrEmptyPathGivesNothing) {
  ScratchDir dir;
  StampOptions o = defaultOptions();
  std::vector<std::string> warnings;
  EXPECT_FALSE(loadOptions(o, dir.file("absent.cfg"), &warnings));
  EXPECT_FALSE(loadOptions(o, "", &warnings));
  // Both calls share this list. A missing file or an empty path fails silently, unlike a file cut
  // short, which is reported.
  EXPECT_THAT(warnings, ::testing::IsEmpty());
}

TEST(SettingsFile, ReadOncePerRecord) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  HandMadeFile().defaults().field(4, 5).save(path);
  StampOptions first;
  ASSERT_TRUE(loadOptions(first, path));
  // The file now says 6 while the record holds 5, so a second read would show up in the language.
  HandMadeFile().defaults().field(4, 6).save(path);
  EXPECT_TRUE(loadOptions(first, path));  // the cached result
  EXPECT_EQ(first.language, 5);
  // With the file gone, another read could only fail. The load below still returns true because it
  // does not go back to the disk.
  std::remove(path.c_str());
  EXPECT_TRUE(loadOptions(first, path));

  // The cache lives in the record, not in the process.
  HandMadeFile().defaults().field(4, 6).save(path);
  // A new record has no earlier load to answer from, so it reads the file and sees 6.
  StampOptions second;
  ASSERT_TRUE(loadOptions(second, path));
  EXPECT_EQ(second.language, 6);
}

TEST(SettingsFile, FolderOf127CharactersSurvives) {
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  StampOptions o = defaultOptions();
  // One slash, 125 letters and one slash make 127 code units, the longest folder that leaves room
  // for the terminator in the 128-unit slot.
  o.outputFolder = "/" + std::string(125, 'v') + "/";
  ASSERT_EQ(o.outputFolder.size(), 127u);
  ASSERT_TRUE(checkOutputFolder(o.outputFolder).ok);
  ASSERT_TRUE(saveOptions(o, path));
  const std::vector<uint8_t> bytes = readBytes(path);
  EXPECT_EQ(bytes[236], '/');
  // 236 + 2 * 127 = 490, so the terminator takes bytes 490 and 491, the last two of the file.
  EXPECT_EQ(bytes[236 + 2 * 127], 0);  // terminator in the last slot
  EXPECT_EQ(bytes[236 + 2 * 127 + 1], 0);
  StampOptions loaded;
  ASSERT_TRUE(loadOptions(loaded, path));
  EXPECT_EQ(loaded.outputFolder, o.outputFolder);
}

TEST(SettingsFile, LongerFolderIsNeverStoredCut) {
  StampOptions o = defaultOptions();
  o.outputFolder = "/" + std::string(126, 'v') + "/";  // 128 code units
  const SettingsFileImage image = encodeSettingsFile(o);
  // A folder of 128 units would leave no room for the terminator. The writer stores an empty slot
  // instead of a shortened path, since a shortened path could name a different folder.
  EXPECT_TRUE(std::all_of(image.begin() + 236, image.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SettingsFile, FolderIsStoredAsUtf16) {
  StampOptions o = defaultOptions();
  o.outputFolder = "/\xc3\xa9/\xf0\x9f\x8e\xa5/";  // é, then U+1F3A5 as a surrogate pair
  const SettingsFileImage image = encodeSettingsFile(o);
  // Each unit is stored low byte first. U+1F3A5 less 0x10000 is 0xF3A5; its upper ten bits, 0x3C,
  // give 0xD83C and its lower ten bits, 0x3A5, give 0xDFA5, hence 3C D8 A5 DF. The last two zeros
  // are the terminator.
  const std::vector<uint8_t> expected = {'/', 0, 0xE9, 0, '/', 0, 0x3C, 0xD8, 0xA5, 0xDF, '/', 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 236, image.begin() + 236 + expected.size()), expected);
  // The rest of the slot must be zero too, so that equal options give equal files and no stray
  // memory reaches the disk.
  EXPECT_TRUE(std::all_of(image.begin() + 236 + expected.size(), image.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SettingsFile, FolderWithoutTerminatorIsTakenWhole) {
  HandMadeFile file;
  // All 128 units are filled, so no terminator stops the reader. It has to stop at the end of the
  // slot, which is also the end of the buffer.
  file.defaults().units(236, std::u16string(128, u'x'));
  StampOptions o;
  ASSERT_TRUE(decodeSettingsFile(file.bytes().data(), file.bytes().size(), o));
  // Reading accepts one unit more than writing does: a folder of this length would be saved as an
  // empty slot.
  EXPECT_EQ(o.outputFolder, std::string(128, 'x'));
}

TEST(SettingsFile, BrokenFolderTextIsDropped) {
  HandMadeFile file;
  // The hex escape ends at the slash, which is not a hex digit, so the unit is 0xD800. A high
  // surrogate needs a low one after it, and the slash is not one.
  file.defaults().units(236, u"/a\xD800/");  // an unpaired surrogate
  StampOptions o;
  std::vector<std::string> warnings;
  // Decoding still succeeds: bad text costs only the folder and leaves a warning, while the other
  // options are kept.
  ASSERT_TRUE(decodeSettingsFile(file.bytes().data(), file.bytes().size(), o, &warnings));
  EXPECT_EQ(o.outputFolder, "");
  EXPECT_THAT(warnings, ::testing::ElementsAre(HasSubstr("outputFolder")));
}

// A hand-edited value out of its range comes back as the field's default
// (or the rule's correction) and is named in a warning.
struct RepairCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char* name;
  // int64_t holds negative settings such as -256 as well as unsigned ones above the signed 32-bit
  // range, such as 3000000000.
  std::vector<std::pair<int, int64_t>> fields;  // block offset, value
  // Text expected in the first warning. Where two fields are repaired as a pair, it holds both
  // names.
  const char* warnedField;
  std::function<void(const StampOptions&)> expect;
};

class SettingsRepair : public ::testing::TestWithParam<RepairCase> {};

// Each case writes its fields over a valid default file and loads it from disk, so whatever is
// repaired comes from the case alone. Loading must succeed: a bad value is corrected, never a
// reason to refuse the file.
TEST_P(SettingsRepair, ClampsToDefaultAndWarns) {
  const RepairCase& c = GetParam();
  HandMadeFile file;
  file.defaults();
  for (const auto& [offset, value] : c.fields) file.field(offset, value);
  ScratchDir dir;
  const std::string path = dir.file("revivi.cfg");
  file.save(path);
  StampOptions o;
  std::vector<std::string> warnings;
  ASSERT_TRUE(loadOptions(o, path, &warnings));
  c.expect(o);
  // Guards the warnings[0] below. Later warnings are allowed and not checked, so the expected
  // field has to be the first one reported.
  ASSERT_FALSE(warnings.empty());
  EXPECT_THAT(warnings[0], HasSubstr(c.warnedField));
  EXPECT_THAT(warnings[0], HasSubstr(path));
  // The repaired record as a whole must pass the option rules, so one correction may not leave a
  // conflict with another field.
  EXPECT_EQ(firstOptionFault(o), "");
}

// A fade may last at most half the on time of its mode. FadeLongerThanOnTime has 8 seconds, so 5
// becomes 4. NoRoomForFade has 1 second, whose half is 0, so the fade is switched off. In
// FadeHugeDoesNotWrap, 0x80000001 doubled in 32 bits would wrap to 2 and seem to fit the default 6
// seconds; the right answer is 3.
const RepairCase kRepairCases[] = {
    {"Language99", {{4, 99}}, "language", [](const StampOptions& o) { EXPECT_EQ(o.language, 3); }},
    {"NegativeLanguage", {{4, -1}}, "language", [](const StampOptions& o) { EXPECT_EQ(o.language, 3); }},
    {"DateFormatPastDefaultLanguage", {{12, 9}}, "dateFormat",
     [](const StampOptions& o) { EXPECT_EQ(o.dateFormat, 0); }},
    {"DateFormatPastChinese", {{4, 2}, {12, 2}}, "dateFormat",
     [](const StampOptions& o) {
       // The language stands and the format gives way. The limit depends on the language: row 2 is
       // refused for language 2, though row 8 is accepted for language 9.
       EXPECT_EQ(o.language, 2);
       EXPECT_EQ(o.dateFormat, 0);
     }},
    {"EnglishKeepsRow10", {{4, 1}, {12, 10}, {20, 10}}, "timeFormat",
     [](const StampOptions& o) {
       // The same number 10 is kept as a date format for language 1 but refused as a time format,
       // so the two limits must be checked separately.
       EXPECT_EQ(o.dateFormat, 10);
       EXPECT_EQ(o.timeFormat, 0);
     }},
    {"TimeFormat12", {{20, 12}}, "timeFormat", [](const StampOptions& o) { EXPECT_EQ(o.timeFormat, 0); }},
    {"TimeZone9", {{24, 9}}, "timeZone", [](const StampOptions& o) { EXPECT_EQ(o.timeZone, 0); }},
    {"ZoneWithFrameNumberFormat", {{20, 8}, {24, 1}}, "timeZone",
     [](const StampOptions& o) {
       // Each value is valid alone; only the pair conflicts. The format is kept and the zone is
       // reset.
       EXPECT_EQ(o.timeFormat, 8);
       EXPECT_EQ(o.timeZone, 0);
     }},
    {"AdjustDays11", {{28, 11}}, "adjustDays", [](const StampOptions& o) { EXPECT_EQ(o.adjustDays, 0); }},
    {"AdjustHoursMinus24", {{32, -24}}, "adjustHours",
     [](const StampOptions& o) { EXPECT_EQ(o.adjustHours, 0); }},
    {"AdjustMinutes60", {{36, 60}}, "adjustMinutes",
     [](const StampOptions& o) { EXPECT_EQ(o.adjustMinutes, 0); }},
    {"AdjustSecondsMinus60", {{40, -60}}, "adjustSeconds",
     [](const StampOptions& o) { EXPECT_EQ(o.adjustSeconds, 0); }},
    {"FontSizeZero", {{136, 0}}, "fontPointSize",
     [](const StampOptions& o) { EXPECT_EQ(o.fontPointSize, 220); }},
    {"OutlineLevelBelowRange", {{148, -256}}, "outlineLevel",
     [](const StampOptions& o) { EXPECT_EQ(o.outlineLevel, -220); }},
    {"BrightnessAboveRange", {{152, 256}}, "brightness",
     [](const StampOptions& o) { EXPECT_EQ(o.brightness, 220); }},
    {"Mode4", {{156, 4}}, "stampMode", [](const StampOptions& o) { EXPECT_EQ(o.stampMode, 0); }},
    {"SceneSecondsZero", {{160, 0}}, "sceneSeconds",
     [](const StampOptions& o) { EXPECT_EQ(o.sceneSeconds, 8u); }},
    {"DateSecondsZero", {{164, 0}}, "dateChangeSeconds",
     [](const StampOptions& o) { EXPECT_EQ(o.dateChangeSeconds, 7u); }},
    {"OnSecondsZero", {{168, 0}}, "onSeconds",
     [](const StampOptions& o) {
       EXPECT_EQ(o.onSeconds, 6u);
       EXPECT_EQ(o.periodSeconds, 60u);
     }},
    {"OnNotBelowPeriod", {{168, 30}, {172, 30}}, "onSeconds",
     [](const StampOptions& o) {
       // The on time must be less than the period, so equal values are refused. Both go back to
       // their defaults, although 6 would also have fitted the stored period of 30.
       EXPECT_EQ(o.onSeconds, 6u);
       EXPECT_EQ(o.periodSeconds, 60u);
     }},
    {"FadeSecondsZeroWithFadeOn", {{156, 1}, {176, 1}, {180, 0}}, "fadeSeconds",
     [](const StampOptions& o) {
       EXPECT_EQ(o.fade, 1);
       EXPECT_EQ(o.fadeSeconds, 3u);
     }},
    {"FadeLongerThanOnTime", {{156, 1}, {160, 8}, {176, 1}, {180, 5}}, "fadeSeconds",
     [](const StampOptions& o) { EXPECT_EQ(o.fadeSeconds, 4u); }},
    {"FadeHugeDoesNotWrap", {{156, 3}, {176, 1}, {180, 0x80000001}}, "fadeSeconds",
     [](const StampOptions& o) { EXPECT_EQ(o.fadeSeconds, 3u); }},
    {"NoRoomForFade", {{156, 2}, {164, 1}, {176, 1}, {180, 1}}, "fade",
     [](const StampOptions& o) { EXPECT_EQ(o.fade, 0); }},
    {"Position9", {{184, 9}}, "position", [](const StampOptions& o) { EXPECT_EQ(o.position, 1); }},
    {"FlagTwo", {{140, 2}}, "upperCase", [](const StampOptions& o) { EXPECT_EQ(o.upperCase, 0); }},
    // Custom places outside the picture and font values the font dialog never gives.
    {"DatePlaceOutsidePicture", {{188, 720}, {192, 17}}, "dateX, dateY",
     [](const StampOptions& o) {
       // Only x is outside, as the last column is 719, but a place is repaired as a pair. Keeping
       // y at 17 beside a default x would give a place nobody chose.
       EXPECT_EQ(o.dateX, 0u);
       EXPECT_EQ(o.dateY, 0u);
     }},
    {"TimePlaceOutsidePicture", {{196, 5}, {200, 3000000000u}}, "timeX, timeY",
     [](const StampOptions& o) {
       // Here only y is outside, and both are reset. Read as signed, 3000000000 would be negative
       // and could slip past a check of the upper limit alone.
       EXPECT_EQ(o.timeX, 320u);
       EXPECT_EQ(o.timeY, 320u);
     }},
    {"FontWeightAboveRange", {{44 + 16, 5000}}, "fontWeight",
     [](const StampOptions& o) { EXPECT_EQ(o.font.weight, 700); }},
    {"FontItalicTwo", {{44 + 20, 2}}, "fontItalic", [](const StampOptions& o) { EXPECT_EQ(o.font.italic, 0); }},
    {"NeitherDateNorTime", {{8, 0}, {16, 0}}, "stampDate",
     [](const StampOptions& o) {
       // With both stamps off there would be nothing to stamp, so the date is switched on and the
       // time stays as stored.
       EXPECT_EQ(o.stampDate, 1);
       EXPECT_EQ(o.stampTime, 0);
     }},
};

// The last argument names each case after its name field, so a failure shows the row's name and
// not its index.
INSTANTIATE_TEST_SUITE_P(HandEdited, SettingsRepair, ::testing::ValuesIn(kRepairCases),
                         [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

TEST(SettingsFile, UnterminatedFaceNameFallsBackToDefaultFace) {
  HandMadeFile file;
  // The face slot holds 32 units, so 32 letters leave no terminator. Unlike the folder, which is
  // then taken whole, the face name falls back to the default.
  file.defaults().units(16 + 44 + 28, std::u16string(32, u'F'));
  StampOptions o;
  std::vector<std::string> warnings;
  ASSERT_TRUE(decodeSettingsFile(file.bytes().data(), file.bytes().size(), o, &warnings));
  EXPECT_EQ(o.font.faceName, u"Times New Roman");
  EXPECT_THAT(warnings, ::testing::ElementsAre(HasSubstr("fontFace")));
}

TEST(SettingsFile, SaveCreatesTheFolderAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  // Neither "a" nor "b" exists yet, so saving has to create more than one level of folders.
  const std::string path = (dir.path() / "a" / "b" / "revivi.cfg").string();
  ASSERT_TRUE(saveOptions(defaultOptions(), path));
  // Replacing a file can take a different path from creating one, so the listing below covers what
  // both saves leave behind.
  ASSERT_TRUE(saveOptions(unusualOptions(), path));  // over an existing file
  EXPECT_EQ(readBytes(path).size(), 492u);
  // The record and qav.conf beside it, nothing else.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "a" / "b")) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("revivi.cfg", "qav.conf"));
}

TEST(SettingsFile, SaveFailureIsReportedAndTouchesNothing) {
  ScratchDir dir;
  const std::string blocker = dir.file("not-a-folder");
  // A regular file stands where a folder is needed, so the folder cannot be created, whatever the
  // user's rights are.
  writeBytes(blocker, {1, 2, 3});
  EXPECT_FALSE(saveOptions(defaultOptions(), blocker + "/revivi.cfg"));
  EXPECT_FALSE(saveOptions(defaultOptions(), ""));
  EXPECT_EQ(readBytes(blocker), (std::vector<uint8_t>{1, 2, 3}));
}

// What --config refuses before a run: a file is a settings file only with
// the header and exactly the record's length. A file cut short after the
// header is refused, not read as the defaults.
TEST(SettingsFile, FaultNamesAnythingButAWholeSettingsFile) {
  ScratchDir dir;
  const std::vector<uint8_t> whole = HandMadeFile().defaults().bytes();
  ASSERT_EQ(whole.size(), kSettingsFileBytes);
  std::vector<uint8_t> longer = whole;
  longer.push_back(0);
  std::vector<uint8_t> otherHeader = whole;
  otherHeader[0] = 'X';
  // The expected text is built from the constants, so it follows a change of the record's length
  // or header.
  const std::string notOurs = std::string(" is not a settings file of this program (") +
                              std::to_string(kSettingsFileBytes) + " bytes starting \"" + kSettingsHeader + "\")";
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
  } cases[] = {
      {"whole", whole, true},
      {"cut after 16 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 16), false},
      {"the header alone", std::vector<uint8_t>(whole.begin(), whole.begin() + kSettingsHeaderBytes), false},
      {"one byte short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), false},
      {"one byte long", longer, false},
      {"another header", otherHeader, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".cfg");
    writeBytes(path, c.bytes);
    EXPECT_EQ(settingsFileFault(path), c.accepted ? std::string() : "the settings file " + path + notOurs) << c.name;
  }
  const std::string missing = dir.file("missing.cfg");
  // A file that cannot be opened is reported with the system's own reason, apart from one with the
  // wrong contents.
  EXPECT_EQ(settingsFileFault(missing), "the settings file " + missing + " cannot be read: No such file or directory");
}

TEST(SettingsFile, SaveKeepsTheOldFileWhenItCannotWrite) {
  ScratchDir dir;
  bool first = false;
  // The callback runs inside the constructor and puts a first settings file into the folder while
  // it can still be written to. For that reason, first has to be declared before the guard.
  const fixture::UnwritableFolder locked(dir.file("locked"), [&](const std::string& folder) {
    first = saveOptions(defaultOptions(), folder + "/revivi.cfg");
  });
  ASSERT_TRUE(first);
  // Where the folder cannot be made unwritable, the save below would succeed and prove nothing, so
  // the test is skipped with the reason given.
  if (!locked.unavailable().empty()) GTEST_SKIP() << locked.unavailable();
  const std::string path = locked.path() + "/revivi.cfg";
  EXPECT_FALSE(saveOptions(unusualOptions(), path));
  // The failed save used unusualOptions(), so the default bytes show that the old file was neither
  // replaced nor partly overwritten.
  EXPECT_EQ(readBytes(path), HandMadeFile().defaults().bytes());
}

// Environment variables of one test, put back afterwards.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) {
      const char* value = std::getenv(name.c_str());
      // An unset variable is kept as nullopt, apart from one that is set but empty, so that the
      // destructor can bring back either state exactly.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvGuard() {
    // names_ and saved_ run in parallel: the constructor adds one saved value for each name, in
    // the same order.
    for (size_t i = 0; i < names_.size(); ++i) set(names_[i], saved_[i]);
  }
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      // The final 1 makes setenv replace an existing value; with 0 it would leave the old one in
      // place.
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> saved_;
};

TEST(SettingsFile, PathFollowsTheEnvironment) {
  // The guard has a name so that it lives to the end of the test; an unnamed temporary would put
  // the variables back at once. It must list each variable that the loop changes.
  EnvGuard guard({"WINDIR", "XDG_CONFIG_HOME", "HOME"});
  const struct {
    // nullopt means unset and "" means set but empty. The rows give the order: WINDIR if not
    // empty, then XDG_CONFIG_HOME if it is an absolute path, then .config under HOME. With none of
    // them the path is empty, which loading and saving both refuse.
    std::optional<std::string> windir, xdg, home;
    std::string expected;
  } cases[] = {
      {"/win", "/xdg", "/home/u", "/win/revivi.cfg"},
      {"/win/", std::nullopt, std::nullopt, "/win/revivi.cfg"},
      {"", "/xdg", "/home/u", "/xdg/qav/revivi.cfg"},
      {std::nullopt, "/xdg", "/home/u", "/xdg/qav/revivi.cfg"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/qav/revivi.cfg"},
      {std::nullopt, "", "/home/u", "/home/u/.config/qav/revivi.cfg"},
      {std::nullopt, "relative", "/home/u", "/home/u/.config/qav/revivi.cfg"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EnvGuard::set("WINDIR", c.windir);
    EnvGuard::set("XDG_CONFIG_HOME", c.xdg);
    EnvGuard::set("HOME", c.home);
    EXPECT_EQ(settingsFilePath(), c.expected);
  }
}

TEST(StorePageOptions, CopiesThePageFieldsOnly) {
  StampOptions record = defaultOptions();
  record.idle = 0;
  // The page keeps the default saveOnExit, so the 0 set here shows at the end which record
  // saveOnExitStored was taken from.
  record.saveOnExit = 0;
  // A copy taken before the call, used below to show that the fields outside the page did not
  // move.
  const StampOptions before = record;
  const StampOptions page = unusualOptions();
  storePageOptions(record, page);

  EXPECT_EQ(record.language, page.language);
  EXPECT_EQ(record.stampDate, page.stampDate);
  EXPECT_EQ(record.dateFormat, page.dateFormat);
  EXPECT_EQ(record.stampTime, page.stampTime);
  EXPECT_EQ(record.timeFormat, page.timeFormat);
  EXPECT_EQ(record.timeZone, page.timeZone);
  EXPECT_EQ(record.upperCase, page.upperCase);
  EXPECT_EQ(record.outline, page.outline);
  EXPECT_EQ(record.outlineLevel, page.outlineLevel);
  EXPECT_EQ(record.brightness, page.brightness);
  EXPECT_EQ(record.stampMode, page.stampMode);
  EXPECT_EQ(record.sceneSeconds, page.sceneSeconds);
  EXPECT_EQ(record.dateChangeSeconds, page.dateChangeSeconds);
  EXPECT_EQ(record.onSeconds, page.onSeconds);
  EXPECT_EQ(record.periodSeconds, page.periodSeconds);
  EXPECT_EQ(record.fade, page.fade);
  EXPECT_EQ(record.fadeSeconds, page.fadeSeconds);
  EXPECT_EQ(record.position, page.position);
  EXPECT_EQ(record.dateX, page.dateX);
  EXPECT_EQ(record.dateY, page.dateY);
  EXPECT_EQ(record.timeX, page.timeX);
  EXPECT_EQ(record.timeY, page.timeY);
  EXPECT_EQ(record.createLog, page.createLog);

  // Written elsewhere: the state flag, the adjustment and font dialogs, the Files page.
  EXPECT_EQ(record.idle, 0);
  EXPECT_EQ(record.adjustDays, before.adjustDays);
  EXPECT_EQ(record.adjustHours, before.adjustHours);
  EXPECT_EQ(record.adjustMinutes, before.adjustMinutes);
  EXPECT_EQ(record.adjustSeconds, before.adjustSeconds);
  EXPECT_EQ(record.font.faceName, before.font.faceName);
  EXPECT_EQ(record.font.weight, before.font.weight);
  EXPECT_EQ(record.fontPointSize, before.fontPointSize);
  EXPECT_EQ(record.firstTimecodeAsCreation, before.firstTimecodeAsCreation);
  EXPECT_EQ(record.lastTimecodeAsModification, before.lastTimecodeAsModification);
  EXPECT_EQ(record.outputFolder, before.outputFolder);
  EXPECT_EQ(record.saveOnExit, 0);
  EXPECT_EQ(record.saveOnExitStored, 0);  // the record's own check box, not the page's copy
}

// Only messageBox gets expectations in this file. The other methods are mocked because the class
// could not be instantiated with pure virtual ones left over.
class MockWindowOps : public WindowOps {
 public:
  MOCK_METHOD(MessageResult, messageBox,
              (const std::string&, const std::string&, MessageIcon, MessageButtons), (override));
  MOCK_METHOD(void, appendLogLine, (const std::string&), (override));
  MOCK_METHOD(int, fileCount, (), (override));
  MOCK_METHOD(std::string, fileText, (int), (override));
  MOCK_METHOD(void, selectFile, (int, bool), (override));
  MOCK_METHOD(void, setProgressPosition, (int), (override));
  MOCK_METHOD(void, setPercentText, (const std::string&), (override));
  MOCK_METHOD(void, enableControl, (PageControl, bool), (override));
  MOCK_METHOD(bool, startThread, (std::function<void()>), (override));
};

TEST(ConfirmSaveOnExit, AsksOnlyWhenSavingIsOnAndSomethingChanged) {
  const struct {
    int32_t saveOnExit, changed;
    std::optional<MessageResult> answer;  // empty: no question expected
    bool written;
    // The default lets the rows leave this out; only the Cancel row sets it.
    bool cancelled = false;  // the program is to go on
  } cases[] = {
      {1, 1, MessageResult::Yes, true},
      {1, 1, MessageResult::No, false},
      {1, 1, MessageResult::Cancel, false, true},
      {1, 0, std::nullopt, false},
      {0, 1, std::nullopt, false},
      {0, 0, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.saveOnExit << c.changed);
    ScratchDir dir;
    const std::string path = dir.file("revivi.cfg");
    StampOptions record = defaultOptions();
    record.saveOnExit = c.saveOnExit;
    record.optionsChanged = c.changed;
    StampOptions page = defaultOptions();
    // The record keeps its default brightness, so 99 in the file can only have come from the page.
    page.brightness = 99;
    MockWindowOps window;
    if (c.answer) {
      EXPECT_CALL(window, messageBox("Save changes before exiting?", "Warning", MessageIcon::Exclamation,
                                     MessageButtons::YesNoCancel))
          .WillOnce(Return(*c.answer));
    } else {
      // Times(0) makes any question at all a failure, whatever its text.
      EXPECT_CALL(window, messageBox(_, _, _, _)).Times(0);
    }
    // Starts as the opposite of the expected value, so the check fails unless confirmSaveOnExit
    // writes the flag on each path, also when it asks nothing.
    bool cancelled = !c.cancelled;
    // The return value tells whether the file was written, so No and Cancel both give false; only
    // the cancelled flag tells them apart.
    EXPECT_EQ(confirmSaveOnExit(record, page, window, path, &cancelled), c.written);
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    if (c.written) {
      const std::vector<uint8_t> bytes = readBytes(path);
      ASSERT_EQ(bytes.size(), 492u);
      EXPECT_EQ(bytes[16 + 152], 99);  // the page's brightness was stored first
      EXPECT_EQ(bytes[16 + 208], 1);   // saveOnExitStored
    }
  }
}

}  // namespace
}  // namespace qav
