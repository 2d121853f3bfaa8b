#pragma once
// The job log and the per-file progress display, through the window operations.

#include <string>

#include "job/window_ops.h"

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

}  // namespace qav
