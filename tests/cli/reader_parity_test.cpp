// SPDX-License-Identifier: GPL-3.0-or-later
// The job, --info and --preview walk the same frames: OpenDML and idx1
// files, raw DV, and hostile files (truncated, mutated) where every front
// end must end cleanly, leave the input alone and write a whole output or none.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "job/job_harness.h"
#include "cli/file_info.h"
#include "cli/json_report.h"
#include "cli/preview.h"
#include "dv/frame_decoder.h"
#include "dv/video_system.h"
#include "support/dv_fixture.h"

namespace qav {
namespace {

using fixture::AviPlan;
using fixture::Bytes;
using testing::JobHarness;

// The ten frames are built on the first call and then shared by reference, so a test that wants to
// change a frame has to copy it first.
const std::vector<Bytes>& pal() {
  static const std::vector<Bytes> f = fixture::palFrames(10);
  return f;
}

// Searches backwards and returns the last match that starts at or before `before`, or npos. The
// start is capped at size - len so that memcmp stays inside the buffer; the subtraction is
// unsigned, so b must be at least as long as text.
size_t findLast(const Bytes& b, const char* text, size_t before) {
  const size_t len = std::strlen(text);
  for (size_t i = std::min(before, b.size() - len) + 1; i-- > 0;)
    if (std::memcmp(&b[i], text, len) == 0) return i;
  return std::string::npos;
}

// An OpenDML file as a capture program writes it past 1 GB, in small: a
// first RIFF with an ix00 index, frames, audio and idx1, then a RIFF AVIX
// with more frames. The AVIX's first audio tag sits exactly one frame chunk
// (144008 bytes) after the last "00dc" entry of idx1: a scanner that looks
// for frame tags inside idx1 takes that entry for a frame.
Bytes openDmlFile(int firstFrames, int laterFrames, std::vector<Bytes>& frames) {
  frames.clear();
  for (int i = 0; i < firstFrames + laterFrames; ++i) {
    // A copy, because setRecording changes the frame and pal() is shared. The modulo lets a caller
    // ask for more than ten frames.
    Bytes f = pal()[i % pal().size()];
    // The AVIX part is a new recording session.
    if (i < firstFrames) {
      // The two parts get different recording data, which is what makes readFileInfo report a
      // second session that starts at frame firstFrames.
      fixture::setRecording(f, 5, 3, 9, 21, 50, 38);
    } else {
      fixture::setRecording(f, 5, 7, 1, 10, 0, 0);
    }
    frames.push_back(std::move(f));
  }
  AviPlan s = fixture::interleavedPlan(firstFrames, 7680);
  s.movi.insert(s.movi.begin(), fixture::indexItem("ix00", "00dc", 2000));
  s.idx1 = true;
  // The header counts the frames of both RIFFs, although buildAvi below is given only the first
  // part.
  s.streamLength = firstFrames + laterFrames;
  Bytes file = fixture::buildAvi(s, std::vector<Bytes>(frames.begin(), frames.begin() + firstFrames));
  const size_t lastEntry = findLast(file, "00dc", file.size());
  // 32 is what precedes the junk payload: 12 bytes of RIFF header, 12 of LIST header and 8 of JUNK
  // header. If the last entry began 32 bytes before the end of the file, junk would be 143944 and
  // the audio tag would land 32 + 32 + 143944 = 144008 bytes after the entry. Any change to the
  // chunks written before the first "01wb" has to change this sum.
  const size_t junk = lastEntry + 8 + 144000 - file.size() - 32;

  fixture::RiffWriter w;
  const size_t riff = w.begin("RIFF", "AVIX");
  const size_t movi = w.begin("LIST", "movi");
  w.chunk("JUNK", Bytes(junk, 0));
  w.chunk("01wb", fixture::neutralBytes(7680));
  for (int i = firstFrames; i < firstFrames + laterFrames; ++i) {
    w.chunk("00dc", frames[i]);
    w.chunk("01wb", fixture::neutralBytes(7680, static_cast<uint8_t>(i)));
  }
  w.chunk("ix00", fixture::neutralBytes(1000));
  w.end(movi);
  w.end(riff);
  file.insert(file.end(), w.bytes().begin(), w.bytes().end());
  return file;
}

TEST(ReaderParity, OpenDmlFramesAreNumberedAlikeByJobInfoAndPreview) {
  std::vector<Bytes> frames;
  const Bytes file = openDmlFile(3, 4, frames);
  // Checks the built file itself before any reader is judged by it: 3 + 4 frame chunks, with no
  // idx1 entry counted among them.
  ASSERT_EQ(fixture::walkDvFrameChunks(file).size(), 7u);
  // The last "00dc" of the whole file is now the last AVIX frame, no longer an idx1 entry, so the
  // four bytes after it are a chunk size.
  ASSERT_EQ(fixture::le32At(file, findLast(file, "00dc", file.size() - 1) + 4), 144000u);

  JobHarness job;
  ASSERT_EQ(job.run(file), 0);
  EXPECT_EQ(job.report.framesProcessed, 7);
  EXPECT_EQ(job.outputBytes().size(), file.size());

  const cli::FileInfo info = cli::readFileInfo(job.input);
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.frames, 7);
  ASSERT_EQ(info.sessions.size(), 2u);
  // Frames count from 0, so the second session starts at 3, directly after the three frames of the
  // first RIFF.
  EXPECT_EQ(info.sessions[1].firstFrame, 3);
  EXPECT_EQ(info.sessions[1].frameCount, 4);

