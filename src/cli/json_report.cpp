// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_report.h"

#include <cstdio>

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
  object["output"] = file.outputPath;
  object["success"] = file.success;
  if (file.success || file.skipped) {
    object["error"] = nullptr;
  } else {
    object["error"] = problems.empty() ? std::string("not stamped") : problems.front();
  }
  object["refused_as_own_output"] = !file.jobRan && !file.skipped;
  object["skipped"] = file.skipped;
  object["frames"] = report.framesProcessed;
  object["stamped_frames"] = report.stampedFrames;
  object["invalid_date_frames"] = report.invalidDateCount;
  object["invalid_time_frames"] = report.invalidTimeCount;
  object["no_code_frames"] = report.noCodeCount;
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

nlohmann::json infoJson(const FileInfo& info) {
  nlohmann::json object;
  object["input"] = info.path;
  object["valid"] = info.valid;
  if (!info.valid) {
    object["messages"] = info.messages;
    return object;
  }
  object["container"] = info.format == InputFormat::RawDv      ? "raw DV"
                        : info.format == InputFormat::AviTypeI ? "type I"
                                                               : "type II";
  object["video_system"] = info.videoSystem == 2 ? "625/50" : "525/60";
  object["frames"] = info.frames;
  object["stream_length"] = info.streamLength;
  object["invalid_code_frames"] = info.invalidCodeFrames;
  object["no_code_frames"] = info.noCodeFrames;
  object["epoch_default_frames"] = info.epochDefaultFrames;
  object["frames_passed_over"] = info.framesPassedOver;
  object["damaged_video_frames"] = info.damagedVideoFrames;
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

std::string jsonLine(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qav::cli
