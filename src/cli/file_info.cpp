// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "dv/layout.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/stamp_mark.h"
#include "job/window_ops.h"
#include "settings/time_adjustment.h"

namespace qav::cli {

namespace {

// Reads a DV file frame by frame, sorts the frames by the state of their date and time code,
// groups the dated ones into recording sessions and formats the result as text. readFileInfo fills
// one FileInfo; a single StampContext is passed through the whole loop, and SessionTracker extends
// the last session or appends a new one. Session breaks follow the raw keys, while the dates shown
// are the adjusted ones. A failure returns early with valid still false and the reason in
// messages, which is then all that formatFileInfo prints below the path.
constexpr char kEpochDefaultNote[] =
    "dated 1 January 70: a muxer's default (ffmpeg writes it when it has no date), not a recording date; "
    "not stamped unless --stamp-epoch-dates";
constexpr char kFutureDateNote[] =
    "dated in the future: the camcorder's clock was probably wrong; --adjust-years corrects the year";

// The frame's date and time as recorded, from the raw keys, in seconds on a
// clock that knows no time zone: only differences matter here.
long long recordedSeconds(const FrameContext& ctx) {
  int year = 0, month = 0, day = 0;
  splitDateKey(ctx.dateKey, year, month, day);
  std::tm t{};
  // std::tm counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  // A value far above 59 is fine, as timegm normalises it: 78638 becomes 21:50:38.
  t.tm_sec = static_cast<int>(ctx.timeKey);  // timegm carries the seconds of the day
  return static_cast<long long>(timegm(&t));
}

// Puts each dated frame into a recording session: the one before it while
// the recorded clock goes on, else a new one.
struct SessionTracker {
  // Held by reference, so the caller's value must outlive the tracker.
  const std::tm& today;
  long long previousSeconds = 0;
  // -1 means no dated frame has been seen yet.
  int previousValidFrame = -1;

  void add(FileInfo& info, const FrameContext& ctx, int frameIndex) {
    if (ctx.epochDefault) ++info.epochDefaultFrames;
    const long long seconds = recordedSeconds(ctx);
    // Continuous: the clock stands or moves on by no more than the frames
    // since the last code could account for (plus the second in progress).
    const int fps = ctx.dvProfile().fps;
    const long long step = seconds - previousSeconds;
    const bool continues = previousValidFrame >= 0 && step >= 0 &&
                           step <= 1 + (frameIndex - previousValidFrame) / fps &&
                           info.sessions.back().epochDefault == ctx.epochDefault;
    if (!continues) {
      RecordingSession session;
      session.firstFrame = frameIndex;
      session.first = ctx.recording;
      session.epochDefault = ctx.epochDefault;
      info.sessions.push_back(session);
    }
    RecordingSession& session = info.sessions.back();
    session.last = ctx.recording;
    // 2070 is no clock running ahead: the epoch note says what it is.
    session.future |= !ctx.epochDefault && isFutureRecording(ctx.recording, today);
    session.frameCount = frameIndex - session.firstFrame + 1;
    previousSeconds = seconds;
    previousValidFrame = frameIndex;
  }
};

bool hasDamagedVideo(const StampContext& ctx, const FrameRecord& record) {
  const int sequences = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(ctx.dvProfile().difSequences), record.dvBytes() / kDifSequenceBytes));
  return damagedVideoBlocks(record.dv(), sequences) > 0;
}

}  // namespace

std::string formatRecording(const RecordingDateTime& r) {
  char text[64];
  // Undoes the std::tm offsets: tm_year 105 and tm_mon 2 print as 2005-03.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.tm_year + 1900, r.tm_mon + 1, r.tm_mday,
                r.tm_hour, r.tm_min, r.tm_sec);
  return text;
}

