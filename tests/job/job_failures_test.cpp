// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs that end early: each failure shows exactly what it should, where it
// should (log or message box), and leaves the disk as it should.
#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>


#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "avi/container_walker.h"
#include "job_harness.h"
#include "support/open_dml.h"
#include "support/partial_avi_check.h"
#include "support/small_volume.h"

namespace qav {
namespace {

using fixture::AviPlan;
using fixture::Bytes;
using testing::diskWithRoom;
using testing::JobHarness;
using testing::RecordingWindowOps;
using testing::findTag;
using testing::partialAviFault;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const std::vector<Bytes>& frames() {
  static const std::vector<Bytes> f = fixture::palFrames(6);
  return f;
}

Bytes typeIIFile(int n, size_t audio = 7680, fixture::AviLayout* layout = nullptr) {
  AviPlan s = fixture::interleavedPlan(n, audio);
  s.idx1 = true;
  return fixture::buildAvi(s, frames(), layout);
}

// A job tells why it gave a file up in the log only: a message box would
// hold an unattended batch at this file.
void expectNoBox(const JobHarness& job) { EXPECT_TRUE(job.ui.messageBoxes().empty()); }

TEST(JobFailure, MissingInputIsLoggedByNameAndCreatesNothing) {
  JobHarness job;
  CaptureStderr();
  EXPECT_EQ(job.runOnly(), 1);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: can not open file.\n");
  // No message box; one log line that says which file and why.
  EXPECT_TRUE(job.ui.messageBoxes().empty());
  ASSERT_EQ(job.ui.logLines().size(), 1u);
  EXPECT_EQ(job.ui.logLines()[0], "ERROR: can not open " + job.input + ": No such file or directory");
  EXPECT_FALSE(job.outputExists());
}

TEST(JobFailure, OutputThatIsTheInputIsRefusedWhateverItsSpelling) {
  enum Spelling { SamePath, DotPath, HardLink, SymLink };
  for (Spelling spelling : {SamePath, DotPath, HardLink, SymLink}) {
    JobHarness job;
    const Bytes in = typeIIFile(2);
    fixture::writeFile(job.input, in);
    switch (spelling) {
      case SamePath:
        job.output = job.input;
        break;
      case DotPath:
        job.output = job.dir.path() + "/./in.avi";
        break;
      case HardLink:
        ASSERT_EQ(::link(job.input.c_str(), job.output.c_str()), 0);
        break;
      case SymLink:
        ASSERT_EQ(::symlink(job.input.c_str(), job.output.c_str()), 0);
        break;
    }
    EXPECT_EQ(job.runOnly(), 1) << spelling;
    expectNoBox(job);
    EXPECT_EQ(job.log(), std::vector<std::string>{"***Error: Input file cannot be the same as output file."});
    EXPECT_TRUE(fixture::readFile(job.input) == in) << spelling;  // never emptied
  }
}

TEST(JobFailure, NotEnoughFreeSpace) {
  const Bytes in = typeIIFile(2);
  JobHarness job;
  std::string askedFolder;
  job.seams.freeSpace = [&](const std::string& folder, uint64_t* freeBytes) {
    askedFolder = folder;
    *freeBytes = in.size() - 1;
    return true;
  };
  EXPECT_EQ(job.run(in), 1);
  EXPECT_EQ(askedFolder, job.dir.file("out"));
  const std::string text = "ERROR: Not enough disk space for the stamped file " + job.output + ".";
  EXPECT_EQ(job.log(), std::vector<std::string>{text});
  expectNoBox(job);
  EXPECT_FALSE(job.outputExists());
}

TEST(JobFailure, FreeSpaceEqualToTheInputOrUnknownPasses) {
  const Bytes in = typeIIFile(2);
  for (bool known : {true, false}) {
    JobHarness job;
    job.seams.freeSpace = [&](const std::string&, uint64_t* freeBytes) {
      *freeBytes = in.size();
      return known;
    };
    EXPECT_EQ(job.run(in), 0);
    EXPECT_TRUE(job.outputBytes() == in);
  }
}

TEST(JobFailure, OutputHeldByAnotherProgram) {
  JobHarness job;
  fixture::writeFile(job.output, Bytes(1000, 5));
  int other = ::open(job.output.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  CaptureStderr();
  EXPECT_EQ(job.run(typeIIFile(2)), 1);
  GetCapturedStderr();
  ::close(other);
  expectNoBox(job);
  EXPECT_EQ(job.log(),
            std::vector<std::string>{"***Error: Access violation: " + job.output + " is used by another application"});
  EXPECT_EQ(job.outputBytes(), Bytes(1000, 5));  // what was there before
}

TEST(JobFailure, OutputThatCannotBeCreated) {
  JobHarness job;
  job.output = job.dir.file("no-such-folder/in.avi");
  CaptureStderr();
  EXPECT_EQ(job.run(typeIIFile(2)), 1);
  GetCapturedStderr();
  expectNoBox(job);
  // The input is validated before any output is made; the system's reason
  // comes with the line.
  EXPECT_EQ(job.log(), (std::vector<std::string>{"Validating input file " + job.input + " ...", testing::kTypeII,
                                                 "ERROR: Failed to open " + job.output +
                                                     " for writing: No such file or directory"}));
}

// Consent to replace is the batch's (--overwrite, or the user's answer); a
// job without it keeps whatever holds the name when the output takes it,
// also a file that appeared after every check before.
TEST(JobFailure, AnExistingOutputIsReplacedOnlyWithConsent) {
  const Bytes in = typeIIFile(2);
  const Bytes other(9000000, 5);
  for (const bool consent : {true, false}) {
    for (const bool appearsLate : {false, true}) {
      SCOPED_TRACE(std::string(consent ? "consent" : "no consent") + (appearsLate ? ", appears late" : ""));
      JobHarness job;
      job.params.replaceExisting = consent;
      if (appearsLate) {
        job.seams.beforeRename = [&](const std::string& path) {
          if (path == job.output) fixture::writeFile(job.output, other);
        };
      } else {
        fixture::writeFile(job.output, other);
      }
      EXPECT_EQ(job.run(in), consent ? 0 : 1);
      EXPECT_TRUE(job.outputBytes() == (consent ? in : other));
      if (!consent) EXPECT_NE(job.log().back().find(job.output + " exists"), std::string::npos) << job.log().back();
      const auto left = std::distance(std::filesystem::directory_iterator(job.dir.file("out")),
                                      std::filesystem::directory_iterator());
      EXPECT_EQ(left, 1);  // the output alone: no temporary left
    }
  }
}

TEST(JobFailure, RejectedInputLeavesTheValidatingAndTheErrorLine) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::vector<std::string> lines;
  } cases[] = {
      {"too small", [] { return Bytes(147455, 0); }, {"***Error: file is too small to be a DV file."}},
      {"not AVI",
       [] {
         Bytes b = typeIIFile(2);
         b[8] = 'W';
         return b;
       },
       {"***Error: the file is not an AVI file."}},
      {"not DV",
       [] {
         Bytes b = typeIIFile(2);
         for (size_t i = 0; i + 4 <= 4096; ++i)
           if (std::memcmp(&b[i], "dvsd", 4) == 0) std::memcpy(&b[i], "mjpg", 4);
         return b;
       },
       {"***Error: the file is not a valid DV AVI file."}},
      {"no movi",
       [] {
         AviPlan s = fixture::interleavedPlan(2, 0);
         s.headerJunk = 200000;
         return fixture::buildAvi(s, frames());
       },
       {"\ttype II DV AVI format", "***Error: the file is not a valid type II DV AVI file."}},
  };
  for (const Case& c : cases) {
    JobHarness job;
    EXPECT_EQ(job.run(c.make()), 1) << c.name;
    std::vector<std::string> expected{"Validating input file " + job.input + " ..."};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(job.log(), expected) << c.name;
    EXPECT_TRUE(job.ui.messageBoxes().empty());
    EXPECT_TRUE(job.ui.progressPositions().empty()) << c.name;  // progress is left alone
    EXPECT_FALSE(job.outputExists()) << c.name;
  }
}

TEST(JobFailure, RefusedInputLeavesAnExistingOutputUntouched) {
  JobHarness job;
  fixture::writeFile(job.output, Bytes(5000, 7));
  EXPECT_EQ(job.run(Bytes(200000, 0x55)), 1);
  EXPECT_EQ(job.outputBytes(), Bytes(5000, 7));
  EXPECT_EQ(job.log().back(), "***Error: " + unknownContainerText());
}

TEST(JobFailure, FullDiskAtEachKindOfWrite) {
  fixture::AviLayout layout;
  const Bytes in = typeIIFile(3, 7680, &layout);
  const size_t header = layout.moviTagOffset + 4;
  const size_t frameChunk = 8 + 144000;
  const std::string failed = "Failed to write the stamped file, disk may be full. (" + std::string(std::strerror(ENOSPC)) + ")";
  struct Case {
    const char* name;
    size_t room;
    std::vector<std::string> tail;  // log after "Validating ..."
  } cases[] = {
      {"header", 10, {"\ttype II DV AVI format", "Start time stamping ...", failed}},
      {"first frame", header + 1000,
       {"\ttype II DV AVI format", "Start time stamping ...", "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]",
        failed}},
      // After frame 0 the audio chunk in front of frame 1 is copied.
      {"data between frames", header + frameChunk,
       {"\ttype II DV AVI format", "Start time stamping ...", "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]",
        failed}},
      {"tail", in.size() - 20,
       {"\ttype II DV AVI format", "Start time stamping ...", "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]",
        failed}},
  };
  for (const Case& c : cases) {
    JobHarness job;
    job.seams.outputWrite = diskWithRoom(c.room);
    EXPECT_EQ(job.run(in), 1) << c.name;
    std::vector<std::string> expected{"Validating input file " + job.input + " ..."};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(job.log(), expected) << c.name;
    EXPECT_FALSE(job.outputExists()) << c.name;  // a full disk leaves no truncated output
    EXPECT_TRUE(job.ui.messageBoxes().empty()) << c.name;
  }
}

// Names in the output folder other than the output itself: temporary files left behind.
std::vector<std::string> strayFiles(const JobHarness& job) {
  std::vector<std::string> names = fixture::namesIn(job.dir.file("out"));
  names.erase(std::remove(names.begin(), names.end(), "in.avi"), names.end());
  return names;
}

TEST(JobFailure, EveryWriteFailureRemovesTheOutputAndSaysWhy) {
  fixture::AviLayout layout;
  const Bytes in = typeIIFile(3, 7680, &layout);
  for (int err : {EIO, EFBIG, ENOSPC, EDQUOT}) {
    JobHarness job;
    fixture::writeFile(job.output, Bytes(3000, 9));  // an earlier output stays as it was
    job.seams.outputWrite = diskWithRoom(layout.moviTagOffset + 4 + 1000, err);
    EXPECT_EQ(job.run(in), 1) << err;
    EXPECT_EQ(job.log().back(),
              "Failed to write the stamped file, disk may be full. (" + std::string(std::strerror(err)) + ")")
        << err;
    EXPECT_EQ(job.outputBytes(), Bytes(3000, 9)) << err;
    EXPECT_TRUE(strayFiles(job).empty()) << err;
  }
}

// About 10 MB: past the first flush in the background.
Bytes typeIIFileFlushedWhileWriting() {
  std::vector<Bytes> many;
  for (int i = 0; i < 70; ++i) many.push_back(frames()[i % frames().size()]);
  AviPlan plan = fixture::interleavedPlan(70, 7680);
  plan.idx1 = true;
  return fixture::buildAvi(plan, many);
}

TEST(JobFailure, AFlushThatFailsFailsTheJob) {
  // Long outputs are flushed to the disk while they are written; a failure
  // there is the job's failure even though the final flush succeeds. The
  // final flush is the one that says the file reached the disk: its failure
  // is one too. Either way the earlier output stays as it was.
  struct Case {
    const char* name;
    Bytes in;
    bool failDataOnly;  // the flushes while writing (fdatasync), else the final one (fsync)
  } cases[] = {
      {"a flush while writing", typeIIFileFlushedWhileWriting(), true},
      {"the final flush", typeIIFile(3), false},
  };
  for (const Case& c : cases) {
    JobHarness job;
    fixture::writeFile(job.output, Bytes(3000, 9));
    std::atomic<int> failed{0};
    // Flushes while writing are made for writes through the page cache:
    // a write seam keeps them there (direct writes leave nothing to flush).
    if (c.failDataOnly) job.seams.outputWrite = [](int fd, const void* p, size_t n) { return ::write(fd, p, n); };
    job.seams.outputSync = [&](int fd, bool dataOnly) {
      if (dataOnly == c.failDataOnly) {
        ++failed;
        errno = EIO;
        return -1;
      }
      return dataOnly ? ::fdatasync(fd) : ::fsync(fd);
    };
    EXPECT_EQ(job.run(c.in), 1) << c.name;
    EXPECT_GE(failed, 1) << c.name;
    EXPECT_EQ(job.log().back(),
              "Failed to write the stamped file, disk may be full. (" + std::string(std::strerror(EIO)) + ")")
        << c.name;
    EXPECT_EQ(job.outputBytes(), Bytes(3000, 9)) << c.name;
    EXPECT_TRUE(strayFiles(job).empty()) << c.name;
  }
}

// The output folder moved away while the file is written: the temporary
// file goes with it and is removed there, through the folder's descriptor,
// and no output appears anywhere.
TEST(JobFailure, OutputFolderMovedAwayDuringTheRunKeepsNoTemporaryFile) {
  JobHarness job;
  const std::string movedTo = job.dir.file("moved");
  bool moved = false;
  job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (!moved) moved = ::rename(job.dir.file("out").c_str(), movedTo.c_str()) == 0;
    return ::write(fd, p, n);
  };
  EXPECT_EQ(job.run(typeIIFile(3)), 1);
  ASSERT_TRUE(moved);
  EXPECT_FALSE(job.outputExists());
  EXPECT_NE(job.log().back().find("was moved or removed during the run"), std::string::npos) << job.log().back();
  const std::vector<std::string> left = fixture::namesIn(movedTo);
  EXPECT_TRUE(left.empty()) << (left.empty() ? "" : left.front());
}

