// Stamping one frame: the segment loop in DIF order.

#include "stamp/overlay.h"

#include <algorithm>
#include <cstring>

#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/transforms.h"
#include "dv/video_system.h"

namespace qav {

namespace {

// The ink box must name cells inside the mask; a mask that does not is left
// out rather than read outside its buffer.
bool maskFitsItsCells(const TextMask& m) {
  const int width = m.x1 - m.x0;
  const int height = m.y1 - m.y0;
  if (width <= 0 || height <= 0) return true;  // covers nothing
  return m.stride > 0 && m.inkLeft >= 0 && m.inkLeft + width <= m.stride &&
         static_cast<size_t>(height) * m.stride <= m.cells.size();
}

// The coder rewrites everything after the DIF block ID and the STA nibble.
void clearSegmentPayload(uint8_t* segmentBytes) {
  for (int b = 0; b < kMacroblocksPerSegment; ++b) {
    uint8_t* block = segmentBytes + b * kDifBlockBytes;
    block[3] &= 0xF0;  // QNO
    std::memset(block + 4, 0, kDifBlockBytes - 4);
  }
}

void stampMacroblock(const StampContext& ctx, const StampOptions& options, OverlayState& state, int segment,
                     int k) {
  MacroblockRecord& mb = state.segment.macroblocks[k];
  const MacroblockBlend blend = blendFor(ctx.videoSystem, segment, k);
  mb.pixelForm = false;
  if (state.dateHits.hits(k)) {
    macroblockToPixels(mb);
    mb.pixelForm = true;
    blend(ctx, options, mb, state.dateHits, k, state.dateMask);
  }
  if (state.timeHits.hits(k)) {
    if (!mb.pixelForm) {
      macroblockToPixels(mb);
      mb.pixelForm = true;
    }
    blend(ctx, options, mb, state.timeHits, k, state.timeMask);  // over the date
  }
  if (mb.pixelForm) {
    for (BlockRecord& block : mb.blocks) transposeBlock(block);  // the forward DCTs take transposed blocks
  } else {
    dequantiseMacroblock(mb);
  }
}

}  // namespace

void processFrame(StampContext& ctx, const StampOptions& options, OverlayState& state, uint8_t* dvFrame) {
  const SegmentHitTest testSegmentHits = segmentHitTestFor(ctx.videoSystem);
  const PlacementInput placement{ctx,
                                 options.stampDate != 0 && maskFitsItsCells(state.dateMask),
                                 options.stampTime != 0 && maskFitsItsCells(state.timeMask),
                                 state.dateMask,
                                 state.timeMask,
                                 state.history};
  VideoSegmentRecord& record = state.segment;
  record.videoSystem = ctx.videoSystem;
  const int sequences = std::clamp(ctx.difSequenceCount, 0, 12);

  for (int d = 0; d < sequences; ++d) {
    for (int s = 0; s < kSegmentsPerSequence; ++s) {
      record.sequence = d;
      record.segment = s;
      if (!testSegmentHits(placement, d, s, state.dateHits, state.timeHits)) continue;
      uint8_t* bytes = dvFrame + segmentOffset(d, s);
      decodeSegment(record, bytes);  // a damaged segment is coded again from what was decoded
      for (int k = 0; k < kMacroblocksPerSegment; ++k) stampMacroblock(ctx, options, state, s, k);
      clearSegmentPayload(bytes);
      encodeSegment(record, bytes);
    }
  }
  ctx.stampRendered = true;
}

}  // namespace qav
