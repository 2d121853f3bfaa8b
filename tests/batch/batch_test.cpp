// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run over real sample files, observed through a recording
// WindowOps: its messages, separators, summary, stop and page state.

#include "job/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job/file_times.h"
#include "job/stamp_job.h"
#include "support/recording_window_ops.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using Kind = testing::RecordingWindowOps::Kind;

// The shared recording fake, its worker on a real thread, with the views
// these tests read.
class RecordingWindowOps : public testing::RecordingWindowOps {
 public:
  // Start with a real worker thread; a test that needs another mode calls setThreadMode again
  // afterwards, as the thread failure test does with Fail.
  explicit RecordingWindowOps(std::vector<std::string> files = {}) : testing::RecordingWindowOps(std::move(files)) {
    setThreadMode(ThreadMode::OwnThread);
  }
  std::vector<std::string> log() const { return logLines(); }
  std::vector<Call> messages() const { return messageBoxes(); }
  // Replays the recorded calls, so the last one for this control wins. A control that was not
  // touched reads as disabled, which means a test expecting true also proves that the run enabled
  // it explicitly.
  bool isEnabled(PageControl control) const {
    bool enabled = false;
    for (const Call& c : callsOf(Kind::EnableControl))
      if (c.control == control) enabled = c.flag;
    return enabled;
  }
  // Same replay as isEnabled: the last selection change of this index wins, and an index without
  // any change reads as unselected.
  bool isSelected(int index) const {
    bool selected = false;
    for (const Call& c : callsOf(Kind::SelectFile))
      if (c.value == index) selected = c.flag;
    return selected;
  }
  int threadsStarted() const { return static_cast<int>(callsOf(Kind::StartThread).size()); }
  // Calls other than the file list's count, in order.
  std::vector<Kind> kindsBesidesCount() const {
    // Asking for the file count changes nothing on the page, so it is dropped here. What remains
    // lets a test demand that a refused start did nothing else, without fixing how often the count
    // is read.
    std::vector<Kind> kinds;
    for (const Call& c : calls())
      if (c.kind != Kind::FileCount) kinds.push_back(c.kind);
    return kinds;
  }
  // Selection changes as "select:i" / "unselect:i", in order.
  std::vector<std::string> selections() const {
    // The call's value is the list index and its flag the direction, so value 1 with the flag off
    // becomes "unselect:1".
    std::vector<std::string> out;
    for (const Call& c : callsOf(Kind::SelectFile))
      out.push_back(std::string(c.flag ? "select:" : "unselect:") + std::to_string(c.value));
    return out;
  }
};

// Stop is left out because its state is the opposite of these: on the idle page these are enabled
// and Stop is disabled.
constexpr PageControl kListControls[] = {PageControl::Add,       PageControl::Remove,      PageControl::ClearAll,
                                         PageControl::SelectAll, PageControl::UnselectAll, PageControl::Browse,
                                         PageControl::Start};

// Builds the path without looking at the disk. SetUp tests for pal.avi alone and takes it as the
// sign that the sample set was made.
std::string sample(const char* name) { return std::string(QAV_TESTDATA) + "/" + name; }

// The second on the kernel's coarse clock: a file stamped "now" afterwards
// is never older, whichever clock the kernel stamps from.
std::time_t coarseNow() {
  // The coarse clock moves in ticks and can lag the precise one. If the precise clock read 101.000
  // while the coarse one still stood at 100.998, a file written then could carry second 100 and
  // fail a check against 101.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec;
}

