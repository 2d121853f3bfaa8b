// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of a batch that do not depend on the file, checked once:
// each problem names its setting and gives the system's reason.

#include "job/batch_checks.h"

#include <gtest/gtest.h>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "job/batch.h"
#include "support/recording_window_ops.h"
#include "support/unwritable_folder.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

class BatchChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qav-batch-checks-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    readOnly_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A folder nobody may write into, root included, made here; empty when
  // this machine cannot give one (unavailable() says why).
  std::string readOnlyFolder() {
    readOnly_ = std::make_unique<fixture::UnwritableFolder>((dir_ / "read-only").string());
    return readOnly_->unavailable().empty() ? readOnly_->path() + "/" : std::string();
  }
  std::string whyNoReadOnlyFolder() const { return readOnly_ ? readOnly_->unavailable() : std::string(); }

  fs::path dir_;
  std::unique_ptr<fixture::UnwritableFolder> readOnly_;
};

TEST_F(BatchChecksTest, OutputFolderProblemsNameTheFolderAndTheSystemsReason) {
  std::ofstream(dir_ / "file") << "x";
  // A read-only folder holding a writable one: the trial is made in the
  // folder named, with or without its trailing slash, never in its parent.
  readOnly_ = std::make_unique<fixture::UnwritableFolder>(
      (dir_ / "read-only").string(), [](const std::string& folder) { fs::create_directory(folder + "/inner"); });
  const bool locked = readOnly_->unavailable().empty();
  const std::string readOnly = readOnly_->path();
  const std::string inner = readOnly + "/inner";
  const struct {
    std::string folder;
    std::string says;  // empty: no problem
  } cases[] = {
      {dir_.string() + "/", ""},
      {dir_.string(), ""},
      {"", ""},  // no folder is Start's own message
      {(dir_ / "missing").string() + "/", "No such file or directory"},
      {(dir_ / "file").string() + "/", "Not a directory"},
      {inner + "/", ""},
      {inner, ""},
      {readOnly + "/", locked ? "Permission denied" : ""},
      {readOnly, locked ? "Permission denied" : ""},
  };
  for (const auto& c : cases) {
    const std::string problem = outputFolderProblem(c.folder);
    if (c.says.empty()) {
      EXPECT_EQ(problem, "") << c.folder;
      continue;
    }
    EXPECT_EQ(problem, "The output folder " + c.folder + " cannot be written: " + c.says);
  }
  // The trials leave nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(readOnly), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(inner));
  if (!locked) GTEST_SKIP() << "no read-only folder for the last cases: " << whyNoReadOnlyFolder();
}

TEST_F(BatchChecksTest, EveryProblemOfTheSettingsOnceEach) {
  StampOptions options;
  options.outputFolder = dir_.string() + "/";
  EXPECT_TRUE(batchSettingProblems(options).empty());

  options.outputFolder = readOnlyFolder();
  if (options.outputFolder.empty()) GTEST_SKIP() << "no read-only folder: " << whyNoReadOnlyFolder();
  options.nameTemplate = "{title}.avi";
  options.position = StampPosition::Custom;
  options.stampDate = 1;
  options.stampTime = 1;
  options.dateX = 900;  // off the picture
  options.timeX = 100;
  const std::vector<std::string> problems = batchSettingProblems(options);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("The output folder"), std::string::npos);
  EXPECT_NE(problems[1].find("The output name"), std::string::npos);
  EXPECT_NE(problems[1].find("{title}"), std::string::npos);
  EXPECT_NE(problems[2].find("900"), std::string::npos);
  EXPECT_NE(problems[2].find("date"), std::string::npos);

  // A place off the picture matters only for a text that is stamped and
  // only with the custom position.
  options = StampOptions{};
  options.outputFolder = dir_.string() + "/";
  options.position = StampPosition::Custom;
  options.timeY = 600;
  options.stampTime = 0;
  EXPECT_TRUE(batchSettingProblems(options).empty());
  options.stampTime = 1;
  EXPECT_EQ(batchSettingProblems(options).size(), 1u);
  options.position = StampPosition::TopLeft;
  EXPECT_TRUE(batchSettingProblems(options).empty());
}

using Kind = testing::RecordingWindowOps::Kind;

std::string sample(const char* name) { return std::string(QAV_TESTDATA) + "/" + name; }