TEST(JobFailure, OutputIsWrittenBesideTheFinalNameAndRenamedWhenComplete) {
  const Bytes in = typeIIFile(3);
  JobHarness job;
  fixture::writeFile(job.input, in);
  ::chmod(job.input.c_str(), 0640);
  std::vector<std::string> seenWhileWriting;
  job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (seenWhileWriting.empty()) {
      seenWhileWriting = strayFiles(job);
      seenWhileWriting.push_back(job.outputExists() ? "final name exists" : "no final name yet");
    }
    return ::write(fd, p, n);
  };
  EXPECT_EQ(job.runOnly(), 0);
  ASSERT_EQ(seenWhileWriting.size(), 2u);
  EXPECT_EQ(seenWhileWriting[0].rfind(".qav-", 0), 0u) << seenWhileWriting[0];
  EXPECT_EQ(seenWhileWriting[1], "no final name yet");
  EXPECT_TRUE(strayFiles(job).empty());
  struct stat st {};
  ASSERT_EQ(::stat(job.output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the input's mode
  EXPECT_EQ(job.outputBytes(), in);
}

TEST(JobFailure, LostOutputFolderIsAFailure) {
  const Bytes in = typeIIFile(3);
  JobHarness job;
  bool removed = false;
  job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (!removed) {
      EXPECT_EQ(std::system(("rm -rf '" + job.dir.file("out") + "'").c_str()), 0);
      removed = true;
    }
    return ::write(fd, p, n);
  };
  EXPECT_EQ(job.run(in), 1);
  EXPECT_NE(job.log().back().find("was moved or removed during the run"), std::string::npos) << job.log().back();
  EXPECT_FALSE(job.outputExists());
}

