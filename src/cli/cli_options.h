// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamping options of the command line: registration on a CLI11 app,
// their mapping onto StampOptions, and the settings listing.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "settings/stamp_options.h"

namespace qav {

// What the user gave on the command line; an empty optional was not given.
// Values stay text until applyStampArgs, so that every refusal comes with
// the same message as in the GUI.
struct CliStampArgs {
  std::optional<bool> stampDate, stampTime;
  std::optional<std::string> language;  // N or a name
  std::optional<std::string> dateFormat, timeFormat;
  std::optional<std::string> zone;  // N or a name ("none", "GMT", ...)
  std::optional<std::string> adjustDays, adjustHours, adjustMinutes, adjustSeconds;
  std::optional<std::string> fontFace;
  std::optional<std::string> fontSize;  // points, decimal
  std::optional<bool> bold, italic, upperCase, outline;
  std::optional<std::string> brightness, outlineLevel;
  std::optional<std::string> mode;
  std::optional<std::string> sceneSeconds, dateSeconds, onSeconds, periodSeconds;
  std::optional<bool> fade;
  std::optional<std::string> neighbours;  // keep | requantise | exact
  std::optional<bool> whiteText;
  std::optional<std::string> fadeSeconds;
  std::optional<std::string> position;
  std::optional<std::string> dateXY, timeXY;  // "X,Y"
  std::optional<bool> creationTimeFromFirst, mtimeFromLast;
  std::optional<bool> widescreenText;
  std::optional<std::string> nameTemplate;  // --name

  std::string configFile;  // --config; empty means settingsFilePath()
  bool saveSettings = false;
  bool showSettings = false;
};

// Registers every stamping option, --config, --save-settings and
// --show-settings on `app`; parsing fills `args`, which must outlive `app`.
void addStampOptions(CLI::App& app, CliStampArgs& args);

// The settings file the command line reads (and writes with --save-settings).
std::string cliSettingsPath(const CliStampArgs& args);

// Fills `options` from the settings file (or the defaults without a valid
// one); lines about repaired values go to `warnings`, for stderr.
void loadCliOptions(const CliStampArgs& args, StampOptions& options,
                    std::vector<std::string>& warnings);

// Puts the given options onto `options` and checks the result with the same
// rules as the Options page. False with `error` set when a value is refused
// (the program then exits with status 2); `options` may then be half-set.
bool applyStampArgs(const CliStampArgs& args, StampOptions& options, std::string& error);

// The effective options, one "name = value" line each, named as the record's
// fields, values as stored.
std::string formatSettings(const StampOptions& options);

}  // namespace qav
