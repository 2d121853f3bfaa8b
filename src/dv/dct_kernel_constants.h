// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixed-point constants shared by each DCT kernel and its plain twin, so that
// both compute the same integers.

#include <cstdint>

namespace qav {

// 8-8 inverse (Intel AP-922 row-column scheme).
// Row cosine constants, 2^15 cos(k pi / 16) cos(g pi / 16) rounded, for the
// row groups g: rows 0 and 4 (g = 4), 1 and 7 (g = 1), 2 and 6 (g = 2),
// 3 and 5 (g = 3). Columns: c4, c2, c6, c1, c3, c5, c7.
constexpr int16_t kIdctRowCos[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
constexpr int kIdctRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};
constexpr int kIdctRowRounding = 2048;
constexpr int kIdctRowShift = 12;
// Column-pass constants as 16-bit fractions.
constexpr int16_t kIdctTan1 = 13036;         // tan(pi/16)
constexpr int16_t kIdctTan2 = 27146;         // tan(2 pi/16)
constexpr int16_t kIdctTan3Minus1 = -21746;  // tan(3 pi/16) - 1
constexpr int16_t kIdctCos4Minus1 = -19195;  // cos(pi/4) - 1
constexpr int kIdctColumnRoundingUp = 16;    // outputs 0..3
constexpr int kIdctColumnRoundingDown = 15;  // outputs 7..4, so that each pair rounds symmetrically
constexpr int kIdctColumnShift = 5;

// 8-8 forward (Arai-Agui-Nakajima); each product keeps the bits named by its
// shift.
constexpr int kFdctCos4 = 23171;          // 0.70711 * 2^15
constexpr int kFdctCos4Shift = 15;
constexpr int kFdctSin6 = 25079;          // 0.38268 * 2^16
constexpr int kFdctSin6Shift = 16;
constexpr int kFdctCos6PlusSin6 = 21407;  // 1.30656 * 2^14
constexpr int kFdctCos6PlusSin6Shift = 14;
constexpr int kFdctCos6MinusSin6 = 17734; // 0.54120 * 2^15
constexpr int kFdctCos6MinusSin6Shift = 15;
// The final scale divides by 2^17, truncating towards zero.
constexpr int kFdctScaleDivisor = 131072;
constexpr int kFdctScaleShift = 17;

}  // namespace qav
