// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --json: one object per file. The keys are what scripts read, so they stay as
// they are where the code's own names differ (refused_as_own_output is !jobRan).

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/file_info.h"
#include "job/batch.h"

namespace qav::cli {

// "2005-03-09T21:50:38", or null when no frame had a valid date and time.
nlohmann::json recordingJson(const RecordingDateTime& recording);

// "error" is null for a stamped file, else the first of problems (the file's
// error lines and messages), or a plain "not stamped" when there were none.
nlohmann::json stampJson(const BatchFileOutcome& file, const std::vector<std::string>& logLines,
                         const std::vector<std::string>& problems = {});
// The line of an input whose run was refused before anything was written
// (names that clash, files in the way, no output folder): "error" holds the
// run's reason, "refused_run" is true.
nlohmann::json refusedRunJson(const std::string& input, const std::string& reason);
nlohmann::json infoJson(const FileInfo& info);

// One line of JSON; bytes that are not UTF-8 (a file name from another
// system) become U+FFFD instead of failing.
std::string jsonLine(const nlohmann::json& value);

}  // namespace qav::cli
