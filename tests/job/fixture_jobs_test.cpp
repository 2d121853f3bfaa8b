// SPDX-License-Identifier: GPL-3.0-or-later
// Whole jobs on built fixtures: every byte of the input reaches the output
// unchanged (nothing is stamped yet) and the log says exactly what was found.
#include <gtest/gtest.h>

#include <algorithm>

#include "job_harness.h"
#include "support/dv_damage.h"

namespace qav {
namespace {

using fixture::AviPlan;
using fixture::Bytes;
using testing::JobHarness;
using testing::kTypeI;
using testing::kTypeII;

// Builds small AVI files in memory, runs a complete job on each and compares the log, the output
// bytes and the report with exact expectations. Recording dates go in as one FrameDate per frame,
// framesWith turns them into DV frames, and an AviPlan decides how those frames are laid out in
// the file. The table from fixtureCases feeds the first two tests; the later tests build their own
// files to look at report fields, damage counts, time adjustment and progress. A JobHarness is
// made anew for each run, so the tests share nothing but the cached source frames.
enum class Code { Valid, NoCode, DateUnset, TimeUnset };

// What one frame's recording packs should say. A plain {} is a valid 2005-03-09 at 38 seconds, and
// {Code::NoCode} changes the code alone, so the test tables name only what differs. The date
// fields are used for Valid frames only.
struct FrameDate {
  Code code = Code::Valid;
  int yy = 5, month = 3, day = 9, seconds = 38;
};

// Built on the first call and kept for the whole run. The frames are shared by the tests, so they
// are handed out as const and framesWith alters copies.
const std::vector<Bytes>& palSource() {
  static const std::vector<Bytes> frames = fixture::palFrames(8);
  return frames;
}
const std::vector<Bytes>& ntscSource() {
  static const std::vector<Bytes> frames = fixture::ntscFrames(8);
  return frames;
}

// Returns one frame per entry of dates. Pictures repeat after the eight source frames, so entry 8
// reuses picture 0, while the recording always follows the entry. Hour and minute are fixed at
// 21:50, which the time adjustment tests rely on.
std::vector<Bytes> framesWith(const std::vector<FrameDate>& dates, bool ntsc = false) {
  const auto& source = ntsc ? ntscSource() : palSource();
  std::vector<Bytes> frames;
  for (size_t i = 0; i < dates.size(); ++i) {
    // A copy, since the pack edits below would otherwise leak through the static source into later
    // tests.
    Bytes f = source[i % source.size()];
    const FrameDate& d = dates[i];
    switch (d.code) {
      case Code::Valid:
        fixture::setRecording(f, d.yy, d.month, d.day, 21, 50, d.seconds);
        break;
      case Code::NoCode:
        fixture::removeRecording(f);
        break;
      case Code::DateUnset:
        // Only the date pack is unset; the time pack stays as the source frame has it. TimeUnset
        // is the mirror case, so each half of an invalid code is tried alone.
        fixture::unsetPacks(f, 0x62);
        break;
      case Code::TimeUnset:
        fixture::unsetPacks(f, 0x63);
        break;
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

std::vector<FrameDate> sameDay(int n) { return std::vector<FrameDate>(n); }

// Starting point for most cases: interleaved video and audio with an idx1 at the end. An audio
// size of 0 is used where video or the end of the file must follow a frame directly.
AviPlan typeIIPlan(int frames, size_t audio = 7680) {
  AviPlan s = fixture::interleavedPlan(frames, audio);
  s.idx1 = true;
  return s;
}

AviPlan typeIPlan(int frames, bool pad) {
  AviPlan s;
  s.typeI = true;
  for (int i = 0; i < frames; ++i) s.movi.push_back(fixture::frameItem(i, pad));
  s.idx1 = true;
  return s;
}

Bytes riffHeaderBytes(const char* kind, const char* type) {
  fixture::RiffWriter w;
  w.tag(kind);
  // The size counts the four bytes of the type tag plus the 68 that follow: 4 + 68 = 72. Change
  // the payload and this number must change with it.
  w.u32(72);
  w.tag(type);
  w.raw(fixture::neutralBytes(68));
  return std::move(w.bytes());
}

// Expected line for a default FrameDate on the first frame. The 0% holds only if the header gives
// more than one frame; with a last frame index of 0 the same frame reads 100%.
const char* const kDate0 = "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]";

// One row of the table. The file is held as a function, so listing the cases builds nothing and
// each test pays only for the files it asks for. The constructor lets a row leave out counts when
// no extra lines are expected.
struct FixtureCase {
  FixtureCase(std::string n, std::function<Bytes()> m, const char* t, std::vector<std::string> mid, int f,
              std::vector<std::string> c = {})
      : name(std::move(n)), make(std::move(m)), typeLine(t), middle(std::move(mid)), frames(f), counts(std::move(c)) {}
  std::string name;
  std::function<Bytes()> make;
  const char* typeLine;
  std::vector<std::string> middle;  // date lines
  int frames;
  std::vector<std::string> counts;  // lines after "%d frames processed"
};

// In each row, middle holds the date lines in log order and counts the lines after the frame
// total. A new date line is expected only when the day differs from that of the last valid frame.
std::vector<FixtureCase> fixtureCases() {
  std::vector<FixtureCase> c;
  c.push_back({"type I PAL padded by JUNK", [] { return fixture::buildAvi(typeIPlan(4, true), framesWith(sameDay(4))); },
               kTypeI, {kDate0}, 4});
  c.push_back({"type I NTSC back to back",
               [] { return fixture::buildAvi(typeIPlan(4, false), framesWith(sameDay(4), true)); }, kTypeI, {kDate0}, 4});
  c.push_back({"upper-case tags with ix00, ix01 and idx1",
               [] {
                 AviPlan s = typeIIPlan(4);
                 s.tagCase = fixture::TagCase::Upper;
                 s.movi.insert(s.movi.begin() + 2, fixture::indexItem("ix00", "00dc", 2000));
                 // Offset 3 puts ix01 right behind the ix00 just inserted at 2.
                 s.movi.insert(s.movi.begin() + 3, fixture::indexItem("ix01", "01wb", 2000));
                 return fixture::buildAvi(s, framesWith(sameDay(4)));
               },
               kTypeII, {kDate0}, 4});
  // The walk follows chunk sizes: a last frame is a frame whatever follows it.
  c.push_back({"last frame followed by LIST",
               [] {
                 AviPlan s = typeIIPlan(3, 0);
                 s.idx1 = false;
                 s.trailer = riffHeaderBytes("LIST", "INFO");
                 return fixture::buildAvi(s, framesWith(sameDay(3)));
               },
               kTypeII, {"\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]"}, 3});
  c.push_back({"last frame followed by RIFF",
               [] {
                 AviPlan s = typeIIPlan(3, 0);
                 s.idx1 = false;
                 s.trailer = riffHeaderBytes("RIFF", "AVIX");
                 return fixture::buildAvi(s, framesWith(sameDay(3)));
               },
               kTypeII, {kDate0}, 3});
  // Frames 1, 2 and 3 are unset in date, time and date; the log adds both kinds into a single
  // count of 3.
  c.push_back({"unset date and time packs",
               [] {
                 return fixture::buildAvi(typeIIPlan(5), framesWith({{}, {Code::DateUnset}, {Code::TimeUnset},
                                                                     {Code::DateUnset}, {}}));
               },
               kTypeII, {kDate0}, 5, {"*** 3 frames have invalid date/time code"}});
  // {input} stands for the path, which is known only once a harness exists; the test fills it in.
  c.push_back({"no packs at all",
               [] { return fixture::buildAvi(typeIIPlan(3), framesWith(std::vector<FrameDate>(3, {Code::NoCode}))); },
               kTypeII, {}, 3,
               {"*** 3 frames have no date/time code",
                "*** 0 frames stamped: no frame of {input} has a recording date, so it was copied without a stamp"}});
  // The first date line belongs to the first valid frame, here frame 2. The header gives 4 frames,
  // so the last index is 3 and 2 / 3 is cut to 66%. Invalid codes are logged before missing ones.
  c.push_back({"every kind of frame",
               [] {
                 return fixture::buildAvi(typeIIPlan(4), framesWith({{Code::NoCode}, {Code::DateUnset}, {}, {}}));
               },
               kTypeII, {"\tDate: 2005-03-09 at frame: 2 (66%) [00:00:00:02]"}, 4,
               {"*** 1 frame has invalid date/time code", "*** 1 frame has no date/time code"}});
  // The frame without a code at index 2 doesn't end the day, so frame 3 brings no new line. Frame
  // 4 does (4 / 5 = 80%), and going back to the 9th at frame 5 counts as another change.
  c.push_back({"date changes and changes back",
               [] {
                 FrameDate d9, d10;
                 d10.day = 10;
                 return fixture::buildAvi(typeIIPlan(6), framesWith({d9, d9, {Code::NoCode}, d9, d10, d9}));
               },
               kTypeII,
               {kDate0, "\tDate: 2005-03-10 at frame: 4 (80%) [00:00:00:04]",
                "\tDate: 2005-03-09 at frame: 5 (100%) [00:00:00:05]"},
               6, {"*** 1 frame has no date/time code"}});
  c.push_back({"invalid frames between two of the same day",
               [] {
                 return fixture::buildAvi(typeIIPlan(4), framesWith({{}, {Code::TimeUnset}, {Code::NoCode}, {}}));
               },
               kTypeII, {kDate0}, 4,
               {"*** 1 frame has invalid date/time code", "*** 1 frame has no date/time code"}});
  // Two-digit years on both sides of the century: 98 must come out as 1998 and 26 as 2026.
  c.push_back({"nineties and twenties footage",
               [] {
                 FrameDate d98, d26;
                 d98.yy = 98;
                 d98.month = 7;
                 d98.day = 4;
                 d26.yy = 26;
                 d26.month = 12;
                 d26.day = 15;
                 return fixture::buildAvi(typeIIPlan(2, 0), framesWith({d98, d26}));
               },
               kTypeII,
               {"\tDate: 1998-07-04 at frame: 0 (0%) [00:00:00:00]", "\tDate: 2026-12-15 at frame: 1 (100%) [00:00:00:01]"},
               2});
  c.push_back({"month 13 counts as an invalid date",
               [] {
                 FrameDate bad;
                 bad.month = 13;
                 return fixture::buildAvi(typeIIPlan(3), framesWith({{}, bad, {}}));
               },
               kTypeII, {kDate0}, 3, {"*** 1 frame has invalid date/time code"}});
  // The file holds four frames but three are processed: the passed-over one takes no number, so
  // the date line from the second frame still says frame 0.
  c.push_back({"header block with SCT not 0",
               [] {
                 std::vector<Bytes> frames = framesWith(sameDay(4));
                 fixture::setHeaderSct(frames[0], 2);
                 return fixture::buildAvi(typeIIPlan(4), frames);
               },
               kTypeII, {kDate0}, 3, {"*** 1 frame passed over (damaged or cut short), copied unstamped"}});
  c.push_back({"DSF and source pack disagree",
               [] {
                 std::vector<Bytes> frames = framesWith(sameDay(3));
                 for (Bytes& f : frames) fixture::setDsf(f, false);
                 return fixture::buildAvi(typeIIPlan(3), frames);
               },
               kTypeII, {kDate0}, 3});
  // 1922 is 2 mod 4, unlike the usual 7680, so the chunks after an audio chunk move off four-byte
  // alignment.
  c.push_back({"mono audio chunks",
               [] { return fixture::buildAvi(typeIIPlan(4, 1922), framesWith(sameDay(4))); }, kTypeII, {kDate0}, 4});
  c.push_back({"movi at 2 mod 4",
               [] {
                 AviPlan s = typeIIPlan(3);
                 s.headerJunk = 6;
                 return fixture::buildAvi(s, framesWith(sameDay(3)));
               },
               kTypeII, {kDate0}, 3});
  c.push_back({"00db frames",
               [] {
                 AviPlan s = typeIIPlan(3);
                 s.frameTag = "00db";
                 return fixture::buildAvi(s, framesWith(sameDay(3)));
               },
               kTypeII, {kDate0}, 3});
  c.push_back({"video index longer than one read",
               [] {
                 AviPlan s = typeIIPlan(3, 0);
                 s.movi.insert(s.movi.begin() + 1, fixture::indexItem("ix00", "00dc", 200000));
                 return fixture::buildAvi(s, framesWith(sameDay(3)));
               },
               kTypeII, {kDate0}, 3});
  // The chunk claims 400000 bytes but only 1012 follow its size field: 12 of index header and 1000
  // of filler. Both frames ahead of it must still be processed.
  c.push_back({"video index running past the end of the file",
               [] {
                 AviPlan s = typeIIPlan(2, 0);
                 s.idx1 = false;
                 fixture::RiffWriter w;
                 w.tag("ix00");
                 w.u32(400000);
                 w.u16(2);
                 w.u16(0x0100);
                 w.u32(1);
                 w.tag("00dc");
                 w.raw(fixture::neutralBytes(1000));
                 s.movi.push_back(fixture::rawItem(w.bytes()));
                 return fixture::buildAvi(s, framesWith(sameDay(2)));
               },
               kTypeII, {kDate0}, 2});
  // A last frame index of 0 can't serve as a divisor, so progress is expected as 100% from the
  // first frame. All three frames are still processed: the count comes from the walk, not from the
  // header.
  c.push_back({"stream length 1 (last frame index 0)",
               [] {
                 AviPlan s = typeIIPlan(3);
                 s.streamLength = 1;
                 return fixture::buildAvi(s, framesWith(sameDay(3)));
               },
               kTypeII, {"\tDate: 2005-03-09 at frame: 0 (100%) [00:00:00:00]"}, 3});
  c.push_back({"stream length 0 (last frame index -1)",
               [] {
                 AviPlan s = typeIIPlan(2);
                 s.streamLength = 0;
                 return fixture::buildAvi(s, framesWith(sameDay(2)));
               },
               kTypeII, {"\tDate: 2005-03-09 at frame: 0 (100%) [00:00:00:00]"}, 2});
  c.push_back({"exactly 147456 bytes",
               [] {
                 AviPlan s = typeIIPlan(1, 0);
                 s.idx1 = false;
                 s.headerJunk = 100;
                 // The file is built once to measure it, then the header junk grows by the
                 // difference: a base of 145000 would add 2456. This needs a base no larger than
                 // 147456, or the unsigned subtraction wraps.
                 const size_t base = fixture::buildAvi(s, framesWith(sameDay(1))).size();
                 s.headerJunk += 147456 - base;
                 return fixture::buildAvi(s, framesWith(sameDay(1)));
               },
               // The file ends right after the frame chunk; the frame is stamped all the same.
               kTypeII, {"\tDate: 2005-03-09 at frame: 0 (100%) [00:00:00:00]"}, 1});
  // The 20000 bytes after the empty list must not be taken for frames, and a file with none still
  // ends as a successful job without date or count lines.
  c.push_back({"empty movi list, bytes after it",
               [] {
                 AviPlan s;
                 s.headerJunk = 140000;
                 s.idx1 = true;
                 s.trailer = fixture::neutralBytes(20000);
                 return fixture::buildAvi(s, {});
               },
               kTypeII, {}, 0});
  c.push_back({"movi tag ends the file: the last read brings nothing",
               [] {
                 AviPlan s;
                 s.headerJunk = 100;
                 const size_t base = fixture::buildAvi(s, {}).size();
                 s.headerJunk += 147456 - base;
                 return fixture::buildAvi(s, {});
               },
               kTypeII, {}, 0});
  return c;
}

// The whole log is compared, so an extra, missing or reordered line fails the case.
TEST(FixtureJob, OutputEqualsInputAndTheLogIsExact) {
  for (const FixtureCase& c : fixtureCases()) {
    SCOPED_TRACE(c.name);
    const Bytes in = c.make();
    JobHarness job;
    // A failed ASSERT leaves the whole test, so the cases after it don't run; the EXPECT checks
    // below let the loop go on.
    ASSERT_EQ(job.run(in), 0);
    std::vector<std::string> expected{"Validating input file " + job.input + " ...", c.typeLine,
                                      "Start time stamping ..."};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.push_back(std::to_string(c.frames) + (c.frames == 1 ? " frame processed" : " frames processed"));
    for (std::string line : c.counts) {
      if (const size_t at = line.find("{input}"); at != std::string::npos) line.replace(at, 7, job.input);
      expected.push_back(line);
    }
    expected.push_back("Successfully generated " + job.output);
    EXPECT_EQ(job.log(), expected);
    const Bytes out = job.outputBytes();
    // Sizes are checked apart from the contents, so a failure shows whether the length changed or
    // only the bytes.
    EXPECT_EQ(out.size(), in.size());
    EXPECT_TRUE(out == in);
    EXPECT_EQ(job.report.framesProcessed, c.frames);
    EXPECT_TRUE(job.ui.messageBoxes().empty());
  }
}

// Guards the padding arithmetic of the two cases whose point is their exact size. They are picked
// by name, so renaming one in the table means changing it here too.
TEST(FixtureJob, ExactSizeFixturesAreWhatTheyClaim) {
  for (const FixtureCase& c : fixtureCases()) {
    if (c.name == "exactly 147456 bytes" || c.name.rfind("movi tag ends", 0) == 0) {
      EXPECT_EQ(c.make().size(), 147456u) << c.name;
    }
  }
}

// The log merges unset dates and unset times, but the report keeps them apart: one each here, plus
// two frames without a code. The first recording is frame 1 and the last is frame 3, neither at an
// end of the file.
TEST(FixtureJob, ReportHoldsCountsAndTheFirstAndLastRecording) {
  FrameDate first, last;
  first.seconds = 10;
  last.day = 11;
  last.seconds = 20;
  JobHarness job;
  ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(6), framesWith({{Code::NoCode}, first, {Code::DateUnset}, last,
                                                                   {Code::TimeUnset}, {Code::NoCode}}))),
            0);
  EXPECT_EQ(job.report.framesProcessed, 6);
  EXPECT_EQ(job.report.invalidDateCount, 1);
  EXPECT_EQ(job.report.invalidTimeCount, 1);
  EXPECT_EQ(job.report.noCodeCount, 2);
  EXPECT_EQ(job.report.firstRecording.tm_mday, 9);
  EXPECT_EQ(job.report.firstRecording.tm_sec, 10);
  // The last frame with a valid code, though frames without one follow it.
  EXPECT_EQ(job.report.lastRecording.tm_mday, 11);
  EXPECT_EQ(job.report.lastRecording.tm_sec, 20);
}

// Damaged video beside or under the stamp is counted once per file, in the
// log and in the report; frames without damage add nothing.
TEST(FixtureJob, DamagedVideoNearTheStampIsCounted) {
  for (const auto kind : {fixture::TapeDamage::ZeroedPayload, fixture::TapeDamage::FlippedBits}) {
    SCOPED_TRACE(fixture::tapeDamageName(kind));
    std::vector<Bytes> frames = framesWith(sameDay(4));
    // Starts at 1, so frame 0 stays undamaged and exactly three of the four frames may be counted.
    for (size_t i = 1; i < frames.size(); ++i) fixture::damageVideo(frames[i], frames[i].size(), kind, 0.3, i);
    JobHarness job;
    // Defaults come first, so the stamp mode set next isn't overwritten.
    applyOptionDefaults(job.options);
    job.options.stampMode = AllFrames;
    ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(4), frames)), 0);
    EXPECT_EQ(job.report.damagedVideoFrames, 3);
    const std::vector<std::string> log = job.log();
    const std::string framesLine =
        "*** 3 frames have damaged video blocks under or beside the stamp";
    EXPECT_EQ(std::count(log.begin(), log.end(), framesLine), 1);
    // How many macroblocks are left out depends on the kind of damage, so the number is taken from
    // the report. The line must appear once if it is above 0 and not at all otherwise.
    const std::string leftOutLine = "*** " + std::to_string(job.report.stampMacroblocksLeftOut) +
                                    " macroblocks of the stamp left out because of damaged video blocks";
    EXPECT_EQ(std::count(log.begin(), log.end(), leftOutLine), job.report.stampMacroblocksLeftOut > 0 ? 1 : 0);
  }
}

