// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace qav::cli {

nlohmann::json recordingJson(const RecordingDateTime& r) {
  if (r.tm_year == 0) return nullptr;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", r.tm_year + 1900, r.tm_mon + 1, r.tm_mday,
                r.tm_hour, r.tm_min, r.tm_sec);
  return text;
}

nlohmann::json stampJson(const BatchFileOutcome& file, const std::vector<std::string>& logLines,
                         const std::vector<std::string>& problems) {
  const JobReport& report = file.report;
  nlohmann::json object;
  object["input"] = file.inputPath;
  // A failed file left nothing at its output name: only the name it would
  // have had is told, apart. A skipped one's output is the file already there.
  object["output"] = file.success || file.skipped ? nlohmann::json(file.outputPath) : nlohmann::json(nullptr);
  object["planned_output"] = file.outputPath;
  object["success"] = file.success;
  if (file.success || file.skipped) {
    object["error"] = nullptr;
  } else {
    object["error"] = problems.empty() ? std::string("not stamped") : problems.front();
  }
  object["refused_as_own_output"] = !file.jobRan && !file.skipped && !file.refused;
  object["skipped"] = file.skipped;
  object["frames"] = report.framesProcessed;
  object["stamped_frames"] = report.stampedFrames;
  object["invalid_date_frames"] = report.invalidDateCount;
  object["invalid_time_frames"] = report.invalidTimeCount;
  object["no_code_frames"] = report.noCodeCount;
  object["frames_passed_over"] = report.framesPassedOver;
  object["damaged_video_frames"] = report.damagedVideoFrames;
  object["stamp_macroblocks_left_out"] = report.stampMacroblocksLeftOut;
  object["epoch_default_frames"] = report.epochDefaultCount;
  object["future_dates"] = report.futureDates;
  object["first_recording"] = recordingJson(report.firstRecording);
  object["last_recording"] = recordingJson(report.lastRecording);
  object["partial_output"] = report.partialOutput.empty() ? nlohmann::json(nullptr) : nlohmann::json(report.partialOutput);
  object["log"] = logLines;
  return object;
}

nlohmann::json refusedRunJson(const std::string& input, const std::string& reason) {
  nlohmann::json object;
  object["input"] = input;
  object["output"] = nullptr;
  object["success"] = false;
  object["error"] = reason;
  object["refused_run"] = true;  // the whole run was refused before any file was written
  object["skipped"] = false;
  object["frames"] = 0;
  object["log"] = nlohmann::json::array();
  return object;
}

nlohmann::json infoJson(const FileInfo& info) {
  nlohmann::json object;
  object["input"] = info.path;
  object["valid"] = info.valid;
  if (!info.valid) {
    object["messages"] = info.messages;
    return object;
  }
  object["container"] = info.containerJson;
  object["video_system"] = info.profile.system625 ? "625/50" : "525/60";
  if (info.profile.row != nullptr) object["dv_profile"] = info.profile.row->name;
  object["frames"] = info.frames;
  object["stream_length"] = info.streamLength;
  object["invalid_code_frames"] = info.invalidCodeFrames;
  object["no_code_frames"] = info.noCodeFrames;
  object["epoch_default_frames"] = info.epochDefaultFrames;
  object["frames_passed_over"] = info.framesPassedOver;
  object["partial_frame_bytes"] = info.partialFrameBytes;
  object["damaged_video_frames"] = info.damagedVideoFrames;
  object["stamp_mark"] = info.stampMark.empty() ? nlohmann::json(nullptr) : nlohmann::json(info.stampMark);
  object["sessions"] = nlohmann::json::array();
  for (const RecordingSession& s : info.sessions) {
    object["sessions"].push_back({{"first_frame", s.firstFrame},
                                  {"frames", s.frameCount},
                                  {"damaged_video_frames", s.damagedVideoFrames},
                                  {"first_recording", recordingJson(s.first)},
                                  {"last_recording", recordingJson(s.last)},
                                  {"epoch_default", s.epochDefault},
                                  {"future", s.future}});
  }
  return object;
}

namespace {

// Length of the valid UTF-8 sequence at p (1..4), or 0 when it is none:
// a stray or missing continuation byte, an overlong form, a surrogate, or
// a code point above U+10FFFF.
size_t utf8SequenceLength(const unsigned char* p, size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
  // they give 0. 0xF8 and above pass as 4 here and are turned away by the last check.
  const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  // Must come before the loop: it keeps a sequence cut off by the end of the text from being read
  // past it.
  if (length == 0 || length > 4 || left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  if (b == 0xE0 && p[1] < 0xA0) return 0;   // overlong
  if (b == 0xED && p[1] >= 0xA0) return 0;  // surrogate
  if (b == 0xF0 && p[1] < 0x90) return 0;   // overlong
  // The highest code point, U+10FFFF, is F4 8F BF BF, so after F4 a second byte of 0x90 or more is
  // too high.
  if (b > 0xF4 || (b == 0xF4 && p[1] >= 0x90)) return 0;
  return length;
}

// A JSON string's text (without quotes) for bytes that may be no UTF-8: a
// byte of no valid sequence becomes \udcXX, U+DC80 plus the byte, as
// Python's "surrogateescape" reads file names, so the bytes come back exactly.
std::string escapeBytes(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  char hex[8];
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8SequenceLength(p + i, text.size() - i);
    if (length == 0 || p[i] < 0x20) {
      std::snprintf(hex, sizeof hex, length == 0 ? "\\udc%02x" : "\\u%04x", p[i]);
      out += hex;
      // Moves on by one byte only, so valid characters right after a bad byte are still found.
      ++i;
      continue;
    }
    if (p[i] == '"' || p[i] == '\\') out += '\\';
    out.append(text, i, length);
    i += length;
  }
  return out;
}

bool needsOwnEscape(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8SequenceLength(p + i, text.size() - i);
    if (length == 0 || p[i] == 0x01) return true;  // 0x01 marks the stand-ins below
    i += length;
  }
  return false;
}

// Strings that need escapeBytes are replaced by stand-ins "\x01N\x02" (a
// string with its own \x01 is among them, so a stand-in is never a name).
void replaceByStandIns(nlohmann::json& value, std::vector<std::string>& originals) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!needsOwnEscape(text)) return;
    // The copy must be taken before value is overwritten, because text refers to the string inside
    // it.
    originals.push_back(text);
    value = "\x01" + std::to_string(originals.size() - 1) + "\x02";
    return;
  }
  if (!value.is_structured()) return;  // a number iterates as itself
  // Visits the values of objects and arrays at any depth; object keys are left as they are.
  for (auto& item : value) replaceByStandIns(item, originals);
}

}  // namespace

std::string jsonLine(const nlohmann::json& value) {
  nlohmann::json copy = value;
  std::vector<std::string> originals;
  replaceByStandIns(copy, originals);
  // -1 keeps the output on one line, and false leaves valid UTF-8 unescaped, which matches what
  // escapeBytes does.
  std::string line = copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  for (size_t n = 0; n < originals.size(); ++n) {
    const std::string standIn = "\\u0001" + std::to_string(n) + "\\u0002";
    const size_t at = line.find(standIn);
    if (at != std::string::npos) line.replace(at, standIn.size(), escapeBytes(originals[n]));
  }
  return line;
}

}  // namespace qav::cli
