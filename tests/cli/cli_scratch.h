// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scratch folder of a test that runs the built qav-cli: root/in holds
// the inputs copied from the samples, root/OUT is the -o folder, and all of
// it goes when the test ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qav::test {

class CliScratchTest : public ::testing::Test {
 protected:
  // Called from SetUp under ASSERT_NO_FATAL_FAILURE, after any skip.
  void makeScratch(const std::string& prefix, const std::string& outName) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    in_ = root_ / "in";
    out_ = root_ / outName;
    std::filesystem::create_directories(in_);
    std::filesystem::create_directories(out_);
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  // The sample `name` copied into root/in as `as`; its path.
  std::string copySample(const char* name, const std::string& as) {
    std::filesystem::copy_file(std::string(QAV_TESTDATA) + "/" + name, in_ / as);
    return (in_ / as).string();
  }
  std::filesystem::path root_, in_, out_;
};

}  // namespace qav::test
