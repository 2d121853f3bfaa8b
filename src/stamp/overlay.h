// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stamping one DV frame in place: only the video segments under the text are
// decoded, blended in the pixel domain and coded again into their own bytes.

#include <cstdint>

#include "dv/segment.h"
#include "settings/stamp_options.h"
#include "stamp/frame_damage.h"
#include "stamp/placement.h"
#include "stamp/recoded_segments.h"
#include "stamp/stamp_context.h"
#include "stamp/text_mask.h"

namespace qav {

// The blend of one luminance sample s (pixel domain) under mask cell v
// (1..255 text coverage, 1001..1003 outline rings), with the frame's weights.
// The definition of the blend; the macroblock blends give the same samples
// through a BlendPlan.
int16_t blendPixel(int v, const StampContext& ctx, const StampOptions& options, int16_t s);

// Truncating division by a divisor fixed for a frame, as a multiplication
// and a shift: exact for dividends of magnitude below 2^56.
struct FixedDivisor {
  uint64_t multiplier = 0;
  int shift = 0;
};
FixedDivisor fixedDivisorOf(uint64_t divisor);  // 1 .. 2^32
int64_t divideBy(const FixedDivisor& d, int64_t n);

// What blendPixel works out from the frame's weights and levels, once per
// frame instead of once per sample: for each kind of cell (0 text coverage,
// 1..3 outline rings) the weights and the division by their sum as a
// multiplication.
struct BlendPlan {
  int32_t ink[4] = {0, 0, 0, 0};
  int32_t keep[4] = {0, 0, 0, 0};
  FixedDivisor byWeightSum[4];
  bool exactDivisors = false;  // false: weights outside what the divisors hold, divide as blendPixel does
  bool outline = false;
  int outlineLevel = 0;
  int brightness = 0;
  // Each kind's mix (t * ink + s * keep) / (ink + keep) in lowest terms,
  // (a * t + b * s) / (a + b); a 1, b 0 where keep is 0. The SIMD kernels
  // blend in single precision, exact while every a + b stays below
  // kMaxSmallMix (below 2^24 before the division, and the quotient's
  // rounding below the 1 / (a + b) that separates it from a whole number).
  static constexpr int kMaxSmallMix = 511;
  int32_t mixA[4] = {1, 1, 1, 1};
  int32_t mixB[4] = {0, 0, 0, 0};
  bool smallMixes = false;
};
BlendPlan blendPlanFor(const StampContext& ctx, const StampOptions& options);
// blendPixel through the plan.
int16_t blendSample(const BlendPlan& plan, int v, int16_t s);
// Blends count cells of one mask row into count consecutive samples; empty
// cells leave their samples. (The macroblock blends go through the kernel
// chosen for the processor, stamp/blend_kernels.h.)
void blendRow(const BlendPlan& plan, const int16_t* cells, int16_t* samples, int count);

// Blend one mask into the luminance of macroblock i (already in pixel form)
// through entry i of its hit list: 32 x 8 with Y0..Y3 side by side, or
// 16 x 16 with Y0 Y1 above Y2 Y3.
void blendMacroblockWide(const BlendPlan& plan, MacroblockRecord& mb, const MacroblockHitList& hits, int i,
                         const TextMask& mask);
void blendMacroblockSquare(const BlendPlan& plan, MacroblockRecord& mb, const MacroblockHitList& hits, int i,
                           const TextMask& mask);

// How much ink covers each luminance sample of a macroblock, 0..255 (the
// blend's own strength: coverage, ring and fade), [line][column].
struct InkCoverage {
  uint8_t value[16][32];
};
// Adds one mask's coverage of macroblock i (the larger of the two counts).
void addInkCoverage(const StampContext& ctx, const MacroblockHitList& hits, int i, const TextMask& mask,
                    InkCoverage& coverage);

// How a chroma sample of a macroblock covers its luminance samples: 2 x 2 in
// 4:2:0; 4 x 1 in 4:1:1, where the 16 x 16 macroblocks of the right edge hold
// the upper eight lines in chroma columns 0..3 and the lower eight in
// columns 4..7.
enum class ChromaFootprint { Square420, Wide411, Edge411 };
ChromaFootprint chromaFootprintFor(const DvProfile& profile, int segment, int i);

// White text: moves Cr and Cb (pixel form) toward neutral by the coverage,
// averaged over each chroma sample's footprint.
void neutraliseChroma(MacroblockRecord& mb, const InkCoverage& coverage, ChromaFootprint footprint);

using MacroblockBlend = void (*)(const BlendPlan&, MacroblockRecord&, const MacroblockHitList&, int,
                                 const TextMask&);
// The blend for macroblock i of a segment: 4:2:0 is all 16 x 16; 4:1:1 is
// 32 x 8 except macroblock 4 of segments 24..26 at the right edge.
MacroblockBlend blendFor(const DvProfile& profile, int segment, int i);

// What processFrame works with; all of it belongs to the job.
struct OverlayState {
  TextMask dateMask;
  TextMask timeMask;
  MacroblockHitList dateHits;
  MacroblockHitList timeHits;
  SegmentHitHistory history;
  VideoSegmentRecord segment;
  FrameDamage damage;  // of the frame processed last
};

// Stamps the (already composed and placed) masks into the DV frame, segment
// by segment in DIF order, and sets stampRendered. Segments no mask covers
// keep every byte; with neighbourPolicy 2 (exact) the macroblocks no mask
// covers keep their codes too, with 0 (keep) wherever the text still gets
// the quality re-quantising would give it; under both the chroma of stamped
// ones stays in the coefficient domain unless whiteText.
// A segment with a damaged macroblock is coded around it whatever the
// policy: damaged macroblocks the text does not cover keep their bytes, the
// others keep their codes, and the stamped ones stay within their own DIF
// blocks; where decoders would not conceal the damage in the result the
// same way, the segment is left as it was (counted in state.damage, which
// processFrame starts afresh for every frame).
// With `before`, every segment the loop codes again is added to it first, as
// it was: no byte of the frame outside those segments changes.
void processFrame(StampContext& ctx, const StampOptions& options, OverlayState& state, uint8_t* dvFrame,
                  RecodedSegments* before = nullptr);

}  // namespace qav