  // Frame n of --preview --original is the n-th frame chunk of the file.
  for (int n : {2, 3, 6}) {
    // Frames 2 and 3 lie on either side of the step from the first RIFF to the AVIX, and 6 is the
    // last of the file; a frame miscounted at the boundary shifts 3 and 6.
    const std::string png = job.dir.file("p" + std::to_string(n) + ".png");
    std::string error;
    ASSERT_TRUE(cli::writePreview(job.input, n, true, job.options, png, error)) << error;
    FrameImage image;
    ASSERT_TRUE(decodeFrame(frames[n].data(), frames[n].size(), kDv625, image).ok());
    // The expected picture goes through the same PNG writer, so the two files can be compared byte
    // for byte.
    const std::string expected = job.dir.file("e" + std::to_string(n) + ".png");
    ASSERT_TRUE(cli::writePng(expected, image.width, image.height, cli::frameToRgb(image), error)) << error;
    EXPECT_EQ(fixture::readFile(png), fixture::readFile(expected)) << n;
  }
  std::string error;
  // With seven frames numbered from 0, 7 is the first number past the end.
  EXPECT_FALSE(cli::writePreview(job.input, 7, true, job.options, job.dir.file("x.png"), error));
  EXPECT_NE(error.find("has 7 frames"), std::string::npos) << error;
}

TEST(ReaderParity, RawDvWorksForInfoAndPreview) {
  const Bytes raw = fixture::readFile(fixture::testdata("pal.dv"));
  fixture::TempDir dir;
  fixture::writeFile(dir.file("clip.dv"), raw);
  fixture::writeFile(dir.file("clip.avi"), fixture::readFile(fixture::testdata("pal.avi")));
  const cli::FileInfo info = cli::readFileInfo(dir.file("clip.dv"));
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.container, "raw DV");
  // A raw file has no index to count from: its frame count is its size divided by the 144000 bytes
  // of one frame.
  EXPECT_EQ(info.frames, static_cast<int>(raw.size() / 144000));
  EXPECT_NE(cli::formatFileInfo(info).find("Container: raw DV"), std::string::npos);
  EXPECT_EQ(cli::infoJson(info)["container"], "raw DV");
  const cli::FileInfo aviInfo = cli::readFileInfo(dir.file("clip.avi"));
  EXPECT_EQ(info.frames, aviInfo.frames);
  ASSERT_EQ(info.sessions.size(), aviInfo.sessions.size());

  StampOptions options;
  options.stampDate = 1;
  options.stampMode = AllFrames;
  std::string error;
  // Original is false here, so the comparison covers the picture made with the stamp options and
  // not just the decoded frame.
  ASSERT_TRUE(cli::writePreview(dir.file("clip.dv"), 10, false, options, dir.file("raw.png"), error)) << error;
  ASSERT_TRUE(cli::writePreview(dir.file("clip.avi"), 10, false, options, dir.file("avi.png"), error)) << error;
  EXPECT_EQ(fixture::readFile(dir.file("raw.png")), fixture::readFile(dir.file("avi.png")));
}