TEST(JobFailure, InputThatShrinksWhileReadIsAFailure) {
  fixture::AviLayout layout;
  const Bytes in = typeIIFile(4, 7680, &layout);
  JobHarness job;
  job.params.threads = 1;  // one thread reads no record before the last one is written
  fixture::writeFile(job.output, Bytes(10, 1));
  int writes = 0;
  job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (++writes == 2) EXPECT_EQ(::truncate(job.input.c_str(), static_cast<off_t>(layout.frameChunks[2])), 0);
    return ::write(fd, p, n);
  };
  EXPECT_EQ(job.run(in), 1);
  EXPECT_EQ(job.log().back(), "***Error: " + job.input +
                                 ": the input shrank while it was stamped (is another program cutting or replacing it?)");
  EXPECT_EQ(job.outputBytes(), Bytes(10, 1));
  EXPECT_TRUE(strayFiles(job).empty());
}

TEST(JobFailure, ReadErrorIsAFailureNamingTheFile) {
  const Bytes in = typeIIFile(5);
  JobHarness job;
  const off_t good = static_cast<off_t>(in.size() / 2);
  job.seams.inputRead = [&](int fd, void* p, size_t n, off_t at) -> ssize_t {
    if (at + static_cast<off_t>(n) > good) {
      errno = EIO;
      return -1;
    }
    return ::pread(fd, p, n, at);
  };
  EXPECT_EQ(job.run(in), 1);
  EXPECT_EQ(job.log().back(), "ERROR: cannot read " + job.input + ": " + std::strerror(EIO));
  EXPECT_FALSE(job.outputExists());
  EXPECT_TRUE(strayFiles(job).empty());
}

