// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the settings tests: a scratch folder, whole-file reads,
// and a hand-made settings file built from the documented byte offsets.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "settings/stamp_options.h"

namespace qav::testing_support {

// A fresh folder under the temporary folder, removed again at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ignored;
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "qav-settings-XXXXXX").string();
    if (const char* made = mkdtemp(pattern.data())) path_ = made;
    EXPECT_FALSE(path_.empty()) << "mkdtemp " << pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a settings file byte by byte at the documented file offsets,
// independently of the program's own writer.
class HandMadeFile {
 public:
  HandMadeFile() : bytes_(492, 0) {
    const char header[] = "REVIVI-3.8.0";
    for (int i = 0; i < 12; ++i) bytes_[i] = static_cast<uint8_t>(header[i]);
  }
  // A 32-bit little-endian value at `blockOffset` within the options block.
  HandMadeFile& field(int blockOffset, int64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_[16 + blockOffset + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  HandMadeFile& byteAt(int fileOffset, uint8_t value) {
    bytes_[fileOffset] = value;
    return *this;
  }
  // UTF-16LE units at a file offset (no terminator added).
  HandMadeFile& units(int fileOffset, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      bytes_[fileOffset + 2 * i] = static_cast<uint8_t>(text[i]);
      bytes_[fileOffset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return *this;
  }
  // The factory defaults, written field by field.
  HandMadeFile& defaults() {
    field(0, 1).field(4, 3).field(8, 1).field(12, 0).field(16, 0).field(20, 0).field(24, 0);
    field(28, 0).field(32, 0).field(36, 0).field(40, 0);
    field(44 + 16, 700);                 // font weight
    byteAt(16 + 44 + 26, 3);             // font quality
    units(16 + 44 + 28, u"Times New Roman");
    field(136, 220).field(140, 0).field(144, 1).field(148, -220).field(152, 220).field(156, 0);
    field(160, 8).field(164, 7).field(168, 6).field(172, 60).field(176, 0).field(180, 3);
    field(184, 1).field(188, 0).field(192, 0).field(196, 320).field(200, 320);
    field(204, 1).field(208, 1).field(212, 0).field(216, 0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void save(const std::string& path) const { writeBytes(path, bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Every persisted field and the output folder, for whole-record comparison.
inline auto persistedFields(const StampOptions& o) {
  const FontRecord& f = o.font;
  return std::make_tuple(
      o.idle, o.language, o.stampDate, o.dateFormat, o.stampTime, o.timeFormat, o.timeZone,
      o.adjustDays, o.adjustHours, o.adjustMinutes, o.adjustSeconds, f.height, f.width,
      f.escapement, f.orientation, f.weight, f.italic, f.underline, f.strikeOut, f.charSet,
      f.outPrecision, f.clipPrecision, f.quality, f.pitchAndFamily, f.faceName, o.fontPointSize,
      o.upperCase, o.outline, o.outlineLevel, o.brightness, o.stampMode, o.sceneSeconds,
      o.dateChangeSeconds, o.onSeconds, o.periodSeconds, o.fade, o.fadeSeconds, o.position,
      o.dateX, o.dateY, o.timeX, o.timeY, o.createLog, o.saveOnExitStored,
      o.firstTimecodeAsCreation, o.lastTimecodeAsModification, o.outputFolder);
}

inline StampOptions defaultOptions() {
  StampOptions o;
  applyOptionDefaults(o);
  return o;
}

}  // namespace qav::testing_support
