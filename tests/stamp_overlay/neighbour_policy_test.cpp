// SPDX-License-Identifier: GPL-3.0-or-later
// The picture around the stamp: with neighbourPolicy 2 (exact) the
// macroblocks no mask covers decode exactly as recorded (our decoder and
// ffmpeg), the chroma of stamped ones too unless white text is on; with 0
// (keep) they do so in every segment whose text keeps its top QNO, and
// elsewhere only blocks that lend bits lose values from their ends; white text makes the
// chroma under the ink neutral; the segment shortcut never changes a file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/segment_encoder.h"
#include "dv/transform_tables.h"
#include "dv/transforms.h"
#include "stamp/overlay.h"
#include "stamp/stamp_composition.h"
#include "stamp/stamp_schedule.h"
#include "stamp/text_rasterizer.h"
#include "support/sample_recording.h"
#include "dv_check.h"

namespace qav {
namespace {

using test::Area;

constexpr int32_t kKeep = 0;   // neighbourPolicy values
constexpr int32_t kExact = 2;

struct Fixture {
  const char* sample;
  const DvProfile& videoSystem;
};

const Fixture kFixtures[] = {
    {"pal.dv", kDv625},           {"ntsc.dv", kDv525},
    {"encode-pal-ildct.dv", kDv625}, {"encode-ntsc-ildct.dv", kDv525},
    {"encode-pal-noise.dv", kDv625}, {"encode-ntsc-noise.dv", kDv525},
};

struct Stamped {
  std::vector<uint8_t> input, output;
  TextMask mask;
  size_t frameBytes = 0;
};

Stamped stampWithBox(const Fixture& f, int whiteText, int32_t policy) {
  initCodecTables();
  Stamped r;
  r.input = test::readBytes(test::testdata(f.sample));
  const DvProfile& sys = f.videoSystem;
  r.frameBytes = size_t(sys.frameBytes);
  StampContext ctx = test::fullStrengthContext(f.videoSystem);
  StampOptions options;
  applyOptionDefaults(options);
  options.neighbourPolicy = policy;
  options.whiteText = whiteText;
  auto state = std::make_unique<OverlayState>();
  // Across the right edge's square macroblocks of 525/60 too.
  state->dateMask = test::solidMask(f.videoSystem == kDv625 ? 101 : 640, 300, 70, 24);
  r.mask = state->dateMask;
  r.output = r.input;
  for (size_t off = 0; off + r.frameBytes <= r.output.size(); off += r.frameBytes)
    processFrame(ctx, options, *state, &r.output[off]);
  return r;
}

// Dequantised AC values (natural order) of a decoded block: what every
// decoder reconstructs the block from, with its DC and DCT mode.
std::vector<int> reconstructedFrom(const BlockRecord& block, int qno) {
  std::vector<int> v(64);
  const uint8_t* area = areaOfIndex(block.dctMode);
  v[0] = block.coeff[0];
  for (int k = 1; k < 64; ++k) v[k] = block.coeff[k] * (1 << quantShift(block.classNumber, qno, area[k]));
  return v;
}

TEST(NeighbourPolicyTest, UntouchedMacroblocksAndStampedChromaComeBackExactly) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.sample);
    const Stamped st = stampWithBox(f, 0, kExact);
    ASSERT_FALSE(st.input.empty());
    ASSERT_EQ(st.output.size(), st.input.size());
    const test::AreaMap map = test::mapAreas(f.videoSystem, st.mask, TextMask{}, true, false);
    ASSERT_FALSE(map.touchedSegments.empty());

    // Bytes: only the video blocks of touched segments may differ.
    const std::vector<bool> mayChange = test::changeableBytes(map, st.frameBytes);
    for (size_t i = 0; i < st.input.size(); ++i) {
      if (st.input[i] != st.output[i]) {
        ASSERT_TRUE(mayChange[i % st.frameBytes]) << "byte " << i;
      }
    }

