// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/qav_conf.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "settings/atomic_file.h"
#include "settings/option_tables.h"

namespace qav {

namespace {

constexpr char kFileName[] = "qav.conf";

// One known key: how its value is written and read. read() returns false for
// a value it cannot take.
struct ExtraKey {
  const char* name;
  std::string (*write)(const StampOptions&);
  bool (*read)(const std::string&, StampOptions&);
  void (*reset)(StampOptions&);
};

bool readFlag(const std::string& value, int32_t& field) {
  if (value != "0" && value != "1") return false;
  field = value == "1" ? 1 : 0;
  return true;
}

const ExtraKey kKeys[] = {
    {"neighbours",
     [](const StampOptions& o) { return std::string(neighbourPolicyName(o.neighbourPolicy)); },
     [](const std::string& v, StampOptions& o) {
       for (int32_t i = 0; i < kNeighbourPolicyCount; ++i) {
         if (v == kNeighbourPolicyNames[i]) {
           o.neighbourPolicy = i;
           return true;
         }
       }
       return false;
     },
     [](StampOptions& o) { o.neighbourPolicy = StampOptions{}.neighbourPolicy; }},
    {"white_text", [](const StampOptions& o) { return std::to_string(o.whiteText != 0 ? 1 : 0); },
     [](const std::string& v, StampOptions& o) { return readFlag(v, o.whiteText); },
     [](StampOptions& o) { o.whiteText = StampOptions{}.whiteText; }},
    {"widescreen_text", [](const StampOptions& o) { return std::to_string(o.widescreenText != 0 ? 1 : 0); },
     [](const std::string& v, StampOptions& o) { return readFlag(v, o.widescreenText); },
     [](StampOptions& o) { o.widescreenText = StampOptions{}.widescreenText; }},
    {"name_template", [](const StampOptions& o) { return o.nameTemplate; },
     [](const std::string& v, StampOptions& o) {
       if (v.empty()) return false;
       o.nameTemplate = v;
       return true;
     },
     [](StampOptions& o) { o.nameTemplate = StampOptions{}.nameTemplate; }},
};

std::string trim(const std::string& text) {
  const char* blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Splits "key = value"; false for blank lines, comments and lines without '='.
bool splitLine(const std::string& line, std::string& key, std::string& value) {
  const std::string content = trim(line);
  if (content.empty() || content[0] == '#') return false;
  const size_t equals = content.find('=');
  if (equals == std::string::npos) return false;
  key = trim(content.substr(0, equals));
  value = trim(content.substr(equals + 1));
  return true;
}

const ExtraKey* findKey(const std::string& name) {
  for (const ExtraKey& key : kKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string extraOptionsPath(const std::string& settingsPath) {
  if (settingsPath.empty()) return {};
  return (std::filesystem::path(settingsPath).parent_path() / kFileName).string();
}

void parseExtraOptions(const std::string& text, StampOptions& options, std::vector<std::string>* warnings) {
  std::istringstream lines(text);
  std::string line, name, value;
  while (std::getline(lines, line)) {
    if (!splitLine(line, name, value)) continue;
    const ExtraKey* key = findKey(name);
    if (key == nullptr || key->read(value, options)) continue;
    key->reset(options);
    if (warnings != nullptr) {
      warnings->push_back(name + ": bad value '" + value + "'; using " + key->write(options));
    }
  }
}

std::string formatExtraOptions(const std::string& existing, const StampOptions& options) {
  bool written[std::size(kKeys)] = {};
  std::string out;
  std::istringstream lines(existing);
  std::string line, name, value;
  while (std::getline(lines, line)) {
    const ExtraKey* key = splitLine(line, name, value) ? findKey(name) : nullptr;
    if (key == nullptr) {
      out += line + '\n';
      continue;
    }
    const size_t k = static_cast<size_t>(key - kKeys);
    if (written[k]) continue;  // one line per key
    out += std::string(key->name) + " = " + key->write(options) + '\n';
    written[k] = true;
  }
  for (size_t k = 0; k < std::size(kKeys); ++k) {
    if (!written[k]) out += std::string(kKeys[k].name) + " = " + kKeys[k].write(options) + '\n';
  }
  return out;
}

void loadExtraOptions(StampOptions& options, const std::string& path, std::vector<std::string>* warnings) {
  if (path.empty() || !std::filesystem::exists(path)) return;
  std::vector<std::string> notes;
  parseExtraOptions(readText(path), options, &notes);
  if (warnings != nullptr) {
    for (const std::string& note : notes) warnings->push_back(path + ": " + note);
  }
}

bool saveExtraOptions(const StampOptions& options, const std::string& path) {
  if (path.empty()) return false;
  const std::string text = formatExtraOptions(readText(path), options);
  return writeFileAtomically(path, text.data(), text.size());
}

}  // namespace qav
