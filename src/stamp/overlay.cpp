// SPDX-License-Identifier: GPL-3.0-or-later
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
void clearBlockPayload(uint8_t* block) {
  block[3] &= 0xF0;  // QNO
  std::memset(block + 4, 0, kDifBlockBytes - 4);
}

void clearSegmentPayload(uint8_t* segmentBytes) {
  for (int b = 0; b < kMacroblocksPerSegment; ++b) clearBlockPayload(segmentBytes + b * kDifBlockBytes);
}

// STA "error, not concealed": decoders conceal a segment that has one.
constexpr uint8_t kStaErrorNotConcealed = 0xE;

// Decoders skip the third pass of a segment (and so conceal it) when a DIF
// block's STA is 0xE or the five STAs differ, or when a run passes a block's
// end; what they make of an invalid code, or of the third pass of a broken
// segment, varies. Coded around its damage, the segment must be concealed as
// surely as the input was, with every STA as the tape had it (the record an
// archivist compares): by its STAs, or by a run past the end in a
// macroblock left alone, which keeps its bytes. A stamped macroblock is coded
// anew and its broken run goes with it, so where the concealment rests on
// that (or on anything else) the segment is left as it was.
bool concealedAsBefore(const VideoSegmentRecord& record, const bool leftAlone[kMacroblocksPerSegment]) {
  for (int k = 0; k < kMacroblocksPerSegment; ++k) {
    const MacroblockRecord& mb = record.macroblocks[k];
    if (mb.sta == kStaErrorNotConcealed || mb.sta != record.macroblocks[0].sta) return true;
    if (leftAlone[k] && (mb.ownBlockDamage & kDamageRunPastEnd)) return true;
  }
  return false;
}

NeighbourCoding neighbourCodingOf(const StampOptions& options) {
  switch (options.neighbourPolicy) {
    case 1:
      return NeighbourCoding::Requantise;
    case 2:
      return NeighbourCoding::Exact;
    default:
      return NeighbourCoding::Keep;
  }
}

void stampMacroblock(const StampContext& ctx, const StampOptions& options, const BlendPlan& plan,
                     OverlayState& state, int segment, int k, NeighbourCoding coding) {
  MacroblockRecord& mb = state.segment.macroblocks[k];
  const bool date = state.dateHits.hits(k);
  const bool time = state.timeHits.hits(k);
  mb.pixelForm = date || time;
  if (!mb.pixelForm) {
    if (coding == NeighbourCoding::Requantise) dequantiseMacroblock(mb);
    return;  // otherwise its decoded codes go back as they are
  }
  // Only luminance is blended; chroma needs pixels only to be neutralised
  // (or when the whole segment is re-quantised from pixels).
  mb.chromaPixelForm = coding == NeighbourCoding::Requantise || options.whiteText != 0;
  if (mb.chromaPixelForm) {
    macroblockToPixels(mb);
  } else {
    luminanceToPixels(mb);
  }
  const MacroblockBlend blend = blendFor(ctx.dvProfile(), segment, k);
  if (date) blend(plan, mb, state.dateHits, k, state.dateMask);
  if (time) blend(plan, mb, state.timeHits, k, state.timeMask);  // over the date
  if (options.whiteText != 0) {
    InkCoverage coverage{};
    if (date) addInkCoverage(ctx, state.dateHits, k, state.dateMask, coverage);
    if (time) addInkCoverage(ctx, state.timeHits, k, state.timeMask, coverage);
    neutraliseChroma(mb, coverage, chromaFootprintFor(ctx.dvProfile(), segment, k));
  }
  // The forward DCTs take transposed blocks.
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    if (b < 4 || mb.chromaPixelForm) transposeBlock(mb.blocks[b]);
  }
}

bool anyDamaged(const VideoSegmentRecord& record) {
  for (const MacroblockRecord& mb : record.macroblocks) {
    if (mb.damage != 0) return true;
  }
  return false;
}