// Binary, so that the bytes are compared as stored. A file that cannot be opened gives an empty
// string, and two such files would compare equal; callers therefore also check the success count
// or know that the file exists.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own temporary tree with separate input and output folders, so that an input
// and its output can share a name without being the same file. The options, the stop flag and the
// helpers that run a batch are shared by the tests below.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves root_ empty, and TearDown still runs after a skipped SetUp.
    if (!fs::exists(sample("pal.avi"))) GTEST_SKIP() << "sample files missing; run the make_samples test";
    std::string pattern = (std::filesystem::temp_directory_path() / "qav-batch-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string itself, so pattern holds the real folder
    // name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    in_ = root_ / "in";
    out_ = root_ / "out";
    fs::create_directories(in_);
    fs::create_directories(out_);
    options_.outputFolder = out_.string() + "/";
    // The idle value of a page with no run in progress; expectIdlePage later checks that it is
    // still 1.
    options_.idle = 1;
  }
  void TearDown() override {
    // root_ is empty when SetUp skipped or could not make the folder, and then there is nothing to
    // remove.
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Returns the path of the copy, ready for the file list. Overwriting is allowed because a test
  // that loops over cases copies the same names again in each round.
  std::string copySample(const char* name, const std::string& as) {
    const fs::path target = in_ / as;
    fs::copy_file(sample(name), target, fs::copy_options::overwrite_existing);
    return target.string();
  }

  // The parameters point at the caller's ui and at the fixture's options and stop flag, so all
  // three must outlive the worker. fileTimes stays unset, which leaves the file time options to
  // the record unless a test supplies switches.
  BatchParams params(RecordingWindowOps& ui) {
    BatchParams p;
    p.ui = &ui;
    p.options = &options_;
    p.stopFlag = &stop_;
    return p;
  }

  // Runs a batch the way the Start button does and waits for its worker.
  BatchOutcome run(RecordingWindowOps& ui) {
    BatchParams p = params(ui);
    BatchOutcome outcome;
    startBatch(p, &outcome);
    // The worker fills outcome through the pointer given above, so it must have ended before
    // outcome is returned and before these locals go away.
    ui.joinThreads();
    return outcome;
  }

  // Valid only after a run that got as far as changing the page: the list buttons must have been
  // enabled by a recorded call, because an untouched control reads as disabled.
  static void expectIdlePage(const RecordingWindowOps& ui, const StampOptions& options) {
    for (PageControl c : kListControls) EXPECT_TRUE(ui.isEnabled(c)) << static_cast<int>(c);
    EXPECT_FALSE(ui.isEnabled(PageControl::Stop));
    EXPECT_EQ(options.idle, 1);
  }

  // Counts lines equal to the whole text; a line that merely begins with it does not count.
  static int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }

  // root_ stays empty until the temporary folder exists, and TearDown relies on that.
  fs::path root_, in_, out_;
  StampOptions options_;
  // Atomic because a test's log handler may set it while the worker is reading it.
  std::atomic<int> stop_{0};
};

TEST_F(BatchTest, EmptyListDoesNothing) {
  RecordingWindowOps ui;
  // 7 is neither the cleared nor the stopped value, so any write to the flag by a start that
  // should do nothing would show.
  stop_ = 7;
  options_.idle = 1;
  run(ui);
  EXPECT_TRUE(ui.kindsBesidesCount().empty());
  EXPECT_EQ(stop_.load(), 7);
}

TEST_F(BatchTest, NoOutputFolderShowsErrorAndChangesNothing) {
  RecordingWindowOps ui({copySample("pal.avi", "a.avi")});
  options_.outputFolder.clear();
  stop_ = 7;
  run(ui);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "Please select a valid output folder.");
  EXPECT_EQ(ui.messages()[0].caption, "Error");
  EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Error);
  // The whole list is compared, so a control switched off, a selection cleared or a thread started
  // before the refusal would fail here.
  EXPECT_EQ(ui.kindsBesidesCount(), std::vector<Kind>{Kind::MessageBox});
  EXPECT_EQ(stop_.load(), 7);
  EXPECT_EQ(options_.idle, 1);
}

TEST_F(BatchTest, ThreadStartFailureRestoresThePage) {
  RecordingWindowOps ui({copySample("pal.avi", "a.avi")});
  // Replaces the mode set by the constructor, so the start gets as far as asking for a thread and
  // is then refused one.
  ui.setThreadMode(testing::RecordingWindowOps::ThreadMode::Fail);
  run(ui);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "CreateThread failed.");
  EXPECT_EQ(ui.messages()[0].caption, "Error");
  // Since untouched controls read as disabled, this also proves that the failed start enabled the
  // list buttons again itself.
  expectIdlePage(ui, options_);
  EXPECT_TRUE(ui.log().empty());
}

TEST_F(BatchTest, StartClearsSelectionDisablesPageAndClearsStopFlag) {
  RecordingWindowOps ui({copySample("pal.avi", "a.avi"), copySample("ntsc.avi", "b.avi")});
  // Left over from an earlier stop. If the start did not clear it, the run would end early and the
  // two successes expected below could not be reached.
  stop_ = 1;
  bool sawRunningPage = false;
  StampOptions* options = &options_;
  // Looks at the page while the run is under way, because afterwards it is idle again. The result
  // latches: one log line seen with the page in its running state is enough.
  ui.onLogLine([&](const std::string&) {
    if (!sawRunningPage) {
      // idle belongs to the page's own thread: the worker never writes the record.
      sawRunningPage = !ui.isEnabled(PageControl::Start) && ui.isEnabled(PageControl::Stop) && options->idle == 1;
    }
  });
  const BatchOutcome outcome = run(ui);
  EXPECT_TRUE(sawRunningPage);
  EXPECT_EQ(outcome.successCount, 2);
  EXPECT_FALSE(outcome.stopped);
  // Clearing every item comes first, then each file is selected while it runs.
  const std::vector<std::string> expectedPrefix = {"unselect:0", "unselect:1"};
  const std::vector<std::string> selections = ui.selections();
  ASSERT_GE(selections.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(selections.begin(), selections.begin() + 2), expectedPrefix);
  EXPECT_FALSE(ui.isSelected(0));
  EXPECT_FALSE(ui.isSelected(1));
  // Each file is unselected before the next is selected, so no more than one is marked at a time
  // and none remains marked at the end.
  const std::vector<std::string> during = {"select:0", "unselect:0", "select:1", "unselect:1"};
  EXPECT_EQ(std::vector<std::string>(selections.begin() + 2, selections.end()), during);
  expectIdlePage(ui, options_);
}

