// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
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

// The frames are built on the first call and shared by reference from then on, which is why a test
// that edits a frame copies it first. Forty are enough for the longest pre-scan case, which uses
// 33 frames, to run without repeating one.
const std::vector<Bytes>& pal() {
  static const std::vector<Bytes> frames = fixture::palFrames(40);
  return frames;
}
// Four frames cover the NTSC cases. The raw DV test needs one frame more than it writes whole,
// because it takes the tail from the frame that follows.
const std::vector<Bytes>& ntsc() {
  static const std::vector<Bytes> frames = fixture::ntscFrames(4);
  return frames;
}

// One file to build and what the reader must report for it. The expected offsets are not written
// by hand: accepted holds positions in the list of frame chunks found in the built file, so a case
// stays right when its header or audio size changes.
struct LayoutCase {
  std::string name;
  AviPlan plan;
  bool ntsc = false;
  std::vector<int> accepted;  // indexes into the file's frame chunks (AVIX parts too); empty list = none
  int passedOver = 0;         // frame chunks the reader is expected to pass over
};

// An audio size of 0 leaves the audio chunks out. With audio, the movi items alternate, so frame n
// is item 2n, which the cases below rely on when they insert or replace an item. Without idx1 and
// without audio, the last frame's bytes end the file.
AviPlan typeII(int frames, size_t audio, bool idx1 = true) {
  AviPlan s = fixture::interleavedPlan(frames, audio);
  s.idx1 = idx1;
  return s;
}

AviPlan typeI(int frames, bool pad) {
  AviPlan s;
  s.typeI = true;
  for (int i = 0; i < frames; ++i) s.movi.push_back(fixture::frameItem(i, pad));
  s.idx1 = true;
  return s;
}

// The size field is the caller's number and is not measured from the 64 filler bytes. The result
// serves as a trailer whose tag alone matters to the case.
Bytes riffHeader(const char* kind, const char* type, uint32_t size) {
  fixture::RiffWriter w;
  w.tag(kind);
  w.u32(size);
  w.tag(type);
  w.raw(fixture::neutralBytes(64));
  return std::move(w.bytes());
}

// The RIFF AVIX part an OpenDML writer adds past 1 GB: a movi list of
// frames (of pal()) and audio, and its own index.
Bytes avixPart(const std::vector<int>& frames) {
  fixture::RiffWriter w;
  const size_t riff = w.begin("RIFF", "AVIX");
  const size_t movi = w.begin("LIST", "movi");
  for (int i : frames) {
    w.chunk("00dc", pal()[i]);
    w.chunk("01wb", fixture::neutralBytes(7680, static_cast<uint8_t>(i)));
  }
  // The movi list is closed before ix00 is written, so the index lies beside the list and still
  // inside the AVIX part. Swapping the two would put the index among the frames.
  w.end(movi);
  w.chunk("ix00", fixture::neutralBytes(1000));
  w.end(riff);
  return std::move(w.bytes());
}

