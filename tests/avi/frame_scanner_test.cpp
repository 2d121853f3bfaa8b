/*
 * Checks how the frames of a DV AVI file are found, copied and dated, mostly on files built in
 * memory. A plan describes the chunks, buildAvi turns it into bytes and a layout with the true
 * frame offsets, and scanFile returns what was accepted and written for comparison with both. The
 * tests that call the functions directly follow the order these need: validateDvAvi first, then
 * readNextFrame or countFirstSecondFrames with the type it found and the same frame buffer. Source
 * frames are shared and const, so tests that change one work on copies.
 */
#include <gtest/gtest.h>

#include "avi/data_file.h"
#include "avi/dv_avi.h"
#include "dv/video_system.h"
#include "scan_helpers.h"
#include "support/dv_fixture.h"
#include "support/recording_window_ops.h"

namespace qav {
namespace {

using fixture::AviLayout;
using fixture::AviPlan;
using fixture::Bytes;
using fixture::MoviItem;
using testing::ScanRun;
using testing::scanFile;

// The 40 frames are built on first use and kept for the life of the program.
const std::vector<Bytes>& pal() {
  static const std::vector<Bytes> frames = fixture::palFrames(40);
  return frames;
}
const std::vector<Bytes>& ntsc() {
  static const std::vector<Bytes> frames = fixture::ntscFrames(4);
  return frames;
}

// Describes one file and the frames expected from it. The accepted list may leave out frame chunks
// that are in the layout; such frames must still be copied as data.
struct LayoutCase {
  std::string name;
  AviPlan plan;
  bool ntsc = false;
  std::vector<int> accepted;  // indexes into the layout's frame chunks; empty list = none
  int32_t readSize = 0;       // expected frameReadSize at the end, 0 = not checked
};

// An audio size of 0 leaves out the audio chunks, which makes movi item i the same as frame i.
// With idx1 false nothing follows movi unless the case sets a trailer.
AviPlan typeII(int frames, size_t audio, bool idx1 = true) {
  AviPlan s = fixture::interleavedPlan(frames, audio);
  s.idx1 = idx1;
  return s;
}

// The pad flag decides the distance between frames: filled up to a multiple of 512 bytes, or
// directly one after the other.
AviPlan typeI(int frames, bool pad) {
  AviPlan s;
  s.typeI = true;
  for (int i = 0; i < frames; ++i) s.movi.push_back(fixture::frameItem(i, pad));
  s.idx1 = true;
  return s;
}

// The size is stored as given, independent of the 64 filler bytes. What matters to the cases below
// is the tag that comes right after the last frame.
Bytes riffHeader(const char* kind, const char* type, uint32_t size) {
  fixture::RiffWriter w;
  w.tag(kind);
  w.u32(size);
  w.tag(type);
  w.raw(fixture::neutralBytes(64));
  return std::move(w.bytes());
}

std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  cases.push_back({"type II PAL with 01wb audio", typeII(3, 7680), false, {0, 1, 2}, kReadSizeTypeII625});
  cases.push_back({"type II NTSC with 01wb audio", typeII(3, 8008), true, {0, 1, 2}, kReadSizeTypeII525});
  cases.push_back({"type II without audio", typeII(3, 0), false, {0, 1, 2}, kReadSizeTypeII625});
  cases.push_back({"mono audio leaves frames at 2 mod 4", typeII(3, 1922), false, {0, 1, 2}, kReadSizeTypeII625});
  cases.push_back({"odd audio chunk with pad byte", typeII(3, 1921), false, {0, 1, 2}, kReadSizeTypeII625});
  cases.push_back({"type I PAL padded to 512", typeI(3, true), false, {0, 1, 2}, kReadSizeTypeI625});
  cases.push_back({"type I NTSC padded to 512", typeI(3, true), true, {0, 1, 2}, kReadSizeTypeI525});
  cases.push_back({"type I PAL back to back", typeI(3, false), false, {0, 1, 2}, kReadSizeTypeII625});
  cases.push_back({"type I NTSC back to back", typeI(3, false), true, {0, 1, 2}, kReadSizeTypeII525});
  {
    AviPlan s = typeII(3, 7680);
    s.tagCase = fixture::TagCase::Upper;
    cases.push_back({"upper-case tags", s, false, {0, 1, 2}});
  }
  {
    AviPlan s = typeII(3, 0);
    s.frameTag = "00db";
    cases.push_back({"00db frames", s, false, {0, 1, 2}});
  }
  // The scanner decides by what follows a frame. With LIST directly behind it the third frame is
  // not accepted, so just 0 and 1 are expected, while its bytes still have to be in the output.
  cases.push_back({"last frame before LIST is data", typeII(3, 0, false), false, {0, 1}});
  cases.back().plan.trailer = riffHeader("LIST", "INFO", 72);
  cases.push_back({"last frame before RIFF is data", typeII(3, 0, false), false, {0, 1}});
  cases.back().plan.trailer = riffHeader("RIFF", "AVIX", 72);
  {
    AviPlan s = typeII(3, 7680);
    // Position 2 lies between audio 0 and frame 1, and position 3 keeps the second index behind
    // the first.
    s.movi.insert(s.movi.begin() + 2, fixture::indexItem("ix00", "00dc", 4000));
    s.movi.insert(s.movi.begin() + 3, fixture::indexItem("ix01", "01wb", 4000));
    cases.push_back({"ix00 of the video skipped, ix01 of the audio scanned", s, false, {0, 1, 2}});
  }
  {
    // A video index is jumped over, not searched: a frame chunk inside it stays data.
    fixture::RiffWriter inner;
    inner.u16(2);
    inner.u16(0x0100);
    inner.u32(1);
    inner.tag("00dc");
    inner.zeros(12);
    inner.chunk("00dc", pal()[5]);
    // The tag after the embedded chunk gives it the same surroundings as a real frame, so its
    // neighbours alone would not rule it out.
    inner.tag("00dc");
    fixture::RiffWriter index;
    index.chunk("ix00", inner.bytes());
    AviPlan s = typeII(3, 0);
    s.movi.insert(s.movi.begin() + 1, fixture::rawItem(index.bytes()));
    cases.push_back({"frame chunk inside a video index", s, false, {0, 1, 2}});
  }
  {
    AviPlan s = typeII(3, 0);
    // At 150000 bytes the index is longer than a PAL frame chunk of 144008, so the jump has to go
    // beyond data already read.
    s.movi.insert(s.movi.begin() + 1, fixture::indexItem("ix00", "00dc", 150000));
    cases.push_back({"video index chunk longer than one read", s, false, {0, 1, 2}});
  }
  {
    AviPlan s = typeI(3, false);
    s.movi.insert(s.movi.begin(), fixture::indexItem("ix00", "00__", 32248));  // as a capture program writes
    cases.push_back({"type I with ix00 at the start of movi", s, false, {0, 1, 2}});
  }
  {
    AviPlan s = typeII(3, 7680);
    s.headerJunk = 2;
    cases.push_back({"movi at 2 mod 4", s, false, {0, 1, 2}});
  }
  {
    AviPlan s = typeII(2, 0);
    s.movi.insert(s.movi.begin() + 1, fixture::junkItem(1000));
    cases.push_back({"JUNK between frames", s, false, {0, 1}});
  }
  return cases;
}

// Compares frame offsets, video system and output for each layout. A result of 1 at the end means
// the scan ran out of input in the normal way, as opposed to 0 for a frame and -1 for a failure.
TEST(FrameScanner, AcceptsTheFramesOfEachLayoutAndCopiesEveryByte) {
  for (LayoutCase& c : layoutCases()) {
    AviLayout layout;
    Bytes file = fixture::buildAvi(c.plan, c.ntsc ? ntsc() : pal(), &layout);
    // An independent walk must find as many frame chunks as the builder reports, so a mistake in
    // building a layout is not taken for one in the scanner.
    ASSERT_EQ(fixture::walkDvFrameChunks(file).size(), layout.frameChunks.size()) << c.name;
    ScanRun run = scanFile(file);
    ASSERT_EQ(run.validation, 0) << c.name;
    std::vector<int64_t> expected;
    for (int i : c.accepted) expected.push_back(static_cast<int64_t>(layout.frameChunks[i]));
    EXPECT_EQ(run.frameOffsets, expected) << c.name;
    EXPECT_EQ(run.lastResult, 1) << c.name;
    EXPECT_EQ(run.ctx.videoSystem, c.ntsc ? kVideoSystem525 : kVideoSystem625) << c.name;
    if (c.readSize) {
      EXPECT_EQ(run.frameReadSize, c.readSize) << c.name;
    }
    // EXPECT_TRUE avoids printing both files when they differ.
    EXPECT_TRUE(run.output == file) << c.name;  // every byte copied once, in order
  }
}

TEST(FrameScanner, FrameByteCountIncludesTypeIPadding) {
  ScanRun padded = scanFile(fixture::buildAvi(typeI(2, true), pal()));
  // The count is the whole padded chunk: 8 + 144000 = 144008 bytes and 376 of padding make 144384,
  // or 282 * 512.
  EXPECT_EQ(padded.frameBytes, (std::vector<int32_t>{282 * 512, 282 * 512}));
  ScanRun unpadded = scanFile(fixture::buildAvi(typeI(2, false), ntsc()));
  EXPECT_EQ(unpadded.frameBytes, (std::vector<int32_t>{8 + 120000, 8 + 120000}));
}

TEST(FrameScanner, HeaderBlockWithSctNotZeroIsNotAFrame) {
  std::vector<Bytes> frames(pal().begin(), pal().begin() + 3);
  // Tag and size of the first chunk stay right, so its header block alone must keep it from being
  // accepted.
  fixture::setHeaderSct(frames[0], 3);
  AviLayout layout;
  Bytes file = fixture::buildAvi(typeII(3, 0), frames, &layout);
  ScanRun run = scanFile(file);
  EXPECT_EQ(run.frameOffsets, (std::vector<int64_t>{int64_t(layout.frameChunks[1]), int64_t(layout.frameChunks[2])}));
  EXPECT_EQ(run.output, file);
}

TEST(FrameScanner, SourcePackFiftyFieldsOverridesDsf) {
  std::vector<Bytes> frames(pal().begin(), pal().begin() + 2);
  // The frames now contradict themselves, with DSF for 525 lines and a source pack for 50 fields.
  // The source pack decides.
  for (Bytes& f : frames) fixture::setDsf(f, false);
  ScanRun run = scanFile(fixture::buildAvi(typeII(2, 0), frames));
  EXPECT_EQ(run.ctx.videoSystem, kVideoSystem625);
  EXPECT_EQ(run.frameOffsets.size(), 2u);
}

TEST(FrameScanner, WriteFailureWhileFlushingIsLogged) {
  Bytes file = fixture::buildAvi(typeII(2, 7680), pal());
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in"), file);
  DataFile in, out;
  ASSERT_EQ(in.open(dir.file("in"), true), 0);
  ASSERT_EQ(out.open(dir.file("out"), false), 0);
  testing::RecordingWindowOps ui;
  std::vector<uint8_t> buffer(kFrameBufferBytes);
  int32_t type = 0, last = 0, count = 0;
  // Runs while the output still accepts writes, so the failure set up below can only come from
  // readNextFrame. It also supplies the type that the later calls need.
  ASSERT_EQ(validateDvAvi(in, &out, buffer.data(), &type, &last, &ui), 0);
  out.setWriteFunction([](int, const void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  });
  StampContext ctx;
  FrameScanState scan;
  // The first frame is not at the start of movi (ffmpeg leaves a JUNK-free
  // header, but our builder's movi begins with the frame): skip it, so the
  // second call must flush the audio chunk before the next frame.
  ASSERT_EQ(readNextFrame(ctx, scan, in, &out, buffer.data(), &count, type, true, &ui), 0);
  // The audio between the two frames has to be written before the second frame can be returned,
  // and that write fails.
  EXPECT_EQ(readNextFrame(ctx, scan, in, &out, buffer.data(), &count, type, false, &ui), -1);
  EXPECT_EQ(ui.logLines().back(), "Failed to write the stamped file, disk may be full.");
}

// The expected system and source flag are compared only when result is 0. A flag of -1 means no
// source pack was found.
struct DetectCase {
  const char* name;
  std::function<void(Bytes&)> edit;
  int result;
  int videoSystem;
  int16_t sourceFlag;
};

TEST(DetectVideoSystem, HeaderBlockAndSourcePack) {
  const DetectCase cases[] = {
      {"PAL as made", [](Bytes&) {}, 0, kVideoSystem625, 0x20},
      {"DSF says 525, source pack says 50", [](Bytes& f) { fixture::setDsf(f, false); }, 0, kVideoSystem625, 0x20},
      {"both say 525",
       [](Bytes& f) {
         // Changing DSF alone would not be enough, because the source pack has the last word.
         fixture::setDsf(f, false);
         fixture::setSourcePack5060(f, false);
       },
       0, kVideoSystem525, 0},
      {"no source pack",
       [](Bytes& f) {
         fixture::setDsf(f, false);
         // Goes through the 15 packs of 5 bytes in each of three 80-byte blocks, behind their 3 ID
         // bytes, and renames the source packs so that DSF decides.
         for (int b : {240, 320, 400})
           for (int k = 0; k < 15; ++k)
             if (f[b + 3 + 5 * k] == 0x60) f[b + 3 + 5 * k] = 0xFF;
       },
       0, kVideoSystem525, -1},
      {"SCT not 0", [](Bytes& f) { fixture::setHeaderSct(f, 1); }, -1, 0, 0},
      {"bit after DSF set", [](Bytes& f) { f[3] |= 0x40; }, -1, 0, 0},
  };
  for (const DetectCase& c : cases) {
    Bytes frame = pal()[0];
    c.edit(frame);
    // A new context for each case, so that no value from an earlier detection can make a check
    // pass.
    StampContext ctx;
    EXPECT_EQ(detectVideoSystem(ctx, frame.data()), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(ctx.videoSystem, c.videoSystem) << c.name;
      // A DIF sequence has 12000 bytes, so a frame of 144000 has 12 of them and one of 120000 has
      // 10.
      EXPECT_EQ(ctx.difSequenceCount, c.videoSystem == kVideoSystem625 ? 12 : 10) << c.name;
      EXPECT_EQ(ctx.sourcePackFieldFlag, c.sourceFlag) << c.name;
    }
  }
  StampContext ctx;
  EXPECT_EQ(detectVideoSystem(ctx, ntsc()[0].data()), 0);
  EXPECT_EQ(ctx.videoSystem, kVideoSystem525);
  EXPECT_EQ(ctx.sourcePackFieldFlag, 0);
}

// Pre-scan over frames whose recorded seconds are given.
int firstSecondCount(const std::vector<int>& seconds, int64_t* positionBefore = nullptr,
                     int64_t* positionAfter = nullptr) {
  // Negative entries become frames without a recording date; the others differ in nothing but the
  // second.
  std::vector<Bytes> frames;
  for (size_t i = 0; i < seconds.size(); ++i) {
    Bytes f = pal()[i % pal().size()];
    if (seconds[i] < 0) {
      fixture::removeRecording(f);
    } else {
      fixture::setRecording(f, 5, 3, 9, 21, 50, seconds[i]);
    }
    frames.push_back(std::move(f));
  }
  Bytes file = fixture::buildAvi(typeII(static_cast<int>(frames.size()), 7680), frames);
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in"), file);
  DataFile in;
  in.open(dir.file("in"), true);
  std::vector<uint8_t> buffer(kFrameBufferBytes);
  int32_t type = 0, last = 0;
  // Finds the file type and leaves the input where scanning is to begin, so the position is noted
  // after this call and not after opening.
  validateDvAvi(in, nullptr, buffer.data(), &type, &last, nullptr);
  if (positionBefore) *positionBefore = in.tell();
  StampContext ctx;
  FrameScanState scan;
  const int count = countFirstSecondFrames(in, ctx, scan, buffer.data(), type, TimeAdjustment{}, nullptr);
  if (positionAfter) *positionAfter = in.tell();
  return count;
}

TEST(CountFirstSecondFrames, FindsWhereTheFirstRecordedSecondEnds) {
  // Gives a frames of the first second and then b frames of the other.
  auto seconds = [](int first, int a, int second, int b) {
    std::vector<int> v(a, first);
    v.insert(v.end(), b, second);
    return v;
  };
  EXPECT_EQ(firstSecondCount(seconds(38, 7, 39, 3)), 7);
  EXPECT_EQ(firstSecondCount(seconds(38, 1, 39, 3)), 1);
  EXPECT_EQ(firstSecondCount(seconds(38, 5, 38, 0)), 5);    // file ends first
  // The limit lies between this case and the next: 31 equal frames give 0, 30 give 30.
  EXPECT_EQ(firstSecondCount(seconds(38, 31, 39, 2)), 0);   // no change within 31 frames
  EXPECT_EQ(firstSecondCount(seconds(38, 30, 39, 2)), 30);
  EXPECT_EQ(firstSecondCount(seconds(-1, 3, 38, 4)), 7);    // counted from the first frame of movi
  // The undated frames 1 and 3 are counted but do not end the second; frame 4 with second 12 does.
  EXPECT_EQ(firstSecondCount({38, -1, 38, -1, 12, 38}), 4);
}

TEST(CountFirstSecondFrames, LeavesTheInputWhereItFoundIt) {
  // The two start values differ, so the test fails if the positions are never filled in.
  int64_t before = -1, after = -2;
  firstSecondCount({1, 1, 2}, &before, &after);
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace qav