    // Our decoder: untouched macroblocks keep QNO, modes, classes and values;
    // stamped chroma is rebuilt from the same dequantised values.
    int stampedChroma = 0, exactChroma = 0;
    for (size_t off = 0; off + st.frameBytes <= st.input.size(); off += st.frameBytes) {
      for (auto [d, s] : map.touchedSegments) {
        VideoSegmentRecord a{}, b{};
        a.sequence = b.sequence = d;
        a.segment = b.segment = s;
        a.videoSystem = b.videoSystem = &f.videoSystem;
        decodeSegment(a, st.input.data() + off + segmentOffset(d, s));
        decodeSegment(b, st.output.data() + off + segmentOffset(d, s));
        for (int i = 0; i < kMacroblocksPerSegment; ++i) {
          const MacroblockPlace p = macroblockPosition(f.videoSystem, d, s, i);
          const MacroblockRecord& in = a.macroblocks[i];
          const MacroblockRecord& out = b.macroblocks[i];
          const bool stamped = map.at(p.x, p.y) == Area::TextMacroblock;
          for (int k = stamped ? 4 : 0; k < kBlocksPerMacroblock; ++k) {
            ASSERT_EQ(out.blocks[k].dctMode, in.blocks[k].dctMode);
            if (stamped) {
              ++stampedChroma;
              exactChroma += reconstructedFrom(out.blocks[k], out.qno) == reconstructedFrom(in.blocks[k], in.qno);
              continue;
            }
            ASSERT_EQ(out.qno, in.qno) << d << "/" << s << "/" << i;
            ASSERT_EQ(out.blocks[k].classNumber, in.blocks[k].classNumber);
            ASSERT_EQ(0, std::memcmp(out.blocks[k].coeff, in.blocks[k].coeff, sizeof in.blocks[k].coeff))
                << "segment " << d << "/" << s << " macroblock " << i << " block " << k;
          }
        }
      }
    }
    // Stamped chroma is exact wherever its segment leaves it the bits; only
    // segments whose neighbours already fill them force it coarser, where
    // it gives up values as the luminance does, the cheapest first (in
    // these clips at least seven in ten blocks stay exact).
    EXPECT_GT(stampedChroma, 0);
    EXPECT_GE(exactChroma * 10, stampedChroma * 7) << exactChroma << " of " << stampedChroma;

    // ffmpeg: every luma sample outside the stamped macroblocks is as recorded.
    const std::string out = test::testdata(std::string("exact-") + f.sample);
    ASSERT_TRUE(test::writeBytes(out, st.output));
    const test::DecodedLuma before = test::decodeLuma(test::testdata(f.sample), f.videoSystem, out + ".in");
    const test::DecodedLuma after = test::decodeLuma(out, f.videoSystem, out + ".out");
    EXPECT_EQ(after.errors, "");
    ASSERT_EQ(after.frames.size(), before.frames.size());
    for (size_t n = 0; n < after.frames.size(); ++n) {
      for (size_t i = 0; i < map.area.size(); ++i) {
        if (map.area[i] == Area::TextMacroblock) continue;
        ASSERT_EQ(after.frames[n][i], before.frames[n][i]) << "frame " << n << " sample " << i;
      }
    }
    std::remove(out.c_str());
  }
}

// The shift of a block's steps in an area at qno, as decoders divide by it
// (QNO 15 leaves classes 0 to 2 unquantised).
int stepShift(const BlockRecord& block, int qno, int area) {
  return qno == 15 && block.classNumber != 3 ? 0 : quantShift(block.classNumber, qno, area);
}
bool sameSteps(const BlockRecord& a, int qnoA, const BlockRecord& b, int qnoB) {
  for (int area = 0; area < 4; ++area) {
    if (stepShift(a, qnoA, area) != stepShift(b, qnoB, area)) return false;
  }
  return true;
}

// The bits of a macroblock's AC codes as decoded.
int codeBits(const MacroblockRecord& mb) {
  int bits = 0;
  for (const BlockRecord& b : mb.blocks) {
    bits += b.codeCount > 0 ? b.codeEnd[b.codeCount - 1] : 0;
  }
  return bits;
}

