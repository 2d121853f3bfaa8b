// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files: the ffmpeg-made PAL and NTSC samples stamped with the default
// options through runStampJob, checked byte by byte and against ffmpeg's
// decoding of the input.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dv/recording_date.h"
#include "job/stamp_job.h"
#include "settings/time_adjustment.h"
#include "stamp/stamp_composition.h"
#include "stamp/text_rasterizer.h"
#include "support/recording_window_ops.h"
#include "dv_check.h"

namespace qav {
namespace {

using test::Area;

// The shipped defaults as far as stamping goes: date only, bottom-left,
// outlined, 22 pt bold Times New Roman, every frame.
StampOptions defaultStamp() {
  // These values are the base for the tests below, which change single fields such as stampMode or
  // position and leave the rest.
  StampOptions o;
  o.language = 3;
  o.stampDate = 1;
  o.dateFormat = 0;
  o.stampTime = 0;
  o.font.weight = 700;
  o.font.quality = 3;
  o.font.faceName = u"Times New Roman";
  // The size is in tenths of a point, so 220 is 22 pt.
  o.fontPointSize = 220;
  o.outline = 1;
  // Outline and text levels lie equally far from mid-grey 128: the picture check below expects
  // luma near 128 - 110 = 18 and 128 + 110 = 238.
  o.outlineLevel = -220;
  o.brightness = 220;
  o.stampMode = AllFrames;
  o.position = BottomLeft;
  return o;
}

// Offsets of the DV frame data of every video chunk in the movi list; in a
// raw DV file, of every whole frame.
std::vector<size_t> videoFrameOffsets(const std::vector<uint8_t>& avi, size_t frameBytes) {
  std::vector<size_t> frames;
  // Input shorter than four bytes skips this branch, falls through to the list search and comes
  // back with no frames.
  if (avi.size() >= 4 && std::memcmp(avi.data(), "RIFF", 4) != 0) {
    // A partial frame at the end is left out: with 144000-byte frames, 300000 bytes give the
    // offsets 0 and 144000.
    for (size_t at = 0; at + frameBytes <= avi.size(); at += frameBytes) frames.push_back(at);
    return frames;
  }
  // RIFF sizes are little-endian. Building them from single bytes works on any host and at any
  // alignment, and the casts keep the top byte from being shifted into a sign bit.
  auto u32 = [&](size_t at) {
    return uint32_t(avi[at]) | uint32_t(avi[at + 1]) << 8 | uint32_t(avi[at + 2]) << 16 | uint32_t(avi[at + 3]) << 24;
  };
  size_t pos = 0;
  for (; pos + 12 <= avi.size(); pos += 2) {  // chunks are word aligned
    if (std::memcmp(&avi[pos], "LIST", 4) == 0 && std::memcmp(&avi[pos + 8], "movi", 4) == 0) break;
  }
  // This holds only when the search ran out without a match, because a match leaves at least 12
  // bytes from pos.
  if (pos + 12 > avi.size()) return frames;
  // The list size counts from just after the size field and includes the "movi" tag, hence pos +
  // 8. The minimum keeps the walk inside a file that is shorter than its header says.
  const size_t end = std::min(avi.size(), pos + 8 + size_t(u32(pos + 4)));
  pos += 12;
  while (pos + 8 <= end) {
    const uint32_t size = u32(pos + 4);
    // Twelve bytes cover the LIST tag, its size and its type. The chunks inside are then walked by
    // this same loop, still bounded by the end of the movi list.
    if (std::memcmp(&avi[pos], "LIST", 4) == 0) {  // rec lists: step inside
      pos += 12;
      continue;
    }
    // Only the last two characters of the chunk id are tested, so the stream number in front of
    // them does not matter.
    const bool video = (avi[pos + 2] == 'd' && (avi[pos + 3] == 'c' || avi[pos + 3] == 'b'));
    // A chunk of another size, such as an empty one for a dropped frame, is not counted as a
    // frame.
    if (video && size == frameBytes && pos + 8 + size <= end) frames.push_back(pos + 8);
    // RIFF pads odd chunks to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    // Without the pad each later header would be read one byte early.
    pos += 8 + size + (size & 1);
  }
  return frames;
}

// The name goes into both the test name and the output path, so it must be unique and made of
// characters that GoogleTest accepts in test names.
struct FileCase {
  const char* name;
  // Held by reference, so the profile must outlive the registered cases.
  const DvProfile& videoSystem;
  const char* sample;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class StampJobFileTest : public ::testing::TestWithParam<FileCase> {};

// The test runs the job, composes the same mask itself, works out from it which bytes may change,
// and then compares the two files first as bytes and then as decoded luma.
TEST_P(StampJobFileTest, DefaultStampIsLegibleAndEverythingElseKept) {
  const FileCase& fc = GetParam();
  const DvProfile& sys = fc.videoSystem;
  const std::string in = test::testdata(fc.sample);
  const std::string out = std::string(QAV_TESTDATA) + "/stamped-" + fc.name + "-" + fc.sample;
  // A failed run leaves its output behind, and that must not pass for the result of this run.
  std::remove(out.c_str());

  StampOptions options = defaultStamp();
  testing::RecordingWindowOps ui;
  std::atomic<int> stop{0};
  BatchParams params;
  params.ui = &ui;
  params.options = &options;
  params.stopFlag = &stop;
  ASSERT_EQ(runStampJob(params, in, out), 0);
  ASSERT_FALSE(ui.logLines().empty());
  EXPECT_EQ(ui.logLines().back(), "Successfully generated " + out);

  const std::vector<uint8_t> input = test::readBytes(in);
  const std::vector<uint8_t> output = test::readBytes(out);
  // The loops below use offsets found in the input to index the output, which needs equal sizes.
  ASSERT_EQ(output.size(), input.size());
  const std::vector<size_t> frames = videoFrameOffsets(input, size_t(sys.frameBytes));
  // Guards frames[0] below and keeps the per-frame checks from passing on an empty list.
  ASSERT_GT(frames.size(), 10u);

  // The masks as the job composed them: every frame shares the first frame's date.
  StampContext ctx;
  ctx.profile = &fc.videoSystem;
  // The offset of 80 skips the first DIF block of the frame. This call fills ctx with the date, so
  // it has to come before composeStamp.
  ASSERT_EQ(readRecordingDateTime(ctx, &input[frames[0] + 80], timeAdjustmentOf(options)), kRecordingValid);
  TextRasterizer rasterizer;
  TextMask dateMask, timeMask;
  composeStamp(ctx, options, rasterizer, dateMask, timeMask);
  ASSERT_GT(dateMask.x1, dateMask.x0);
  const test::AreaMap map = test::mapAreas(fc.videoSystem, dateMask, timeMask, true, false);
  ASSERT_FALSE(map.touchedSegments.empty());

  // Bytes: only the DIF blocks of touched segments inside video frames differ.
  const std::vector<bool> mayChange = test::changeableBytes(map, size_t(sys.frameBytes));
  // Headers, audio and index bytes keep the value false here, so a change to them fails the loop
  // below.
  std::vector<bool> inFrame(input.size(), false);
  for (size_t f : frames)
    for (size_t i = 0; i < size_t(sys.frameBytes); ++i) inFrame[f + i] = mayChange[i];
  size_t changed = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == output[i]) continue;
    ASSERT_TRUE(inFrame[i]) << "byte " << i << " outside the touched segments changed";
    ++changed;
  }
  // An output identical to the input would pass the loop above.
  EXPECT_GT(changed, 0u);