// --info, --json and the preview read a clip in any container as they read
// it raw.
TEST(ReaderParity, EveryContainerReadsAsRawDv) {
  // Each row pairs a container file with the raw file whose reading serves as the expected result.
  const struct {
    const char* file;
    const char* raw;
    const char* container;
  } cases[] = {
      {"pal.mov", "pal.dv", "QuickTime"},
      {"ntsc-fast.mov", "ntsc.dv", "QuickTime"},
      {"pal.mkv", "pal.dv", "Matroska"},
      {"ntsc-live.mkv", "ntsc.dv", "Matroska"},
  };
  StampOptions options;
  options.stampDate = 1;
  options.stampMode = AllFrames;
  for (const auto& c : cases) {
    fixture::TempDir dir;
    const cli::FileInfo info = cli::readFileInfo(fixture::testdata(c.file));
    const cli::FileInfo rawInfo = cli::readFileInfo(fixture::testdata(c.raw));
    ASSERT_TRUE(info.valid) << c.file;
    EXPECT_EQ(info.container, c.container);
    EXPECT_EQ(cli::infoJson(info)["container"], c.container);
    EXPECT_EQ(info.frames, rawInfo.frames) << c.file;
    EXPECT_EQ(info.streamLength, rawInfo.streamLength) << c.file;
    EXPECT_EQ(info.profile.row, rawInfo.profile.row) << c.file;
    ASSERT_EQ(info.sessions.size(), rawInfo.sessions.size()) << c.file;
    EXPECT_EQ(cli::formatRecording(info.sessions[0].first), cli::formatRecording(rawInfo.sessions[0].first));
    std::string error;
    ASSERT_TRUE(cli::writePreview(fixture::testdata(c.file), 10, false, options, dir.file("a.png"), error)) << error;
    ASSERT_TRUE(cli::writePreview(fixture::testdata(c.raw), 10, false, options, dir.file("b.png"), error)) << error;
    EXPECT_EQ(fixture::readFile(dir.file("a.png")), fixture::readFile(dir.file("b.png"))) << c.file;
  }
}

TEST(ReaderParity, StreamLengthIsUnsigned) {
  AviPlan s = fixture::interleavedPlan(2, 0);
  // One more than the largest signed 32-bit value: kept in an int it would print as -2147483648,
  // and 0xFFFFFFFF below as -1. The file holds far fewer frames than it declares and must still
  // count as valid.
  s.streamLength = 0x80000000u;
  fixture::TempDir dir;
  fixture::writeFile(dir.file("x.avi"), fixture::buildAvi(s, pal()));
  const cli::FileInfo info = cli::readFileInfo(dir.file("x.avi"));
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.streamLength, 0x80000000u);
  EXPECT_EQ(cli::infoJson(info)["stream_length"].dump(), "2147483648");
  s.streamLength = 0xFFFFFFFFu;
  fixture::writeFile(dir.file("y.avi"), fixture::buildAvi(s, pal()));
  EXPECT_EQ(cli::infoJson(cli::readFileInfo(dir.file("y.avi")))["stream_length"].dump(), "4294967295");
}

// ---------------------------------------------------------------- hostile files

struct Hostile {
  // Names the base file and the damage for the failure trace. For the bases it also steers
  // hostileFiles, which compares it with "raw".
  std::string name;
  Bytes bytes;
};