// A rerun that completes says that the frames an earlier stopped run kept
// are still there and no longer needed; it does not delete them.
TEST(JobFailure, ACompleteRerunNamesTheEarlierPartialOutput) {
  std::vector<Bytes> f(frames().begin(), frames().begin() + 4);
  for (size_t i = 0; i < f.size(); ++i) fixture::setRecording(f[i], 5, 3, static_cast<int>(i) >= 2 ? 10 : 9, 1, 2, 3);
  const Bytes in = fixture::buildAvi(fixture::interleavedPlan(4, 7680), f);
  JobHarness job;
  job.ui.onLogLine([&](const std::string& line) {
    if (line.find("2005-03-10") != std::string::npos) job.stop = 1;
  });
  ASSERT_EQ(job.run(in), 1);
  ASSERT_TRUE(fixture::fileExists(job.partial()));
  const std::string note = "\tnote: " + job.partial() + ", the frames an earlier stopped run kept, is still there; " +
                           job.output + " is now complete, so it can be deleted";
  JobHarness rerun;
  rerun.input = job.input;
  rerun.output = job.output;
  EXPECT_EQ(rerun.runOnly(), 0);
  EXPECT_EQ(rerun.log().back(), note);
  EXPECT_TRUE(fixture::fileExists(job.partial()));  // the user's to delete
  // A cut output kept under a numbered name (its plain name was taken) is
  // named too, each in a note of its own.
  const std::string second = partialOutputPath(job.output, 2);
  ASSERT_EQ(std::rename(job.partial().c_str(), second.c_str()), 0);
  JobHarness numbered;
  numbered.input = job.input;
  numbered.output = job.output;
  numbered.options.overwriteExisting = 1;
  numbered.params.replaceExisting = true;
  EXPECT_EQ(numbered.runOnly(), 0);
  EXPECT_EQ(numbered.log().back(), "\tnote: " + second + ", the frames an earlier stopped run kept, is still there; " +
                                       job.output + " is now complete, so it can be deleted");
  // Without a partial output, no note.
  std::remove(second.c_str());
  JobHarness again;
  again.input = job.input;
  again.output = job.output;
  again.options.overwriteExisting = 1;
  again.params.replaceExisting = true;
  EXPECT_EQ(again.runOnly(), 0);
  EXPECT_EQ(again.log().back(), "Successfully generated " + job.output);
}

