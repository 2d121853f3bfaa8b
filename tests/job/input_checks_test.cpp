// SPDX-License-Identifier: GPL-3.0-or-later
// What the job does with inputs that are not plain 25 Mbit/s DV AVI files:
// raw DV, other DV profiles, frames it cannot use, pipes and FIFOs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include "dv/dv_profile.h"
#include "job/subtitles.h"
#include "job_harness.h"

namespace qav {
namespace {

using fixture::AviPlan;
using fixture::Bytes;
using testing::JobHarness;

// The frames are built on the first call and shared by the tests from then on, so a test that
// edits a frame works on its own copy. There are six of them, which bounds the slices taken below:
// begin() + 5 is the longest.
const std::vector<Bytes>& pal() {
  static const std::vector<Bytes> f = fixture::palFrames(6);
  return f;
}

// Takes the frame count of the plan from the vector, so plan and frames can't disagree, and turns
// idx1 on. Tests that need the chunk offsets or a changed plan call buildAvi themselves.
Bytes typeIIFile(const std::vector<Bytes>& frames, size_t audio = 7680) {
  AviPlan s = fixture::interleavedPlan(static_cast<int>(frames.size()), audio);
  s.idx1 = true;
  return fixture::buildAvi(s, frames);
}

// Date only, every frame: each frame with a valid date gets ink.
void stampDates(JobHarness& job) {
  job.options.language = 3;
  job.options.stampDate = 1;
  job.options.font.weight = 700;
  job.options.font.faceName = u"Times New Roman";
  job.options.fontPointSize = 220;
  job.options.outline = 1;
  job.options.outlineLevel = -220;
  job.options.brightness = 220;
  job.options.stampMode = AllFrames;
  job.options.position = BottomLeft;
}

// Shares kNotDv25Line with the line that counts later frames of such a kind, so the refusal and
// the count are expected in the same words.
const std::string kNotDv25 = std::string("***Error: the file is ") + kNotDv25Line + ".";
// Starts with the colon because it is appended to "... is not stamped", after the name of the
// profile.
const std::string kNotStamped = ": only 25 Mbit/s DV is (525/60 4:1:1, 625/50 4:2:0 and DVCPRO25 625/50 4:1:1).";

// A file whose first frame has the STYPE given, in AVI or raw.
Bytes firstFrameOfStype(int stype, bool raw) {
  // Copies three frames and changes the first alone. The two after it stay plain PAL DV, so a
  // refusal can come from nothing but the first frame.
  std::vector<Bytes> f(pal().begin(), pal().begin() + 3);
  fixture::setSourcePackStype(f[0], stype);
  if (!raw) return typeIIFile(f);
  Bytes out;
  for (const Bytes& frame : f) out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

// The output name already holds 100 bytes of value 3 before the job runs. Had the job created,
// emptied or replaced the output before it refused the input, those bytes would differ afterwards.
TEST(InputChecks, OtherDvProfilesAreRefusedByNameBeforeAnyOutputExists) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::string line;
  } cases[] = {
      {"50 Mbit/s made by ffmpeg", [] { return fixture::readFile(fixture::testdata("dv50.avi")); },
       "***Error: DVCPRO50 625/50 is not stamped" + kNotStamped},
      {"first frame of STYPE 4, AVI", [] { return firstFrameOfStype(4, false); },
       "***Error: DVCPRO50 625/50 is not stamped" + kNotStamped},
      {"first frame of STYPE 0x14, raw", [] { return firstFrameOfStype(0x14, true); },
       "***Error: DVCPRO HD 1080i50 is not stamped" + kNotStamped},
      {"first frame of a STYPE no profile has", [] { return firstFrameOfStype(2, false); }, kNotDv25},
  };
  for (const Case& c : cases) {
    const Bytes in = c.make();
    // An empty input would fail the job for a different reason and show up as a puzzling log
    // mismatch, so it ends the test here with the name of the case.
    ASSERT_FALSE(in.empty()) << c.name;
    JobHarness job;
    fixture::writeFile(job.output, Bytes(100, 3));
    EXPECT_EQ(job.run(in), 1) << c.name;
    ASSERT_FALSE(job.log().empty()) << c.name;
    EXPECT_EQ(job.log().back(), c.line) << c.name;
    EXPECT_EQ(job.outputBytes(), Bytes(100, 3)) << c.name;
    // No progress position was reported either: the refusal comes before stamping gets under way.
    EXPECT_TRUE(job.ui.progressPositions().empty()) << c.name;
  }
}

// An NTSC frame inside a PAL file is DV25 all the same: its own line, not
// "not 25 Mbit/s DV".
TEST(InputChecks, AFrameOfTheOtherVideoSystemIsNamedAsSuch) {
  std::vector<Bytes> f(pal().begin(), pal().begin() + 4);
  f[2] = fixture::ntscFrames(1)[0];
  // Dates are set after the swap, so the NTSC frame has a valid one too. A missing date therefore
  // can't be the reason it goes unstamped.
  for (Bytes& frame : f) fixture::setRecording(frame, 5, 3, 9, 21, 50, 38);
  AviPlan s = fixture::interleavedPlan(4, 7680);
  const Bytes in = fixture::buildAvi(s, f);
  JobHarness job;
  stampDates(job);
  // A foreign frame after the first doesn't fail the job. The first frame settles the profile of
  // the file, and later ones that differ are copied and counted.
  ASSERT_EQ(job.run(in), 0);
  const auto log = job.log();
  // Searches the whole log, since the test makes no claim about where among the closing lines the
  // count stands.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "*** 1 frame is of the other video system (525/60, NTSC in a 625/50, PAL file), copied "
                      "unstamped"),
            log.end())
      << ::testing::PrintToString(log);
  EXPECT_EQ(job.report.otherProfileFrames, 1);
}

