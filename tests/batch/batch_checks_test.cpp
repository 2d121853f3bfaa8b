// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of a batch that do not depend on the file, checked once:
// each problem names its setting and gives the system's reason.

#include "job/batch_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qav {
namespace {

namespace fs = std::filesystem;

class BatchChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("qav-batch-checks-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (fs::exists(readOnly_)) fs::permissions(readOnly_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  // A folder nobody may write into: for root, whom permissions do not stop,
  // the kernel's /sys.
  std::string readOnlyFolder() {
    if (::geteuid() == 0) return "/sys/";
    readOnly_ = dir_ / "read-only";
    fs::create_directories(readOnly_);
    fs::permissions(readOnly_, fs::perms::owner_read | fs::perms::owner_exec);
    return readOnly_.string() + "/";
  }

  fs::path dir_;
  fs::path readOnly_;
};

TEST_F(BatchChecksTest, OutputFolderProblemsNameTheFolderAndTheSystemsReason) {
  std::ofstream(dir_ / "file") << "x";
  const struct {
    std::string folder;
    std::string says;  // empty: no problem
  } cases[] = {
      {dir_.string() + "/", ""},
      {dir_.string(), ""},
      {"", ""},  // no folder is Start's own message
      {(dir_ / "missing").string() + "/", "No such file or directory"},
      {(dir_ / "file").string() + "/", "Not a directory"},
      {readOnlyFolder(), "Permission denied"},
  };
  for (const auto& c : cases) {
    const std::string problem = outputFolderProblem(c.folder);
    if (c.says.empty()) {
      EXPECT_EQ(problem, "") << c.folder;
      continue;
    }
    EXPECT_EQ(problem, "The output folder " + c.folder + " cannot be written: " + c.says);
  }
  // The trial leaves nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(BatchChecksTest, EveryProblemOfTheSettingsOnceEach) {
  StampOptions options;
  options.outputFolder = dir_.string() + "/";
  EXPECT_TRUE(batchSettingProblems(options).empty());

  options.outputFolder = readOnlyFolder();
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

}  // namespace
}  // namespace qav