TEST(JobFailure, StopEndsTheOutputJustBeforeTheFrameBeingHandled) {
  for (int k : {0, 2}) {
    // A date change at frame k logs a line while frame k is handled; Stop is pressed then.
    std::vector<Bytes> f(frames().begin(), frames().begin() + 4);
    for (size_t i = 0; i < f.size(); ++i) fixture::setRecording(f[i], 5, 3, static_cast<int>(i) >= k ? 10 : 9, 1, 2, 3);
    AviPlan s = fixture::interleavedPlan(4, 7680);
    fixture::AviLayout layout;
    const Bytes in = fixture::buildAvi(s, f, &layout);
    JobHarness job;
    job.ui.onLogLine([&](const std::string& line) {
      if (line.find("2005-03-10") != std::string::npos) job.stop = 1;
    });
    EXPECT_EQ(job.run(in), 1) << k;
    const auto log = job.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Time stamping interrupted") << k;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("frames processed") != std::string::npos; }), 0);
    EXPECT_FALSE(job.outputExists()) << k;  // a cut file never takes the final name
    if (k == 0) {
      // Nothing done, nothing kept.
      EXPECT_EQ(log.back(), "No frame was written before the stop: nothing was kept");
      EXPECT_FALSE(fixture::fileExists(job.partial()));
      EXPECT_TRUE(job.report.partialOutput.empty());
      continue;
    }
    EXPECT_EQ(log.back(), "Partial output kept: " + job.partial() + " (" + std::to_string(k) + " frames)") << k;
    EXPECT_EQ(job.report.partialOutput, job.partial());
    // The frames before k and every byte between them, in a file whose
    // headers and index say k frames.
    const Bytes out = fixture::readFile(job.partial());
    EXPECT_EQ(partialAviFault(out, static_cast<uint32_t>(k)), "") << k;
    const size_t movi = findTag(in, "movi");
    ASSERT_GE(out.size(), layout.frameChunks[k]) << k;
    EXPECT_TRUE(std::equal(in.begin() + movi, in.begin() + layout.frameChunks[k], out.begin() + movi)) << k;
  }
}

