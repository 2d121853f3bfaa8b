// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/time_adjustment.h"

namespace qav {

// Builds the display text of a time shift by walking a table from years down to seconds;
// std::to_string supplies the minus sign, so only positive values need a "+".
std::string timeAdjustmentText(const TimeAdjustment& a) {
  const struct {
    int value;
    const char* unit;
  } parts[] = {{a.years, "y"}, {a.months, "mo"}, {a.days, "d"}, {a.hours, "h"}, {a.minutes, "min"}, {a.seconds, "s"}};
  std::string text;
  for (const auto& part : parts) {
    if (part.value == 0) continue;
    if (!text.empty()) text += ' ';
    text += (part.value > 0 ? "+" : "") + std::to_string(part.value) + ' ' + part.unit;
  }
  return text;
}

}  // namespace qav
