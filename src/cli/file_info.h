// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What --info reports about a DV file (AVI or raw): container, video system, frame
// count and the recording sessions, read without writing anything.

#include <string>
#include <vector>

#include "avi/frame_reader.h"
#include "dv/recording_date.h"
#include "stamp/stamp_context.h"

namespace qav::cli {

// A run of frames whose recording time goes on without a jump.
struct RecordingSession {
  int firstFrame = 0;
  int frameCount = 0;  // frames from the first to the last of the run, codes or not
  RecordingDateTime first{};  // adjusted, as the stamp shows them
  RecordingDateTime last{};
  // Frames with a video DIF block whose STA is not 0, from the session's
  // first frame up to the next session's.
  int damagedVideoFrames = 0;
  // Dated 1 January of year 70, a muxer's default: not stamped unless asked.
  bool epochDefault = false;
  // Some of its dates lie after today: the camcorder's clock was wrong.
  bool future = false;
};

struct FileInfo {
  std::string path;
  bool valid = false;
  std::vector<std::string> messages;  // why the file was refused, or what is wrong in it
  std::string container;              // as the container's walker names it
  std::string containerJson;          // the same for --json
  DvFrameProfile profile;             // the first frame's
  int frames = 0;
  uint32_t streamLength = 0;  // the video stream header's length field (raw DV: whole frames)
  int framesPassedOver = 0;  // frame chunks the reader could not use
  int64_t partialFrameBytes = 0;  // raw DV cut mid-frame: the last frame's bytes
  int64_t frameBytes = 0;         // raw DV: a whole frame's bytes
  int invalidCodeFrames = 0;
  int noCodeFrames = 0;
  int damagedVideoFrames = 0;  // of the whole file, frames before the first session too
  int epochDefaultFrames = 0;
  std::string stampMark;      // the mark QAV puts on a file it stamped (job/stamp_mark.h); empty: none
  TimeAdjustment adjustment;  // what the session dates were adjusted by
  std::vector<RecordingSession> sessions;
};

// Reads every frame's recording date and time, adjusted as the stamp would
// show them; "today" decides which dates lie in the future. Sessions follow
// the dates as recorded, so an adjustment never splits or joins them.
FileInfo readFileInfo(const std::string& path, const TimeAdjustment& adjustment = {},
                      const std::tm& today = localToday());

// The mark of a stamped file in short: "qav 3.86, with stampTime = 1 (mark
// user.qav.stamped)", naming only the options that were not at their
// defaults (the attribute itself holds them all).
std::string stampMarkSummary(const std::string& mark);

// The report as text lines for a terminal.
std::string formatFileInfo(const FileInfo& info);

// "2005-03-09 21:50:38".
std::string formatRecording(const RecordingDateTime& recording);

}  // namespace qav::cli
