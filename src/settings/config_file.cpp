// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/atomic_file.h"
#include "settings/option_checks.h"
#include "settings/option_declarations.h"
#include "settings/qav_conf.h"
#include "settings/utf16_text.h"

namespace qav {

namespace {

// Turns a StampOptions record into the fixed byte image of the settings file and back, and finds,
// loads and saves that file. Saving runs encodeSettingsFile, which lays the fields out through
// ImageWriter, and then replaces the file. Loading reads the bytes, and decodeSettingsFile takes
// them apart through ImageReader and has repairOptions correct the values before the caller's
// record changes. writeBlock and readBlock must name the same fields in the same order, since
// nothing in the file tells one field from another.
constexpr size_t kFaceNameSlots = 32;  // UTF-16 code units, terminator included
constexpr size_t kFolderSlots = kSettingsFolderBytes / 2;

// Little-endian writer over the file image; the caller's field order is the
// layout, so each function advances by exactly its field's size.
class ImageWriter {
 public:
  ImageWriter(SettingsFileImage& image, size_t offset) : image_(image), pos_(offset) {}
  void u8(uint8_t v) { image_[pos_++] = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  // The low half goes first, so 0x11223344 is stored as the bytes 44 33 22 11.
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  // `text` (already known to fit) then zeros up to `slots` code units.
  void text(const std::u16string& text, size_t slots) {
    for (size_t i = 0; i < slots; ++i) u16(i < text.size() ? text[i] : 0);
  }
  size_t pos() const { return pos_; }

 private:
  SettingsFileImage& image_;
  size_t pos_;
};

// Little-endian counterpart of ImageWriter. Reads are not checked against the end of the data;
// decodeSettingsFile compares the size with the full layout before it makes a reader.
class ImageReader {
 public:
  ImageReader(const uint8_t* data, size_t offset) : data_(data), pos_(offset) {}
  uint8_t u8() { return data_[pos_++]; }
  uint16_t u16() {
    // The low byte is taken in a statement of its own, because C++ leaves open which operand of |
    // is evaluated first and both reads move the position.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (uint32_t{u16()} << 16);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  // Code units up to the first NUL among `slots`; all of them without one.
  std::u16string text(size_t slots, bool* terminated) {
    std::u16string out;
    *terminated = false;
    // The loop goes on after the NUL so that the position ends at the next field; units behind the
    // NUL are read and dropped.
    for (size_t i = 0; i < slots; ++i) {
      const char16_t unit = u16();
      if (unit == 0) *terminated = true;
      if (!*terminated) out += unit;
    }
    return out;
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t pos_;
};

// Five 4-byte numbers, eight single bytes and 32 two-byte units make 20 + 8 + 64 = 92 bytes, the
// size in kFontRecordBytes.
void writeFont(ImageWriter& w, const FontRecord& f) {
  w.i32(f.height);
  w.i32(f.width);
  w.i32(f.escapement);
  w.i32(f.orientation);
  w.i32(f.weight);
  w.u8(f.italic);
  w.u8(f.underline);
  w.u8(f.strikeOut);
  w.u8(f.charSet);
  w.u8(f.outPrecision);
  w.u8(f.clipPrecision);
  w.u8(f.quality);
  w.u8(f.pitchAndFamily);
  // The record holds at most 31 units; keep the terminator whatever it holds.
  w.text(f.faceName.substr(0, kFaceNameSlots - 1), kFaceNameSlots);
}

// Takes the fields in writeFont's order. faceTerminated becomes false when all 32 units of the
// name are used and no NUL was among them.
void readFont(ImageReader& r, FontRecord& f, bool* faceTerminated) {
  f.height = r.i32();
  f.width = r.i32();
  f.escapement = r.i32();
  f.orientation = r.i32();
  f.weight = r.i32();
  f.italic = r.u8();
  f.underline = r.u8();
  f.strikeOut = r.u8();
  f.charSet = r.u8();
  f.outPrecision = r.u8();
  f.clipPrecision = r.u8();
  f.quality = r.u8();
  f.pitchAndFamily = r.u8();
  f.faceName = r.text(kFaceNameSlots, faceTerminated);
}

// Eleven 4-byte fields, the 92-byte font and 21 more 4-byte fields make 44 + 92 + 84 = 220 bytes,
// as kSettingsBlockBytes says. A field added, removed or moved here shifts those behind it, and
// files already on disk would be read wrongly.
void writeBlock(ImageWriter& w, const StampOptions& o) {
  w.i32(o.idle);
  w.i32(o.language);
  w.i32(o.stampDate);
  w.i32(o.dateFormat);
  w.i32(o.stampTime);
  w.i32(o.timeFormat);
  w.i32(o.timeZone);
  w.i32(o.adjustDays);
  w.i32(o.adjustHours);
  w.i32(o.adjustMinutes);
  w.i32(o.adjustSeconds);
  writeFont(w, o.font);
  w.i32(o.fontPointSize);
  w.i32(o.upperCase);
  w.i32(o.outline);
  w.i32(o.outlineLevel);
  w.i32(o.brightness);
  w.i32(o.stampMode);
  w.u32(o.sceneSeconds);
  w.u32(o.dateChangeSeconds);
  w.u32(o.onSeconds);
  w.u32(o.periodSeconds);
  w.i32(o.fade);
  w.u32(o.fadeSeconds);
  w.i32(o.position);
  w.u32(o.dateX);
  w.u32(o.dateY);
  w.u32(o.timeX);
  w.u32(o.timeY);
  w.i32(o.createLog);
  w.i32(o.saveOnExitStored);
  w.i32(o.firstTimecodeAsCreation);
  w.i32(o.lastTimecodeAsModification);
}

// Takes the numbers as they are stored, whatever they hold; decodeSettingsFile passes the result
// to repairOptions for the range checks.
void readBlock(ImageReader& r, StampOptions& o, bool* faceTerminated) {
  o.idle = r.i32();
  o.language = r.i32();
  o.stampDate = r.i32();
  o.dateFormat = r.i32();
  o.stampTime = r.i32();
  o.timeFormat = r.i32();
  o.timeZone = r.i32();
  o.adjustDays = r.i32();
  o.adjustHours = r.i32();
  o.adjustMinutes = r.i32();
  o.adjustSeconds = r.i32();
  readFont(r, o.font, faceTerminated);
  o.fontPointSize = r.i32();
  o.upperCase = r.i32();
  o.outline = r.i32();
  o.outlineLevel = r.i32();
  o.brightness = r.i32();
  o.stampMode = r.i32();
  o.sceneSeconds = r.u32();
  o.dateChangeSeconds = r.u32();
  o.onSeconds = r.u32();
  o.periodSeconds = r.u32();
  o.fade = r.i32();
  o.fadeSeconds = r.u32();
  o.position = r.i32();
  o.dateX = r.u32();
  o.dateY = r.u32();
  o.timeX = r.u32();
  o.timeY = r.u32();
  o.createLog = r.i32();
  o.saveOnExitStored = r.i32();
  o.firstTimecodeAsCreation = r.i32();
  o.lastTimecodeAsModification = r.i32();
}

// The size is tested first so that memcmp does not read past the end of a shorter or empty file.
bool headerMatches(const uint8_t* data, size_t size) {
  return size >= kSettingsHeaderBytes &&
         std::memcmp(data, kSettingsHeader, kSettingsHeaderBytes) == 0;
}

}  // namespace

std::string settingsFilePath() {
  const char* windir = std::getenv("WINDIR");
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (windir != nullptr && *windir != '\0') {
    return (std::filesystem::path(windir) / "revivi.cfg").string();
  }
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is to be ignored, as the XDG rules say.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // With no folder to build on the path stays empty, and both loadOptions and saveOptions return
    // false for an empty path.
    if (home == nullptr || *home == '\0') return std::string();
    base = std::filesystem::path(home) / ".config";
  }
  return (base / "qav" / "revivi.cfg").string();
}

SettingsFileImage encodeSettingsFile(const StampOptions& options) {
  SettingsFileImage image{};  // reserved bytes and unused slots stay zero
  std::memcpy(image.data(), kSettingsHeader, kSettingsHeaderBytes);
  ImageWriter block(image, kSettingsBlockOffset);
  writeBlock(block, options);

  std::u16string folder;
  // The check admits at most 127 units, so the 128 slots keep at least one zero as terminator. The
  // clear drops anything a failed conversion may have left behind.
  if (!checkOutputFolder(options.outputFolder).ok || !text16::fromUtf8(options.outputFolder, folder)) {
    folder.clear();
  }
  ImageWriter tail(image, kSettingsFolderOffset);
  tail.text(folder, kFolderSlots);
  return image;
}

bool decodeSettingsFile(const uint8_t* data, size_t size, StampOptions& options,
                        std::vector<std::string>* warnings) {
  if (size < kSettingsFileBytes || !headerMatches(data, size)) return false;
  // Work goes on in a copy, so options stays untouched until everything is decoded. Starting from
  // the caller's values keeps the fields that the file does not hold.
  StampOptions loaded = options;
  bool faceTerminated = false;
  ImageReader block(data, kSettingsBlockOffset);
  readBlock(block, loaded, &faceTerminated);

  std::vector<std::string> notes;
  if (!faceTerminated) loaded.font.faceName.resize(kFaceNameSlots);  // caught below as too long
  // Repairs run on the whole block at once because some rules compare fields with each other, such
  // as the time zone with the time format.
  std::vector<std::string> repairs = repairOptions(loaded);
  notes.insert(notes.end(), repairs.begin(), repairs.end());

  bool folderTerminated = false;
  ImageReader tail(data, kSettingsFolderOffset);
  const std::u16string folder = tail.text(kFolderSlots, &folderTerminated);
  if (!text16::toUtf8(folder, loaded.outputFolder)) {
    notes.push_back("outputFolder: not valid UTF-16; using none");
    loaded.outputFolder.clear();
  }

  options = std::move(loaded);
  if (warnings != nullptr) warnings->insert(warnings->end(), notes.begin(), notes.end());
  return true;
}

bool loadOptions(StampOptions& options, const std::string& path, std::vector<std::string>* warnings) {
  // A record that is already loaded is not read again, so changes made to it since then are not
  // overwritten.
  if (options.optionsLoaded == 1) return true;
  if (path.empty()) return false;
  // The options beside the record are read whether or not the record is.
  loadExtraOptions(options, extraOptionsPath(path), warnings);
  std::string bytes;
  if (const std::string reason = readSmallFile(path, bytes); !reason.empty()) {
    // No file is no fault: the defaults apply. One that is there but
    // cannot be read is said.
    if (warnings != nullptr && reason != std::strerror(ENOENT)) {
      warnings->push_back(path + ": cannot be read (" + reason + "); using the defaults");
    }
    return false;
  }
  const auto* image = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < kSettingsFileBytes) {
    // Only a short file that begins with the right header is reported as cut short. One without it
    // is turned down without a warning.
    if (headerMatches(image, bytes.size()) && warnings != nullptr) {
      warnings->push_back(path + ": cut short (" + std::to_string(bytes.size()) + " of " +
                          std::to_string(kSettingsFileBytes) + " bytes); using the defaults");
    }
    return false;
  }
  // The notes are gathered apart from warnings so that each can be given the file's path in front.
  std::vector<std::string> notes;
  // Just the first 492 bytes are handed on; what follows them in a longer file is ignored.
  if (!decodeSettingsFile(image, kSettingsFileBytes, options, &notes)) return false;
  if (warnings != nullptr) {
    for (const std::string& note : notes) warnings->push_back(path + ": " + note);
  }
  options.idle = 1;  // the program always starts idle
  // The file holds only saveOnExitStored, so the working switch has to be set from it after each
  // load.
  options.saveOnExit = options.saveOnExitStored;
  options.optionsLoaded = 1;
  return true;
}

std::string settingsFileFault(const std::string& path) {
  std::string bytes;
  const std::string reason = readSmallFile(path, bytes, kSettingsFileBytes);
  // Longer than a settings file: no settings file, whatever the reason says.
  if (!reason.empty() && reason != std::strerror(EFBIG)) {
    return "the settings file " + path + " cannot be read: " + reason;
  }
  // A reason still set at this point can only be the one for EFBIG, as the others have returned
  // above.
  if (!reason.empty() || bytes.size() < kSettingsFileBytes || !headerMatches(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return "the settings file " + path + " is not a settings file of this program (" +
           std::to_string(kSettingsFileBytes) + " bytes starting \"" + kSettingsHeader + "\")";
  }
  return {};
}

// An empty path and a failed write leave through the same exit, which fills reason if the caller
// gave one. The extra options are written only after the settings file itself has succeeded.
bool saveOptions(const StampOptions& options, const std::string& path, std::string* reason) {
  std::string why = path.empty() ? std::string("no settings file path") : std::string();
  if (why.empty()) {
    const SettingsFileImage image = encodeSettingsFile(options);
    why = writeFileAtomically(path, image.data(), image.size(), kSettingsWriteRules);
    if (!why.empty()) why = path + ": " + why;
  }
  if (!why.empty()) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  return saveExtraOptions(options, extraOptionsPath(path), reason);
}

void storePageOptions(StampOptions& record, const StampOptions& page) {
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.onPage) option.set(record, option.get(page));
  }
  // This follows the loop so that it sees the page's saveOnExit if that option is among those just
  // copied.
  record.saveOnExitStored = record.saveOnExit;
}

}  // namespace qav