// An OpenDML input stopped in its first part and inside a later RIFF AVIX
// part: in every part of the partial file the indexes list the frames kept.
TEST(JobFailure, AStoppedOpenDmlOutputIndexesTheFramesKept) {
  for (int k : {2, 4}) {
    std::vector<Bytes> f(frames().begin(), frames().begin() + 6);
    for (size_t i = 0; i < f.size(); ++i) fixture::setRecording(f[i], 5, 3, static_cast<int>(i) >= k ? 10 : 9, 1, 2, 3);
    const Bytes in = fixture::buildOpenDml(f, {3, 2, 1});
    JobHarness job;
    job.ui.onLogLine([&](const std::string& line) {
      if (line.find("2005-03-10") != std::string::npos) job.stop = 1;
    });
    EXPECT_EQ(job.run(in), 1) << k;
    EXPECT_EQ(job.log().back(), "Partial output kept: " + job.partial() + " (" + std::to_string(k) + " frames)") << k;
    EXPECT_EQ(fixture::openDmlFault(fixture::readFile(job.partial()), static_cast<uint32_t>(k)), "") << k;
  }
}

// A cut output never replaces a file: an earlier run's STEM.partial.EXT (or
// the user's file of that name) is kept, also one that appears while the
// run goes on, and the cut output takes the next free name, which the log
// and the report give.
TEST(JobFailure, ACutOutputTakesAFreeNameAndKeepsAnEarlierPartial) {
  std::vector<Bytes> f(frames().begin(), frames().begin() + 4);
  const Bytes in = fixture::buildAvi(fixture::interleavedPlan(4, 0), f);
  for (const bool appearsLate : {false, true}) {
    JobHarness job;
    const Bytes earlier(1000, 'p');
    const std::string second = partialOutputPath(job.output, 2);
    if (!appearsLate) fixture::writeFile(job.partial(), earlier);
    int writeCalls = 0;
    job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
      if (++writeCalls == 3) {
        job.stop = 1;
        if (appearsLate) fixture::writeFile(job.partial(), earlier);
      }
      return ::write(fd, p, n);
    };
    EXPECT_EQ(job.run(in), 1);
    EXPECT_TRUE(fixture::readFile(job.partial()) == earlier) << appearsLate;
    EXPECT_EQ(job.log().back(), "Partial output kept: " + second + " (2 frames)");
    EXPECT_EQ(job.report.partialOutput, second);
    EXPECT_EQ(partialAviFault(fixture::readFile(second), 2u), "");
    EXPECT_EQ(second, job.dir.file("out") + "/in.partial-2.avi");
  }
}

