// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What --info says about an undo file (OUTPUT.qav-undo): what it belongs to.

#include <nlohmann/json.hpp>
#include <string>

#include "undo/undo_file.h"

namespace qav::cli {

// A file --info reads as an undo file: its name ends in .qav-undo.
bool isUndoFilePath(const std::string& path);

struct UndoInfo {
  std::string path;
  bool valid = false;
  std::string message;  // why the file could not be read
  UndoHeader header;
  uint64_t fileSize = 0;
};

UndoInfo readUndoInfo(const std::string& path);
std::string formatUndoInfo(const UndoInfo& info);
nlohmann::json undoInfoJson(const UndoInfo& info);

}  // namespace qav::cli