  // Pictures.
  const test::DecodedLuma before = test::decodeLuma(in, fc.videoSystem, out + ".in");
  const test::DecodedLuma after = test::decodeLuma(out, fc.videoSystem, out + ".out");
  EXPECT_EQ(after.errors, "");
  ASSERT_EQ(after.frames.size(), frames.size());
  ASSERT_EQ(before.frames.size(), frames.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    const auto& a = before.frames[f];
    const auto& b = after.frames[f];
    for (size_t i = 0; i < a.size(); ++i) {
      // Segments the stamp does not reach keep their bytes, so both decodings must agree exactly
      // there.
      if (map.area[i] == Area::Untouched) {
        ASSERT_EQ(a[i], b[i]) << "frame " << f << " sample " << i;
      }
    }
    // These samples carry no text but were encoded again, so they may differ slightly. For a peak
    // of 255, 40 dB is an RMS error of 2.55.
    EXPECT_GE(test::psnr(a, b, map, Area::TouchedSegment), 40.0) << "frame " << f;

    // Fully covered text cells near 128 + 220 / 2, ring-1 cells near 128 - 220 / 2.
    double textSum = 0, ringSum = 0;
    int textN = 0, ringN = 0;
    for (int y = dateMask.y0; y < dateMask.y1; ++y) {
      for (int x = dateMask.x0; x < dateMask.x1; ++x) {
        const int cell = dateMask.cellAt(x, y);
        const int v = b[size_t(y) * 720 + x];
        // Partly covered edge cells are left out, since their blended luma would pull the mean
        // away from the text level.
        if (cell == 255) {
          textSum += v;
          ++textN;
        } else if (cell == kOutlineRing1) {
          ringSum += v;
          ++ringN;
        }
      }
    }
    // Both counts are divisors below, and a mean over a few cells would say little.
    ASSERT_GT(textN, 100);
    ASSERT_GT(ringN, 100);
    // Means are compared because lossy coding lets single samples near sharp edges stray.
    EXPECT_NEAR(textSum / textN, 238.0, 10.0) << "frame " << f;
    EXPECT_NEAR(ringSum / ringN, 18.0, 12.0) << "frame " << f;
  }

