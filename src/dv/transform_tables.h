// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DCT weighting, transform scale tables, the inverse-DCT basis and the 2-4-8
// fixed-point constants; built once by initCodecTables().
//
// All cosines are taken with pi = 3.14159265, as the tables were first made;
// the values (and the checkpoints the tests hold them to) depend on it.

#include <cstdint>

namespace qav {

// Called once by initCodecTables(), before the VLC tables are built. Safe to
// call from any thread and any number of times; the tables are built once.
void buildTransformTables();

// Indices into idct248Constants().
enum Idct248Constant {
  kIdct248AMinusHalf = 0,     // (a - 1/2) * 2^30, a = cos(pi/4)
  kIdct248MinusAPlusHalf = 1, // -(a + 1/2) * 2^30
  kIdct248A = 2,              // a * 2^30
  kIdct248MinusCos3 = 3,      // -cos(3 pi / 8) * 2^30
  kIdct248Cos1 = 4,           // cos(pi / 8) * 2^30
};

struct TransformTables {
  double dctWeight[8];          // W(0..7), the DV DCT weighting
  int16_t inverseWeight88[64];  // natural index; 4 / (W(r) W(c)), entry 0 = 8
  int16_t fdctScale88[64];      // natural index; 16-bit fraction
  int16_t fdctScale248[64];     // natural index; 16-bit fraction
  double inverseWeight248[64];  // natural index; 2 / (W(2r) W(c)), entry 0 = 4
  double idctBasis[64 * 64];    // [input index * 64 + output index]
  int32_t idct248Constants[5];  // see Idct248Constant
  int32_t dequantWeight248[64]; // natural index
  // [dctMode][natural index]: (4 / (W W))^2, the inverse weights of both
  // modes squared on the 8-8 scale (entry 0 unused): what a unit of error
  // in a coefficient costs in samples, for the coder's choices.
  int32_t squaredInverseWeight[2][64];
};

// The tables, built on first use; read-only afterwards.
const TransformTables& transformTables();

inline const double* dctWeight() { return transformTables().dctWeight; }
inline const int16_t* inverseWeight88() { return transformTables().inverseWeight88; }
inline const int16_t* fdctScale88() { return transformTables().fdctScale88; }
inline const int16_t* fdctScale248() { return transformTables().fdctScale248; }
inline const double* inverseWeight248() { return transformTables().inverseWeight248; }
inline const double* idctBasis() { return transformTables().idctBasis; }
inline const int32_t* idct248Constants() { return transformTables().idct248Constants; }
inline const int32_t* dequantWeight248() { return transformTables().dequantWeight248; }

}  // namespace qav
