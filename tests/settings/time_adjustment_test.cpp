// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/time_adjustment.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

// Checks that each adjust option and the epoch flag reach the matching TimeAdjustment field, and
// that the text form drops zero units and signs the rest.
TEST(TimeAdjustmentOf, EachOptionGoesToItsOwnUnit) {
  // A different value in every unit, so no two of them can change places unseen.
  StampOptions options;
  options.adjustDays = 1;
  options.adjustHours = 2;
  options.adjustMinutes = 3;
  options.adjustSeconds = 4;
  options.adjustYears = 5;
  options.adjustMonths = 6;
  const TimeAdjustment adjustment = timeAdjustmentOf(options);
  EXPECT_EQ(adjustment.days, 1);
  EXPECT_EQ(adjustment.hours, 2);
  EXPECT_EQ(adjustment.minutes, 3);
  EXPECT_EQ(adjustment.seconds, 4);
  EXPECT_EQ(adjustment.years, 5);
  EXPECT_EQ(adjustment.months, 6);
  EXPECT_FALSE(adjustment.acceptEpochDefault);
  options.stampEpochDates = 1;
  EXPECT_TRUE(timeAdjustmentOf(options).acceptEpochDefault);
}

TEST(TimeAdjustmentText, NamesTheUnitsThatMoveLargestFirst) {
  EXPECT_EQ(timeAdjustmentText({}), "");
  EXPECT_EQ(timeAdjustmentText({0, 0, 0, 0, -60, 0}), "-60 y");
  // The braces fill days, hours, minutes, seconds, years, months in that order, so the fifth
  // value, 1, is printed first and the leading -2 comes third.
  EXPECT_EQ(timeAdjustmentText({-2, 3, -4, 5, 1, -1}), "+1 y -1 mo -2 d +3 h -4 min +5 s");
}

}  // namespace
}  // namespace qav
