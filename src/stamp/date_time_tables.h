// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What only the stamp texts use beside the format rows of
// settings/stamp_formats.h: the Chinese weekday characters, the am/pm
// markers and the length every text keeps to.

#include "settings/stamp_formats.h"

namespace qav {

// Sunday first, as tm_wday counts.
extern const char16_t kChineseWeekdays[7];

// %p, spelled as the English locale does.
extern const char16_t* const kAmPmMarkers[2];

// Room for the longest text including its terminator.
constexpr int kStampTextCapacity = 50;

}  // namespace qav