// One batch and the outcome expected of it. The samples stand in list order, and a null entry
// marks the file that must fail, so the same list also gives the expected success of each file.
struct SummaryCase {
  const char* name;
  std::vector<const char*> samples;  // nullptr: a text file that is not DV
  int successes;
  const char* summary;  // IN/ stands for the input folder
  const char* caption;  // and the icon that goes with it
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SummaryCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class BatchSummaryTest : public BatchTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(BatchSummaryTest, CountsSuccessesAndSeparatesEveryFile) {
  const SummaryCase& c = GetParam();
  std::vector<std::string> files;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    // Numbered names keep outputs apart even when a sample is used twice, and the space in them
    // checks that such paths pass through the whole run intact.
    const std::string name = "file " + std::to_string(i) + ".avi";
    if (c.samples[i] == nullptr) {
      std::ofstream(in_ / name) << "not a DV AVI file\n";
      files.push_back((in_ / name).string());
    } else {
      files.push_back(copySample(c.samples[i], name));
    }
  }
  RecordingWindowOps ui(files);
  const BatchOutcome outcome = run(ui);

  EXPECT_EQ(outcome.successCount, c.successes);
  EXPECT_EQ(outcome.fileCount, static_cast<int>(files.size()));
  ASSERT_EQ(ui.messages().size(), 1u);
  std::string summary = c.summary;
  // The input folder's name is made at run time, so the table can hold only a placeholder. A
  // summary may name several files, as TwoFailed does, hence the repeat until none is left.
  for (size_t at; (at = summary.find("IN/")) != std::string::npos;) summary.replace(at, 3, in_.string() + "/");
  EXPECT_EQ(ui.messages()[0].text, summary);
  EXPECT_EQ(ui.messages()[0].caption, c.caption);
  const std::string caption = c.caption;
  EXPECT_EQ(ui.messages()[0].icon, caption == "Error"     ? MessageIcon::Error
                                   : caption == "Warning" ? MessageIcon::Warning
                                                          : MessageIcon::Information);

  // Exactly one separator per file, after that file's lines: every file's
  // first line comes after the previous file's separator.
  const std::vector<std::string> log = ui.log();
  EXPECT_EQ(count(log, kBatchSeparator), static_cast<int>(files.size()));
  EXPECT_EQ(log.back(), kBatchSeparator);
  // from is the index just past the previous file's separator. If the first file's separator is at
  // index 4, the search for the second file's first line begins at 5, so a line logged too early
  // would not be found.
  size_t from = 0;
  for (const std::string& input : files) {
    const auto start = std::find(log.begin() + from, log.end(), "Validating input file " + input + " ...");
    ASSERT_NE(start, log.end()) << input;
    const auto sep = std::find(start, log.end(), kBatchSeparator);
    ASSERT_NE(sep, log.end());
    from = static_cast<size_t>(sep - log.begin()) + 1;
  }
  // Ending exactly at the log's size shows that nothing was logged after the last file's
  // separator.
  EXPECT_EQ(from, log.size());

  ASSERT_EQ(outcome.files.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(outcome.files[i].inputPath, files[i]);
    EXPECT_EQ(outcome.files[i].outputPath, out_.string() + "/file " + std::to_string(i) + ".avi");
    EXPECT_TRUE(outcome.files[i].jobRan);
    EXPECT_EQ(outcome.files[i].success, c.samples[i] != nullptr);
    // Stamping keeps the length of the file, so equal sizes are the sign of a complete output. The
    // existence test comes first because file_size throws for a missing file, and a failed input
    // need not have left any output.
    EXPECT_EQ(fs::exists(outcome.files[i].outputPath) && fs::file_size(outcome.files[i].outputPath) ==
                                                             fs::file_size(files[i]),
              c.samples[i] != nullptr);
  }
  expectIdlePage(ui, options_);
}

