#pragma once
// --json: one object per file.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/file_info.h"
#include "job/batch.h"

namespace qav::cli {

// "2005-03-09T21:50:38", or null when no frame had a valid date and time.
nlohmann::json recordingJson(const RecordingDateTime& recording);

nlohmann::json stampJson(const BatchFileOutcome& file, const std::vector<std::string>& logLines);
nlohmann::json infoJson(const FileInfo& info);

// One line of JSON; bytes that are not UTF-8 (a file name from another
// system) become U+FFFD instead of failing.
std::string jsonLine(const nlohmann::json& value);

}  // namespace qav::cli
