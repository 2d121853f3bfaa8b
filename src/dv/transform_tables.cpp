// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/transform_tables.h"

#include <cassert>
#include <cmath>

namespace qav {
namespace {

constexpr double kPi = 3.14159265;  // the value every table below was made with

double cs(int k) { return std::cos(k * kPi / 16.0); }

void buildWeights(TransformTables& t) {
  double* w = t.dctWeight;
  w[0] = 1.0;
  w[1] = cs(4) / (4.0 * cs(7) * cs(2));
  w[2] = cs(4) / (2.0 * cs(6));
  w[3] = 1.0 / (2.0 * cs(5));
  w[4] = 7.0 / 8.0;
  w[5] = cs(4) / cs(3);
  w[6] = cs(4) / cs(2);
  w[7] = cs(4) / cs(1);

  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      t.inverseWeight88[8 * r + c] = static_cast<int16_t>(std::round(4.0 / (w[r] * w[c])));
    }
  }
  t.inverseWeight88[0] = 8;

  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 8; ++c) {
      const double v = 2.0 / (w[2 * r] * w[c]);
      t.inverseWeight248[8 * r + c] = v;
      t.inverseWeight248[8 * (r + 4) + c] = v;
    }
  }
  t.inverseWeight248[0] = 4.0;

  for (int k = 0; k < 64; ++k) {
    const int32_t w88 = t.inverseWeight88[k];
    const int32_t w248 = static_cast<int32_t>(std::lround(2.0 * t.inverseWeight248[k]));
    t.squaredInverseWeight[0][k] = w88 * w88;
    t.squaredInverseWeight[1][k] = w248 * w248;
  }
}

// Output scales of the AAN forward DCTs: they remove the factorisation's own
// scale and apply the DV weighting in one multiplication. Every entry follows
// the formula; the field-difference DC (entry 32 of the 2-4-8 table) is
// weighted like the other difference coefficients, W(0) W(0) / 2, which is
// what the 2-4-8 inverse (inverse weight 2 there) undoes.
void buildForwardScales(TransformTables& t) {
  const double* w = t.dctWeight;
  const double s0 = 1.0 / (8.0 * std::sqrt(2.0));
  auto s = [&](int k) { return k == 0 ? s0 : 1.0 / 16.0; };
  auto tt = [&](int k) { return k == 0 ? 1.0 / (4.0 * std::sqrt(2.0)) : 1.0 / 8.0; };

  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const double m = (r == 0 && c == 0) ? 0.25 : w[r] * w[c] / 2.0;
      const double a = 16.0 * s(r) * s(c) / (cs(r) * cs(c));
      t.fdctScale88[8 * r + c] = static_cast<int16_t>(std::floor(65536.0 * m * a + 0.5));
    }
  }

  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int v = r % 4;
      const double m = (r == 0 && c == 0) ? 0.25 : w[2 * v] * w[c] / 2.0;
      const double a = 8.0 * tt(v) * s(c) / (cs(c) * std::cos(v * kPi / 8.0));
      t.fdctScale248[8 * r + c] = static_cast<int16_t>(std::floor(65536.0 * m * a + 0.5));
    }
  }
}

// Orthonormal 2-D inverse DCT basis of the plain 8-8 kernel.
void buildIdctBasis(TransformTables& t) {
  constexpr double kC0 = 0.35355339059327376;
  for (int r = 0; r < 8; ++r) {
    for (int s = 0; s < 8; ++s) {
      const double cr = r == 0 ? kC0 : 0.5;
      const double cc = s == 0 ? kC0 : 0.5;
      for (int p = 0; p < 8; ++p) {
        for (int q = 0; q < 8; ++q) {
          t.idctBasis[(8 * r + s) * 64 + 8 * p + q] =
              cr * cc * std::cos((2 * p + 1) * r * kPi / 16.0) *
              std::cos((2 * q + 1) * s * kPi / 16.0);
        }
      }
    }
  }
}

void buildIdct248(TransformTables& t) {
  const double a = std::cos(0.7853981625);
  const double k30 = 1073741824.0;  // 2^30
  t.idct248Constants[kIdct248AMinusHalf] = static_cast<int32_t>(std::trunc((a - 0.5) * k30));
  t.idct248Constants[kIdct248MinusAPlusHalf] = static_cast<int32_t>(std::trunc(-(a + 0.5) * k30));
  t.idct248Constants[kIdct248A] = static_cast<int32_t>(std::trunc(a * k30));
  t.idct248Constants[kIdct248MinusCos3] =
      static_cast<int32_t>(std::trunc(-std::cos(1.17809724375) * k30));
  t.idct248Constants[kIdct248Cos1] = static_cast<int32_t>(std::trunc(std::cos(0.39269908125) * k30));

  // Prescale of the 2-4-8 inverse: e(h) across, 1 / d(v) down, times the
  // inverse weight, truncated once. (Truncating the weight to its integer
  // part first would scale high frequencies by up to 28 % too little.)
  auto d = [](int v) {
    return v == 0 ? 0.35355339059327373 / 2.0 : 0.5 / (2.0 * std::cos(v * kPi / 8.0));
  };
  auto e = [](int h) {
    return h == 0 ? 0.7071067811865475 / 2.0 : 0.5 / (2.0 * std::cos(h * 0.196349540625));
  };
  for (int v = 0; v < 8; ++v) {
    for (int h = 0; h < 8; ++h) {
      const double scale = 16384.0 * e(h) * (1.0 / d(v % 4));
      t.dequantWeight248[8 * v + h] =
          static_cast<int32_t>(std::trunc(scale * t.inverseWeight248[8 * v + h]));
    }
  }
}

TransformTables makeTransformTables() {
  TransformTables t{};
  buildWeights(t);
  buildForwardScales(t);
  buildIdctBasis(t);
  buildIdct248(t);
  // Anchors; the tests hold every table to its full set of checkpoints.
  assert(t.inverseWeight88[63] == 8 && t.fdctScale88[7] == 10703);
  assert(t.fdctScale248[0] == 2048 && t.dequantWeight248[0] == 131072);
  return t;
}

}  // namespace

const TransformTables& transformTables() {
  // A function-local static is built exactly once, thread-safely, and is
  // immutable from then on.
  static const TransformTables tables = makeTransformTables();
  return tables;
}

void buildTransformTables() { (void)transformTables(); }

}  // namespace qav
