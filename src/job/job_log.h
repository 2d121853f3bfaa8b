// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The job log and the per-file progress display, through the window operations.

#include <cstdint>
#include <string>

#include "base/log_sink.h"
#include "job/window_ops.h"
#include "stamp/stamp_context.h"

namespace qav {

constexpr int kProgressRange = 1000;  // the progress bar counts per mille


// Appends one line at the end of the job log.
void appendLogLine(WindowOps& ui, const std::string& line);

// Progress bar to perMille (0..1000) and the percent text to one decimal ("45.3%").
void setProgress(WindowOps& ui, int perMille);

// Progress bar to 0 and the percent text to "0.0%".
void resetProgress(WindowOps& ui);

// "%.1f%%" of perMille / 10, made with integers so no locale can change the point.
std::string percentText(int perMille);

// Per mille of frameIndex within a stream whose last frame is lastFrameIndex,
// at most 1000. A stream header claiming one frame or none leaves nothing to
// divide by: such a file shows as complete from its first frame.
int progressPerMille(int frameIndex, int32_t lastFrameIndex);

// "\tDate: yyyy-mm-dd at frame: i (p%) [hh:mm:ss:ff]": the adjusted recording date
// of ctx, the frame index, its percentage of the stream and its place in the
// file as hours, minutes, seconds and frames.
std::string dateLogLine(const StampContext& ctx, int frameIndex, int32_t lastFrameIndex);

}  // namespace qav