// The caption follows from the counts: no failure gives Information, failures beside at least one
// success give Warning, and no success at all gives Error. The case name becomes part of the
// test's name, so it must hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, BatchSummaryTest,
    ::testing::Values(
        // A failure is a warning that names the file; a failure of every file an error.
        SummaryCase{"TwoOfThree", {"pal.avi", nullptr, "ntsc.avi"}, 2,
                    "2 out of 3 files stamped successfully, view log for detail.\nFailed:\n  IN/file 1.avi", "Warning"},
        SummaryCase{"All", {"pal.avi", "ntsc.avi"}, 2, "All files stamped successfully!", "Information"},
        SummaryCase{"None", {nullptr}, 0,
                    "0 out of 1 files stamped successfully, view log for detail.\nFailed:\n  IN/file 0.avi", "Error"},
        SummaryCase{"TwoFailed", {nullptr, "pal.avi", nullptr}, 1,
                    "1 out of 3 files stamped successfully, view log for detail.\nFailed:\n  IN/file 0.avi\n  IN/file 2.avi",
                    "Warning"}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

TEST_F(BatchTest, FileInOutputFolderRefusesTheWholeBatchBeforeAnythingIsWritten) {
  // The input already lies in the output folder, so its output path is its own path, and opening
  // that for writing would destroy the source.
  fs::copy_file(sample("pal.avi"), out_ / "clip.avi");
  const std::string before = readAll(out_ / "clip.avi");
  RecordingWindowOps ui({(out_ / "clip.avi").string(), copySample("ntsc.avi", "other.avi")});
  const BatchOutcome outcome = run(ui);

  ASSERT_EQ(ui.messages().size(), 1u);
  const std::string text = ui.messages()[0].text;
  EXPECT_EQ(ui.messages()[0].caption, "Error");
  EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Error);
  EXPECT_NE(text.find("nothing was written"), std::string::npos) << text;
  // The pattern is output, then the input it is written for, then the input it would overwrite.
  // With a single file in the wrong place all three are the same path.
  EXPECT_NE(text.find((out_ / "clip.avi").string() + " (written for " + (out_ / "clip.avi").string() +
                      ") is the input " + (out_ / "clip.avi").string()),
            std::string::npos)
      << text;
  // Neither file was stamped: the clash is found before the first job.
  EXPECT_TRUE(outcome.files.empty());
  EXPECT_EQ(outcome.successCount, 0);
  // The second file has no clash of its own; its missing output shows that one clash holds back
  // the entire list.
  EXPECT_FALSE(fs::exists(out_ / "other.avi"));
  EXPECT_EQ(count(ui.log(), kBatchSeparator), 0);
  EXPECT_EQ(readAll(out_ / "clip.avi"), before);
  expectIdlePage(ui, options_);
}

TEST_F(BatchTest, OtherSpellingsOfTheOutputAreRefused) {
  // Each input's output path already names the input under another spelling:
  // a "./" path, a hard link and a symlink. The batch is refused, naming
  // each of them, and nothing is truncated.
  fs::copy_file(sample("pal.avi"), in_ / "real.avi");
  // real.avi is the file behind both the hard link and the symlink, so writing to either of those
  // outputs would change these bytes.
  const std::string before = readAll(in_ / "real.avi");
  // A separate copy, not a link: this case clashes with itself through the "./" spelling, and so
  // its content is kept and compared on its own.
  fs::copy_file(in_ / "real.avi", out_ / "dot.avi");
  fs::create_directories(root_ / "links");
  fs::create_hard_link(in_ / "real.avi", root_ / "links" / "hard.avi");
  fs::create_hard_link(in_ / "real.avi", out_ / "hard.avi");
  fs::create_symlink(in_ / "real.avi", root_ / "links" / "sym.avi");
  fs::create_symlink(in_ / "real.avi", out_ / "sym.avi");

  // Joining paths does not normalize them, so the first entry keeps its "/./" and differs as text
  // from the output path built for it.
  const std::vector<std::string> inputs = {
      (out_ / "." / "dot.avi").string(),
      (root_ / "links" / "hard.avi").string(),
      (root_ / "links" / "sym.avi").string(),
  };
  const std::string beforeDot = readAll(out_ / "dot.avi");
  RecordingWindowOps ui(inputs);
  const BatchOutcome outcome = run(ui);

  ASSERT_EQ(ui.messages().size(), 1u);
  const std::string text = ui.messages()[0].text;
  for (const char* name : {"dot.avi", "hard.avi", "sym.avi"}) {
    // The loop demands all three names in the one message; a check that gave up at the first clash
    // would fail for the other two.
    EXPECT_NE(text.find((out_ / name).string() + " (written for "), std::string::npos) << name << "\n" << text;
  }
  EXPECT_TRUE(outcome.files.empty());
  EXPECT_EQ(outcome.successCount, 0);
  EXPECT_EQ(readAll(in_ / "real.avi"), before);
  EXPECT_EQ(readAll(out_ / "dot.avi"), beforeDot);
}