TEST(InputChecks, ALaterFrameOfAnotherProfileIsCopiedUnstampedAndCounted) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
    std::string line;
  } cases[] = {
      // The 4:1:1 shapes would put the text in the wrong places of a 4:2:0 file.
      {"DVCPRO25 in 4:2:0 DV", [](Bytes& f) { fixture::setApt(f, 1); },
       "*** 1 frame is of the other 625/50 profile (DVCPRO25 625/50 4:1:1 in a DV 625/50 4:2:0 file), copied "
       "unstamped"},
      {"DVCPRO50", [](Bytes& f) { fixture::setSourcePackStype(f, 4); },
       std::string("*** 1 frame is ") + kNotDv25Line + ", copied unstamped"},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> f(pal().begin(), pal().begin() + 4);
    for (Bytes& frame : f) fixture::setRecording(frame, 5, 3, 9, 21, 50, 38);
    // Frame 2 is edited after it got its date, so its profile is what sets it apart from the other
    // three frames.
    c.edit(f[2]);
    fixture::AviLayout layout;
    AviPlan s = fixture::interleavedPlan(4, 7680);
    const Bytes in = fixture::buildAvi(s, f, &layout);
    JobHarness job;
    stampDates(job);
    ASSERT_EQ(job.run(in), 0) << c.name;
    const auto log = job.log();
    EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << c.name << ::testing::PrintToString(log);
    EXPECT_EQ(job.report.otherProfileFrames, 1) << c.name;
    const Bytes out = job.outputBytes();
    // Equal sizes are what allow the offsets in layout, taken from the input, to be used on the
    // output as well.
    ASSERT_EQ(out.size(), in.size()) << c.name;
    // Compares the whole chunk: 8 bytes of tag and size plus 144000 bytes of frame, 144008 in all.
    const size_t at = layout.frameChunks[2];
    EXPECT_TRUE(std::equal(out.begin() + at, out.begin() + at + 8 + 144000, in.begin() + at)) << c.name;  // unstamped
    // The counter-check: frame 0 must differ from the input. Without it, a job that stamped
    // nothing at all would pass the comparison above.
    const size_t first = layout.frameChunks[0];
    EXPECT_FALSE(std::equal(out.begin() + first, out.begin() + first + 8 + 144000, in.begin() + first))
        << c.name;  // stamped
  }
}

// The other way round: a 4:2:0 frame in a DVCPRO25 file.
TEST(InputChecks, APlainDvFrameInADvcproFileIsCopiedUnstamped) {
  std::vector<Bytes> f(pal().begin(), pal().begin() + 3);
  for (Bytes& frame : f) fixture::setRecording(frame, 5, 3, 9, 21, 50, 38);
  // Frames 0 and 2 get APT 1 and frame 1 keeps its own. As the first frame decides for the file,
  // the untouched plain DV frame is now the odd one out, and the count is 1.
  fixture::setApt(f[0], 1);
  fixture::setApt(f[2], 1);
  JobHarness job;
  stampDates(job);
  ASSERT_EQ(job.run(typeIIFile(f)), 0);
  const auto log = job.log();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "*** 1 frame is of the other 625/50 profile (DV 625/50 4:2:0 in a DVCPRO25 625/50 4:1:1 "
                      "file), copied unstamped"),
            log.end())
      << ::testing::PrintToString(log);
  EXPECT_EQ(job.report.otherProfileFrames, 1);
}

