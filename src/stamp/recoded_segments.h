// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video segments one frame's stamping re-coded, with their bytes as
// they were before: what an undo file needs of a stamped frame, without a
// copy of the whole frame.

#include <cstdint>
#include <vector>

#include "dv/video_system.h"

namespace qav {

struct RecodedSegments {
  std::vector<uint32_t> offsets;   // each segment's first byte in the DV frame, in DIF order
  std::vector<uint8_t> originals;  // kSegmentBytes per offset, in the same order

  void clear() {
    offsets.clear();
    originals.clear();
  }
  bool empty() const { return offsets.empty(); }
  void add(uint32_t offset, const uint8_t* segmentBytes) {
    offsets.push_back(offset);
    originals.insert(originals.end(), segmentBytes, segmentBytes + kSegmentBytes);
  }
  const uint8_t* original(size_t i) const { return originals.data() + i * kSegmentBytes; }
};

}  // namespace qav