  // Bottom-left: the date starts at the left margin and ends above the bottom margin.
  EXPECT_EQ(dateMask.x0, 64);
  // y1 is exclusive: in a 576-line picture it may be at most 528.
  EXPECT_LE(dateMask.y1, sys.lines - 48);
  // After a failure the stamped file stays on disk for inspection.
  if (!HasFailure()) std::remove(out.c_str());
}

// Options come by value, and the recorder and stop flag are locals, so two threads can call this
// without sharing any of them. The result is that of runStampJob, 0 for success.
int stampFile(StampOptions options, const std::string& in, const std::string& out) {
  testing::RecordingWindowOps ui;
  std::atomic<int> stop{0};
  BatchParams params;
  params.ui = &ui;
  params.options = &options;
  params.stopFlag = &stop;
  return runStampJob(params, in, out);
}

// The frames of a file that differ from the input's, by index.
std::vector<int> changedFrames(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output,
                               size_t frameBytes) {
  // Both files must have the same size, because the output is read at the offsets found in the
  // input.
  std::vector<int> changed;
  const std::vector<size_t> frames = videoFrameOffsets(input, frameBytes);
  for (size_t f = 0; f < frames.size(); ++f) {
    if (!std::equal(input.begin() + frames[f], input.begin() + frames[f] + frameBytes, output.begin() + frames[f]))
      changed.push_back(int(f));
  }
  return changed;
}

TEST(StampJobScheduleTest, SceneChangeWindowStampsTheFirstSecondOnly) {
  const std::string in = test::testdata("pal.avi");
  const std::string out = std::string(QAV_TESTDATA) + "/scene-pal.avi";
  StampOptions options = defaultStamp();
  options.stampMode = SceneChange;
  options.sceneSeconds = 1;
  ASSERT_EQ(stampFile(options, in, out), 0);
  const std::vector<uint8_t> input = test::readBytes(in);
  const std::vector<uint8_t> output = test::readBytes(out);
  ASSERT_EQ(output.size(), input.size());
  std::vector<int> want;
  // One second at 25 frames per second is frames 0 to 24. Comparing the whole list also shows that
  // each of them was really altered.
  for (int f = 0; f < 25; ++f) want.push_back(f);
  EXPECT_EQ(changedFrames(input, output, 144000), want);
  std::remove(out.c_str());
}

// Each job keeps its own stamping state: two jobs at once stamp exactly what
// they stamp one after the other.
TEST(StampJobScheduleTest, JobsSideBySideMatchJobsInTurn) {
  const std::string dir = std::string(QAV_TESTDATA) + "/";
  StampOptions pal = defaultStamp();
  StampOptions ntsc = defaultStamp();
  // The second job differs in video system, text and corner, so state leaking between the jobs
  // would show in the bytes.
  ntsc.stampTime = 1;
  ntsc.position = TopRight;
  ASSERT_EQ(stampFile(pal, dir + "pal.avi", dir + "turn-pal.avi"), 0);
  ASSERT_EQ(stampFile(ntsc, dir + "ntsc.avi", dir + "turn-ntsc.avi"), 0);
  // Each thread writes only its own result, and both are read after the joins. The start value -1
  // cannot be taken for success.
  int palResult = -1, ntscResult = -1;
  std::thread a([&] { palResult = stampFile(pal, dir + "pal.avi", dir + "side-pal.avi"); });
  std::thread b([&] { ntscResult = stampFile(ntsc, dir + "ntsc.avi", dir + "side-ntsc.avi"); });
  a.join();
  b.join();
  EXPECT_EQ(palResult, 0);
  EXPECT_EQ(ntscResult, 0);
  EXPECT_TRUE(test::readBytes(dir + "turn-pal.avi") == test::readBytes(dir + "side-pal.avi"));
  EXPECT_TRUE(test::readBytes(dir + "turn-ntsc.avi") == test::readBytes(dir + "side-ntsc.avi"));
  // Without this, two unstamped copies would satisfy the comparison above.
  EXPECT_FALSE(test::readBytes(dir + "turn-ntsc.avi") == test::readBytes(dir + "ntsc.avi"));
  for (const char* name : {"turn-pal.avi", "turn-ntsc.avi", "side-pal.avi", "side-ntsc.avi"})
    std::remove((dir + name).c_str());
}

// The same profile is run on an AVI and on a raw file, which takes videoFrameOffsets through both
// of its branches.
INSTANTIATE_TEST_SUITE_P(Samples, StampJobFileTest,
                         ::testing::Values(FileCase{"pal", kDv625, "pal.avi"},
                                           FileCase{"ntsc", kDv525, "ntsc.avi"},
                                           FileCase{"dvcpro25", kDvcpro25, "dvcpro25.avi"},
                                           FileCase{"dvcpro25raw", kDvcpro25, "dvcpro25.dv"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qav
