// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's time shift, and whether a muxer's epoch default date counts as
// a date, as the recording-date reader takes them.

#include <string>

#include "dv/recording_date.h"
#include "settings/stamp_options.h"

namespace qav {

inline TimeAdjustment timeAdjustmentOf(const StampOptions& options) {
  return {options.adjustDays,    options.adjustHours, options.adjustMinutes,
          options.adjustSeconds, options.adjustYears, options.adjustMonths,
          options.stampEpochDates != 0};
}

// "-60 y +1 mo -2 d +3 h -4 min +5 s", the units that are not zero, largest
// first; empty when the adjustment moves nothing.
std::string timeAdjustmentText(const TimeAdjustment& adjustment);

}  // namespace qav
