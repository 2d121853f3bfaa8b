// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/time_adjustment.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

TEST(TimeAdjustmentOf, EachOptionGoesToItsOwnUnit) {
  // A different value in every unit, so no two of them can change places unseen.
  StampOptions options;
  options.adjustDays = 1;
  options.adjustHours = 2;
  options.adjustMinutes = 3;
  options.adjustSeconds = 4;
  const TimeAdjustment adjustment = timeAdjustmentOf(options);
  EXPECT_EQ(adjustment.days, 1);
  EXPECT_EQ(adjustment.hours, 2);
  EXPECT_EQ(adjustment.minutes, 3);
  EXPECT_EQ(adjustment.seconds, 4);
}

}  // namespace
}  // namespace qav