// keep: the neighbours keep their modes and DC. One that gives way either
// keeps its QNO and classes and loses values from its blocks' ends only (the
// rest stay as recorded), no block more than a quarter of its energy; or
// takes a step down: a lower QNO, its recorded values re-quantised there
// at its classes and nothing else changed; or takes a colour step: other
// classes (and maybe a lower QNO) under which every luma block keeps its
// steps, its luma as recorded but for end cuts as above, its chroma
// re-quantised, no finer, from the recorded values. Where none gives way and the text keeps its
// starting QNO, the segment is coded exactly as under exact; where some do,
// most blocks still stay as recorded and the text gets at least the bits
// exact gave it. Where every neighbour is at the lowest QNO already,
// lowering them would give nothing, and none gives way however much the
// text lacks. ffmpeg decodes the output without a message.
TEST(NeighbourPolicyTest, KeepIsExactWhereTheTextHasRoomAndShortensNeighbourBlocksOnlyWhereItStarves) {
  int shortenedInAll = 0, colourStepsInAll = 0;
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.sample);
    const Stamped exact = stampWithBox(f, 0, kExact);
    const Stamped keep = stampWithBox(f, 0, kKeep);
    ASSERT_EQ(keep.output.size(), exact.output.size());
    const test::AreaMap map = test::mapAreas(f.videoSystem, keep.mask, TextMask{}, true, false);
    int roomy = 0, starved = 0, shortened = 0, keptInStarved = 0, starvedAtLowest = 0, stepped = 0, colourStepped = 0,
        reclassed = 0;
    const auto& squaredWeight = transformTables().squaredInverseWeight;
    for (size_t off = 0; off + keep.frameBytes <= keep.input.size(); off += keep.frameBytes) {
      for (auto [d, s] : map.touchedSegments) {
        const VideoSegmentRecord in = test::decodedAt(keep.input, off, f.videoSystem, d, s);
        const VideoSegmentRecord e = test::decodedAt(exact.output, off, f.videoSystem, d, s);
        const VideoSegmentRecord k = test::decodedAt(keep.output, off, f.videoSystem, d, s);
        int exactBits = 0, keepBits = 0;
        int shortenedHere = 0, keptHere = 0, steppedHere = 0, colourSteppedHere = 0;
        bool keepAtStart = true;
        bool neighboursAtLowest = true;
        for (int i = 0; i < kMacroblocksPerSegment; ++i) {
          const MacroblockPlace p = macroblockPosition(f.videoSystem, d, s, i);
          if (map.at(p.x, p.y) == Area::TextMacroblock) {
            keepAtStart = keepAtStart && k.macroblocks[i].qno == kStampedQno;
            exactBits += codeBits(e.macroblocks[i]);
            keepBits += codeBits(k.macroblocks[i]);
            continue;
          }
          const MacroblockRecord& was = in.macroblocks[i];
          const MacroblockRecord& now = k.macroblocks[i];
          ASSERT_LE(now.qno, was.qno);
          bool classesKept = true, lumaStepsKept = true;
          for (int j = 0; j < kBlocksPerMacroblock; ++j) {
            classesKept = classesKept && now.blocks[j].classNumber == was.blocks[j].classNumber;
            if (j < 4) lumaStepsKept = lumaStepsKept && sameSteps(was.blocks[j], was.qno, now.blocks[j], now.qno);
          }
          // A step down: a lower QNO at the recorded classes. A colour
          // step: other classes (and maybe QNO) under which every luma
          // block keeps its steps.
          const bool stepped = !lumaStepsKept;
          if (stepped) {
            ASSERT_TRUE(classesKept) << d << "/" << s << " macroblock " << i;
          }
          // (A lower QNO with every step of the luma and every class as
          // recorded reads the same either way; only other classes tell a
          // colour step apart.)
          const bool colourStepped = !stepped && (!classesKept || now.qno != was.qno);
          steppedHere += stepped;
          colourSteppedHere += colourStepped;
          reclassed += !classesKept;
          neighboursAtLowest = neighboursAtLowest && was.qno <= kMinSearchQno;
          for (int j = 0; j < kBlocksPerMacroblock; ++j) {
            const BlockRecord& nowBlock = now.blocks[j];
            const BlockRecord& wasBlock = was.blocks[j];
            ASSERT_EQ(nowBlock.dctMode, wasBlock.dctMode);
            ASSERT_EQ(nowBlock.coeff[0], wasBlock.coeff[0]);
            const uint8_t* natural = kScanToNatural[nowBlock.dctMode];
            if (!sameSteps(wasBlock, was.qno, nowBlock, now.qno)) {
              // The recorded values at the coarser steps, truncated.
              for (int p = 1; p < 64; ++p) {
                const int area = areaOfScanPosition(p);
                ASSERT_GE(stepShift(nowBlock, now.qno, area), stepShift(wasBlock, was.qno, area));
                const int value = wasBlock.coeff[natural[p]] * (1 << stepShift(wasBlock, was.qno, area));
                const int step = 1 << stepShift(nowBlock, now.qno, area);
                ASSERT_EQ(nowBlock.coeff[natural[p]], value / step) << d << "/" << s << " macroblock " << i;
              }
              continue;
            }
            // Scan order: equal up to the cut, zero after it; at most a
            // quarter of the block's (weighted) energy lost.
            int cut = 64;
            for (int p = 1; p < 64 && cut == 64; ++p) {
              if (nowBlock.coeff[natural[p]] != wasBlock.coeff[natural[p]]) cut = p;
            }
            double energy = 0, lost = 0;
            for (int p = 1; p < 64; ++p) {
              const double v = wasBlock.coeff[natural[p]] * double(1 << quantShift(wasBlock.classNumber, was.qno,
                                                                                    areaOfScanPosition(p)));
              const double e = v * v * squaredWeight[wasBlock.dctMode][natural[p]];
              energy += e;
              if (p >= cut) lost += e;
            }
            EXPECT_LE(lost, energy / 4) << d << "/" << s << " macroblock " << i << " block " << j;
            for (int p = cut; p < 64; ++p) {
              ASSERT_EQ(nowBlock.coeff[natural[p]], 0) << d << "/" << s << " macroblock " << i << " block " << j;
            }
            if (stepped) continue;
            cut < 64 ? ++shortenedHere : ++keptHere;
          }
        }
        const uint8_t* a = exact.output.data() + off + segmentOffset(d, s);
        const uint8_t* b = keep.output.data() + off + segmentOffset(d, s);
        if (neighboursAtLowest) {
          EXPECT_EQ(shortenedHere + steppedHere + colourSteppedHere, 0) << d << "/" << s;
          starvedAtLowest += !keepAtStart;
        }
        stepped += steppedHere;
        colourStepped += colourSteppedHere;
        if (shortenedHere + steppedHere + colourSteppedHere == 0) {
          // Nothing borrowed: where the text kept its starting QNO, coded
          // as under exact.
          if (keepAtStart) {
            ++roomy;
            ASSERT_EQ(0, std::memcmp(a, b, kMacroblocksPerSegment * kDifBlockBytes)) << d << "/" << s;
          }
          continue;
        }
        ++starved;
        shortened += shortenedHere;
        keptInStarved += keptHere;
        EXPECT_GE(keepBits, exactBits) << d << "/" << s;
      }
    }
    EXPECT_GT(roomy, 0) << "the fixture needs segments where the text has room";
    // Starved segments keep most neighbour blocks as recorded: only those
    // that must give way are shortened.
    EXPECT_GT(starved + starvedAtLowest, 0);
    if (starved > 0) {
      EXPECT_GT(keptInStarved, shortened);
    }
    shortenedInAll += shortened;
    colourStepsInAll += reclassed;
    const std::string out = test::testdata(std::string("keep-") + f.sample);
    ASSERT_TRUE(test::writeBytes(out, keep.output));
    EXPECT_EQ(test::decodeLuma(out, f.videoSystem, out + ".out").errors, "");
    std::remove(out.c_str());
    RecordProperty(std::string(f.sample), std::to_string(starved) + " starved, " + std::to_string(shortened) +
                                              " blocks shortened, " + std::to_string(keptInStarved) + " kept, " +
                                              std::to_string(stepped) + " neighbours stepped down, " +
                                              std::to_string(colourStepped) + " colour steps, " +
                                              std::to_string(starvedAtLowest) + " starved with nothing to lend");
  }
  EXPECT_GT(shortenedInAll, 0) << "no fixture starves the text under exact (or every neighbour steps down)";
  EXPECT_GT(colourStepsInAll, 0) << "no neighbour gave by its colour (with its classes changed)";
}

