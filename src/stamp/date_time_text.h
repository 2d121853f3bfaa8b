// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The date text and the time text of a frame, in the chosen language and
// formats. Names come from ICU through a locale made for each call; nothing
// process-wide is switched.

#include <string>

#include "settings/stamp_options.h"
#include "stamp/stamp_context.h"

namespace qav {

// " " when the frame has no date; empty for an index outside the tables.
std::u16string formatDateText(const StampContext& ctx, const StampOptions& options);

// " " when the frame has no time; frame-number formats append ":ff" from
// frameInSecond, others the zone suffix or, without a zone, turn lower case.
std::u16string formatTimeText(const StampContext& ctx, const StampOptions& options);

// The moment the format lists show (--list-formats, the Options page):
// Sunday 7 September 2003, 9:05:07 in the morning, frame 11. A month whose
// short name differs from its full one in every language, and a day, month
// and hour below 10, so that formats differing only there (abbreviated month,
// leading zeros, 12 or 24 hours) read differently.
StampContext formatSampleMoment();

// Full Unicode upper case in the language's own rules ("März" -> "MÄRZ").
std::u16string upperCaseText(const std::u16string& text, int language);

}  // namespace qav