TEST(InputChecks, FramesPassedOverAreReportedAndAFileWithNoneUsableFails) {
  {
    std::vector<Bytes> f(pal().begin(), pal().begin() + 4);
    // All four frames are spoiled, so the job reaches the end with nothing stamped. That is a
    // failure with no output, although each single frame would merely have been passed over.
    for (Bytes& frame : f) fixture::setHeaderSct(frame, 2);
    JobHarness job;
    EXPECT_EQ(job.run(typeIIFile(f)), 1);
    const auto log = job.log();
    EXPECT_EQ(log.back(), "***Error: no DV frame of the file could be stamped.");
    EXPECT_NE(std::find(log.begin(), log.end(), "*** 4 frames passed over (damaged or cut short), copied unstamped"),
              log.end());
    EXPECT_FALSE(job.outputExists());
  }
  {
    // A frame chunk a byte short, without its pad byte: the frames after it are still found.
    std::vector<Bytes> f(pal().begin(), pal().begin() + 5);
    // With no audio in the plan, item 2 of movi is the chunk of frame 2, which is replaced below.
    AviPlan s = fixture::interleavedPlan(5, 0);
    fixture::RiffWriter shortChunk;
    shortChunk.tag("00dc");
    // The size given is 143999, which matches the data that follows. RIFF pads odd chunks to an
    // even length, so a reader that counts on the pad byte expects the next chunk 144008 bytes on,
    // while it really starts after 144007.
    shortChunk.u32(144000 - 1);
    shortChunk.raw(Bytes(f[2].begin(), f[2].end() - 1));
    s.movi[2] = fixture::rawItem(shortChunk.bytes());
    const Bytes in = fixture::buildAvi(s, f);
    JobHarness job;
    EXPECT_EQ(job.run(in), 0);
    // Five frames went in: four stamped and the short one passed over. If the walk had lost its
    // place after frame 2, frames 3 and 4 would be missing from the count.
    EXPECT_EQ(job.report.framesProcessed, 4);
    EXPECT_EQ(job.report.framesPassedOver, 1);
    EXPECT_EQ(job.outputBytes().size(), in.size());
  }
  {
    // Reserved bits of the header block decide nothing: every frame is stamped.
    std::vector<Bytes> f(pal().begin(), pal().begin() + 3);
    for (Bytes& frame : f) frame[3] |= 0x40;
    JobHarness job;
    EXPECT_EQ(job.run(typeIIFile(f)), 0);
    EXPECT_EQ(job.report.framesProcessed, 3);
    EXPECT_EQ(job.report.framesPassedOver, 0);
  }
}

// Runs the job on another thread; a job that blocks fails the test instead of hanging it.
int runWithin(JobHarness& job, std::chrono::seconds limit) {
  // The thread uses job by reference, so job must outlive it. The future from std::async waits for
  // its thread when destroyed, which is why a plain return after the time limit would hang just
  // the same. Calls runOnly, so the caller has to set up the input beforehand.
  auto done = std::async(std::launch::async, [&] { return job.runOnly(); });
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the job blocked";
    std::_Exit(1);  // cannot join a thread stuck in open()
  }
  return done.get();
}

