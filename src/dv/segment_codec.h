#pragma once
// Decoding a video segment into quantised coefficients, and coding it back
// into its five DIF blocks within the segment's bit budget.

#include <cstdint>

#include "dv/segment.h"

namespace qav {

// Reads the segment's 400 bytes (never writes them). The record's sequence,
// segment and videoSystem must be set. Returns -1 when the third pass met an
// invalid code or a run past the end of a block, else 0; the coefficients
// decoded so far stay in the record either way.
int decodeSegment(VideoSegmentRecord& record, const uint8_t* segmentBytes);

// Writes all five DIF blocks of the segment. The caller has cleared bytes
// 4..79 of each block and the low four bits of byte 3.
void encodeSegment(VideoSegmentRecord& record, uint8_t* segmentBytes);

}  // namespace qav
