// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/job_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dv/video_system.h"

namespace qav {

// Turns a job's progress and recording dates into text and passes progress and finished log lines
// to the window through WindowOps. Both the progress bar and the dated log line scale a frame
// index through progressPerMille, so they agree on when a job is complete.
void appendLogLine(WindowOps& ui, const std::string& line) { ui.appendLogLine(line); }

std::string percentText(int perMille) {
  // The sign is written separately because -5 / 10 is 0 and would lose it: -5 gives "-0.5%".
  std::string text = perMille < 0 ? "-" : "";
  const int magnitude = std::abs(perMille);
  text += std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10) + "%";
  return text;
}

void setProgress(WindowOps& ui, int perMille) {
  ui.setProgressPosition(perMille);
  ui.setPercentText(percentText(perMille));
}

void resetProgress(WindowOps& ui) { setProgress(ui, 0); }

int progressPerMille(int frameIndex, int32_t lastFrameIndex) {
  // A last index of 0 or less counts as complete, which also avoids dividing by zero.
  if (lastFrameIndex <= 0) return kProgressRange;
  return static_cast<int>(std::min<int64_t>(int64_t(frameIndex) * kProgressRange / lastFrameIndex, kProgressRange));
}

std::string dateLogLine(const StampContext& ctx, int frameIndex, int32_t lastFrameIndex) {
  // Testing for completion first keeps a zero lastFrameIndex out of the division.
  const int percent = (progressPerMille(frameIndex, lastFrameIndex) == kProgressRange)
                          ? 100
                          : static_cast<int>(int64_t(frameIndex) * 100 / lastFrameIndex);
  const int fps = ctx.dvProfile().fps;
  // 525/60 runs at 30000/1001 frames per second: count the dropped frame numbers back in.
  const int n = ctx.dvProfile().rateDenominator == 1 ? frameIndex : frameIndex + frameIndex / 1000;
  // With fps 30, frame 1000 at the 1001 denominator gives n = 1001, shown as 00:00:33:11.
  const int hours = n / (fps * 3600);
  const int minutes = (n % (fps * 3600)) / (fps * 60);
  const int seconds = (n % (fps * 60)) / fps;
  const int frames = n % fps;
  char line[160];
  std::snprintf(line, sizeof line, "\tDate: %04d-%02d-%02d at frame: %d (%d%%) [%02d:%02d:%02d:%02d]",
                ctx.recording.tm_year + 1900, ctx.recording.tm_mon + 1, ctx.recording.tm_mday, frameIndex, percent,
                hours, minutes, seconds, frames);
  return line;
}

}  // namespace qav
