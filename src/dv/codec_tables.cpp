// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/codec_tables.h"

#include <cassert>
#include <mutex>

#include "dv/codec_data.h"
#include "dv/transform_tables.h"
#include "dv/vlc.h"

namespace qav {
namespace {

uint8_t gNaturalToScan[2][64];
uint8_t gAreaOfIndex[2][64];

void buildScanTables() {
  for (int mode = 0; mode < 2; ++mode) {
    for (int position = 0; position < 64; ++position) {
      const int index = kScanToNatural[mode][position];
      gNaturalToScan[mode][index] = static_cast<uint8_t>(position);
      gAreaOfIndex[mode][index] = static_cast<uint8_t>(areaOfScanPosition(position));
    }
  }
}

}  // namespace

void initCodecTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    buildTransformTables();
    buildVlcTables();
    buildScanTables();
  });
}

const uint8_t* naturalToScan(int dctMode) {
  assert(dctMode == 0 || dctMode == 1);
  return gNaturalToScan[dctMode];
}

const uint8_t* areaOfIndex(int dctMode) {
  assert(dctMode == 0 || dctMode == 1);
  return gAreaOfIndex[dctMode];
}

}  // namespace qav
