// SPDX-License-Identifier: GPL-3.0-or-later
// The stamped file and its undo file as a pair: a run cut at any instant
// of putting them in place, and two runs racing for the same names, leave
// a pair that restores the input; never a stamped file whose undo file is
// lost, nor a file at a name taken without consent.

#include <sys/wait.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "job/job_harness.h"
#include "job/output_folder.h"
#include "undo/undo_file.h"
#include "undo/undo_restore.h"

namespace qav {
namespace {

using fixture::Bytes;
using ::testing::HasSubstr;

using fixture::namesIn;

Bytes sample(const char* name) { return fixture::readFile(fixture::testdata(name)); }

struct PairJob : testing::JobHarness {
  PairJob() {
    options.stampDate = 1;
    options.keepUndoFile = 1;
    ::mkdir(dir.file("restored").c_str(), 0755);
  }
  std::string undo() const { return undoPathFor(output); }
  std::string folder() const { return dir.file("out"); }
  // The pair at the final names gives back the input.
  ::testing::AssertionResult restores(const Bytes& in) {
    std::string path;
    const std::string restoredFolder = dir.file("restored");
    for (const std::string& n : namesIn(restoredFolder)) ::unlink((restoredFolder + "/" + n).c_str());
    const Status s = restoreFromUndoFile(RestoreRequest{output, undo(), restoredFolder, false}, path);
    if (!s.ok()) return ::testing::AssertionFailure() << s.message();
    if (fixture::readFile(path) != in) return ::testing::AssertionFailure() << "restored bytes differ";
    return ::testing::AssertionSuccess();
  }
};

// A rerun with --overwrite that stamps the time too is killed (as by
// SIGKILL or a power cut: no clean-up of its own) just before each of its
// renames, and after the last. Whatever the instant, the final names hold
// the old pair or the new one once the next run into the folder has looked
// at it, and that pair restores the input; nothing is left hidden.
TEST(UndoPair, ACrashAtAnyInstantOfTheRenamesLeavesAPairThatRestores) {
  const Bytes in = sample("pal.avi");
  for (int crashAt = 0; crashAt < 3; ++crashAt) {
    SCOPED_TRACE("cut before rename " + std::to_string(crashAt));
    PairJob job;
    ASSERT_EQ(job.run(in), 0);
    const Bytes oldOutput = job.outputBytes();
    job.options.stampTime = 1;
    job.params.replaceExisting = true;
    int renames = 0;
    job.seams.beforeRename = [&](const std::string&) {
      if (renames++ == crashAt) ::_exit(0);
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      job.runOnly();
      ::_exit(3);  // never reached: the seam ends the run
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Cut between the renames, the new stamped file stands beside the old
    // undo file: the next run puts the new undo file in place.
    const std::vector<std::string> settled = settleCutOffFiles(job.folder());
    // Before the first rename both temporaries go; between them, the undo
    // file takes its name; after the last there is nothing to settle.
    EXPECT_EQ(settled.size(), static_cast<size_t>(2 - crashAt));
    if (crashAt == 1) EXPECT_THAT(settled.at(0), HasSubstr("Put in place in.avi.qav-undo"));
    EXPECT_EQ(namesIn(job.folder()), (std::vector<std::string>{"in.avi", "in.avi.qav-undo"}));
    EXPECT_EQ(job.outputBytes() == oldOutput, crashAt == 0);
    EXPECT_TRUE(job.restores(in));
  }
}

// The undo file cannot take its name after the stamped file took its own
// (here: a folder in the way; on a real disk, an I/O error): the run fails
// and says so, the new undo file waits whole under its temporary name, and
// the next run puts it in place beside its stamped file.
TEST(UndoPair, AnUndoFileThatCannotTakeItsNameWaitsForTheNextRun) {
  const Bytes in = sample("pal.avi");
  PairJob job;
  job.params.replaceExisting = true;
  job.seams.beforeRename = [&](const std::string& path) {
    if (path != job.undo()) return;
    ::mkdir(job.undo().c_str(), 0755);
    fixture::writeFile(job.undo() + "/x", Bytes(1, 0));
  };
  EXPECT_EQ(job.run(in), 1);
  EXPECT_THAT(job.log().back(), HasSubstr("puts it in place"));
  ASSERT_EQ(namesIn(job.folder()).size(), 3u);  // the stamped file, the folder, the waiting undo file
  std::filesystem::remove_all(job.undo());
  EXPECT_EQ(settleCutOffFiles(job.folder()).size(), 1u);
  EXPECT_EQ(namesIn(job.folder()), (std::vector<std::string>{"in.avi", "in.avi.qav-undo"}));
  EXPECT_TRUE(job.restores(in));
}

// A cut-off undo file that belongs to no stamped file beside it (the run
// died before the stamped file's rename) goes; one whose stamped file is
// there but already has its undo file goes too; the earlier pair stays.
TEST(UndoPair, AStaleCutOffUndoFileGoesAndTheEarlierPairStays) {
  const Bytes in = sample("pal.avi");
  PairJob job;
  ASSERT_EQ(job.run(in), 0);
  const Bytes undoBefore = fixture::readFile(job.undo());
  job.options.stampTime = 1;
  job.params.replaceExisting = true;
  job.seams.beforeRename = [&](const std::string&) { ::_exit(0); };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    job.runOnly();
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(namesIn(job.folder()).size(), 4u);  // the old pair and the new run's two temporaries
  const std::vector<std::string> settled = settleCutOffFiles(job.folder());
  ASSERT_EQ(settled.size(), 2u);
  for (const std::string& line : settled) EXPECT_THAT(line, HasSubstr("Removed"));
  EXPECT_TRUE(fixture::readFile(job.undo()) == undoBefore);
  EXPECT_TRUE(job.restores(in));
}

// Two runs of one input into one folder, without --overwrite, meet at the
// instant their stamped files take the name (a barrier in the seam): one
// takes it, the other keeps it and fails with "exists", and the pair at
// the names is the winner's.
TEST(UndoPair, TwoRunsForTheSameNamesLeaveOneWholePair) {
  const Bytes in = sample("pal.avi");
  PairJob first, second;
  fixture::writeFile(first.input, in);
  second.input = first.input;
  second.output = first.output;
  second.options.stampTime = 1;  // the two runs' outputs differ
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  auto barrier = [&](const std::string& path) {
    if (path != first.output) return;
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    arrived.notify_all();
    arrived.wait(lock, [&] { return waiting == 2; });
  };
  first.seams.beforeRename = barrier;
  second.seams.beforeRename = barrier;
  std::thread a([&] { first.runOnly(); });
  std::thread b([&] { second.runOnly(); });
  a.join();
  b.join();
  EXPECT_EQ((first.result == 0) + (second.result == 0), 1);
  PairJob& loser = first.result == 0 ? second : first;
  EXPECT_THAT(loser.log().back(), HasSubstr(first.output + " exists"));
  EXPECT_EQ(namesIn(first.folder()), (std::vector<std::string>{"in.avi", "in.avi.qav-undo"}));
  EXPECT_TRUE(first.restores(in));
}

// Two runs that may both replace (--overwrite): the second renames only
// once the first's stamped file has its name, and the first holds back its
// undo file's rename until the second has put its pair in place, or until
// it sees that the second cannot (the runs take their names one pair at a
// time, so the wait ends without it). Either way the pair at the names is
// one run's: never one's stamped file beside the other's undo file.
TEST(UndoPair, TwoRunsThatMayReplaceLeaveOneRunsPair) {
  const Bytes in = sample("pal.avi");
  PairJob first, second;
  fixture::writeFile(first.input, in);
  second.input = first.input;
  second.output = first.output;
  second.options.stampTime = 1;
  first.params.replaceExisting = second.params.replaceExisting = true;
  std::mutex mutex;
  std::condition_variable changed;
  bool firstOutputNamed = false, secondDone = false;
  first.seams.beforeRename = [&](const std::string& path) {
    if (path != first.undo()) return;
    std::unique_lock<std::mutex> lock(mutex);
    firstOutputNamed = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(2), [&] { return secondDone; });
  };
  second.seams.beforeRename = [&](const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    if (path == first.output) changed.wait(lock, [&] { return firstOutputNamed; });
    if (!path.empty()) return;
    secondDone = true;
    changed.notify_all();
  };
  std::thread a([&] { first.runOnly(); });
  std::thread b([&] { second.runOnly(); });
  a.join();
  b.join();
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(namesIn(first.folder()), (std::vector<std::string>{"in.avi", "in.avi.qav-undo"}));
  EXPECT_TRUE(first.restores(in));
}

}  // namespace
}  // namespace qav
