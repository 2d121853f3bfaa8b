// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Laying the code lists of a segment out in its bytes, in the three passes
// of the format: each block's own area, then the spare space of its
// macroblock, then of the segment.

#include <cstdint>

#include "dv/block_code_list.h"
#include "dv/segment.h"

namespace qav {

// Writes QNOs, block headers and the codes of all 30 lists into the segment:
// own areas, then the spare space of each macroblock, then of the segment.
// With leftAlone, the macroblocks marked there are not written at all and
// there is no third pass: every other macroblock ends within its own DIF
// block, and words that find no room there are dropped.
void writeSegmentCodes(const VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                       uint8_t* segmentBytes, const bool* leftAlone = nullptr);

}  // namespace qav