TEST(InputChecks, PipesAndFifosAreRefusedWithoutBlocking) {
  {
    JobHarness job;
    // Nobody opens the other end of this FIFO. An ordinary open for reading would wait for a
    // writer for ever, which is the blocking that runWithin detects.
    ASSERT_EQ(::mkfifo(job.input.c_str(), 0600), 0);
    EXPECT_EQ(runWithin(job, std::chrono::seconds(120)), 1);
    ASSERT_FALSE(job.log().empty());
    EXPECT_EQ(job.log().back(), "***Error: " + job.input + " is not a regular file (a pipe, a device or a folder).");
  }
  {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const Bytes in = typeIIFile({pal()[0], pal()[1]});
    // 60000 bytes fit in the 65536 a Linux pipe holds by default, so this write returns although
    // nobody reads yet. The write end stays open during the run: a job that read past these bytes
    // would block instead of seeing the end of the file.
    ASSERT_EQ(::write(fds[1], in.data(), 60000), 60000);
    JobHarness job;
    // The name under /proc/self/fd leads to the read end of the pipe, so the job is given a path
    // like any other but finds a pipe behind it.
    job.input = "/proc/self/fd/" + std::to_string(fds[0]);
    EXPECT_EQ(runWithin(job, std::chrono::seconds(120)), 1);
    EXPECT_FALSE(job.outputExists());
    ::close(fds[0]);
    ::close(fds[1]);
  }
  {
    JobHarness job;
    // The input is a good one, so the FIFO at the output's name is the one thing left to refuse.
    // Opening it for writing would wait for a reader.
    fixture::writeFile(job.input, typeIIFile({pal()[0], pal()[1]}));
    ASSERT_EQ(::mkfifo(job.output.c_str(), 0600), 0);
    EXPECT_EQ(runWithin(job, std::chrono::seconds(120)), 1);
    ASSERT_FALSE(job.log().empty());
    EXPECT_EQ(job.log().back(), "***Error: " + job.output + " is not a regular file (a pipe, a device or a folder).");
    struct stat st {};
    ASSERT_EQ(::stat(job.output.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
  }
}

// The subtitle file is written after the video: a FIFO, a folder or a socket
// at its name is refused before anything is stamped, without blocking.
TEST(InputChecks, ASubtitleNameThatIsNoRegularFileIsRefusedBeforeStamping) {
  const struct {
    const char* what;
    // Returns void because the ASSERT macros need that. A failed ASSERT in here leaves the lambda
    // alone; the loop below goes on with its checks.
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
      {"socket",
       [](const std::string& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a fixed array, and the strict comparison keeps one byte for the terminating
         // zero that strcpy adds. With the 108 bytes of Linux, the longest path that passes has
         // 107.
         ASSERT_LT(p.size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, p.c_str());
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // It is bind that creates the name on disk. Closing the descriptor afterwards doesn't
         // remove it, so the job still meets a socket there.
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobHarness job;
    job.params.subtitles = SubtitleFormat::Srt;
    fixture::writeFile(job.input, typeIIFile({pal()[0], pal()[1]}));
    // Asks the job's own naming function, so the obstacle lies exactly where the subtitles would
    // go. Input and output names are both usable in these cases.
    const std::string srt = subtitlePathFor(job.output, SubtitleFormat::Srt);
    c.make(srt);
    EXPECT_EQ(runWithin(job, std::chrono::seconds(120)), 1);
    ASSERT_FALSE(job.log().empty());
    EXPECT_EQ(job.log().back(), "***Error: " + srt + " is not a regular file (a pipe, a device or a folder).");
    EXPECT_FALSE(job.outputExists());
    struct stat st {};
    // lstat looks at the name itself and would not follow a link put in its place.
    ASSERT_EQ(::lstat(srt.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));  // left as it was
  }
}

// The DV bytes of each frame chunk of an AVI file, found by the independent RIFF walker.
std::vector<Bytes> aviFrames(const Bytes& avi) {
  std::vector<Bytes> frames;
  for (size_t at : fixture::walkDvFrameChunks(avi)) {
    // The offsets point at the chunk's tag: the size follows at 4 and the data at 8. Taking the
    // size from the chunk lets this serve PAL and NTSC frames alike.
    const uint32_t size = fixture::le32At(avi, at + 4);
    frames.emplace_back(avi.begin() + at + 8, avi.begin() + at + 8 + size);
  }
  return frames;
}

// The sample pairs are expected to hold the same frames in both containers, so the AVI job serves
// as the reference: after stamping, each raw frame must equal its AVI counterpart byte for byte.
TEST(RawDv, StampedFrameByFrameLikeTheSameFramesInAnAvi) {
  struct Case {
    const char* raw;
    const char* avi;
    int frameBytes;
  } cases[] = {{"pal.dv", "pal.avi", 144000}, {"ntsc.dv", "ntsc.avi", 120000}};
  for (const Case& c : cases) {
    Bytes raw = fixture::readFile(fixture::testdata(c.raw));
    const Bytes avi = fixture::readFile(fixture::testdata(c.avi));
    // Checked before the five extra bytes go in, so that they are the entire partial frame at the
    // end.
    ASSERT_EQ(raw.size() % c.frameBytes, 0u) << c.raw;
    raw.insert(raw.end(), {1, 2, 3, 4, 5});  // a trailing partial frame is copied as it is

    JobHarness rawJob;
    stampDates(rawJob);
    ASSERT_EQ(rawJob.run(raw), 0) << c.raw;
    EXPECT_EQ(rawJob.log()[1], "\traw DV format");
    const Bytes rawOut = rawJob.outputBytes();
    ASSERT_EQ(rawOut.size(), raw.size()) << c.raw;
    EXPECT_TRUE(std::equal(rawOut.end() - 5, rawOut.end(), raw.end() - 5));

    JobHarness aviJob;
    stampDates(aviJob);
    ASSERT_EQ(aviJob.run(avi), 0) << c.avi;
    const std::vector<Bytes> stamped = aviFrames(aviJob.outputBytes());
    // The integer division drops the five extra bytes: three PAL frames would give 432005 / 144000
    // = 3.
    const int frames = static_cast<int>(raw.size() / c.frameBytes);
    ASSERT_EQ(static_cast<int>(stamped.size()), frames) << c.raw;
    EXPECT_EQ(rawJob.report.framesProcessed, frames);
    int changed = 0;
    for (int i = 0; i < frames; ++i) {
      // Raw frames have no headers between them, so frame i starts at i times the frame size; PAL
      // frame 2 covers bytes 288000 up to 432000.
      const Bytes mine(rawOut.begin() + i * c.frameBytes, rawOut.begin() + (i + 1) * c.frameBytes);
      EXPECT_TRUE(mine == stamped[i]) << c.raw << " frame " << i;
      // Compares with the input as well. Two jobs that both left a frame alone would agree with
      // each other and pass the check above.
      changed += !std::equal(mine.begin(), mine.end(), raw.begin() + i * c.frameBytes);
    }
    EXPECT_EQ(changed, frames) << c.raw;  // every frame carries the stamp
  }
}

// The output keeps the input's container; a name that claims the other one
// (raw DV under .avi, as "{date} {stem}.avi" gives for .dv inputs) is said.
TEST(RawDv, AnOutputNamedForTheOtherContainerIsSaid) {
  Bytes raw = pal()[0];
  raw.insert(raw.end(), pal()[1].begin(), pal()[1].end());
  const Bytes avi = typeIIFile({pal()[0], pal()[1]});
  // Each warning is matched as a prefix, so the first case gives the full wording and the others
  // stop after the extension. The .AVI case shows that upper case counts too and that the message
  // gives it in lower case.
  const struct {
    const char* name;
    const Bytes* input;
    const char* outputName;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"raw DV as .avi", &raw, "2005-03-09 in.avi",
       "\twarning: the input is raw DV and so is its output, but the output's name ends in .avi: players that go by "
       "the name may fail to open it; {ext} in the name template keeps the input's extension"},
      {"raw DV as .AVI", &raw, "in.AVI", "\twarning: the input is raw DV and so is its output, but the output's name ends in .avi"},
      {"AVI as .dv", &avi, "in.dv", "\twarning: the input is a DV AVI file and so is its output, but the output's name ends in .dv"},
      {"raw DV as .dv", &raw, "in.dv", nullptr},
      {"AVI as .avi", &avi, "in.avi", nullptr},
      {"raw DV without an extension", &raw, "in", nullptr},
  };
  for (const auto& c : cases) {
    JobHarness job;
    // Changes the output's name alone. The harness gives the input the same name in every case, so
    // the container has to be told from the bytes.
    job.output = job.dir.file("out") + "/" + c.outputName;
    ASSERT_EQ(job.run(*c.input), 0) << c.name;
    const std::vector<std::string> log = job.log();
    const auto said = std::find_if(log.begin(), log.end(),
                                   [](const std::string& line) { return line.rfind("\twarning: the input is", 0) == 0; });
    if (c.warning == nullptr) {
      // The text after << is evaluated when the check fails, and then said points at a real line,
      // so reading *said is valid there.
      EXPECT_EQ(said, log.end()) << c.name << ": " << *said;
    } else {
      // Has to be an ASSERT: the next check reads *said, which must not be the end of the log.
      ASSERT_NE(said, log.end()) << c.name;
      EXPECT_EQ(said->rfind(c.warning, 0), 0u) << c.name << ": " << *said;
    }
  }
}

TEST(RawDv, RawFilesOfOtherProfilesAndTooSmallOnesAreRefused) {
  // One frame is a complete raw file, so the refusal is due to its STYPE and not to its length.
  Bytes frame = pal()[0];
  fixture::setSourcePackStype(frame, 4);
  JobHarness job;
  EXPECT_EQ(job.run(frame), 1);
  EXPECT_EQ(job.log().back(), "***Error: DVCPRO50 625/50 is not stamped" + kNotStamped);
  EXPECT_FALSE(job.outputExists());
  JobHarness small;
  // 100000 bytes are less than one frame of either system, 144000 for PAL and 120000 for NTSC, so
  // the file can't hold a whole frame although it begins like one.
  EXPECT_EQ(small.run(Bytes(pal()[0].begin(), pal()[0].begin() + 100000)), 1);
  EXPECT_EQ(small.log().back(), "***Error: file is too small to be a raw DV file.");
  EXPECT_FALSE(small.outputExists());
}

}  // namespace
}  // namespace qav
