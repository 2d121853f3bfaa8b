// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/qav_conf.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "base/atomic_file.h"
#include "settings/option_declarations.h"

namespace qav {

namespace {

// Loads and saves a small "key = value" text file that sits beside the settings file. Both
// directions match lines against the same list of declared options, so a newly declared `confKey`
// is read and written with no change here. Loading parses the file line by line into the caller's
// options and repairs bad values; saving reads the present text again, merges the current values
// into it and writes the result. Nothing is cached between calls.
constexpr char kFileName[] = "qav.conf";

// The known keys are the declared options with a `confKey`.
std::vector<const OptionDeclaration*> knownKeys() {
  // Holds pointers into the declaration table, not copies; a key's index here also indexes
  // `written` in formatExtraOptions.
  std::vector<const OptionDeclaration*> keys;
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (option.confKey != nullptr) keys.push_back(&option);
  }
  return keys;
}

std::string trim(const std::string& text) {
  // '\r' counts as blank because getline cuts only at '\n', so a file with CRLF line ends would
  // otherwise leave it on every value.
  const char* blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Splits "key = value"; false for blank lines, comments and lines without '='.
bool splitLine(const std::string& line, std::string& key, std::string& value) {
  const std::string content = trim(line);
  if (content.empty() || content[0] == '#') return false;
  // Only the first '=' splits: "a = b = c" gives key "a" and value "b = c". "a =" still counts as
  // a pair, with an empty value.
  const size_t equals = content.find('=');
  if (equals == std::string::npos) return false;
  key = trim(content.substr(0, equals));
  value = trim(content.substr(equals + 1));
  return true;
}

// The key's place in `keys`, or -1.
int keyIndex(const std::vector<const OptionDeclaration*>& keys, const std::string& name) {
  for (size_t k = 0; k < keys.size(); ++k) {
    if (name == keys[k]->confKey) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

std::string extraOptionsPath(const std::string& settingsPath) {
  if (settingsPath.empty()) return {};
  // A bare file name has an empty parent path, so the result is then the relative path "qav.conf".
  return (std::filesystem::path(settingsPath).parent_path() / kFileName).string();
}

void parseExtraOptions(const std::string& text, StampOptions& options, std::vector<std::string>* warnings) {
  const std::vector<const OptionDeclaration*> keys = knownKeys();
  std::istringstream lines(text);
  std::string line, name, value;
  while (std::getline(lines, line)) {
    if (!splitLine(line, name, value)) continue;
    const int k = keyIndex(keys, name);
    // The `k < 0` test must come first, as it keeps -1 from indexing `keys`. With duplicate keys
    // the last line decides, even when its value is bad and resets the field.
    if (k < 0 || readOptionValueText(*keys[k], value, options)) continue;
    // Must precede the warning, which reads the value now in force back from `options`.
    applyOptionDefault(*keys[k], options);
    if (warnings != nullptr) {
      warnings->push_back(name + ": bad value '" + value + "'; using " + optionValueText(*keys[k], options));
    }
  }
}

std::string formatExtraOptions(const std::string& existing, const StampOptions& options) {
  const std::vector<const OptionDeclaration*> keys = knownKeys();
  std::vector<bool> written(keys.size(), false);
  auto keyLine = [&](size_t k) {
    written[k] = true;
    return std::string(keys[k]->confKey) + " = " + optionValueText(*keys[k], options) + '\n';
  };
  std::string out;
  std::istringstream lines(existing);
  std::string line, name, value;
  while (std::getline(lines, line)) {
    const int k = splitLine(line, name, value) ? keyIndex(keys, name) : -1;
    if (k < 0) {
      // Ends every copied line with '\n', even a last line that had none, so appended keys start
      // on their own line.
      out += line + '\n';
    } else if (!written[k]) {  // one line per key
      out += keyLine(static_cast<size_t>(k));
    }
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    // With empty `existing`, this loop writes the whole file, in declaration order.
    if (!written[k]) out += keyLine(k);
  }
  return out;
}

void loadExtraOptions(StampOptions& options, const std::string& path, std::vector<std::string>* warnings) {
  if (path.empty()) return;
  std::string text;
  if (const std::string reason = readSmallFile(path, text); !reason.empty()) {
    // A missing file is no fault; one that cannot be read leaves the defaults.
    if (warnings != nullptr && reason != std::strerror(ENOENT)) {
      warnings->push_back(path + ": cannot be read (" + reason + "); using the defaults");
    }
    return;
  }
  // Collected locally first so that each note can be given the path.
  std::vector<std::string> notes;
  parseExtraOptions(text, options, &notes);
  if (warnings != nullptr) {
    for (const std::string& note : notes) warnings->push_back(path + ": " + note);
  }
}

bool saveExtraOptions(const StampOptions& options, const std::string& path, std::string* reason) {
  // An empty `why` means no failure so far; each later step runs only while it stays empty.
  std::string why = path.empty() ? std::string("no qav.conf path") : std::string();
  std::string existing;
  if (why.empty()) {
    // Unknown keys and comments are kept; a file that cannot be read is not
    // silently replaced by one without them.
    const std::string readReason = readSmallFile(path, existing);
    // A missing file leaves `existing` empty and the save goes on, creating it.
    if (!readReason.empty() && readReason != std::strerror(ENOENT)) why = path + ": " + readReason;
  }
  if (why.empty()) {
    const std::string text = formatExtraOptions(existing, options);
    why = writeFileAtomically(path, text.data(), text.size(), kSettingsWriteRules);
    if (!why.empty()) why = path + ": " + why;
  }
  if (reason != nullptr) *reason = why;
  return why.empty();
}

}  // namespace qav
