// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's time shift as the recording-date reader takes it.

#include "dv/recording_date.h"
#include "settings/stamp_options.h"

namespace qav {

inline TimeAdjustment timeAdjustmentOf(const StampOptions& options) {
  return {options.adjustDays, options.adjustHours, options.adjustMinutes, options.adjustSeconds};
}

}  // namespace qav
