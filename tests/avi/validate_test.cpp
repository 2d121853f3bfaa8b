// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "scan_helpers.h"
#include "support/dv_fixture.h"
#include "support/recording_window_ops.h"

namespace qav {
namespace {

using fixture::AviLayout;
using fixture::AviPlan;
using fixture::Bytes;
using testing::ScanRun;
using testing::scanFile;

// Builds small DV AVI files in memory, patches or pads them, and checks what the frame reader
// makes of them. The bytes come from twoFrameFile or from a plan given straight to the builder;
// find and replaceAt then change single tags without moving anything else. A file goes through
// scanFile, which copies each record to an output, or through a FrameReader the test opens itself.
// Accepted files are mostly compared with that output byte for byte, refused ones by their log
// lines and message.
const std::vector<Bytes>& pal() {
  // Built once, on the first call, and shared by the tests as const, so no case can change the
  // frames another one uses.
  static const std::vector<Bytes> frames = fixture::palFrames(3);
  return frames;
}

// A type I or II file with two frames and a given header junk.
Bytes twoFrameFile(bool typeI, size_t headerJunk = 0, AviLayout* layout = nullptr) {
  AviPlan plan = fixture::interleavedPlan(2, typeI ? 0 : 7680);
  plan.typeI = typeI;
  plan.headerJunk = headerJunk;
  plan.idx1 = true;
  return fixture::buildAvi(plan, pal(), layout);
}

// Copies only the characters, not the terminating zero, so a tag of equal length leaves the file's
// size and every offset as they were. The place must exist: the position is not checked against
// npos or the end.
void replaceAt(Bytes& b, size_t at, const char* text) { std::memcpy(&b[at], text, std::strlen(text)); }

// Returns the first match at or after `from`, or npos. Adding `len` to `i`, not subtracting it
// from the size, keeps a buffer shorter than the text from wrapping the unsigned bound.
size_t find(const Bytes& b, const char* text, size_t from = 0) {
  const size_t len = std::strlen(text);
  for (size_t i = from; i + len <= b.size(); ++i)
    if (std::memcmp(&b[i], text, len) == 0) return i;
  return std::string::npos;
}

TEST(ValidateDvAvi, AcceptsBothTypesAndTheHeaderThroughMoviComesOutAsData) {
  for (bool typeI : {false, true}) {
    AviLayout layout;
    Bytes file = twoFrameFile(typeI, 0, &layout);
    fixture::TempDir dir;
    fixture::writeFile(dir.file("in"), file);
    DataFile in;
    ASSERT_EQ(in.open(dir.file("in"), true), 0);
    testing::RecordingWindowOps ui;
    FrameReader reader;
    ASSERT_TRUE(reader.open(in, &ui).ok());
    EXPECT_EQ(reader.containerName(), typeI ? "type I DV AVI" : "type II DV AVI");
    EXPECT_EQ(reader.lastFrameIndex(), 1);
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{typeI ? "\ttype I DV AVI format" : "\ttype II DV AVI format"});
    // The builder's movi list starts with a frame: the header through the movi tag is the first record.
    FrameRecord record;
    ASSERT_TRUE(reader.next(record).ok());
    EXPECT_EQ(record.kind, FrameRecord::Kind::Data);
    EXPECT_EQ(record.offset, 0);
    // The movi tag is four bytes long, so `h` is the first byte after it, where the first frame
    // chunk begins. The first record must end there and the second start there, with no byte lost
    // or repeated between them.
    const size_t h = layout.moviTagOffset + 4;
    EXPECT_EQ(Bytes(record.bytes.begin(), record.bytes.end()), Bytes(file.begin(), file.begin() + h));
    ASSERT_TRUE(reader.next(record).ok());
    EXPECT_TRUE(record.isFrame());
    EXPECT_EQ(record.offset, static_cast<int64_t>(h));
  }
}

TEST(ValidateDvAvi, MoviAtAnOffsetOfTwoModFourIsFound) {
  // ffmpeg's AVI writer leaves the movi tag at such an offset.
  for (size_t junk : {1, 2, 3, 6}) {
    AviLayout layout;
    Bytes file = twoFrameFile(false, junk, &layout);
    ScanRun run = scanFile(file);
    EXPECT_EQ(run.validation, 0) << junk;
    // The joined records equal the input, so the junk and the bytes around the frames pass through
    // unchanged too.
    EXPECT_EQ(run.output, file) << junk;
    EXPECT_EQ(run.frameOffsets, testing::offsetsOf(layout.frameChunks)) << junk;
  }
  Bytes ffmpeg = fixture::readFile(fixture::testdata("pal.avi"));
  // Guards the premise of the test: in this file the tag lies two bytes past a multiple of four,
  // where a search in steps of four from the start would miss it.
  EXPECT_EQ(find(ffmpeg, "movi") % 4, 2u);
  EXPECT_EQ(scanFile(ffmpeg).validation, 0);
}

TEST(ValidateDvAvi, AcceptsTheHandlersOfOther25MbitWriters) {
  // Each writer's FourCC in the video stream header; the frames stay the same.
  for (const char* handler : {"dvsd", "DVSD", "dv25", "CDVC", "dvc "}) {
    Bytes file = twoFrameFile(false);
    // Each handler fills all four characters. "dvc" without its trailing space would overwrite
    // three bytes only and leave "dvcd".
    replaceAt(file, find(file, "dvsd"), handler);
    ScanRun run = scanFile(file);
    EXPECT_EQ(run.validation, 0) << handler;
    EXPECT_EQ(run.output, file) << handler;
    EXPECT_EQ(run.frameOffsets.size(), 2u) << handler;
  }
  // Handlers of other DV profiles and of no DV at all stay refused.
  for (const char* handler : {"dvhd", "dv50", "dvh1", "mjpg"}) {
    Bytes file = twoFrameFile(false);
    replaceAt(file, find(file, "dvsd"), handler);
    EXPECT_NE(scanFile(file).validation, 0) << handler;
  }
}

// `make` builds the bytes only when its case runs. `log` is the complete expected log, and its
// last line must also be the message of the returned status.
struct RejectCase {
  const char* name;
  std::function<Bytes()> make;
  std::vector<std::string> log;
};

std::vector<RejectCase> rejectCases() {
  return {
      {"147455 bytes",
       [] {
         Bytes f = twoFrameFile(false);
         // One byte less than the 147456 that ExactlyTheMinimumSizePasses finds to be enough.
         f.resize(147455);
         return f;
       },
       {"***Error: file is too small to be a DV AVI file."}},
      {"empty", [] { return Bytes(); }, {"***Error: file is too small to be a DV file."}},
      {"no RIFF",
       [] {
         Bytes f = twoFrameFile(false);
         replaceAt(f, 0, "RIFX");
         return f;
       },
       {"***Error: " + unknownContainerText()}},
      {"no AVI",
       [] {
         Bytes f = twoFrameFile(false);
         // In a RIFF file the form type follows the four-byte tag and the four-byte size, hence
         // offset 8.
         replaceAt(f, 8, "AVIX");
         return f;
       },
       {"***Error: the file is not an AVI file."}},
      {"other handler",
       [] {
         Bytes f = twoFrameFile(false);
         replaceAt(f, find(f, "dvsd"), "dvhd");
         return f;
       },
       {"***Error: the file is not a valid DV AVI file."}},
      {"audio stream only",
       [] {
         Bytes f = twoFrameFile(false);
         // Only the stream type changes; the handler still reads "dvsd", so a known handler alone
         // must not be enough.
         replaceAt(f, find(f, "vids"), "auds");
         return f;
       },
       {"***Error: the file is not a valid DV AVI file."}},
      {"type II movi beyond the first read",
       [] { return twoFrameFile(false, 150000); },
       {"\ttype II DV AVI format", "***Error: the file is not a valid type II DV AVI file."}},
      {"type I movi beyond the first read",
       [] { return twoFrameFile(true, 150000); },
       {"\ttype I DV AVI format", "***Error: the file is not a valid type I DV AVI file."}},
  };
}

TEST(ValidateDvAvi, EveryRejectionLogsItsOneLine) {
  for (const RejectCase& c : rejectCases()) {
    Bytes file = c.make();
    fixture::TempDir dir;
    fixture::writeFile(dir.file("in"), file);
    DataFile in;
    // Opening succeeds even for the empty file, so the refusal has to come from the reader.
    ASSERT_EQ(in.open(dir.file("in"), true), 0);
    testing::RecordingWindowOps ui;
    FrameReader reader;
    const Status s = reader.open(in, &ui);
    EXPECT_FALSE(s.ok()) << c.name;
    // The whole log is compared. The two cases with a distant movi therefore expect the format
    // line first and the refusal after it.
    EXPECT_EQ(ui.logLines(), c.log) << c.name;
    EXPECT_EQ(s.message(), c.log.back()) << c.name;  // the refusal carries its line
  }
}

TEST(ValidateDvAvi, ExactlyTheMinimumSizePasses) {
  // One frame plus header is below the minimum; a header JUNK brings it to 147456 bytes.
  AviPlan plan = fixture::interleavedPlan(1, 0);
  // Measuring with junk already present counts what its chunk costs besides the payload. The
  // difference then goes into the payload alone: a base of 146000 would give 1000 + 1456 bytes of
  // junk.
  plan.headerJunk = 1000;
  const size_t base = fixture::buildAvi(plan, pal()).size();
  plan.headerJunk = 1000 + (147456 - base);
  Bytes file = fixture::buildAvi(plan, pal());
  ASSERT_EQ(file.size(), 147456u);
  ScanRun run = scanFile(file);
  EXPECT_EQ(run.validation, 0);
  EXPECT_EQ(run.output, file);
  file.pop_back();
  EXPECT_EQ(scanFile(file).log, std::vector<std::string>{"***Error: file is too small to be a DV AVI file."});
}

TEST(ValidateDvAvi, TagsMatchInAnyCase) {
  for (auto tagCase : {fixture::TagCase::Upper, fixture::TagCase::Lower}) {
    AviPlan plan = fixture::interleavedPlan(2, 7680);
    plan.tagCase = tagCase;
    AviLayout layout;
    Bytes file = fixture::buildAvi(plan, pal(), &layout);
    ScanRun run = scanFile(file);
    EXPECT_EQ(run.validation, 0);
    EXPECT_EQ(run.log, std::vector<std::string>{"\ttype II DV AVI format"});
    EXPECT_EQ(run.frameOffsets, testing::offsetsOf(layout.frameChunks));
    EXPECT_EQ(run.output, file);
  }
}

TEST(ValidateDvAvi, LastFrameIndexIsTheStreamLengthMinusOne) {
  // The file holds two frames whatever length is declared, so 1000 must give 999 and 0 must give
  // -1: the header counts, not the chunks found. Neither value can be the 0 that ScanRun holds
  // when a file is refused.
  for (int64_t length : {0, 1, 2, 1000}) {
    AviPlan plan = fixture::interleavedPlan(2, 0);
    plan.streamLength = length;
    EXPECT_EQ(scanFile(fixture::buildAvi(plan, pal())).lastFrameIndex, length - 1);
  }
}

}  // namespace
}  // namespace qav
