// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/undo_info.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/data_file.h"

namespace qav::cli {

namespace {

// A whole of 0 gives "0.00 %" instead of a division by zero.
std::string percentOf(uint64_t part, uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// Local time, "2026-12-16 05:20:46".
std::string localDateTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // The "?" stays as the result when localtime_r can not convert the time.
  char text[64] = "?";
  if (::localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Rounds down, also before 1970, where plain division would round towards zero: -1500000000 ns
// gives -2, not -1.
int64_t wholeSeconds(int64_t ns) { return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000); }

}  // namespace

bool isUndoFilePath(const std::string& path) {
  // The length is compared first because the sizes are unsigned and the subtraction would wrap for
  // a shorter path. A path that is nothing but the suffix does not count.
  const std::string suffix = kUndoSuffix;
  return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Failures are reported in the result: valid stays false and message says why, which both
// formatUndoInfo and undoInfoJson check before they touch the header.
UndoInfo readUndoInfo(const std::string& path) {
  UndoInfo info;
  info.path = path;
  DataFile file;
  if (file.open(path, true) != 0) {
    // A path that is no regular file gets its own wording; other failures are told by the text of
    // the error number.
    const std::string reason = file.lastOpenWasNotRegular() ? "not a regular file (a pipe, a device or a folder)"
                                                            : std::strerror(file.lastOpenError());
    info.message = "can not open the undo file " + path + ": " + reason;
    return info;
  }
  int64_t recordsAt = 0;
  const Status s = readUndoHeader(file, info.header, recordsAt);
  info.valid = s.ok();
  info.message = s.ok() ? std::string() : s.message();
  // Filled in even when the header was refused; the reports show it only for a valid file.
  info.fileSize = file.size();
  return info;
}

std::string formatUndoInfo(const UndoInfo& info) {
  if (!info.valid) return info.path + ": " + info.message + "\n";
  const UndoHeader& h = info.header;
  std::string text = info.path + ": QAV undo file\n";
  // The original's modification time is held in nanoseconds and must go through wholeSeconds;
  // madeSeconds below is in seconds already.
  text += "  original:      " + h.inputName + ", " + std::to_string(h.inputSize) + " bytes, modified " +
          localDateTime(wholeSeconds(h.inputMtimeNs)) + "\n";
  text += "  stamped file:  " + h.outputName + ", " + std::to_string(h.outputSize) + " bytes\n";
  text += "  made:          " + localDateTime(h.madeSeconds) + "\n";
  // Both percentages are of the stamped file's size: 50000 bytes held for a file of 1000000 show
  // as "5.00 %". The second one measures the undo file itself, header and compression included.
  text += "  holds:         " + std::to_string(h.ranges) + " ranges, " + std::to_string(h.heldBytes) +
          " original bytes (" + percentOf(h.heldBytes, h.outputSize) + " of the file); the undo file is " +
          std::to_string(info.fileSize) + " bytes (" + percentOf(info.fileSize, h.outputSize) + ")" +
          (h.compressed ? ", compressed with zstd" : "") + "\n";
  text += "  SHA-256:       original " + h.inputSha256 + "\n                 stamped  " + h.outputSha256 + "\n";
  text += "  options:       " + h.options + "\n";
  return text;
}

// Times and sizes go out as plain numbers, in the header's own units, where formatUndoInfo turns
// them into dates and percentages.
nlohmann::json undoInfoJson(const UndoInfo& info) {
  nlohmann::json j;
  j["input"] = info.path;
  j["valid"] = info.valid;
  if (!info.valid) {
    // The braces make an array of one string, so "messages" has the same shape as in infoJson.
    j["messages"] = {info.message};
    return j;
  }
  // In the list below each inner pair starts with a string, which is what makes nlohmann::json
  // build an object from it; an entry of any other form would turn the whole into an array.
  const UndoHeader& h = info.header;
  // snake_case, as the other keys of --json.
  j["undo_file"] = {{"input_name", h.inputName},         {"input_size", h.inputSize},
                    {"input_mtime_ns", h.inputMtimeNs},  {"input_sha256", h.inputSha256},
                    {"output_name", h.outputName},       {"output_size", h.outputSize},
                    {"output_sha256", h.outputSha256},   {"held_bytes", h.heldBytes},
                    {"ranges", h.ranges},                {"made", h.madeSeconds},
                    {"compressed", h.compressed},        {"size", info.fileSize},
                    {"options", h.options}};
  return j;
}

}  // namespace qav::cli
