#include "cli/file_info.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "avi/data_file.h"
#include "avi/dv_avi.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"

namespace qav::cli {

namespace {

constexpr int kChunkHeaderBytes = 8;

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
    info.messages.push_back("cannot open " + path);
    return info;
  }
  std::vector<uint8_t> frameBuffer(kFrameBufferBytes);
  uint8_t* buffer = frameBuffer.data();
  LineCollectingWindowOps log;
  int32_t aviType = 0;
  int32_t lastFrameIndex = 0;
  if (validateDvAvi(input, nullptr, buffer, &aviType, &lastFrameIndex, &log) != 0) {
    for (const auto& line : log.lines)
      if (line.rfind("***", 0) == 0) info.messages.push_back(line);
    if (info.messages.empty()) info.messages.push_back("not a DV AVI file");
    return info;
  }
  info.aviType = aviType;
  info.streamLength = lastFrameIndex + 1;

  StampContext ctx;
  FrameScanState scan;
  scan.frameReadSize = kFrameBufferBytes;
  scan.clearVideoChunkTag();
  const TimeAdjustment asRecorded{};
  int32_t frameByteCount = 0;
  int frameIndex = 0;
  long long previousSeconds = 0;
  int previousValidFrame = -1;
  int r = readNextFrame(ctx, scan, input, nullptr, buffer, &frameByteCount, aviType, true, &log);
  while (r == 0) {
    RecordingSource source = RecordingSource::None;
    const int code = readFrameRecordingDateTime(ctx, buffer + kChunkHeaderBytes, asRecorded, &source);
    if (code == kRecordingDateUnset || code == kRecordingTimeUnset) {
      ++info.invalidCodeFrames;
    } else if (code == kRecordingNoCode) {
      ++info.noCodeFrames;
    } else {
      const long long seconds = wallClockSeconds(ctx.recording);
      // Continuous: the clock stands or moves on by no more than the frames
      // since the last code could account for (plus the second in progress).
      const int fps = videoSystemInfo(ctx.videoSystem).fps;
      const long long step = seconds - previousSeconds;
      const bool continues =
          previousValidFrame >= 0 && step >= 0 && step <= 1 + (frameIndex - previousValidFrame) / fps;
      if (!continues) {
        RecordingSession session;
        session.firstFrame = frameIndex;
        session.first = ctx.recording;
        info.sessions.push_back(session);
      }
      info.sessions.back().last = ctx.recording;
      info.sessions.back().frameCount = frameIndex - info.sessions.back().firstFrame + 1;
      previousSeconds = seconds;
      previousValidFrame = frameIndex;
    }
    ++frameIndex;
    r = readNextFrame(ctx, scan, input, nullptr, buffer, &frameByteCount, aviType, false, &log);
  }
  info.frames = frameIndex;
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
  text += std::string("  Container: ") + (info.aviType == 0 ? "type I DV AVI" : "type II DV AVI") + "\n";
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
    std::snprintf(line, sizeof line, "    %zu. frame %d: %s to %s (%d frames)\n", i + 1, s.firstFrame,
                  formatRecording(s.first).c_str(), formatRecording(s.last).c_str(), s.frameCount);
    text += line;
  }
  if (info.invalidCodeFrames > 0) {
    std::snprintf(line, sizeof line, "  Frames with invalid date/time code: %d\n", info.invalidCodeFrames);
    text += line;
  }
  if (info.noCodeFrames > 0) {
    std::snprintf(line, sizeof line, "  Frames without date/time code: %d\n", info.noCodeFrames);
    text += line;
  }
  return text;
}

}  // namespace qav::cli