TEST(NeighbourPolicyTest, WhiteTextMakesTheChromaUnderTheInkNeutral) {
  for (const Fixture& f : {kFixtures[0], kFixtures[1]}) {
    SCOPED_TRACE(f.sample);
    const Stamped st = stampWithBox(f, 1, kKeep);
    const test::AreaMap map = test::mapAreas(f.videoSystem, st.mask, TextMask{}, true, false);
    int coloured = 0, neutral = 0, chromaSamples = 0;
    for (auto [d, s] : map.touchedSegments) {
      VideoSegmentRecord a{}, b{};
      a.sequence = b.sequence = d;
      a.segment = b.segment = s;
      a.videoSystem = b.videoSystem = &f.videoSystem;
      decodeSegment(a, st.input.data() + segmentOffset(d, s));
      decodeSegment(b, st.output.data() + segmentOffset(d, s));
      for (int i = 0; i < kMacroblocksPerSegment; ++i) {
        const MacroblockPlace p = macroblockPosition(f.videoSystem, d, s, i);
        // Only macroblocks wholly under the text's inner cells.
        const bool inside = p.x >= st.mask.x0 + 3 && p.x + p.width <= st.mask.x1 - 3 && p.y >= st.mask.y0 + 3 &&
                            p.y + p.height <= st.mask.y1 - 3;
        if (!inside) continue;
        macroblockToPixels(a.macroblocks[i]);
        macroblockToPixels(b.macroblocks[i]);
        for (int k = 4; k < 6; ++k) {
          for (int j = 0; j < 64; ++j) {
            ++chromaSamples;
            coloured += std::abs(a.macroblocks[i].blocks[k].coeff[j]) > 40;
            neutral += std::abs(b.macroblocks[i].blocks[k].coeff[j]) <= 8;
          }
        }
      }
    }
    ASSERT_GT(chromaSamples, 0);
    EXPECT_GT(coloured, chromaSamples / 4) << "the test needs colour under the text";
    const std::string out = test::testdata(std::string("white-") + f.sample);
    ASSERT_TRUE(test::writeBytes(out, st.output));
    EXPECT_EQ(test::decodeLuma(out, f.videoSystem, out + ".out").errors, "");
    std::remove(out.c_str());
    EXPECT_GE(neutral * 100, chromaSamples * 95) << neutral << " of " << chromaSamples;
  }
}

