// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamping options of the command line: registration on a CLI11 app,
// their mapping onto StampOptions, and the settings listing.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "settings/option_declarations.h"
#include "settings/stamp_options.h"

namespace qav {

// What the user gave on the command line, by the option's place in
// kOptionDeclarations; an empty optional was not given. Values stay text
// until applyStampArgs, so that every refusal comes with the same message as
// in the GUI; a switch gives "1" or "0".
struct CliStampArgs {
  std::vector<std::optional<std::string>> given =
      std::vector<std::optional<std::string>>(kOptionDeclarations.size());

  // The given value of the declared option `name` (none for an unknown name).
  const std::optional<std::string>& value(const char* name) const;
  const std::optional<std::string>& fontFace() const { return value("fontFace"); }

  std::string configFile;  // --config; empty means settingsFilePath()
  bool saveSettings = false;
  bool showSettings = false;
};

// Registers every stamping option, --config, --save-settings and
// --show-settings on `app`; parsing fills `args`, which must outlive `app`.
void addStampOptions(CLI::App& app, CliStampArgs& args);

// The settings file the command line reads (and writes with --save-settings).
std::string cliSettingsPath(const CliStampArgs& args);

// --config /dev/null: the defaults, without reading or warning.
bool asksForDefaults(const CliStampArgs& args);

// Fills `options` from the settings file (or the defaults without a valid
// one); lines about repaired values go to `warnings`, for stderr.
void loadCliOptions(const CliStampArgs& args, StampOptions& options,
                    std::vector<std::string>& warnings);

// Puts the given options onto `options` and checks the result with the same
// rules as the Options page. False with `error` set when a value is refused
// (the program then exits with status 2); `options` may then be half-set.
bool applyStampArgs(const CliStampArgs& args, StampOptions& options, std::string& error);

// The effective options, one "name = value" line for each declared option
// that is `shown`, in declaration order, values as stored.
std::string formatSettings(const StampOptions& options);

// A value as --show-settings prints it, for people: a choice by its name
// ("position = bottom-left", "timeZone = none"), a switch as on or off, a
// font size in points ("22 pt"), a format number with its sample.
std::string shownSettingText(const OptionDeclaration& option, const StampOptions& options);

// One line for each option given that the effective options leave without
// effect: "--date-xy changes nothing: it places the date only with
// --position custom".
std::vector<std::string> idleOptionWarnings(const CliStampArgs& args, const StampOptions& options);

}  // namespace qav