// A segment with damaged macroblocks: the text is stamped over the damaged
// ones it covers (from what decoded of them); the others are left alone.
// Returns false when the segment had to stay as it was.
bool stampAroundDamage(const StampContext& ctx, const StampOptions& options, const BlendPlan& plan,
                       OverlayState& state, int segment, uint8_t* bytes) {
  VideoSegmentRecord& record = state.segment;
  bool stamped[kMacroblocksPerSegment];
  bool leftAlone[kMacroblocksPerSegment];
  for (int k = 0; k < kMacroblocksPerSegment; ++k) {
    stamped[k] = state.dateHits.hits(k) || state.timeHits.hits(k);
    leftAlone[k] = !stamped[k] && record.macroblocks[k].damage != 0;
  }
  if (!concealedAsBefore(record, leftAlone)) {
    state.damage.segmentsLeftOut += 1;
    for (bool s : stamped) state.damage.macroblocksLeftOut += s;
    return false;
  }
  // Decoders leave out the third pass of a damaged segment: the background
  // of the text, and the codes kept, are what its own DIF blocks give. (Read
  // with the third pass, a broken macroblock picks up stray codes there: a
  // speck in the text.) The damage record stays the one of the full read.
  uint8_t damage[kMacroblocksPerSegment];
  for (int k = 0; k < kMacroblocksPerSegment; ++k) damage[k] = record.macroblocks[k].damage;
  decodeSegment(record, bytes, SegmentPasses::OwnBlocks);
  for (int k = 0; k < kMacroblocksPerSegment; ++k) record.macroblocks[k].damage = damage[k];
  for (int k = 0; k < kMacroblocksPerSegment; ++k) {
    if (leftAlone[k]) continue;
    MacroblockRecord& mb = record.macroblocks[k];
    state.damage.damagedMacroblocksStamped += mb.damage != 0;
    stampMacroblock(ctx, options, plan, state, segment, k, NeighbourCoding::Exact);
    clearBlockPayload(bytes + k * kDifBlockBytes);  // its STA stays
  }
  encodeSegmentAroundDamage(record, bytes, leftAlone);
  return true;
}

}  // namespace

void processFrame(StampContext& ctx, const StampOptions& options, OverlayState& state, uint8_t* dvFrame,
                  RecodedSegments* before) {
  const SegmentHitTest testSegmentHits = segmentHitTestFor(ctx.dvProfile());
  const PlacementInput placement{ctx,
                                 options.stampDate != 0 && maskFitsItsCells(state.dateMask),
                                 options.stampTime != 0 && maskFitsItsCells(state.timeMask),
                                 state.dateMask,
                                 state.timeMask,
                                 state.history};
  notePlacedMasks(state.history, placement.stampDate, placement.stampTime, state.dateMask, state.timeMask);
  VideoSegmentRecord& record = state.segment;
  record.videoSystem = &ctx.dvProfile();
  const int sequences = ctx.dvProfile().difSequences;
  const NeighbourCoding coding = neighbourCodingOf(options);
  const BlendPlan plan = blendPlanFor(ctx, options);
  state.damage = FrameDamage{};

  for (int d = 0; d < sequences; ++d) {
    for (int s = 0; s < kSegmentsPerSequence; ++s) {
      record.sequence = d;
      record.segment = s;
      if (!testSegmentHits(placement, d, s, state.dateHits, state.timeHits)) continue;
      const int offset = segmentOffset(d, s);
      uint8_t* bytes = dvFrame + offset;
      if (before) before->add(static_cast<uint32_t>(offset), bytes);
      decodeSegment(record, bytes);
      if (anyDamaged(record)) {
        state.damage.nearText = true;
        stampAroundDamage(ctx, options, plan, state, s, bytes);
        continue;
      }
      for (int k = 0; k < kMacroblocksPerSegment; ++k) stampMacroblock(ctx, options, plan, state, s, k, coding);
      clearSegmentPayload(bytes);
      encodeSegment(record, bytes, coding);
    }
  }
  ctx.stampRendered = true;
}

}  // namespace qav
