#include "job/job_log.h"

#include <cstdlib>

namespace qav {

void appendLogLine(WindowOps& ui, const std::string& line) { ui.appendLogLine(line); }

std::string percentText(int perMille) {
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

}  // namespace qav
