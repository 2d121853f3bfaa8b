// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file revivi.cfg: a fixed 492-byte layout holding a version
// header, the persisted block of StampOptions and the output folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/stamp_options.h"

namespace qav {

constexpr size_t kSettingsFileBytes = 492;
constexpr size_t kSettingsHeaderBytes = 12;   // "REVIVI-3.8.0", no terminator
constexpr size_t kSettingsBlockOffset = 16;   // after 4 reserved bytes
constexpr size_t kSettingsBlockBytes = 220;
constexpr size_t kSettingsFolderOffset = kSettingsBlockOffset + kSettingsBlockBytes;
constexpr size_t kSettingsFolderBytes = 256;  // 128 UTF-16 code units
constexpr size_t kFontRecordBytes = 92;
constexpr char kSettingsHeader[] = "REVIVI-3.8.0";

using SettingsFileImage = std::array<uint8_t, kSettingsFileBytes>;

// $WINDIR/revivi.cfg when WINDIR is set; otherwise
// $XDG_CONFIG_HOME/qav/revivi.cfg, XDG_CONFIG_HOME defaulting to ~/.config.
// Empty when none of these can be found.
std::string settingsFilePath();

// The file's bytes for `options`. An output folder that does not fit (more
// than 127 UTF-16 code units) or is no valid UTF-8 is stored empty: a cut
// folder would name another place.
SettingsFileImage encodeSettingsFile(const StampOptions& options);

// Reads a whole file image into `options` (over its persisted fields and
// outputFolder). False, with `options` unchanged, unless `size` covers the
// full layout and the header matches. Values outside their ranges are put
// back to their defaults; each repair adds a line to `warnings`.
[[nodiscard]] bool decodeSettingsFile(const uint8_t* data, size_t size, StampOptions& options,
                        std::vector<std::string>* warnings = nullptr);

// Reads the file once per record: when `optionsLoaded` is already set it
// returns true at once. True when a valid file was read; then `idle` is 1,
// `saveOnExit` follows `saveOnExitStored`, and `optionsLoaded` is set.
// False leaves the record as it was (the caller applies the defaults). Lines
// for `warnings` name repaired values, a file cut short and one that is there
// but cannot be read (a folder, a FIFO: never waited on). The options kept
// in qav.conf beside the file (settings/qav_conf.h) are read either way.
[[nodiscard]] bool loadOptions(StampOptions& options, const std::string& path,
                 std::vector<std::string>* warnings = nullptr);

// Why the file at `path` cannot be read as a settings file (missing,
// unreadable, a folder, a FIFO, a device, no settings file of this
// program), or "" when it can.
std::string settingsFileFault(const std::string& path);

// Writes the file atomically (temporary file in the same folder, then
// rename), creating the folder first, and qav.conf beside it. A symlink at
// `path` is written through: the file it points to is replaced. False when
// either could not be written, with `reason` naming the file and the
// system's reason; the earlier files stay as they were.
[[nodiscard]] bool saveOptions(const StampOptions& options, const std::string& path, std::string* reason = nullptr);

// Copies the Options page's values into the record: every option declared
// `onPage` (settings/option_declarations.cpp; not the time adjustment and the
// font, whose dialogs write the record directly); then saveOnExitStored takes
// the record's saveOnExit.
void storePageOptions(StampOptions& record, const StampOptions& pageValues);

}  // namespace qav