std::vector<LayoutCase> layoutCases() {
  std::vector<LayoutCase> cases;
  cases.push_back({"type II PAL with 01wb audio", typeII(3, 7680), false, {0, 1, 2}});
  cases.push_back({"type II NTSC with 01wb audio", typeII(3, 8008), true, {0, 1, 2}});
  cases.push_back({"type II without audio", typeII(3, 0), false, {0, 1, 2}});
  // An audio chunk of 8 + 1922 = 1930 bytes is 2 mod 4, and a PAL frame chunk of 144008 bytes is 0
  // mod 4. Frame 1 therefore starts 2 mod 4 away from frame 0, and frame 2 is back in step. A
  // reader that looked for tags at multiples of 4 would miss frames here.
  cases.push_back({"mono audio leaves frames at 2 mod 4", typeII(3, 1922), false, {0, 1, 2}});
  // RIFF chunks start at even offsets: 8 + 1921 bytes plus one pad byte give 1930, and that pad
  // byte is not counted in the chunk's size field.
  cases.push_back({"odd audio chunk with pad byte", typeII(3, 1921), false, {0, 1, 2}});
  cases.push_back({"type I PAL padded to 512", typeI(3, true), false, {0, 1, 2}});
  cases.push_back({"type I NTSC padded to 512", typeI(3, true), true, {0, 1, 2}});
  cases.push_back({"type I PAL back to back", typeI(3, false), false, {0, 1, 2}});
  cases.push_back({"type I NTSC back to back", typeI(3, false), true, {0, 1, 2}});
  // A file that ends right after a frame chunk, as every large OpenDML capture does.
  cases.push_back({"type II ending right after a frame chunk", typeII(3, 0, false), false, {0, 1, 2}});
  cases.push_back({"type II NTSC ending right after a frame chunk", typeII(2, 0, false), true, {0, 1}});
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
  // The chunk walk follows sizes, so what comes after the last frame does not matter.
  cases.push_back({"last frame before LIST is a frame", typeII(3, 0, false), false, {0, 1, 2}});
  // With neither idx1 nor audio, the trailer's LIST tag follows the last frame directly. The
  // trailer goes to the case pushed last, so this line has to stay right below its push_back.
  cases.back().plan.trailer = riffHeader("LIST", "INFO", 72);
  cases.push_back({"last frame before RIFF is a frame", typeII(3, 0, false), false, {0, 1, 2}});
  cases.back().plan.trailer = riffHeader("RIFF", "AVIX", 72);
  {
    AviPlan s = typeII(3, 7680);
    // The numbers 3 and 4 here choose frames of pal(). The 3 and 4 in the accepted list below are
    // positions in the file's chunk list, after the three chunks of the first RIFF; they agree
    // only because the AVIX part goes on with the next frames.
    s.trailer = avixPart({3, 4});
    cases.push_back({"OpenDML: frames in a RIFF AVIX part", s, false, {0, 1, 2, 3, 4}});
  }
  {
    AviPlan s = typeII(3, 7680);
    // Items 0 and 1 are frame 0 and its audio, so the indexes land just before frame 1. The second
    // insert uses position 3 because the first has already moved the rest along by one.
    s.movi.insert(s.movi.begin() + 2, fixture::indexItem("ix00", "00dc", 4000));
    s.movi.insert(s.movi.begin() + 3, fixture::indexItem("ix01", "01wb", 4000));
    cases.push_back({"ix00 and ix01 passed over whole", s, false, {0, 1, 2}});
  }
  {
    // A video index is jumped over, not searched: a frame chunk inside it stays data.
    fixture::RiffWriter inner;
    // The index data is 24 bytes of fields, then a complete 00dc chunk with a real PAL frame, then
    // a bare tag. A reader that searched the index for 00dc would find a frame it could not tell
    // from a true one, and would report four frames instead of three.
    inner.u16(2);
    inner.u16(0x0100);
    inner.u32(1);
    inner.tag("00dc");
    inner.zeros(12);
    inner.chunk("00dc", pal()[5]);
    // This tag has no size of its own and ends the index data, so the bytes behind it are the next
    // chunk's tag. A search that took it for a chunk header would read that tag as a size and lose
    // its place.
    inner.tag("00dc");
    fixture::RiffWriter index;
    index.chunk("ix00", inner.bytes());
    AviPlan s = typeII(3, 0);
    s.movi.insert(s.movi.begin() + 1, fixture::rawItem(index.bytes()));
    cases.push_back({"frame chunk inside a video index", s, false, {0, 1, 2}});
  }
  {
    // The same inside the index of another stream, followed by an audio tag.
    fixture::RiffWriter inner;
    inner.u16(2);
    inner.u16(0x0100);
    inner.u32(1);
    inner.tag("01wb");
    inner.zeros(12);
    inner.chunk("00dc", pal()[6]);
    inner.tag("01wb");
    fixture::RiffWriter index;
    index.chunk("ix01", inner.bytes());
    AviPlan s = typeII(3, 0);
    s.movi.insert(s.movi.begin() + 1, fixture::rawItem(index.bytes()));
    cases.push_back({"frame chunk inside an audio index", s, false, {0, 1, 2}});
  }
  {
    AviPlan s = typeII(3, 0);
    // The index is longer than a whole PAL frame, so its end cannot be assumed to lie in the bytes
    // already read when its header is seen.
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
    // Two extra bytes in the header move the whole movi list, so here every frame is off the
    // 4-byte grid, not just some as in the mono audio case.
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

// The builder's own offsets are first checked against a separate walk over the finished bytes, so
// a fault in the fixture stops the test before the reader is judged. The reader's offsets are then
// compared with that walk's.
TEST(FrameReader, YieldsTheFramesOfEachLayoutAndEveryByteInOrder) {
  for (LayoutCase& c : layoutCases()) {
    AviLayout layout;
    Bytes file = fixture::buildAvi(c.plan, c.ntsc ? ntsc() : pal(), &layout);
    // The frame chunks of the first RIFF, then those of any AVIX part.
    const std::vector<size_t> chunks = fixture::walkDvFrameChunks(file);
    // The length is asserted first because the three-iterator std::equal below reads as many
    // entries of chunks as the layout has, without looking for its end.
    ASSERT_GE(chunks.size(), layout.frameChunks.size()) << c.name;
    ASSERT_TRUE(std::equal(layout.frameChunks.begin(), layout.frameChunks.end(), chunks.begin())) << c.name;
    ScanRun run = scanFile(file);
    ASSERT_EQ(run.validation, 0) << c.name;
    std::vector<int64_t> expected;
    for (int i : c.accepted) expected.push_back(static_cast<int64_t>(chunks.at(i)));
    EXPECT_EQ(run.frameOffsets, expected) << c.name;
    EXPECT_FALSE(run.readFailed) << c.name;
    EXPECT_EQ(run.passedOver, c.passedOver) << c.name;
    // Profiles are compared by address: the context points at one of the shared profile rows and
    // does not hold a copy.
    EXPECT_EQ(run.ctx.profile, c.ntsc ? &kDv525 : &kDv625) << c.name;
    EXPECT_TRUE(run.output == file) << c.name;  // every byte copied once, in order
  }
}

// Raw DV has no chunks or tags, so frame n starts at n times the frame size: 0, 144000 and 288000
// for three PAL frames. Bytes too few for a frame yield no frame but still have to reach the
// output.
TEST(FrameReader, RawDvYieldsEveryWholeFrameAndCopiesATail) {
  struct Case {
    const char* name;
    bool ntsc;
    int frames;
    size_t tail;  // bytes of a frame cut short at the end
  } cases[] = {
      {"PAL, exactly 3 frames", false, 3, 0},
      {"NTSC, exactly 2 frames", true, 2, 0},
      {"PAL, exactly 1 frame", false, 1, 0},
      {"PAL, 2 frames and part of a third", false, 2, 5000},
  };
  for (const Case& c : cases) {
    const std::vector<Bytes>& source = c.ntsc ? ntsc() : pal();
    const int64_t frameBytes = static_cast<int64_t>(source[0].size());
    Bytes file;
    for (int i = 0; i < c.frames; ++i) file.insert(file.end(), source[i].begin(), source[i].end());
    // The tail is the start of the next source frame, so it begins like a real frame and is
    // refused for its length alone. The source must hold c.frames + 1 frames even when the tail is
    // 0, since the element is still indexed.
    file.insert(file.end(), source[c.frames].begin(), source[c.frames].begin() + c.tail);
    ScanRun run = scanFile(file);
    ASSERT_EQ(run.validation, 0) << c.name;
    EXPECT_EQ(run.container, "raw DV") << c.name;
    EXPECT_EQ(run.log, std::vector<std::string>{"\traw DV format"}) << c.name;
    EXPECT_EQ(run.lastFrameIndex, c.frames - 1) << c.name;
    std::vector<int64_t> expected;
    for (int i = 0; i < c.frames; ++i) expected.push_back(i * frameBytes);
    EXPECT_EQ(run.frameOffsets, expected) << c.name;
    EXPECT_EQ(run.passedOver, c.tail > 0 ? 1 : 0) << c.name;  // the frame cut short is counted, and copied
    EXPECT_EQ(run.ctx.profile, c.ntsc ? &kDv525 : &kDv625) << c.name;
    EXPECT_TRUE(run.output == file) << c.name;
  }
}

TEST(FrameReader, FrameRecordIsTheChunkWithoutItsPadding) {
  ScanRun padded = scanFile(fixture::buildAvi(typeI(2, true), pal()));
  EXPECT_EQ(padded.frameBytes, (std::vector<int64_t>{8 + 144000, 8 + 144000}));
  ScanRun unpadded = scanFile(fixture::buildAvi(typeI(2, false), ntsc()));
  EXPECT_EQ(unpadded.frameBytes, (std::vector<int64_t>{8 + 120000, 8 + 120000}));
}

// The damaged chunk has the right tag and size, so only the DV header block tells it from a frame.
// It is left out of the offsets and counted, and its bytes are still copied.
TEST(FrameReader, HeaderBlockWithSctNotZeroIsNotAFrameAndIsCounted) {
  std::vector<Bytes> frames(pal().begin(), pal().begin() + 3);
  fixture::setHeaderSct(frames[0], 3);
  AviLayout layout;
  Bytes file = fixture::buildAvi(typeII(3, 0), frames, &layout);
  ScanRun run = scanFile(file);
  EXPECT_EQ(run.frameOffsets, (std::vector<int64_t>{int64_t(layout.frameChunks[1]), int64_t(layout.frameChunks[2])}));
  EXPECT_EQ(run.passedOver, 1);
  EXPECT_EQ(run.output, file);
}

// DSF now says 525/60 in both frames while their source packs still say 50 fields. The pack has to
// win, or the 144000-byte frames would be taken for the wrong system.
TEST(FrameReader, SourcePackFiftyFieldsOverridesDsf) {
  std::vector<Bytes> frames(pal().begin(), pal().begin() + 2);
  for (Bytes& f : frames) fixture::setDsf(f, false);
  ScanRun run = scanFile(fixture::buildAvi(typeII(2, 0), frames));
  EXPECT_EQ(run.ctx.profile, &kDv625);
  EXPECT_EQ(run.frameOffsets.size(), 2u);
}

// A disk that fails (errno err) or ends (err 0) for reads reaching past `good` bytes.
DataFile::ReadFunction diskFailingPast(int64_t good, int err) {
  // Values are captured by copy because the function outlives this call. With an errno, a read
  // that merely touches the bad part fails whole. With err 0 it comes back short, as at a real end
  // of file: for good = 100, a read of 60 bytes at 80 gives 20, and the next one at 100 gives 0.
  return [=](int fd, void* p, size_t n, off_t at) -> ssize_t {
    if (at + static_cast<int64_t>(n) > good) {
      if (err == 0) return at >= good ? 0 : ::pread(fd, p, static_cast<size_t>(good - at), at);
      errno = err;
      return -1;
    }
    return ::pread(fd, p, n, at);
  };
}

TEST(FrameReader, ReadErrorsAndAShrunkenInputAreFailuresNamingTheFile) {
  const Bytes file = fixture::buildAvi(typeII(6, 7680), pal());
  const int64_t middle = static_cast<int64_t>(file.size() / 2);
  ScanRun eio = scanFile(file, diskFailingPast(middle, EIO));
  ASSERT_EQ(eio.validation, 0);
  EXPECT_TRUE(eio.readFailed);
  EXPECT_NE(eio.failure.find("in.avi"), std::string::npos) << eio.failure;
  EXPECT_NE(eio.failure.find(std::strerror(EIO)), std::string::npos) << eio.failure;
  EXPECT_LT(eio.frameOffsets.size(), 6u);

  // The file on disk keeps its full size and only the reads end early, as when an input shrinks
  // after it was opened. That must be reported as a failure and not taken for the normal end.
  ScanRun cut = scanFile(file, diskFailingPast(middle, 0));
  EXPECT_TRUE(cut.readFailed);
  EXPECT_NE(cut.failure.find("ended before"), std::string::npos) << cut.failure;

  // A failure while recognising the file is one too.
  ScanRun early = scanFile(file, diskFailingPast(100, EIO));
  EXPECT_EQ(early.validation, -1);
}

// Frame chunks in a movi list, as bytes: tag, size, frame.
Bytes frameChunk(const Bytes& frame, size_t keep, const char* tag = "00dc") {
  // keep sets both the size field and the number of bytes written, so the chunk agrees with
  // itself, and it must not exceed the frame's size. An odd keep gets no pad byte: 143999 makes a
  // chunk of 144007 bytes, and the next header starts where RIFF rules expect padding.
  fixture::RiffWriter w;
  w.tag(tag);
  w.u32(static_cast<uint32_t>(keep));
  w.raw(Bytes(frame.begin(), frame.begin() + keep));
  return std::move(w.bytes());
}

// passedOver counts damaged frame chunks. Stray bytes or a broken audio chunk are copied without
// being counted, so those cases expect 0.
struct DamageCase {
  std::string name;
  std::function<AviPlan()> plan;
  int passedOver;
};

std::vector<DamageCase> damageCases() {
  std::vector<DamageCase> cases;
  cases.push_back({"frame chunk a byte short without its pad byte",
                   [] {
                     AviPlan s = typeII(10, 0);
                     s.movi[3] = fixture::rawItem(frameChunk(pal()[3], 144000 - 1));
                     return s;
                   },
                   1});
  cases.push_back({"frame chunk a byte short, audio between frames",
                   [] {
                     AviPlan s = typeII(4, 7680);
                     // With audio between the frames, item 2 is frame 1. What follows the short
                     // chunk is then an audio header, and the reader has to find its place from
                     // that and not from a frame tag.
                     s.movi[2] = fixture::rawItem(frameChunk(pal()[1], 144000 - 1));
                     return s;
                   },
                   1});
  cases.push_back({"garbage bytes between chunks",
                   [] {
                     AviPlan s = typeII(4, 7680);
                     // Three bytes is an odd number, so every later chunk starts at an odd offset.
                     // A search that stepped by 2 or 4 bytes would not find the frames again.
                     s.movi.insert(s.movi.begin() + 3, fixture::rawItem(Bytes{0x01, 0xFE, 0x03}));
                     return s;
                   },
                   0});
  cases.push_back({"audio chunk whose size runs past the end of the file",
                   [] {
                     AviPlan s = typeII(4, 0);
                     fixture::RiffWriter w;
                     w.tag("01wb");
                     // The size claims about 2 GB while 2000 bytes follow. Trusting it would jump
                     // over frames 2 and 3, which the test expects to be found.
                     w.u32(0x7FFFFFF0u);
                     w.raw(fixture::neutralBytes(2000));
                     s.movi.insert(s.movi.begin() + 2, fixture::rawItem(w.bytes()));
                     return s;
                   },
                   0});
  cases.push_back({"frame chunk cut by the end of the file",
                   [] {
                     AviPlan s = typeII(3, 0, false);
                     Bytes cut = frameChunk(pal()[3], 144000);
                     // The header still promises 144000 bytes, but the chunk is cut to 50000 with
                     // its header, which leaves 49992 bytes of the frame. There is no idx1, so the
                     // file ends there.
                     cut.resize(50000);
                     s.movi.push_back(fixture::rawItem(cut));
                     return s;
                   },
                   1});
  // The search reads 64 KiB windows from the byte after the damage; a frame
  // chunk header that starts 1 to 10 bytes before a window's end is only
  // whole in the next window.
  for (int beforeBorder : {1, 4, 10}) {
    // The lambda takes beforeBorder by value because it runs after this loop has ended.
    cases.push_back({"frame chunk header " + std::to_string(beforeBorder) + " bytes before a search window's end",
                     [beforeBorder] {
                       AviPlan s = typeII(4, 7680);
                       // The search starts one byte after the first garbage byte, which is why 1
                       // is added. For 4, the garbage is 65533 bytes and the window ends 65537
                       // bytes after the garbage begins: the frame's tag is its last 4 bytes and
                       // the size field falls into the next window.
                       const size_t garbage = (size_t{1} << 16) - beforeBorder + 1;
                       s.movi.insert(s.movi.begin() + 2, fixture::rawItem(fixture::neutralBytes(garbage)));
                       return s;
                     },
                     0});
  }
  return cases;
}

// Each case must lose the damaged chunk and nothing else: no intact frame missed or reported
// twice, and the output equal to the input, damage included.
TEST(FrameReader, FindsItsWayBackToTheFramesAfterADamagedChunk) {
  for (const DamageCase& c : damageCases()) {
    AviPlan plan = c.plan();
    AviLayout layout;
    Bytes file = fixture::buildAvi(plan, pal(), &layout);
    ScanRun run = scanFile(file);
    ASSERT_EQ(run.validation, 0) << c.name;
    // Every intact frame chunk (the damaged ones are raw items, not in the layout).
    EXPECT_EQ(run.frameOffsets, testing::offsetsOf(layout.frameChunks)) << c.name;
    EXPECT_EQ(run.passedOver, c.passedOver) << c.name;
    EXPECT_FALSE(run.readFailed) << c.name;
    EXPECT_TRUE(run.output == file) << c.name;
  }
}

// The source pack's PC3 (50/60 flag and STYPE), wherever the frame carries it.
void setSourcePackByte3(Bytes& f, uint8_t mask, uint8_t value) {
  // Blocks of 80 bytes put the three VAUX blocks at 240, 320 and 400, each a 3-byte ID and 15
  // packs of 5 bytes. Pack 1 of the first block has its ID at 248 and its PC3 at 251. A mask of
  // 0x1F changes STYPE and keeps the field flag 0x20; 0x3F replaces both.
  for (int b : {240, 320, 400})
    for (int k = 0; k < 15; ++k)
      if (f[b + 3 + 5 * k] == 0x60) f[b + 3 + 5 * k + 3] = static_cast<uint8_t>((f[b + 3 + 5 * k + 3] & ~mask) | value);
}

// sourceFlag is 0x20 for 50 fields, 0 for 60 and -1 when the frame has no source pack, so a
// missing pack can be told from one that says 60.
struct ProfileCase {
  const char* name;
  std::function<void(Bytes&)> edit;
  bool headerBlock;
  const DvProfile* row;  // nullptr: no row names the profile
  int16_t sourceFlag;
};

TEST(DvFrameProfile, HeaderBlockSourcePackAndProfile) {
  const ProfileCase cases[] = {
      {"PAL as made", [](Bytes&) {}, true, &kDv625, 0x20},
      {"DSF says 525, source pack says 50", [](Bytes& f) { fixture::setDsf(f, false); }, true, &kDv625, 0x20},
      {"both say 525",
       [](Bytes& f) {
         fixture::setDsf(f, false);
         fixture::setSourcePack5060(f, false);
       },
       true, &kDv525, 0},
      {"no source pack",
       [](Bytes& f) {
         fixture::setDsf(f, false);
         // Overwriting the pack's ID with 0xFF makes the source pack impossible to find. DSF is
         // then the only evidence left, so a cleared DSF gives 525/60.
         for (int b : {240, 320, 400})
           for (int k = 0; k < 15; ++k)
             if (f[b + 3 + 5 * k] == 0x60) f[b + 3 + 5 * k] = 0xFF;
       },
       true, &kDv525, -1},
      {"SCT not 0", [](Bytes& f) { fixture::setHeaderSct(f, 1); }, false, nullptr, -1},
      {"DIF sequence not 0", [](Bytes& f) { f[1] = static_cast<uint8_t>(f[1] | 0x30); }, false, nullptr, -1},
      {"DIF block not 0", [](Bytes& f) { f[2] = 1; }, false, nullptr, -1},
      // The reserved bits of the header block do not decide anything, as in a DV demuxer.
      {"reserved bit after DSF set", [](Bytes& f) { f[3] |= 0x40; }, true, &kDv625, 0x20},
      {"PAL 4:1:1 (APT 1)", [](Bytes& f) { f[4] = static_cast<uint8_t>((f[4] & ~7) | 1); }, true, &kDvcpro25,
       0x20},
      // APT 1 with DSF clear: the source pack's 50 fields still make it 625/50.
      {"PAL 4:1:1, DSF clear",
       [](Bytes& f) {
         fixture::setDsf(f, false);
         f[4] = static_cast<uint8_t>((f[4] & ~7) | 1);
       },
       true, &kDvcpro25, 0x20},
      {"50 Mbit/s (STYPE 4)", [](Bytes& f) { setSourcePackByte3(f, 0x1F, 4); }, true, &kDvcpro50_625, 0x20},
      {"50 Mbit/s 525/60",
       [](Bytes& f) {
         fixture::setDsf(f, false);
         // The mask 0x3F covers the 50/60 flag as well, and the value 4 leaves it clear. With 0x1F
         // the pack would still say 50 fields and override DSF, giving the 625 row.
         setSourcePackByte3(f, 0x3F, 4);
       },
       true, &kDvcpro50_525, 0},
      {"100 Mbit/s (STYPE 0x14)", [](Bytes& f) { setSourcePackByte3(f, 0x1F, 0x14); }, true, &kDvcproHd1080_50,
       0x20},
      {"720p (STYPE 0x18)", [](Bytes& f) { setSourcePackByte3(f, 0x1F, 0x18); }, true, &kDvcproHd720_50, 0x20},
      {"STYPE no row has", [](Bytes& f) { setSourcePackByte3(f, 0x1F, 2); }, true, nullptr, 0x20},
  };
  for (const ProfileCase& c : cases) {
    // The edit works on a copy, since pal() is shared by the tests that run later.
    Bytes frame = pal()[0];
    c.edit(frame);
    const DvFrameProfile p = dvFrameProfileOf(frame.data(), frame.size());
    EXPECT_EQ(p.headerBlock, c.headerBlock) << c.name;
    // Without a header block the other fields are not compared, so the row and flag written in
    // those cases have no effect.
    if (!c.headerBlock) continue;
    EXPECT_EQ(p.row, c.row) << c.name << ": " << (p.row ? p.row->name : "no row");
    // Where no row is expected the test demands the 625 system, because the one such case starts
    // from a PAL frame. A 525 case without a row would need its system given separately.
    EXPECT_EQ(p.system625, c.row == nullptr || c.row->system625) << c.name;
    EXPECT_EQ(p.sourcePackFieldFlag, c.sourceFlag) << c.name;
  }
  const DvFrameProfile n = dvFrameProfileOf(ntsc()[0].data(), ntsc()[0].size());
  EXPECT_EQ(n.row, &kDv525);
  EXPECT_EQ(n.sourcePackFieldFlag, 0);
  // Too few bytes to hold the header and VAUX blocks.
  EXPECT_FALSE(dvFrameProfileOf(pal()[0].data(), kDvHeaderProbeBytes - 1).headerBlock);
}

// One context takes the profiles in turn, which shows that a later profile replaces the earlier
// one.
TEST(DvFrameProfile, AppliedToTheContext) {
  FrameContext ctx;
  applyFrameProfile(ctx, dvFrameProfileOf(ntsc()[0].data(), ntsc()[0].size()));
  EXPECT_EQ(ctx.profile, &kDv525);
  EXPECT_EQ(ctx.sourcePackFieldFlag, 0);
  applyFrameProfile(ctx, dvFrameProfileOf(pal()[0].data(), pal()[0].size()));
  EXPECT_EQ(ctx.profile, &kDv625);
  // A refused profile is still counted with its system's 25 Mbit/s arithmetic.
  Bytes dv50 = pal()[0];
  setSourcePackByte3(dv50, 0x1F, 4);
  applyFrameProfile(ctx, dvFrameProfileOf(dv50.data(), dv50.size()));
  EXPECT_EQ(ctx.profile, &kDv625);
}

// Walks that only read dates (the preview's way to a late frame, --info,
// subtitles) read the pack areas: the same dates, sources and aspect as the
// whole frames give, for a small part of the file.
// The small reads between frames (chunk headers, profile probes, the audio)
// come from one read ahead: a frame and its audio take two reads. A failure
// in bytes read ahead that nobody asked for costs nothing: the frames-only
// walk, which never reads the audio, still yields every frame.
TEST(FrameReader, SmallReadsBetweenFramesAreReadAheadAndOnlyFailuresInWhatIsAskedForCount) {
  constexpr int kFrames = 12;
  AviLayout layout;
  const Bytes file = fixture::buildAvi(typeII(kFrames, 7680), std::vector<Bytes>(kFrames, pal()[0]), &layout);
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in"), file);
  // The audio chunk after frame 5 cannot be read.
  const off_t badStart = static_cast<off_t>(layout.frameChunks[5] + 8 + fixture::kPalFrameBytes + 8);
  // The range covers the audio data after frame 5 and not its 8-byte chunk header, so the walk can
  // still learn the size and step over the chunk.
  const off_t badEnd = badStart + 7680;

  struct Run {
    int reads = 0;
    std::vector<Bytes> records;
    bool ok = true;
  };
  auto walk = [&](bool framesOnly, bool failAudio) {
    Run run;
    DataFile in;
    // The function is set before open, so the reads made while recognising the file are counted
    // too.
    in.setReadFunction([&](int fd, void* p, size_t n, off_t at) -> ssize_t {
      ++run.reads;
      // A read fails whole when it overlaps the bad range by even one byte. A read ahead that
      // starts in good bytes and runs into the audio therefore fails too, and the frames-only walk
      // must get past that.
      if (failAudio && at < badEnd && at + static_cast<off_t>(n) > badStart) {
        errno = EIO;
        return -1;
      }
      return ::pread(fd, p, n, at);
    });
    EXPECT_EQ(in.open(dir.file("in"), true), 0);
    FrameReader reader;
    EXPECT_TRUE(reader.open(in, nullptr).ok());
    FrameRecord record;
    for (;;) {
      const Status status = framesOnly ? reader.nextFrame(record) : reader.next(record);
      if (!status.ok()) {
        run.ok = false;
        break;
      }
      if (record.kind == FrameRecord::Kind::End) break;
      // The bytes are copied out because the same record is handed to the next call.
      run.records.emplace_back(record.bytes.begin(), record.bytes.end());
    }
    return run;
  };

  const Run all = walk(false, false);
  ASSERT_TRUE(all.ok);
  Bytes joined;
  for (const Bytes& r : all.records) joined.insert(joined.end(), r.begin(), r.end());
  EXPECT_EQ(joined, file);  // every byte once, in order
  // For 12 frames the limit is 32 reads: two for each frame with its audio, and 8 for recognising
  // the file and reaching its start and end.
  EXPECT_LE(all.reads, 2 * kFrames + 8) << "reads for " << kFrames << " frames with their audio";

  const Run frames = walk(true, true);
  EXPECT_TRUE(frames.ok);
  EXPECT_EQ(frames.records.size(), static_cast<size_t>(kFrames));

  const Run copy = walk(false, true);  // copying everything does need the audio
  EXPECT_FALSE(copy.ok);
}

TEST(FrameReader, PackWalkReadsTheDatesOfTheFramesAndLittleElse) {
  std::vector<Bytes> frames;
  for (int i = 0; i < 12; ++i) {
    Bytes f = pal()[i % pal().size()];
    // The four kinds repeat three times: a recording set in full, one left in VAUX only, none at
    // all, and another date with a wide picture. The changing seconds make a frame that was
    // skipped or read twice show up in the comparison.
    switch (i % 4) {
      case 0: fixture::setRecording(f, 5, 3, 9, 21, 50, i); break;
      case 1: fixture::removeSubcodeRecording(f); fixture::setVauxRecording(f, 6, 7, 8, 9, 10, i); break;
      case 2: fixture::removeRecording(f); break;
      case 3: fixture::setRecording(f, 99, 12, 31, 23, 59, 59); fixture::setWidescreen(f, true); break;
    }
    frames.push_back(std::move(f));
  }
  const Bytes file = fixture::buildAvi(typeII(static_cast<int>(frames.size()), 7680), frames);
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in"), file);

  struct Seen {
    int code;
    RecordingSource source;
    int dateKey;
    uint32_t timeKey;
    bool wide;
    bool operator==(const Seen& o) const {
      return code == o.code && source == o.source && dateKey == o.dateKey && timeKey == o.timeKey && wide == o.wide;
    }
  };
  auto walk = [&](bool packsOnly, int64_t* bytesRead) {
    DataFile in;
    *bytesRead = 0;
    // What pread returned is added up, not what was asked for, so a short read at the end of the
    // file does not inflate the total.
    in.setReadFunction([bytesRead](int fd, void* p, size_t n, off_t at) -> ssize_t {
      const ssize_t got = ::pread(fd, p, n, at);
      if (got > 0) *bytesRead += got;
      return got;
    });
    EXPECT_EQ(in.open(dir.file("in"), true), 0);
    FrameReader reader;
    EXPECT_TRUE(reader.open(in, nullptr).ok());
    std::vector<Seen> seen;
    FrameContext ctx;
    FrameRecord record;
    for (;;) {
      EXPECT_TRUE((packsOnly ? reader.nextFramePacks(record) : reader.nextFrame(record)).ok());
      if (!record.isFrame()) break;
      EXPECT_EQ(record.index, static_cast<int>(seen.size()));
      // The pack walk also gives a record of full size, 144008 bytes, although it reads only part
      // of the frame. Pack positions are thus the same in both walks, and the date code needs no
      // second version.
      EXPECT_EQ(record.bytes.size(), static_cast<size_t>(fixture::kPalFrameBytes + 8));
      Seen s{};
      s.code = readFrameRecordingDateTime(ctx, record.dv(), TimeAdjustment{}, &s.source);
      s.dateKey = ctx.dateKey;
      s.timeKey = ctx.timeKey;
      s.wide = isWidescreenFrame(record.dv());
      seen.push_back(s);
    }
    return seen;
  };
  int64_t wholeBytes = 0, packBytes = 0;
  const std::vector<Seen> whole = walk(false, &wholeBytes);
  const std::vector<Seen> packs = walk(true, &packBytes);
  ASSERT_EQ(whole.size(), frames.size());
  EXPECT_TRUE(packs == whole);
  // These two checks prove that the fixtures did what the mix needs. Without them two walks that
  // both found nothing would compare equal.
  EXPECT_EQ(whole[1].source, RecordingSource::Vaux);
  EXPECT_TRUE(whole[3].wide);
  // Recognising the file reads its first frame's worth; after that a few
  // hundred bytes a frame.
  EXPECT_GE(wholeBytes, static_cast<int64_t>(frames.size()) * fixture::kPalFrameBytes);
  // For 12 frames the pack walk may read one frame buffer plus 24576 bytes, where the whole walk
  // reads at least 1728000.
  EXPECT_LT(packBytes, kFrameBufferBytes + static_cast<int64_t>(frames.size()) * 2048);
}

// Pre-scan over frames whose recorded seconds are given.
int firstSecondCount(const std::vector<int>& seconds) {
  // A negative second means a frame without a recording. The others share one date, hour and
  // minute, so the second is all that can change between them.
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
  FrameReader reader;
  EXPECT_TRUE(reader.open(in, nullptr).ok());
  // Starting from -1 shows a count that was never set, since the expected results are 0 or more.
  int count = -1;
  EXPECT_TRUE(countFirstSecondFrames(reader, TimeAdjustment{}, &count).ok());
  // The pre-scan walks a copy: the reader still starts at the beginning.
  FrameRecord record;
  EXPECT_TRUE(reader.next(record).ok());
  EXPECT_EQ(record.offset, 0);
  return count;
}

TEST(CountFirstSecondFrames, FindsWhereTheFirstRecordedSecondEnds) {
  // Builds a run of a frames with one second followed by b frames with another; b = 0 makes the
  // file end inside the first second.
  auto seconds = [](int first, int a, int second, int b) {
    std::vector<int> v(a, first);
    v.insert(v.end(), b, second);
    return v;
  };
  EXPECT_EQ(firstSecondCount(seconds(38, 7, 39, 3)), 7);
  EXPECT_EQ(firstSecondCount(seconds(38, 1, 39, 3)), 1);
  EXPECT_EQ(firstSecondCount(seconds(38, 5, 38, 0)), 5);    // file ends first
  EXPECT_EQ(firstSecondCount(seconds(38, 31, 39, 2)), 0);   // no change within 31 frames
  // The change is seen at the 31st frame, the last one that counts, so 30 frames come before it.
  // One more frame of the same second, as in the case above, gives 0.
  EXPECT_EQ(firstSecondCount(seconds(38, 30, 39, 2)), 30);
  // The three undated frames at the start are counted with the four dated ones: 3 + 4 = 7.
  EXPECT_EQ(firstSecondCount(seconds(-1, 3, 38, 4)), 7);    // counted from the first frame of movi
  // Undated frames do not end the second: the count runs over them to the frame with second 12, at
  // index 4. The later return to 38 plays no part.
  EXPECT_EQ(firstSecondCount({38, -1, 38, -1, 12, 38}), 4);
}

}  // namespace
}  // namespace qav
