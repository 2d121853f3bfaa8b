// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one settings record: a persisted block of 32-bit fields (stored field by
// field in revivi.cfg, see settings/config_file.h), the options kept in
// qav.conf (settings/qav_conf.h), and run-time fields. Each option's default,
// rule, flag and storage are declared in settings/option_declarations.cpp;
// a new record starts with those defaults.

#include <cstdint>
#include <string>

namespace qav {

// The stamp font as chosen in the font dialog, laid out on disk like a
// Windows logical-font record (92 bytes).
struct FontRecord {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::u16string faceName;  // at most 31 code units (32 with the terminator on disk)
};

enum ScheduleMode : int32_t { AllFrames = 0, SceneChange = 1, DateChange = 2, Periodic = 3 };
enum StampPosition : int32_t { BottomRight = 0, BottomLeft = 1, TopRight = 2, TopLeft = 3, Custom = 4 };

struct StampOptions {
  // The declared defaults (applyOptionDefaults); `outputFolder` empty.
  StampOptions();

  // Persisted block, in stored order (offset within the block in comments).
  int32_t idle = 0;                        // 0
  int32_t language = 0;                    // 4
  int32_t stampDate = 0;                   // 8
  int32_t dateFormat = 0;                  // 12
  int32_t stampTime = 0;                   // 16
  int32_t timeFormat = 0;                  // 20
  int32_t timeZone = 0;                    // 24
  int32_t adjustDays = 0;                  // 28
  int32_t adjustHours = 0;                 // 32
  int32_t adjustMinutes = 0;               // 36
  int32_t adjustSeconds = 0;               // 40
  FontRecord font;                         // 44 (92 bytes)
  int32_t fontPointSize = 0;               // 136, tenths of a point
  int32_t upperCase = 0;                   // 140
  int32_t outline = 0;                     // 144
  int32_t outlineLevel = 0;                // 148
  int32_t brightness = 0;                  // 152
  int32_t stampMode = 0;                   // 156, ScheduleMode
  uint32_t sceneSeconds = 0;               // 160
  uint32_t dateChangeSeconds = 0;          // 164
  uint32_t onSeconds = 0;                  // 168
  uint32_t periodSeconds = 0;              // 172
  int32_t fade = 0;                        // 176
  uint32_t fadeSeconds = 0;                // 180
  int32_t position = 0;                    // 184, StampPosition
  uint32_t dateX = 0;                      // 188
  uint32_t dateY = 0;                      // 192
  uint32_t timeX = 0;                      // 196
  uint32_t timeY = 0;                      // 200
  int32_t createLog = 0;                   // 204
  int32_t saveOnExitStored = 0;            // 208
  int32_t firstTimecodeAsCreation = 0;     // 212
  int32_t lastTimecodeAsModification = 0;  // 216

  // Run-time fields.
  int32_t saveOnExit = 1;
  int32_t optionsChanged = 0;
  std::string outputFolder;  // UTF-8, ends with one '/' once chosen
  int32_t optionsLoaded = 0;

  // Stored in qav.conf beside the settings file: options the 492-byte record
  // has no field for.
  int32_t neighbourPolicy = 0;  // 0 keep (exact unless the text would starve), 1 requantise, 2 exact
  int32_t whiteText = 0;        // 1: chroma under the text moves toward neutral
  int32_t widescreenText = 0;   // 1: text narrowed to 3/4 on 16:9 frames
  std::string nameTemplate;     // output file name of an input
  int32_t adjustYears = 0;      // -99..99: the TimeAdjustment beside adjustDays .. adjustSeconds
  int32_t adjustMonths = 0;     // -11..11
  int32_t stampEpochDates = 0;  // 1: frames dated 1 January of year 70 (a muxer's default) are stamped
  int32_t keepUndoFile = 0;     // 1: each output gets OUTPUT.qav-undo, from which the input can be restored
  int32_t stampAgain = 0;       // 1: inputs that carry the mark of a stamped file are stamped all the same

  // For one run only, never stored: whether files already at an output's
  // names may be replaced. The desktop program asks once per batch instead.
  int32_t overwriteExisting;  // 1: replace them
  int32_t skipExisting;       // 1: leave them, and skip the inputs they belong to
};

// Puts the declared default into every option and the run-time `saveOnExit`
// (and resets the font record's other fields); leaves `outputFolder`,
// `optionsChanged` and `optionsLoaded` alone.
void applyOptionDefaults(StampOptions& options);

}  // namespace qav