// Frame-number time formats re-render the time on every frame; right-aligned,
// its box moves left and right and reaches segments missed before: a file stamped with the shortcut equals
// the same file stamped with every segment tested on every frame.
TEST(NeighbourPolicyTest, ShortcutNeverChangesTheOutput) {
  initCodecTables();
  const std::vector<uint8_t> input = test::readBytes(test::testdata("pal.dv"));
  ASSERT_FALSE(input.empty());
  const DvProfile& sys = kDv625;
  auto stampFile = [&](bool shortcut) {
    StampOptions options;
    applyOptionDefaults(options);
    options.stampDate = 0;
    options.stampTime = 1;
    options.timeFormat = 8;
    options.position = BottomRight;  // the box's left edge follows the frame number's width
    options.fontPointSize = 550;  // 55 pt: the box's left edge crosses a macroblock boundary at x = 288
    StampContext ctx = testing::sampleRecordingContext(kDv625);
    ctx.weights = kFullStrengthWeights;
    ctx.recording.tm_sec = 0;  // the seconds the box edge above was placed with
    TextRasterizer rasterizer;
    auto state = std::make_unique<OverlayState>();
    std::vector<uint8_t> out = input;
    int frame = 0;
    for (size_t off = 0; off + size_t(sys.frameBytes) <= out.size(); off += size_t(sys.frameBytes), ++frame) {
      ctx.frameInSecond = frame % 25;
      if (!shortcut) state->history = SegmentHitHistory{};
      composeStamp(ctx, options, rasterizer, state->dateMask, state->timeMask);
      processFrame(ctx, options, *state, &out[off]);
      ctx.prevDateKey = ctx.dateKey;
      ctx.prevTimeKey = ctx.timeKey;
    }
    return out;
  };
  const std::vector<uint8_t> withShortcut = stampFile(true);
  const std::vector<uint8_t> without = stampFile(false);
  ASSERT_EQ(withShortcut.size(), without.size());
  EXPECT_TRUE(withShortcut == without);
  EXPECT_FALSE(withShortcut == input);
}

}  // namespace
}  // namespace qav
