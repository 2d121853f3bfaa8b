// SPDX-License-Identifier: GPL-3.0-or-later
// The stamped bytes are a function of the input and the options only: the
// plain kernels and the SIMD kernels, one thread and several, write the same
// files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_process.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// Each case stamps one sample several times, changing only the kernel choice or the thread count
// between runs, and compares the outputs byte for byte. The fixture makes a scratch directory for
// each test, and stamp() gives each run a folder named after its label. The output keeps the
// sample's file name, so labels must differ within a test.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct IdentityCase {
  const char* name;
  const char* sample;
  std::vector<std::string> options;
};

class OutputIdentityTest : public ::testing::TestWithParam<IdentityCase> {
 protected:
  void SetUp() override {
    input_ = fs::path(QAV_TESTDATA) / GetParam().sample;
    if (!fs::exists(input_)) GTEST_SKIP() << "sample files missing; run the make_samples test";
    std::string pattern = (std::filesystem::temp_directory_path() / "qav-identity-XXXXXX").string();
    // mkdtemp rewrites the X's in place, hence the mutable string. root_ is set only after
    // success, because TearDown also runs after a skip or failure and must then remove nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Stamps the sample into its own folder and returns the output's bytes.
  std::string stamp(const std::string& label, const std::vector<std::string>& extra,
                    const test::Environment& env) {
    const fs::path out = root_ / label;
    fs::create_directories(out);
    // An empty configuration keeps the user's own settings out of the comparison.
    std::vector<std::string> args = {"--config", "/dev/null", "-q", "--no-progress", "-o", out.string()};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(input_.string());
    const test::ProcessResult r = test::runProcess(args, "", env);
    EXPECT_EQ(r.exitStatus, 0) << label << ": " << r.err;
    return readAll(out / input_.filename());
  }

  fs::path input_, root_;
};

TEST_P(OutputIdentityTest, PlainAndSimdKernelsWriteTheSameBytes) {
  const std::string original = readAll(input_);
  const std::string chosen = stamp("chosen", {}, {});
  const std::string plain = stamp("plain", {}, {"QAV_KERNELS=plain"});
  ASSERT_EQ(chosen.size(), original.size());
  // Two runs that merely copied the input would also agree with each other.
  EXPECT_NE(chosen, original) << "nothing was stamped";
  // A plain comparison keeps a mismatch from printing whole binary files.
  EXPECT_TRUE(chosen == plain) << "the kernels changed the output";
}

TEST_P(OutputIdentityTest, OneAndSeveralThreadsWriteTheSameBytes) {
  const std::string one = stamp("one", {"--threads", "1"}, {});
  // readAll returns an empty string for a missing file, so failed runs would otherwise compare
  // equal.
  ASSERT_FALSE(one.empty());
  for (const char* threads : {"2", "5"}) {
    EXPECT_TRUE(stamp(std::string("threads-") + threads, {"--threads", threads}, {}) == one)
        << threads << " threads changed the output";
  }
}

// The names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Samples, OutputIdentityTest,
    ::testing::Values(IdentityCase{"pal_date", "pal.avi", {}},
                      IdentityCase{"ntsc_date_time_frames", "ntsc.avi", {"--time", "--time-format", "8"}},
                      IdentityCase{"type_i_top_right", "typei.avi", {"--time", "--position", "top-right"}},
                      IdentityCase{"sessions_scene_fade", "sessions.avi",
                                   {"--mode", "scene", "--scene-seconds", "2", "--fade", "--fade-seconds", "1"}}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qav