TEST_F(BatchTest, StopDuringSecondOfFiveEndsTheRun) {
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(copySample("pal.avi", "clip" + std::to_string(i) + ".avi"));
  RecordingWindowOps ui(files);
  int validating = 0;
  // Stopping from a log line puts the stop at a fixed point, independent of how fast the machine
  // is. The counter reaches 2 with the second file's first line, and that file's stamping line
  // then sets the flag.
  ui.onLogLine([&](const std::string& line) {
    if (line.rfind("Validating input file ", 0) == 0) ++validating;
    if (validating == 2 && line == "Start time stamping ...") stop_ = 1;  // the Stop button, mid-file
  });
  BatchParams p = params(ui);
  BatchOutcome outcome;
  startBatch(p, &outcome);
  ui.joinThreads();

  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(validating, 2);
  // The sizes are unsigned, so a log shorter than three lines would make the indexes below wrap
  // around.
  ASSERT_GE(ui.log().size(), 3u);
  EXPECT_EQ(ui.log()[ui.log().size() - 3], "Time stamping interrupted");
  EXPECT_EQ(ui.log()[ui.log().size() - 2], "No frame was written before the stop: nothing was kept");
  EXPECT_EQ(ui.log().back(), kBatchSeparator);
  EXPECT_EQ(count(ui.log(), kBatchSeparator), 2);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "File stamp interrupted!");  // stopped before its first frame: nothing kept
  EXPECT_EQ(ui.messages()[0].caption, "Warning");
  EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Warning);
  // The first clip was finished before the stop and still counts. The second has an entry but no
  // success, which makes two entries, and the three clips never begun have none.
  EXPECT_EQ(outcome.successCount, 1);
  ASSERT_EQ(outcome.files.size(), 2u);
  EXPECT_TRUE(fs::exists(out_ / "clip0.avi"));
  EXPECT_FALSE(fs::exists(out_ / "clip1.avi"));
  EXPECT_FALSE(fs::exists(out_ / "clip1.partial.avi"));
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(fs::exists(out_ / ("clip" + std::to_string(i) + ".avi")));
  expectIdlePage(ui, options_);
}

// Calls the worker directly on the test's own thread, without startBatch, so there is nothing to
// join.
TEST_F(BatchTest, WorkerReturnsOneWhenStoppedAndZeroOtherwise) {
  RecordingWindowOps ui({copySample("pal.avi", "a.avi"), copySample("pal.avi", "b.avi")});
  BatchParams p = params(ui);
  // Set by hand because no start has prepared these parameters; it must match the two files in the
  // list.
  p.fileCount = 2;
  stop_ = 0;
  EXPECT_EQ(batchWorker(p), 0);
  // A stop between files: the current file ends normally, no further file starts.
  ui.onLogLine([&](const std::string& line) {
    // This line comes when the first file is complete, so the stop is seen before the second
    // begins and no file is cut short.
    if (line.rfind("Successfully generated", 0) == 0) stop_ = 1;
  });
  // Drops the first run's calls, so the counts and the page state below belong to the second run
  // alone. The log handler set just before must survive this, since the stop comes from it.
  ui.clear();
  ui.setExistingFilesAnswer(ExistingFilesChoice::ReplaceAll);  // the rerun replaces the first run's outputs
  EXPECT_EQ(batchWorker(p), 1);
  EXPECT_EQ(count(ui.log(), kBatchSeparator), 1);
  // That line belongs to a file cut off midway; a stop between files returns 1 without it.
  EXPECT_EQ(count(ui.log(), "Time stamping interrupted"), 0);
  expectIdlePage(ui, options_);
}

TEST_F(BatchTest, EveryRunEndsWithTheListButtonsEnabled) {
  // Several runs on one page, each followed by the idle page state; lines of
  // earlier runs stay in the log.
  RecordingWindowOps ui({copySample("pal.avi", "a.avi")});
  run(ui);
  expectIdlePage(ui, options_);
  // Taken before the second run as the measure for it: the same file with the same options must
  // log the same number of lines, and replacing its output must add none.
  const size_t firstRunLines = ui.log().size();
  ui.setExistingFilesAnswer(ExistingFilesChoice::ReplaceAll);
  run(ui);
  expectIdlePage(ui, options_);
  EXPECT_EQ(ui.log().size(), 2 * firstRunLines);
  EXPECT_EQ(count(ui.log(), kBatchSeparator), 2);
}

TEST_F(BatchTest, CreationTimeOptionIsExplainedOncePerRun) {
  RecordingWindowOps ui({copySample("pal.avi", "a.avi"), copySample("ntsc.avi", "b.avi")});
  options_.firstTimecodeAsCreation = 1;
  run(ui);
  // Two files are in the run, so a note written per file would count 2 here. Where the platform
  // can set the creation time there is nothing to explain, and the count must be 0.
  EXPECT_EQ(count(ui.log(), kCreationTimeNotSetLine), platformSetsCreationTime() ? 0 : 1);
  // Where the note is due it must be the very first line, ahead of any file's. On other platforms
  // the line is compared with itself, which holds for any text.
  EXPECT_EQ(ui.log().front(), platformSetsCreationTime() ? ui.log().front() : std::string(kCreationTimeNotSetLine));
  RecordingWindowOps quiet({copySample("pal.avi", "c.avi")});
  options_.firstTimecodeAsCreation = 0;
  run(quiet);
  EXPECT_EQ(count(quiet.log(), kCreationTimeNotSetLine), 0);
}

struct OutputPathCase {
  const char* folder;
  const char* input;
  const char* output;
};

