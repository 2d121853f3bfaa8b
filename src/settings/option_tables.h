// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and counts behind the option values: what the command line accepts
// as names and how many rows each list has. Data only. The languages, time
// formats and zones are in settings/stamp_formats.h.

#include <cstdint>

#include "settings/stamp_formats.h"

namespace qav {

constexpr int32_t kStampModeCount = 4;
constexpr int32_t kPositionCount = 5;
constexpr int32_t kNeighbourPolicyCount = 3;

// Command-line names of the schedule modes and positions, in stored order.
constexpr const char* kStampModeNames[kStampModeCount] = {"all", "scene", "date", "periodic"};
constexpr const char* kPositionNames[kPositionCount] = {
    "bottom-right", "bottom-left", "top-right", "top-left", "custom"};
// How the macroblocks beside the text are coded again, in stored order
// (StampOptions::neighbourPolicy).
//  keep: neighbours keep their codes wherever the text keeps the quality it
//    would have with the segment re-quantised; elsewhere only as many
//    neighbours as needed are re-quantised a little.
//  requantise: the whole segment is quantised again.
//  exact: neighbours always keep their codes; the text takes what is left.
constexpr const char* kNeighbourPolicyNames[kNeighbourPolicyCount] = {"keep", "requantise", "exact"};

// The name of a stored policy; an out-of-range value reads as the default.
inline const char* neighbourPolicyName(int32_t policy) {
  return kNeighbourPolicyNames[policy >= 0 && policy < kNeighbourPolicyCount ? policy : 0];
}

}  // namespace qav