TEST(JobFailure, StopFlagIsReadAfreshEachFrame) {
  std::vector<Bytes> f(frames().begin(), frames().begin() + 4);
  const Bytes in = fixture::buildAvi(fixture::interleavedPlan(4, 0), f);
  JobHarness job;
  int writeCalls = 0;
  // Stop pressed while frame 1 is being written (writes: header, frame 0, frame 1):
  // the job sees it when it has handled frame 2 and writes nothing more.
  job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (++writeCalls == 3) job.stop = 1;
    return ::write(fd, p, n);
  };
  EXPECT_EQ(job.run(in), 1);
  EXPECT_EQ(job.log().back(), "Partial output kept: " + job.partial() + " (2 frames)");
  EXPECT_EQ(writeCalls, 3);
  EXPECT_EQ(job.report.framesProcessed, 3);
}

TEST(JobFailure, RealSmallVolume) {
  const Bytes in = typeIIFile(2);
  {
    JobHarness job;
    // The output folder on a real 256 KiB volume.
    const fixture::SmallVolume volume(job.dir.file("out"));
    if (!volume.mounted()) GTEST_SKIP() << volume.unavailable();
    EXPECT_EQ(job.run(in), 1);
    EXPECT_EQ(job.log(), std::vector<std::string>{"ERROR: Not enough disk space for the stamped file " +
                                                  job.output + "."});
    EXPECT_FALSE(job.outputExists());
  }
  {
    // The free-space answer can be out of date by the time the frames are written.
    JobHarness job;
    const fixture::SmallVolume volume(job.dir.file("out"));
    ASSERT_TRUE(volume.mounted()) << volume.unavailable();
    job.seams.freeSpace = [](const std::string&, uint64_t* freeBytes) {
      *freeBytes = 1ull << 40;
      return true;
    };
    EXPECT_EQ(job.run(in), 1);
    EXPECT_EQ(job.log().back(),
              "Failed to write the stamped file, disk may be full. (" + std::string(std::strerror(ENOSPC)) + ")");
    EXPECT_FALSE(job.outputExists());
  }
}

// Four frames with their audio and an idx1, dated 9 March and from frame 2
// on 10 March: the log line of the new date is the seam that times a stop
// at frame 2.
Bytes dateChangeAt2File() {
  std::vector<Bytes> f(frames().begin(), frames().begin() + 4);
  for (size_t i = 0; i < f.size(); ++i) fixture::setRecording(f[i], 5, 3, i >= 2 ? 10 : 9, 1, 2, 3);
  AviPlan plan = fixture::interleavedPlan(4, 7680);
  plan.idx1 = true;
  return fixture::buildAvi(plan, f);
}