TEST(FixtureJob, TimeAdjustmentShowsInTheDateLine) {
  JobHarness job;
  job.options.adjustHours = 3;  // 21:50 + 3 h is the next day
  ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(2), framesWith(sameDay(2)))), 0);
  // Index 3 is the first date line, after the validating, type and start lines.
  EXPECT_EQ(job.log()[3], "\tDate: 2005-03-10 at frame: 0 (0%) [00:00:00:00]");
  EXPECT_EQ(job.report.firstRecording.tm_hour, 0);
}

// 21:50:38 plus 2:03:04 is 23:53:42, and the extra day turns the 9th into the 10th. Nothing
// carries from one unit to the next, so a mixed-up unit shows in its own field.
TEST(FixtureJob, TimeAdjustmentInEveryUnitReachesTheRecording) {
  // A different value in every unit: 2005-3-9 21:50:38 + 1 d 2 h 3 min 4 s.
  JobHarness job;
  job.options.adjustDays = 1;
  job.options.adjustHours = 2;
  job.options.adjustMinutes = 3;
  job.options.adjustSeconds = 4;
  ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(2), framesWith(sameDay(2)))), 0);
  EXPECT_EQ(job.log()[3], "\tDate: 2005-03-10 at frame: 0 (0%) [00:00:00:00]");
  const RecordingDateTime& first = job.report.firstRecording;
  EXPECT_EQ(first.tm_mday, 10);
  EXPECT_EQ(first.tm_hour, 23);
  EXPECT_EQ(first.tm_min, 53);
  EXPECT_EQ(first.tm_sec, 42);
}