TEST(BatchOutputPath, FolderFollowedByNameAfterLastSlash) {
  // The folder may come with or without its trailing slash: "/out" gains one, while "/" must not
  // become "//b.avi". Only the last slash of the input separates the name, so the dots in
  // "b.c.avi" and a name without any folder pass unchanged.
  const OutputPathCase cases[] = {
      {"/out/", "/home/me/tapes/tape 1.avi", "/out/tape 1.avi"},
      {"/out/", "clip.avi", "/out/clip.avi"},
      {"/out/", "rel/dir/Grüße aus Köln.avi", "/out/Grüße aus Köln.avi"},
      {"/out", "/a/b.avi", "/out/b.avi"},
      {"/", "/a/b.avi", "/b.avi"},
      {"out dir/", "/a/b.c.avi", "out dir/b.c.avi"},
  };
  for (const auto& c : cases) EXPECT_EQ(batchOutputPath(c.folder, c.input), c.output) << c.input;
}

// Links count as the same file because they lead to the same data. a.avi and b.avi have equal
// content but are two files. A missing file has no identity to compare, so two missing paths match
// by their text alone, and an existing file does not match a missing one.
TEST(SameFile, ComparesIdentityAsWellAsText) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qav-same-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "a.avi") << "x";
  std::ofstream(dir / "b.avi") << "x";
  fs::create_hard_link(dir / "a.avi", dir / "hard.avi");
  fs::create_symlink(dir / "a.avi", dir / "sym.avi");
  struct Case {
    std::string in, out;
    bool same;
  } cases[] = {
      {(dir / "a.avi").string(), (dir / "a.avi").string(), true},
      {(dir / "a.avi").string(), (dir / "." / "a.avi").string(), true},
      {(dir / "a.avi").string(), (dir / "hard.avi").string(), true},
      {(dir / "a.avi").string(), (dir / "sym.avi").string(), true},
      {(dir / "a.avi").string(), (dir / "b.avi").string(), false},
      {(dir / "a.avi").string(), (dir / "missing.avi").string(), false},
      {(dir / "missing.avi").string(), (dir / "missing.avi").string(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(isSameFile(c.in, c.out), c.same) << c.in << " vs " << c.out;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qav

namespace qav {
namespace {

TEST_F(BatchTest, StampedFileTakesTheLastRecordingTimeAsModificationTime) {
  RecordingWindowOps ui({copySample("pal.avi", "timed.avi"), copySample("ntsc.avi", "now.avi")});
  // The second input uses the same option, so its output also gets an old time here; the later run
  // with the option off can then be told apart from it.
  options_.lastTimecodeAsModification = 1;
  const BatchOutcome timed = run(ui);
  ASSERT_EQ(timed.successCount, 2);
  const RecordingDateTime& last = timed.files[0].report.lastRecording;
  // The samples are two seconds long from 2005-03-09 21:50:38.
  EXPECT_EQ(last.tm_year, 105);
  EXPECT_EQ(last.tm_mon, 2);
  EXPECT_EQ(last.tm_mday, 9);
  // Two seconds from 21:50:38 cover the seconds 38 and 39, so the last recorded one is 39. Folding
  // the time into seconds of the day, 78639, checks the three fields at once.
  EXPECT_EQ(last.tm_hour * 3600 + last.tm_min * 60 + last.tm_sec, 21 * 3600 + 50 * 60 + 39);
  struct stat st {};
  ASSERT_EQ(stat((out_ / "timed.avi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, recordingToUtc(last));

  // With the option off the output is simply new.
  RecordingWindowOps again({(in_ / "now.avi").string()});
  // now.avi exists in the output folder from the first run, so this run would ask about it.
  again.setExistingFilesAnswer(ExistingFilesChoice::ReplaceAll);
  options_.lastTimecodeAsModification = 0;
  // Must be read before the run: the output may be written within the same second, which is why
  // the check below allows equality.
  const std::time_t before = coarseNow();
  run(again);
  ASSERT_EQ(stat((out_ / "now.avi").c_str(), &st), 0);
  EXPECT_GE(st.st_mtim.tv_sec, before);
}

TEST_F(BatchTest, WorkerStampsWithTheOptionsOfStartAndTheFileTimeSwitchesOfNow) {
  RecordingWindowOps ui({copySample("pal.avi", "first.avi"), copySample("pal.avi", "second.avi")});
  // Both switches start off. They are atomic because they are changed while the worker runs.
  FileTimeSwitches switches;
  options_.lastTimecodeAsModification = 1;  // the record says on, the switches say off
  const std::string folder = options_.outputFolder;
  ui.onLogLine([&](const std::string& line) {
    // Waiting for the second file's first line means the first file has already been finished
    // under the old settings, so the two outputs show the state before and after the change.
    if (line.rfind("Validating input file ", 0) == 0 && line.find("second.avi") != std::string::npos) {
      // The page changes the record and a check box during the run.
      options_.outputFolder = (root_ / "elsewhere").string() + "/";
      options_.stampDate = 0;
      switches.lastTimecodeAsModification.store(1);
    }
  });
  BatchParams p = params(ui);
  // With switches given, the worker reads them instead of the two file time fields of the record.
  p.fileTimes = &switches;
  BatchOutcome outcome;
  const std::time_t before = coarseNow();
  startBatch(p, &outcome);
  ui.joinThreads();
  ASSERT_EQ(outcome.successCount, 2);
  // Both outputs went to the folder of Start.
  for (const BatchFileOutcome& file : outcome.files) EXPECT_EQ(file.outputPath.rfind(folder, 0), 0u) << file.outputPath;
  // This folder was not created by the test, so its absence shows that the changed record was not
  // followed.
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
  // The switches, not the record, decided each file's time as it ended.
  struct stat st {};
  ASSERT_EQ(stat((out_ / "first.avi").c_str(), &st), 0);
  EXPECT_GE(st.st_mtim.tv_sec, before);
  ASSERT_EQ(stat((out_ / "second.avi").c_str(), &st), 0);
  // The switch was turned on after the first file had ended, so the second alone carries its
  // recording time; the first kept the time at which it was written.
  EXPECT_EQ(st.st_mtim.tv_sec, recordingToUtc(outcome.files[1].report.lastRecording));
  // Both files were stamped alike: the date stayed on for the second.
  EXPECT_EQ(readAll(out_ / "first.avi"), readAll(out_ / "second.avi"));
}

// The jobs of a batch draw with one rasterizer, which keeps the font and
// its glyphs from file to file: each file must still come out as it does
// when stamped alone. Frame numbers give a new time text on every frame.
TEST_F(BatchTest, FilesOfOneBatchComeOutAsWhenStampedAlone) {
  options_.stampTime = 1;
  options_.timeFormat = 8;
  // The first and last inputs are copies of the same sample, with a different format and a wide
  // picture between them. Anything the rasterizer carried over from those would show in d.avi.
  RecordingWindowOps ui({copySample("pal.avi", "a.avi"), copySample("ntsc.avi", "b.avi"),
                         copySample("pal-wide.avi", "c.avi"), copySample("pal.avi", "d.avi")});
  const BatchOutcome outcome = run(ui);
  ASSERT_EQ(outcome.successCount, 4);
  for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi"}) {
    RecordingWindowOps alone(std::vector<std::string>{});
    // Written beside the output folder rather than into it, so the batch's own file of that name
    // stays available for the comparison.
    const fs::path single = root_ / (std::string("alone-") + name);
    ASSERT_EQ(runStampJob(params(alone), (in_ / name).string(), single.string()), 0) << name;
    // Compared inside EXPECT_TRUE so that a mismatch reports the name only and does not print two
    // whole video files.
    EXPECT_TRUE(readAll(out_ / name) == readAll(single)) << name;
  }
}

// Once switches are given both values come from them, not just those that are on: the record's
// creation time option of 1 turns into 0 because its switch is off.
TEST(FileTimeOptions, SwitchesOverrideTheRecordOnlyWhenGiven) {
  StampOptions options;
  options.firstTimecodeAsCreation = 1;
  options.lastTimecodeAsModification = 0;
  BatchParams params;
  params.options = &options;
  EXPECT_EQ(fileTimeOptions(params).firstTimecodeAsCreation, 1);
  EXPECT_EQ(fileTimeOptions(params).lastTimecodeAsModification, 0);
  FileTimeSwitches switches;
  switches.lastTimecodeAsModification.store(1);
  params.fileTimes = &switches;
  EXPECT_EQ(fileTimeOptions(params).firstTimecodeAsCreation, 0);
  EXPECT_EQ(fileTimeOptions(params).lastTimecodeAsModification, 1);
}

// Files at a batch's output names are asked about once, listing them; the
// answer decides for the whole batch. Tape 1's own dvgrab-001.avi is never
// replaced without a word.
TEST_F(BatchTest, ExistingOutputsAreReplacedOnlyWhenTheUserSaysSo) {
  // In the expected counts cancelling differs from skipping: a cancelled batch has neither
  // successes nor skipped files, because no file is taken up at all.
  struct Case {
    const char* name;
    ExistingFilesChoice answer;
    bool firstReplaced;  // the unrelated a.avi in the output folder
    bool secondWritten;  // b.avi, missing before the run
    int successes, skipped;
  };
  const Case cases[] = {
      {"cancel", ExistingFilesChoice::Cancel, false, false, 0, 0},
      {"skip existing", ExistingFilesChoice::SkipExisting, false, true, 1, 1},
      {"replace all", ExistingFilesChoice::ReplaceAll, true, true, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round may have left b.avi behind, which would then be listed in the question as
    // well.
    fs::remove_all(out_);
    fs::create_directories(out_);
    // These 20 bytes differ in length from the sample, so the file size alone tells later whether
    // a.avi was replaced.
    std::ofstream(out_ / "a.avi") << "tape 1's own capture";
    RecordingWindowOps ui({copySample("pal.avi", "a.avi"), copySample("pal.avi", "b.avi")});
    ui.setExistingFilesAnswer(c.answer);
    const BatchOutcome outcome = run(ui);
    std::vector<std::string> asked;
    for (const auto& call : ui.callsOf(Kind::AskAboutExistingFiles)) asked.push_back(call.text);
    // One call whose text has one path per line. b.avi is in the batch too but does not exist yet,
    // so it must not appear.
    EXPECT_EQ(asked, std::vector<std::string>{(out_ / "a.avi").string() + "\n"});  // once, naming it
    EXPECT_EQ(fs::file_size(out_ / "a.avi") == fs::file_size(sample("pal.avi")), c.firstReplaced);
    EXPECT_EQ(fs::exists(out_ / "b.avi"), c.secondWritten);
    EXPECT_EQ(outcome.successCount, c.successes);
    EXPECT_EQ(outcome.skippedCount, c.skipped);
    EXPECT_EQ(outcome.cancelled, c.answer == ExistingFilesChoice::Cancel);
    expectIdlePage(ui, options_);
  }
}

// The command line's --overwrite and --skip-existing answer without asking.
TEST_F(BatchTest, TheRunsOwnChoiceAboutExistingOutputsIsNotAsked) {
  std::ofstream(out_ / "a.avi") << "tape 1's own capture";
  RecordingWindowOps ui({copySample("pal.avi", "a.avi"), copySample("pal.avi", "b.avi")});
  // Set in the record before the start, so no answer is prepared on the ui and a question would
  // show up among its calls.
  options_.skipExisting = 1;
  const BatchOutcome outcome = run(ui);
  EXPECT_TRUE(ui.callsOf(Kind::AskAboutExistingFiles).empty());
  EXPECT_EQ(outcome.skippedCount, 1);
  // A skipped file keeps its place among the outcomes, so indexes still match the file list.
  EXPECT_TRUE(outcome.files[0].skipped);
  EXPECT_EQ(fs::file_size(out_ / "a.avi"), std::string("tape 1's own capture").size());
  EXPECT_TRUE(fs::exists(out_ / "b.avi"));
  // Fewer files stamped than listed is no failure here: with the rest skipped on request the
  // message stays Information and does not point to the log.
  EXPECT_EQ(ui.messageBoxes().back().text, "1 out of 2 files stamped successfully, 1 skipped because their files exist.");
  EXPECT_EQ(ui.messageBoxes().back().caption, "Information");
}

// Skipped files are counted in the summary even when another file failed,
// and the failed one is named: "2 out of 8" alone hid the 5 skipped.
TEST_F(BatchTest, TheSummaryCountsSkippedFilesBesideAFailure) {
  std::ofstream(out_ / "a.avi") << "tape 1's own capture";
  std::ofstream(in_ / "c.avi") << "not a DV AVI file\n";
  RecordingWindowOps ui({copySample("pal.avi", "a.avi"), copySample("pal.avi", "b.avi"), (in_ / "c.avi").string()});
  options_.skipExisting = 1;
  const BatchOutcome outcome = run(ui);
  EXPECT_EQ(outcome.skippedCount, 1);
  EXPECT_EQ(outcome.successCount, 1);
  // Three files with one outcome each: a.avi skipped, b.avi stamped, c.avi failed. The skipped one
  // appears only in the count, while the failure is named and raises the message to a warning.
  EXPECT_EQ(ui.messageBoxes().back().text,
            "1 out of 3 files stamped successfully, 1 skipped because their files exist, view log for detail.\n"
            "Failed:\n  " + (in_ / "c.avi").string());
  EXPECT_EQ(ui.messageBoxes().back().caption, "Warning");
  EXPECT_EQ(ui.messageBoxes().back().icon, MessageIcon::Warning);
}

// A long run's summary names the first failures and counts the rest.
TEST_F(BatchTest, TheSummaryNamesTenFailuresAndCountsTheRest) {
  // The good file takes index 0, so bad file i is at index i + 1. The tenth failure is therefore
  // files[10], bad9.avi, and files[11] is the first left unnamed; 12 failures less 10 named give
  // the "2 more".
  std::vector<std::string> files{copySample("pal.avi", "good.avi")};
  for (int i = 0; i < 12; ++i) {
    const fs::path bad = in_ / ("bad" + std::to_string(i) + ".avi");
    std::ofstream(bad) << "not a DV AVI file\n";
    files.push_back(bad.string());
  }
  RecordingWindowOps ui(files);
  run(ui);
  const std::string text = ui.messageBoxes().back().text;
  EXPECT_NE(text.find("\n  " + files[10]), std::string::npos) << text;
  EXPECT_EQ(text.find(files[11]), std::string::npos) << text;
  EXPECT_NE(text.find("\n  and 2 more"), std::string::npos) << text;
}

}  // namespace
}  // namespace qav
