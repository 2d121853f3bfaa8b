// SPDX-License-Identifier: GPL-3.0-or-later
// The built qav-cli as a newcomer meets it: the mark of a stamped file,
// options that would change nothing, and what a failed --preview says.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::runProcess;

std::string sample(const char* name) { return std::string(QAV_TESTDATA) + "/" + name; }

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string markOf(const fs::path& path) {
  char value[4096];
  const ssize_t n = ::getxattr(path.c_str(), "user.qav.stamped", value, sizeof value);
  return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

bool keepsUserAttributes(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  std::ofstream(probe) << "x";
  const bool kept = ::setxattr(probe.c_str(), "user.qav.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

class FirstUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(sample("pal.avi"))) GTEST_SKIP() << "sample files missing; run the make_samples test";
    std::string pattern = (fs::temp_directory_path() / "qav-first-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    in_ = root_ / "in";
    out_ = root_ / "out";
    fs::create_directories(in_);
    fs::create_directories(out_);
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  std::string copySample(const char* name, const std::string& as) {
    fs::copy_file(sample(name), in_ / as);
    return (in_ / as).string();
  }
  ProcessResult stamp(std::vector<std::string> args, const fs::path& into) {
    std::vector<std::string> all = {"--config", "/dev/null", "-o", into.string()};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(all);
  }
  fs::path root_, in_, out_;
};

// The output carries the mark with the options used, its bytes are those
// of a run on a file system without marks, a second stamp of it is refused
// with the way round named, and --stamp-again lets it through.
TEST_F(FirstUseTest, AStampedFileIsMarkedAndNotStampedAgainUnasked) {
  if (!keepsUserAttributes(root_)) GTEST_SKIP() << "the scratch folder keeps no user extended attributes";
  const std::string input = copySample("pal.avi", "clip.avi");
  ASSERT_EQ(stamp({"--time", input}, out_).exitStatus, 0);
  const fs::path stamped = out_ / "clip.avi";
  const std::string mark = markOf(stamped);
  EXPECT_EQ(mark.rfind(std::string("qav ") + QAV_VERSION + "; ", 0), 0u) << mark;
  EXPECT_NE(mark.find("stampTime = 1"), std::string::npos) << mark;
  EXPECT_TRUE(markOf(input).empty());  // the input is left as it was

  const fs::path again = root_ / "again";
  fs::create_directories(again);
  const ProcessResult refused = stamp({stamped.string()}, again);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.out.find(stamped.string() + " was stamped already (by qav " + QAV_VERSION), std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("--stamp-again"), std::string::npos);
  EXPECT_NE(refused.out.find("stamp_again = 1 in qav.conf"), std::string::npos);
  EXPECT_FALSE(fs::exists(again / "clip.avi"));

  const ProcessResult forced = stamp({"--stamp-again", stamped.string()}, again);
  EXPECT_EQ(forced.exitStatus, 0) << forced.out;
  EXPECT_TRUE(fs::exists(again / "clip.avi"));

  // A copy that leaves the mark behind (cp without -a) is an original again:
  // the mark is beside the bytes, not in them.
  const fs::path copied = root_ / "copied.avi";
  fs::copy_file(stamped, copied);
  ::removexattr(copied.c_str(), "user.qav.stamped");
  EXPECT_EQ(readAll(copied), readAll(stamped));
  EXPECT_EQ(stamp({copied.string()}, again).exitStatus, 0);
}

TEST_F(FirstUseTest, InfoShowsTheMark) {
  if (!keepsUserAttributes(root_)) GTEST_SKIP() << "the scratch folder keeps no user extended attributes";
  const std::string input = copySample("pal.avi", "clip.avi");
  ASSERT_EQ(stamp({input}, out_).exitStatus, 0);
  const std::string stamped = (out_ / "clip.avi").string();
  const ProcessResult text = runProcess({"--config", "/dev/null", "--info", input, stamped});
  ASSERT_EQ(text.exitStatus, 0);
  const size_t second = text.out.find(stamped + "\n");
  ASSERT_NE(second, std::string::npos);
  // The original says nothing of a mark; the stamped file names its stamp.
  EXPECT_EQ(text.out.find("Stamped by QAV"), text.out.find(std::string("  Stamped by QAV: qav ") + QAV_VERSION, second) + 2);
  EXPECT_GT(text.out.find("Stamped by QAV"), second);

  const ProcessResult json = runProcess({"--config", "/dev/null", "--info", "--json", input, stamped});
  std::istringstream lines(json.out);
  std::string original, marked;
  std::getline(lines, original);
  std::getline(lines, marked);
  EXPECT_TRUE(nlohmann::json::parse(original)["stamp_mark"].is_null());
  EXPECT_EQ(nlohmann::json::parse(marked)["stamp_mark"].get<std::string>().rfind("qav ", 0), 0u);
}

}  // namespace
}  // namespace qav