std::vector<Hostile> hostileFiles() {
  std::vector<Hostile> out;
  std::vector<Bytes> f(pal().begin(), pal().begin() + 4);
  for (Bytes& frame : f) fixture::setRecording(frame, 5, 3, 9, 21, 50, 38);
  AviPlan typeII = fixture::interleavedPlan(4, 7680);
  typeII.idx1 = true;
  AviPlan typeI;
  typeI.typeI = true;
  for (int i = 0; i < 3; ++i) typeI.movi.push_back(fixture::frameItem(i, true));
  typeI.idx1 = true;
  Bytes raw;
  for (int i = 0; i < 3; ++i) raw.insert(raw.end(), f[i].begin(), f[i].end());
  std::vector<Bytes> odmlFrames;
  const std::vector<Hostile> bases = {{"type II", fixture::buildAvi(typeII, f)},
                                      {"type I", fixture::buildAvi(typeI, f)},
                                      {"raw", raw},
                                      {"OpenDML", openDmlFile(2, 2, odmlFrames)}};
  // The fixed seed gives the same damage on every run. All bases draw from one sequence, so adding
  // or reordering bases changes the damage of those that follow.
  std::mt19937 random(12345);
  for (const Hostile& base : bases) {
    const Bytes& b = base.bytes;
    // Offset of the second frame. In the AVI files it points at the chunk's tag, with the size at
    // +4 and the frame data at +8; in raw DV it is the frame data itself.
    const size_t frame1 = base.name == "raw" ? 144000 : fixture::walkDvFrameChunks(b).at(1);
    // In an AVI file, frame1 + 5 keeps the tag and one byte of the size field, and frame1 + 8 +
    // 70000 ends partway through the frame's data. The last two cuts lose only the tail of the
    // file.
    for (size_t cut : {size_t(100), size_t(147456), frame1 + 5, frame1 + 8 + 70000, b.size() - 7, b.size() - 1}) {
      if (cut >= b.size()) continue;
      out.push_back({base.name + " cut at " + std::to_string(cut), Bytes(b.begin(), b.begin() + cut)});
    }
    if (base.name != "raw") {
      // Empty, tiny, one byte either side of the true 144000, and the largest signed and unsigned
      // values, which overflow careless offset sums.
      for (uint32_t size : {0u, 1u, 143999u, 144001u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes m = b;
        fixture::RiffWriter w;
        w.u32(size);
        std::memcpy(&m[frame1 + 4], w.bytes().data(), 4);
        out.push_back({base.name + " frame 1 size " + std::to_string(size), m});
      }
      Bytes tagless = b;
      std::memset(&tagless[frame1], 0, 4);
      out.push_back({base.name + " frame 1 tag zeroed", tagless});
      Bytes riffSize = b;
      std::memset(&riffSize[4], 0xFF, 4);
      out.push_back({base.name + " RIFF size all ones", riffSize});
    }
    for (int k = 0; k < 6; ++k) {
      Bytes m = b;
      for (int n = 0; n < 8; ++n) {
        // The start is at most size - 17, so the 16 bytes written from it stay inside the file.
        const size_t at = random() % (m.size() - 16);
        for (size_t j = 0; j < 16; ++j) m[at + j] = static_cast<uint8_t>(random());
      }
      out.push_back({base.name + " random damage " + std::to_string(k), m});
    }
    Bytes headers = b;  // every frame's header block damaged
    // The byte at +8 is the first of the frame data. Raw DV has no chunks to walk, so its frames
    // are found at multiples of 144000 instead.
    for (size_t at : fixture::walkDvFrameChunks(b)) headers[at + 8] = 0xFF;
    if (base.name == "raw")
      for (size_t at = 0; at < b.size(); at += 144000) headers[at] = 0xFF;
    out.push_back({base.name + " header blocks damaged", headers});
  }
  return out;
}

TEST(HostileFiles, EveryFrontEndEndsCleanlyAndOutputsAreWholeOrAbsent) {
  for (const Hostile& h : hostileFiles()) {
    SCOPED_TRACE(h.name);
    JobHarness job;
    job.options.stampDate = 1;
    job.options.stampMode = AllFrames;
    const int rc = job.run(h.bytes);
    // A damaged file may be stamped or refused. What is checked is that success gives an output as
    // long as the input, and failure leaves none.
    if (rc == 0) {
      EXPECT_EQ(job.outputBytes().size(), h.bytes.size());
    } else {
      EXPECT_FALSE(job.outputExists());
    }
    EXPECT_TRUE(fixture::readFile(job.input) == h.bytes);  // the input is never touched
    const std::vector<std::string> log = job.log();
    const bool passedOver = std::any_of(log.begin(), log.end(), [](const std::string& l) {
      return l.find("passed over") != std::string::npos;
    });
    // Frames left out must be mentioned in the log. The reverse is not checked.
    if (rc == 0 && job.report.framesPassedOver > 0) {
      EXPECT_TRUE(passedOver);
    }

    const cli::FileInfo info = cli::readFileInfo(job.input);
    // Info has to agree with the job only where the job succeeded; after a failure its result is
    // left open.
    if (rc == 0) {
      EXPECT_TRUE(info.valid);
      EXPECT_EQ(info.frames, job.report.framesProcessed);
    }
    for (int n : {0, 3}) {
      std::string error;
      const std::string png = job.dir.file("f.png");
      const bool ok = cli::writePreview(job.input, n, false, job.options, png, error);
      // A preview that fails must not leave a PNG behind, and one that succeeds must have written
      // it.
      EXPECT_EQ(ok, fixture::fileExists(png)) << n << " " << error;
      if (ok && rc == 0) {
        EXPECT_LT(n, job.report.framesProcessed);
      }
      // Both rounds use the same name, so a picture left from frame 0 would make a failed preview
      // of frame 3 look as if it had written one.
      std::remove(png.c_str());
    }
    // Checked again because the first comparison came before readFileInfo and the previews opened
    // the input.
    EXPECT_TRUE(fixture::readFile(job.input) == h.bytes);
  }
}

}  // namespace
}  // namespace qav