FileInfo readFileInfo(const std::string& path, const TimeAdjustment& adjustment, const std::tm& today) {
  FileInfo info;
  info.path = path;
  info.adjustment = adjustment;
  DataFile input;
  if (input.open(path, true) != 0) {
    info.messages.push_back(input.lastOpenWasNotRegular()
                                ? path + " is not a regular file"
                                : "cannot open " + path + ": " + std::strerror(input.lastOpenError()));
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
  info.stampMark = readStampMark(input.handle());
  info.container = reader.containerName();
  info.containerJson = reader.containerJsonName();
  // The length field is unsigned; the reader keeps it less one.
  info.streamLength = static_cast<uint32_t>(reader.lastFrameIndex()) + 1u;

  StampContext ctx;
  // Epoch default dates are read as dates, to be shown as their own sessions.
  TimeAdjustment reading = adjustment;
  reading.acceptEpochDefault = true;
  SessionTracker sessions{today};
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
      info.profile = record.profile;
      if (!record.profile.stamped()) info.messages.push_back(notStampedText(record.profile));
    }
    RecordingSource source = RecordingSource::None;
    const int code = readFrameRecordingDateTime(ctx, record.dv(), reading, &source);
    if (code == kRecordingDateUnset || code == kRecordingTimeUnset) {
      ++info.invalidCodeFrames;
    } else if (code == kRecordingNoCode) {
      ++info.noCodeFrames;
    } else {
      sessions.add(info, ctx, record.index);
    }
    if (hasDamagedVideo(ctx, record)) {
      ++info.damagedVideoFrames;
      if (!info.sessions.empty()) ++info.sessions.back().damagedVideoFrames;
    }
  }
  info.frames = reader.framesYielded();
  info.framesPassedOver = reader.framesPassedOver();
  info.partialFrameBytes = reader.partialFrameBytes();
  info.frameBytes = reader.rawFrameBytes();
  info.valid = true;
  return info;
}

namespace {

std::string videoSystemText(const FileInfo& info) {
  if (!info.profile.headerBlock) return "unknown";
  std::string text = info.profile.system625 ? "625/50 (PAL)" : "525/60 (NTSC)";
  // The plain DV of each system goes without its profile's name.
  const DvProfile* row = info.profile.row;
  if (row != &kDv625 && row != &kDv525) text += std::string(", ") + (row ? row->name : "unknown profile");
  return text;
}

std::vector<std::string> splitMark(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find("; ", at), text.size());
    parts.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return parts;
}

}  // namespace

std::string stampMarkSummary(const std::string& mark) {
  // The options the stamp was made with, less those at their defaults and
  // the folder it was written to.
  StampOptions defaults;
  applyOptionDefaults(defaults);
  const std::vector<std::string> usual = splitMark(stampMarkText(defaults));
  const std::vector<std::string> parts = splitMark(mark);
  std::string changed;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (std::find(usual.begin(), usual.end(), parts[i]) != usual.end()) continue;
    if (parts[i].rfind("outputFolder = ", 0) == 0) continue;
    changed += (changed.empty() ? "" : "; ") + parts[i];
  }
  return parts[0] + (changed.empty() ? ", default options" : ", with " + changed) + " (mark user.qav.stamped)";
}

std::string formatFileInfo(const FileInfo& info) {
  std::string text = info.path + "\n";
  if (!info.valid) {
    for (const auto& message : info.messages) text += "  " + message + "\n";
    return text;
  }
  char line[256];
  text += "  Container: " + info.container + "\n";
  text += std::string("  Video system: ") + videoSystemText(info) + "\n";
  std::snprintf(line, sizeof line, "  Frames: %d\n", info.frames);
  text += line;
  // Only a marked file says so: a file without the mark may be an original
  // or one whose mark a copy left behind.
  if (!info.stampMark.empty()) text += "  Stamped by QAV: " + stampMarkSummary(info.stampMark) + "\n";
  const std::string adjustment = timeAdjustmentText(info.adjustment);
  if (!adjustment.empty()) text += "  Dates adjusted by: " + adjustment + "\n";
  std::snprintf(line, sizeof line, "  Recording sessions: %zu\n", info.sessions.size());
  text += line;
  for (size_t i = 0; i < info.sessions.size(); ++i) {
    const RecordingSession& s = info.sessions[i];
    std::snprintf(line, sizeof line, "    %zu. frame %d: %s to %s (%d frames", i + 1, s.firstFrame,
                  formatRecording(s.first).c_str(), formatRecording(s.last).c_str(), s.frameCount);
    text += line;
    if (s.damagedVideoFrames > 0) text += ", " + std::to_string(s.damagedVideoFrames) + " with damaged video blocks";
    text += ")\n";
    if (s.epochDefault) text += std::string("       ") + kEpochDefaultNote + "\n";
    if (s.future) text += std::string("       ") + kFutureDateNote + "\n";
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
  if (info.partialFrameBytes > 0) {
    std::snprintf(line, sizeof line, "  Ends in a frame cut short: %lld of %lld bytes (copied unstamped)\n",
                  static_cast<long long>(info.partialFrameBytes), static_cast<long long>(info.frameBytes));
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
