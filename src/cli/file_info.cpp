// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_info.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "avi/data_file.h"
#include "avi/frame_reader.h"
#include "dv/layout.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/window_ops.h"

namespace qav::cli {

namespace {

// Seconds on a clock that knows no time zone: only differences matter here.
long long wallClockSeconds(const RecordingDateTime& r) {
  std::tm t{};
  t.tm_year = r.tm_year;
  t.tm_mon = r.tm_mon;
  t.tm_mday = r.tm_mday;
  t.tm_hour = r.tm_hour;
  t.tm_min = r.tm_min;
  t.tm_sec = r.tm_sec;
  return static_cast<long long>(timegm(&t));
}

// Splits the frames with a recording time into sessions.
struct SessionWalk {
  long long previousSeconds = 0;
  int previousValidFrame = -1;

  void add(FileInfo& info, const RecordingDateTime& recording, int frameIndex, int fps) {
    const long long seconds = wallClockSeconds(recording);
    // Continuous: the clock stands or moves on by no more than the frames
    // since the last code could account for (plus the second in progress).
    const long long step = seconds - previousSeconds;
    const bool continues = previousValidFrame >= 0 && step >= 0 && step <= 1 + (frameIndex - previousValidFrame) / fps;
    if (!continues) {
      RecordingSession session;
      session.firstFrame = frameIndex;
      session.first = recording;
      info.sessions.push_back(session);
    }
    info.sessions.back().last = recording;
    info.sessions.back().frameCount = frameIndex - info.sessions.back().firstFrame + 1;
    previousSeconds = seconds;
    previousValidFrame = frameIndex;
  }
};

bool hasDamagedVideo(const StampContext& ctx, const FrameRecord& record) {
  const int sequences = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(ctx.difSequenceCount), record.dvBytes() / kDifSequenceBytes));
  return damagedVideoBlocks(record.dv(), sequences) > 0;
}

}  // namespace

std::string formatRecording(const RecordingDateTime& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.tm_year + 1900, r.tm_mon + 1, r.tm_mday,
                r.tm_hour, r.tm_min, r.tm_sec);
  return text;
}

FileInfo readFileInfo(const std::string& path) {
  FileInfo info;
  info.path = path;
  DataFile input;
  if (input.open(path, true) != 0) {
    info.messages.push_back(input.lastOpenWasNotRegular() ? path + " is not a regular file" : "cannot open " + path);
    return info;
  }
  LineCollectingWindowOps log;
  FrameReader reader;
  if (const Status s = reader.open(input, &log); !s.ok()) {
    for (const auto& line : log.lines)
      if (line.rfind("***", 0) == 0) info.messages.push_back(line);
    if (info.messages.empty()) info.messages.push_back(s.message());
    return info;
  }
  info.format = reader.format();
  info.aviType = reader.format() == InputFormat::AviTypeI ? 0 : 1;
  // The length field is unsigned; the reader keeps it less one.
  info.streamLength = static_cast<uint32_t>(reader.lastFrameIndex()) + 1u;

  StampContext ctx;
  const TimeAdjustment asRecorded{};
  SessionWalk walk;
  FrameRecord record;
  for (;;) {
    // Whole frames: the damage count reads every video block's STA.
    if (const Status s = reader.nextFrame(record); !s.ok()) {
      info.messages.push_back(s.message());
      return info;
    }
    if (!record.isFrame()) break;
    if (record.index == 0) {
      applyFrameProfile(ctx, record.profile);
      if (!record.profile.dv25) info.messages.push_back(std::string("the file is ") + kNotDv25Line);
    }
    RecordingSource source = RecordingSource::None;
    const int code = readFrameRecordingDateTime(ctx, record.dv(), asRecorded, &source);
    if (code == kRecordingDateUnset || code == kRecordingTimeUnset) {
      ++info.invalidCodeFrames;
    } else if (code == kRecordingNoCode) {
      ++info.noCodeFrames;
    } else {
      walk.add(info, ctx.recording, record.index, videoSystemInfo(ctx.videoSystem).fps);
    }
    if (hasDamagedVideo(ctx, record)) {
      ++info.damagedVideoFrames;
      if (!info.sessions.empty()) ++info.sessions.back().damagedVideoFrames;
    }
  }
  info.frames = reader.framesYielded();
  info.framesPassedOver = reader.framesPassedOver();
  info.videoSystem = ctx.videoSystem;
  info.valid = true;
  return info;
}

std::string formatFileInfo(const FileInfo& info) {
  std::string text = info.path + "\n";
  if (!info.valid) {
    for (const auto& message : info.messages) text += "  " + message + "\n";
    return text;
  }
  char line[256];
  const char* container = info.format == InputFormat::RawDv      ? "raw DV"
                          : info.format == InputFormat::AviTypeI ? "type I DV AVI"
                                                                 : "type II DV AVI";
  text += std::string("  Container: ") + container + "\n";
  const char* system = info.videoSystem == kVideoSystem625   ? "625/50 (PAL)"
                       : info.videoSystem == kVideoSystem525 ? "525/60 (NTSC)"
                                                             : "unknown";
  text += std::string("  Video system: ") + system + "\n";
  std::snprintf(line, sizeof line, "  Frames: %d\n", info.frames);
  text += line;
  std::snprintf(line, sizeof line, "  Recording sessions: %zu\n", info.sessions.size());
  text += line;
  for (size_t i = 0; i < info.sessions.size(); ++i) {
    const RecordingSession& s = info.sessions[i];
    std::snprintf(line, sizeof line, "    %zu. frame %d: %s to %s (%d frames", i + 1, s.firstFrame,
                  formatRecording(s.first).c_str(), formatRecording(s.last).c_str(), s.frameCount);
    text += line;
    if (s.damagedVideoFrames > 0) text += ", " + std::to_string(s.damagedVideoFrames) + " with damaged video blocks";
    text += ")\n";
  }
  if (info.invalidCodeFrames > 0) {
    std::snprintf(line, sizeof line, "  Frames with invalid date/time code: %d\n", info.invalidCodeFrames);
    text += line;
  }
  if (info.damagedVideoFrames > 0) {
    std::snprintf(line, sizeof line, "  Frames with damaged video blocks: %d\n", info.damagedVideoFrames);
    text += line;
  }
  if (info.framesPassedOver > 0) {
    std::snprintf(line, sizeof line, "  Frames passed over (damaged or cut short): %d\n", info.framesPassedOver);
    text += line;
  }
  for (const auto& message : info.messages) text += "  " + message + "\n";
  if (info.noCodeFrames > 0) {
    std::snprintf(line, sizeof line, "  Frames without date/time code: %d\n", info.noCodeFrames);
    text += line;
  }
  return text;
}

}  // namespace qav::cli
