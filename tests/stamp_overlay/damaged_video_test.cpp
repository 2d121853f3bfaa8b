// SPDX-License-Identifier: GPL-3.0-or-later
// Stamping damaged tape: for every kind of damage decks leave, on both video
// systems and under every neighbour policy, the damage reaches ffmpeg as it
// was (the same picture beside the text, the same concealment, every STA
// nibble as it was), segments
// without damage come out as they do from an undamaged clip, and the text is
// as clean over damaged macroblocks as over sound ones.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "settings/option_tables.h"
#include "stamp/overlay.h"
#include "stamp/stamp_schedule.h"
#include "support/dv_damage.h"
#include "dv_check.h"

namespace qav {
namespace {

using fixture::TapeDamage;
using test::Area;

struct Clip {
  const char* sample;
  const DvProfile& videoSystem;
  int maskX;  // in 525/60 across the square macroblocks of the right edge too
};

const Clip kClips[] = {{"encode-pal-ildct.dv", kDv625, 101}, {"encode-ntsc-ildct.dv", kDv525, 500}};
const TapeDamage kKinds[] = {TapeDamage::ZeroedPayload, TapeDamage::FlippedBits, TapeDamage::RandomPayload,
                             TapeDamage::PreviousFrame, TapeDamage::HeadClog};
const int32_t kPolicies[] = {0, 1, 2};  // keep, requantise, exact
constexpr double kShare = 0.08;         // of the video DIF blocks
constexpr uint64_t kSeed = 20;
// How far re-quantising the text's macroblocks moves a sample (at the QNOs
// a segment of these clips leaves the text). Stripes through the text, or a
// stray coefficient under it, move samples by 60 and more.
constexpr int kQuantisationNoise = 24;

struct Stamped {
  std::vector<uint8_t> bytes;
  int framesWithDamage = 0;    // under or beside the text
  int macroblocksLeftOut = 0;  // of the text
  // The stamped bytes with each frame's re-coded segments put back as the
  // stamping said they were (what an undo file rests on).
  std::vector<uint8_t> putBack;
  bool segmentsInOrder = true;
};

Stamped stamp(const std::vector<uint8_t>& input, const Clip& clip, int32_t policy, const TextMask& mask) {
  const DvProfile& sys = clip.videoSystem;
  StampContext ctx = test::fullStrengthContext(clip.videoSystem);
  StampOptions options;
  applyOptionDefaults(options);
  options.neighbourPolicy = policy;
  auto state = std::make_unique<OverlayState>();
  state->dateMask = mask;
  Stamped r;
  r.bytes = input;
  RecodedSegments before;
  for (size_t off = 0; off + size_t(sys.frameBytes) <= r.bytes.size(); off += size_t(sys.frameBytes)) {
    before.clear();
    processFrame(ctx, options, *state, &r.bytes[off], &before);
    r.framesWithDamage += state->damage.nearText;
    r.macroblocksLeftOut += state->damage.macroblocksLeftOut;
    r.putBack.insert(r.putBack.end(), r.bytes.begin() + off, r.bytes.begin() + off + sys.frameBytes);
    for (size_t i = 0; i < before.offsets.size(); ++i) {
      if (i > 0 && before.offsets[i] < before.offsets[i - 1] + kSegmentBytes) r.segmentsInOrder = false;
      std::memcpy(&r.putBack[off + before.offsets[i]], before.original(i), kSegmentBytes);
    }
  }
  return r;
}

test::DecodedLuma decodeBytes(const std::vector<uint8_t>& bytes, const std::string& name, const DvProfile& videoSystem) {
  const std::string path = test::testdata(name);
  test::writeBytes(path, bytes);
  test::DecodedLuma luma = test::decodeLuma(path, videoSystem, path);
  std::remove(path.c_str());
  return luma;
}

// Per luminance sample of each frame: beside the text in a segment the
// input has damage in (the picture there must come out as it went in).
std::vector<std::vector<bool>> besideTextInDamagedSegments(const std::vector<uint8_t>& input, const Clip& clip,
                                                           const test::AreaMap& map, size_t frameBytes) {
  std::vector<std::vector<bool>> beside;
  for (size_t off = 0; off + frameBytes <= input.size(); off += frameBytes) {
    std::vector<bool> frame(map.area.size(), false);
    for (auto [d, s] : map.touchedSegments) {
      const VideoSegmentRecord r = test::decodedAt(input, off, clip.videoSystem, d, s);
      bool damaged = false;
      for (const MacroblockRecord& mb : r.macroblocks) damaged |= mb.damage != 0;
      if (!damaged) continue;
      for (int i = 0; i < kMacroblocksPerSegment; ++i) {
        const MacroblockPlace p = macroblockPosition(clip.videoSystem, d, s, i);
        if (map.at(p.x, p.y) == Area::TextMacroblock) continue;
        for (int y = p.y; y < p.y + p.height; ++y)
          for (int x = p.x; x < p.x + p.width; ++x) frame[size_t(y) * map.width + x] = true;
      }
    }
    beside.push_back(std::move(frame));
  }
  return beside;
}

// Bytes: a segment the damage missed comes out as from the undamaged clip;
// a damaged macroblock beside the text keeps every byte.
void expectDamageKeptInBytes(const std::vector<uint8_t>& input, const std::vector<uint8_t>& clean,
                             const std::vector<uint8_t>& output, const std::vector<uint8_t>& cleanOutput,
                             const Clip& clip, const test::AreaMap& map, size_t frameBytes) {
  for (size_t off = 0; off + frameBytes <= input.size(); off += frameBytes) {
    for (auto [d, s] : map.touchedSegments) {
      const size_t at = off + size_t(segmentOffset(d, s));
      if (std::memcmp(&input[at], &clean[at], kSegmentBytes) == 0) {
        ASSERT_EQ(0, std::memcmp(&output[at], &cleanOutput[at], kSegmentBytes)) << "segment " << d << "/" << s;
        continue;
      }
      const VideoSegmentRecord r = test::decodedAt(input, off, clip.videoSystem, d, s);
      for (int i = 0; i < kMacroblocksPerSegment; ++i) {
        const MacroblockPlace p = macroblockPosition(clip.videoSystem, d, s, i);
        if (r.macroblocks[i].damage == 0 || map.at(p.x, p.y) == Area::TextMacroblock) continue;
        const size_t block = at + size_t(i) * kDifBlockBytes;
        ASSERT_EQ(0, std::memcmp(&output[block], &input[block], kDifBlockBytes))
            << "segment " << d << "/" << s << " macroblock " << i;
      }
    }
  }
}

// The tape-health record: every video DIF block's STA nibble comes out as the
// input had it (an archivist compares the master's report with the copy's).
void expectStaKept(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  ASSERT_EQ(input.size(), output.size());
  int changed = 0;
  for (size_t at = 0; at + kDifBlockBytes <= input.size(); at += kDifBlockBytes) {
    if ((input[at] >> 5) != 4) continue;  // video section
    changed += (input[at + 3] >> 4) != (output[at + 3] >> 4);
  }
  EXPECT_EQ(changed, 0) << "video DIF blocks whose STA changed";
}

// The largest difference between two decodes over the samples of the text
// macroblocks in damaged segments that were stamped (not left as they were):
// where the mask's text is solid (ink), and outside the mask's box
// (background).
struct TextLevels {
  int ink = 0;
  int background = 0;
};

TextLevels textLevels(const test::DecodedLuma& a, const test::DecodedLuma& b, const std::vector<uint8_t>& input,
                      const std::vector<uint8_t>& output, const Clip& clip, const test::AreaMap& map,
                      const TextMask& mask, size_t frameBytes) {
  TextLevels levels;
  for (size_t n = 0; n < a.frames.size() && n < b.frames.size(); ++n) {
    for (auto [d, s] : map.touchedSegments) {
      const size_t at = n * frameBytes + size_t(segmentOffset(d, s));
      if (std::memcmp(&input[at], &output[at], kSegmentBytes) == 0) continue;  // left as it was
      const VideoSegmentRecord r = test::decodedAt(input, n * frameBytes, clip.videoSystem, d, s);
      for (int i = 0; i < kMacroblocksPerSegment; ++i) {
        const MacroblockPlace p = macroblockPosition(clip.videoSystem, d, s, i);
        if (r.macroblocks[i].damage == 0 || map.at(p.x, p.y) != Area::TextMacroblock) continue;
        for (int y = p.y; y < p.y + p.height; ++y) {
          for (int x = p.x; x < p.x + p.width; ++x) {
            const size_t k = size_t(y) * map.width + x;
            const int diff = std::abs(int(a.frames[n][k]) - int(b.frames[n][k]));
            // Two samples inside the solid text, away from its anti-aliased edge.
            const bool ink = x >= mask.x0 + 5 && x < mask.x1 - 5 && y >= mask.y0 + 5 && y < mask.y1 - 5;
            const bool outside = x < mask.x0 - 2 || x >= mask.x1 + 2 || y < mask.y0 - 2 || y >= mask.y1 + 2;
            if (ink) levels.ink = std::max(levels.ink, diff);
            if (outside) levels.background = std::max(levels.background, diff);
          }
        }
      }
    }
  }
  return levels;
}

// Every stamped clip, sound or damaged, under every policy, is also held to
// this: the segments stamping names as coded again, put back as they were,
// give the input whole (what an undo file rests on).
TEST(DamagedVideoTest, DamageReachesDecodersAsItWasAndTheTextIsWholeOverIt) {
  initCodecTables();
  for (const Clip& clip : kClips) {
    SCOPED_TRACE(clip.sample);
    const std::vector<uint8_t> clean = test::readBytes(test::testdata(clip.sample));
    ASSERT_FALSE(clean.empty());
    const size_t frameBytes = size_t(clip.videoSystem.frameBytes);
    const TextMask mask = test::solidMask(clip.maskX, 290, 200, 40);
    const test::AreaMap map = test::mapAreas(clip.videoSystem, mask, TextMask{}, true, false);
    Stamped cleanOut[3];
    test::DecodedLuma cleanOutLuma[3];
    for (int32_t policy : kPolicies) {
      cleanOut[policy] = stamp(clean, clip, policy, mask);
      EXPECT_NE(cleanOut[policy].bytes, clean);
      EXPECT_TRUE(cleanOut[policy].segmentsInOrder);
      EXPECT_EQ(cleanOut[policy].putBack, clean);
      cleanOutLuma[policy] = decodeBytes(cleanOut[policy].bytes, "damage-clean-out.dv", clip.videoSystem);
      EXPECT_EQ(cleanOut[policy].framesWithDamage, 0);
    }

    for (TapeDamage kind : kKinds) {
      SCOPED_TRACE(fixture::tapeDamageName(kind));
      std::vector<uint8_t> input = clean;
      fixture::damageVideo(input, frameBytes, kind, kShare, kSeed);
      const test::DecodedLuma in = decodeBytes(input, "damage-in.dv", clip.videoSystem);
      const std::vector<std::vector<bool>> beside = besideTextInDamagedSegments(input, clip, map, frameBytes);
      for (int32_t policy : kPolicies) {
        SCOPED_TRACE(neighbourPolicyName(policy));
        const Stamped out = stamp(input, clip, policy, mask);
        EXPECT_GT(out.framesWithDamage, 0);
        EXPECT_TRUE(out.segmentsInOrder);
        EXPECT_EQ(out.putBack, input);
        expectDamageKeptInBytes(input, clean, out.bytes, cleanOut[policy].bytes, clip, map, frameBytes);
        expectStaKept(input, out.bytes);

        const test::DecodedLuma decoded = decodeBytes(out.bytes, "damage-out.dv", clip.videoSystem);
        EXPECT_EQ(decoded.concealments, in.concealments);
        ASSERT_EQ(decoded.frames.size(), in.frames.size());
        for (size_t n = 0; n < in.frames.size(); ++n) {
          for (size_t k = 0; k < beside[n].size(); ++k) {
            if (!beside[n][k]) continue;
            ASSERT_EQ(decoded.frames[n][k], in.frames[n][k]) << "frame " << n << " sample " << k;
          }
        }
        // The text over damaged macroblocks: its ink as over sound video
        // (no stripes), the picture around it what decoders showed (no
        // speck) within what quantisation does on sound video.
        const int ink = textLevels(decoded, cleanOutLuma[policy], input, out.bytes, clip, map, mask, frameBytes).ink;
        const int background = textLevels(decoded, in, input, out.bytes, clip, map, mask, frameBytes).background;
        EXPECT_LE(ink, kQuantisationNoise);
        EXPECT_LE(background, kQuantisationNoise);
        RecordProperty(std::string(clip.sample) + " " + fixture::tapeDamageName(kind) + " " +
                           neighbourPolicyName(policy),
                       "ink " + std::to_string(ink) + ", background " + std::to_string(background) +
                           ", concealments " + std::to_string(in.concealments) +
                           ", text macroblocks left out " + std::to_string(out.macroblocksLeftOut));
      }
    }
  }
}

}  // namespace
}  // namespace qav