// The batch as Start runs it, its worker on a thread of its own.
class BatchRunTest : public BatchChecksTest {
 protected:
  BatchOutcome run(testing::RecordingWindowOps& ui, const StampOptions& options) {
    ui.setThreadMode(testing::RecordingWindowOps::ThreadMode::OwnThread);
    BatchParams params;
    params.ui = &ui;
    params.options = &options;
    params.stopFlag = &stop_;
    BatchOutcome outcome;
    startBatch(params, &outcome);
    ui.joinThreads();
    return outcome;
  }
  static std::vector<std::string> messages(const testing::RecordingWindowOps& ui) {
    std::vector<std::string> texts;
    for (const auto& call : ui.calls()) {
      if (call.kind == Kind::MessageBox) texts.push_back(call.text);
    }
    return texts;
  }
  static std::vector<std::string> errorLines(const testing::RecordingWindowOps& ui) {
    std::vector<std::string> lines;
    for (const auto& call : ui.calls()) {
      if (call.kind == Kind::AppendLogLine && (call.text.rfind("***Error", 0) == 0 || call.text.rfind("ERROR", 0) == 0))
        lines.push_back(call.text);
    }
    return lines;
  }
  std::atomic<int> stop_{0};
};

// Bad settings are told once, before the first file: one message naming
// each, the same lines in the log, no worker and nothing stamped.
TEST_F(BatchRunTest, BadSettingsAreToldOnceAtStart) {
  if (!fs::exists(sample("pal.avi"))) GTEST_SKIP() << "sample files missing; run the make_samples test";
  testing::RecordingWindowOps ui({sample("pal.avi"), sample("ntsc.avi")});
  StampOptions options;
  applyOptionDefaults(options);
  options.outputFolder = readOnlyFolder();
  if (options.outputFolder.empty()) GTEST_SKIP() << "no read-only folder: " << whyNoReadOnlyFolder();
  options.position = StampPosition::Custom;
  options.dateX = 900;
  run(ui, options);
  const std::vector<std::string> told = messages(ui);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("The output folder " + options.outputFolder + " cannot be written: Permission denied"),
            std::string::npos)
      << told[0];
  EXPECT_NE(told[0].find("900"), std::string::npos) << told[0];
  EXPECT_EQ(ui.callsOf(Kind::StartThread).size(), 0u);
  EXPECT_EQ(errorLines(ui).size(), 2u);
}

// Each failed file leaves one log line with its reason; the run goes on and
// the summary is its only message.
TEST_F(BatchRunTest, FailedFilesGoToTheLogAndTheRunGoesOn) {
  if (!fs::exists(sample("pal.avi"))) GTEST_SKIP() << "sample files missing; run the make_samples test";
  const fs::path notDv = dir_ / "notes.avi";
  std::ofstream(notDv) << "not a DV file";
  fs::create_directories(dir_ / "out" / "ntsc.avi");  // a folder holds this output's name
  // Another program holds this output locked.
  const fs::path held = dir_ / "held.avi";
  fs::copy_file(sample("pal.avi"), held);
  const int lock = ::open((dir_ / "out" / "held.avi").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  testing::RecordingWindowOps ui({sample("pal.avi"), notDv.string(), sample("ntsc.avi"), held.string()});
  ui.setExistingFilesAnswer(ExistingFilesChoice::ReplaceAll);  // what is at the names is asked about first
  StampOptions options;
  applyOptionDefaults(options);
  options.outputFolder = (dir_ / "out").string() + "/";
  const BatchOutcome outcome = run(ui, options);
  ::close(lock);
  EXPECT_EQ(outcome.successCount, 1);
  EXPECT_EQ(messages(ui), std::vector<std::string>{"1 out of 4 files stamped successfully, view log for detail.\nFailed:\n  " +
                                                   notDv.string() + "\n  " + sample("ntsc.avi") + "\n  " + held.string()});
  const std::vector<std::string> errors = errorLines(ui);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("too small"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find((dir_ / "out" / "ntsc.avi").string()), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find((dir_ / "out" / "held.avi").string()), std::string::npos) << errors[2];
  EXPECT_NE(errors[2].find("used by another application"), std::string::npos) << errors[2];
}

}  // namespace
}  // namespace qav