// Positions run from 0 to 1000 over the last frame index: with five frames, frame 1 gives 1 / 4 of
// 1000 = 250. Each position appears once, 1000 included.
TEST(FixtureJob, ProgressRisesToCompleteOnce) {
  JobHarness job;
  ASSERT_EQ(job.run(fixture::buildAvi(typeIIPlan(5), framesWith(sameDay(5)))), 0);
  EXPECT_EQ(job.ui.progressPositions(), (std::vector<int>{0, 250, 500, 750, 1000}));
  EXPECT_EQ(job.ui.percentTexts(), (std::vector<std::string>{"0.0%", "25.0%", "50.0%", "75.0%", "100.0%"}));
}

// Lengths 0 and 1 give last frame indexes of -1 and 0, which leave nothing to divide by. Progress
// goes straight to 1000, and the remaining frames add no further positions.
TEST(FixtureJob, ProgressOfAFileWithoutAFrameCountIsCompleteAtOnce) {
  for (int64_t length : {0, 1}) {
    AviPlan s = typeIIPlan(3);
    s.streamLength = length;
    JobHarness job;
    ASSERT_EQ(job.run(fixture::buildAvi(s, framesWith(sameDay(3)))), 0);
    EXPECT_EQ(job.ui.progressPositions(), (std::vector<int>{0, 1000})) << length;
  }
}

// A stated length of 3 makes index 2 the end, so frames 0, 1 and 2 give 0, 500 and 1000. Frames 3
// and 4 are still walked but must neither pass 1000 nor report it again.
TEST(FixtureJob, MoreFramesThanTheHeaderSaysStopsAtComplete) {
  AviPlan s = typeIIPlan(5);
  s.streamLength = 3;
  JobHarness job;
  ASSERT_EQ(job.run(fixture::buildAvi(s, framesWith(sameDay(5)))), 0);
  EXPECT_EQ(job.ui.progressPositions(), (std::vector<int>{0, 500, 1000}));
}

}  // namespace
}  // namespace qav