// A stopped rerun never touches the complete output of an earlier run: the
// frames done go to NAME.partial.avi, or nowhere when there are none (a
// SIGTERM a few milliseconds after the start once left a 10 KB header at the
// final name). The log hook is the seam that times the stop: it runs while
// the given line is logged, before the frame it concerns is written.
TEST(JobFailure, AStopLeavesTheEarlierOutputAtTheFinalName) {
  const struct {
    const char* stopAt;  // the stop is pressed while this line is logged
    int framesKept;      // 0: no partial file
  } cases[] = {{"Start time stamping ...", 0}, {"2005-03-10", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    const Bytes in = dateChangeAt2File();
    JobHarness job;
    const Bytes earlier(15000, 0x5A);
    fixture::writeFile(job.output, earlier);
    job.ui.onLogLine([&](const std::string& line) {
      if (line.find(c.stopAt) != std::string::npos) job.stop = 1;
    });
    EXPECT_EQ(job.run(in), 1);
    EXPECT_TRUE(job.outputBytes() == earlier);
    EXPECT_TRUE(fixture::readFile(job.input) == in);
    EXPECT_EQ(fixture::fileExists(job.partial()), c.framesKept > 0);
    if (c.framesKept > 0) {
      EXPECT_EQ(partialAviFault(fixture::readFile(job.partial()), static_cast<uint32_t>(c.framesKept)), "");
    }
    EXPECT_EQ(strayFiles(job).size(), c.framesKept > 0 ? 1u : 0u);  // the partial file only
  }
}

// A capture still being written grows while it is stamped: the walk would
// end at the size it had when opened and cut it silently. The read seam
// makes it grow by 100 frames at the job's first read of a frame.
TEST(JobFailure, AnInputThatGrowsDuringTheRunFails) {
  const Bytes in = typeIIFile(4);
  JobHarness job;
  bool grown = false;
  job.seams.inputRead = [&](int fd, void* p, size_t n, off_t at) -> ssize_t {
    if (!grown && at > 4096) {
      grown = true;
      const Bytes more(100 * 144000, 0);
      std::FILE* f = std::fopen(job.input.c_str(), "ab");
      std::fwrite(more.data(), 1, more.size(), f);
      std::fclose(f);
    }
    return ::pread(fd, p, n, at);
  };
  EXPECT_EQ(job.run(in), 1);
  EXPECT_TRUE(grown);
  EXPECT_EQ(job.log().back(),
            "***Error: " + job.input + ": the input grew while it was stamped (is it still being captured?)");
  EXPECT_FALSE(job.outputExists());
  EXPECT_TRUE(strayFiles(job).empty());
}

// The input changes size while the job reads it: a file cut meanwhile fails
// with its own reason; a stop keeps the frames written (whole frames of the
// input as it was read) and says that the input changed.
TEST(JobFailure, AnInputThatChangesSizeIsNamedAsSuch) {
  const std::string grew = "the input grew while it was stamped (is it still being captured?)";
  const std::string shrank = "the input shrank while it was stamped (is another program cutting or replacing it?)";
  const struct {
    const char* name;
    const char* changeAt;  // the size changes while this line is logged
    long change;           // bytes added (cut when negative): a cut ends inside the last frame
    bool stopAtFrame2;     // a date change at frame 2 presses Stop
    const std::string& text;
  } cases[] = {
      {"cut while the frames are counted", "Validating input file", -144000, false, shrank},
      {"cut during the walk", "Start time stamping", -144000, false, shrank},
      {"grown, then stopped", "Start time stamping", 100 * 144000, true, grew},
      {"cut, then stopped", "Start time stamping", -144000, true, shrank},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes in = dateChangeAt2File();
    JobHarness job;
    bool changed = false;
    job.ui.onLogLine([&](const std::string& line) {
      if (line.find(c.changeAt) != std::string::npos) {
        changed = true;
        EXPECT_EQ(::truncate(job.input.c_str(), static_cast<off_t>(in.size()) + c.change), 0);
      }
      if (c.stopAtFrame2 && line.find("2005-03-10") != std::string::npos) job.stop = 1;
    });
    EXPECT_EQ(job.run(in), 1);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(job.outputExists());
    const auto log = job.log();
    if (!c.stopAtFrame2) {
      EXPECT_EQ(log.back(), "***Error: " + job.input + ": " + c.text);
      EXPECT_TRUE(strayFiles(job).empty());
      continue;
    }
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "Time stamping interrupted");
    EXPECT_EQ(log[log.size() - 2], job.input + ": " + c.text);
    EXPECT_EQ(log.back(), "Partial output kept: " + job.partial() + " (2 frames)");
    EXPECT_EQ(partialAviFault(fixture::readFile(job.partial()), 2), "");
  }
}

}  // namespace
}  // namespace qav
