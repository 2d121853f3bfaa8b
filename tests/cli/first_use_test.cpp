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

#include "cli_scratch.h"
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

class FirstUseTest : public test::CliScratchTest {
 protected:
  void SetUp() override {
    if (!fs::exists(sample("pal.avi"))) GTEST_SKIP() << "sample files missing; run the make_samples test";
    ASSERT_NO_FATAL_FAILURE(makeScratch("qav-first", "out"));
  }
  ProcessResult stamp(std::vector<std::string> args, const fs::path& into) {
    std::vector<std::string> all = {"--config", "/dev/null", "-o", into.string()};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(all);
  }
};

// The output carries the mark with the options used, its bytes are those
// of a run on a file system without marks, a second stamp of it is refused
// with the way round named, and --stamp-again lets it through.
TEST_F(FirstUseTest, AStampedFileIsMarkedAndNotStampedAgainUnasked) {
  if (!keepsUserAttributes(root_)) GTEST_SKIP() << "the scratch folder keeps no user extended attributes";
  const std::string input = copySample("pal.avi", "clip.avi");
  ASSERT_EQ(stamp({"--time", "--position", "top-right", input}, out_).exitStatus, 0);
  const fs::path stamped = out_ / "clip.avi";
  const std::string mark = markOf(stamped);
  EXPECT_EQ(mark.rfind(std::string("qav ") + QAV_VERSION + "; ", 0), 0u) << mark;
  EXPECT_NE(mark.find("stampTime = 1"), std::string::npos) << mark;
  EXPECT_TRUE(markOf(input).empty());  // the input is left as it was
  const ProcessResult info = runProcess({"--config", "/dev/null", "--info", stamped.string()});
  EXPECT_NE(info.out.find(std::string("  Stamped by QAV: qav ") + QAV_VERSION +
                          ", with stampTime = 1; position = 2 (mark user.qav.stamped)\n"),
            std::string::npos)
      << info.out;

  const fs::path again = root_ / "again";
  fs::create_directories(again);
  const ProcessResult refused = stamp({stamped.string()}, again);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find(stamped.string() + " was stamped already (by qav " + QAV_VERSION), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--stamp-again"), std::string::npos);
  EXPECT_NE(refused.err.find("stamp_again = 1 in qav.conf"), std::string::npos);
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
  EXPECT_EQ(text.out.find("Stamped by QAV"), text.out.find(std::string("  Stamped by QAV: qav ") + QAV_VERSION +
                                                             ", default options (mark user.qav.stamped)\n", second) + 2);
  EXPECT_GT(text.out.find("Stamped by QAV"), second);

  const ProcessResult json = runProcess({"--config", "/dev/null", "--info", "--json", input, stamped});
  std::istringstream lines(json.out);
  std::string original, marked;
  std::getline(lines, original);
  std::getline(lines, marked);
  EXPECT_TRUE(nlohmann::json::parse(original)["stamp_mark"].is_null());
  EXPECT_EQ(nlohmann::json::parse(marked)["stamp_mark"].get<std::string>().rfind("qav ", 0), 0u);
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
  return objects;
}

// -o DIR is made as mkdir -p would; a run refused before it wrote anything
// leaves no folder behind and, with --json, still tells of every input.
TEST_F(FirstUseTest, AMissingOutputFolderIsMadeAndARefusedRunLeavesNone) {
  const std::string input = copySample("pal.avi", "clip.avi");
  const fs::path nested = root_ / "new" / "deeper";
  const ProcessResult made = stamp({input}, nested);
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_TRUE(fs::exists(nested / "clip.avi"));

  fs::create_directories(in_ / "other");
  const std::string twin = (in_ / "other" / "clip.avi").string();
  fs::copy_file(input, twin);
  const fs::path refusedFolder = root_ / "never" / "made";
  const ProcessResult refused = stamp({"--json", input, twin}, refusedFolder);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_FALSE(fs::exists(root_ / "never"));
  const std::vector<nlohmann::json> lines = jsonLines(refused.out);
  ASSERT_EQ(lines.size(), 2u) << refused.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["input"], i == 0 ? input : twin);
    EXPECT_EQ(lines[i]["success"], false);
    EXPECT_EQ(lines[i]["refused_run"], true);
    EXPECT_TRUE(lines[i]["output"].is_null());
    EXPECT_NE(lines[i]["error"].get<std::string>().find("Output names clash"), std::string::npos);
  }
  // Every file failed (a missing input): the folder made for it would stay
  // empty, and goes too; a failure beside a stamped file keeps the folder.
  const ProcessResult failed = stamp({(in_ / "missing.avi").string()}, refusedFolder);
  EXPECT_EQ(failed.exitStatus, 1) << failed.err;
  EXPECT_FALSE(fs::exists(root_ / "never"));
  const ProcessResult mixed = stamp({(in_ / "missing.avi").string(), input}, refusedFolder);
  EXPECT_EQ(mixed.exitStatus, 1) << mixed.err;
  EXPECT_TRUE(fs::exists(refusedFolder / "clip.avi"));
}

// A failed file names no output (nothing is there), only the name it would
// have had; a cut input tells how many frames were passed over.
TEST_F(FirstUseTest, JsonTellsNoOutputForAFailedFileAndThePassedOverFrames) {
  const std::string cut = copySample("pal.dv", "cut.dv");
  fs::resize_file(cut, fs::file_size(cut) - 1000);  // the last frame cut short
  std::ofstream(in_ / "text.avi") << std::string(200000, 't');
  const std::string text = (in_ / "text.avi").string();
  const ProcessResult r = stamp({"--json", cut, text}, out_);
  EXPECT_EQ(r.exitStatus, 1);
  const std::vector<nlohmann::json> lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["success"], true);
  EXPECT_EQ(lines[0]["output"], (out_ / "cut.dv").string());
  EXPECT_EQ(lines[0]["frames_passed_over"], 1);
  EXPECT_EQ(lines[1]["success"], false);
  EXPECT_TRUE(lines[1]["output"].is_null());
  EXPECT_EQ(lines[1]["planned_output"], (out_ / "text.avi").string());
  EXPECT_FALSE(fs::exists(out_ / "text.avi"));
}

// Raw DV cut in the middle of a frame: the log and --info say so, and the
// cut frame is copied as it is.
TEST_F(FirstUseTest, RawDvCutMidFrameIsSaid) {
  const std::string cut = copySample("pal.dv", "cut.dv");
  fs::resize_file(cut, fs::file_size(cut) - 1000);
  const ProcessResult r = stamp({cut}, out_);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("*** 1 frame passed over (damaged or cut short), copied unstamped\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tthe file ends in a frame cut short (143000 of 144000 bytes), copied as it is\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(fs::file_size(out_ / "cut.dv"), fs::file_size(cut));
  const ProcessResult info = runProcess({"--config", "/dev/null", "--info", cut});
  EXPECT_NE(info.out.find("  Ends in a frame cut short: 143000 of 144000 bytes (copied unstamped)\n"),
            std::string::npos)
      << info.out;
  const ProcessResult whole = runProcess({"--config", "/dev/null", "--info", sample("pal.dv")});
  EXPECT_EQ(whole.out.find("cut short"), std::string::npos) << whole.out;
}

// A folder INPUT stands for its DV files, by name; -r adds its subfolders'.
// Other files and hidden ones are left out; a folder without DV files is
// refused.
TEST_F(FirstUseTest, AFolderStandsForItsDvFiles) {
  const fs::path tape = root_ / "tape";
  fs::create_directories(tape / "sub");
  fs::copy_file(sample("pal.avi"), tape / "b.avi");
  fs::copy_file(sample("pal.dv"), tape / "a.DV");
  fs::copy_file(sample("pal.avi"), tape / ".hidden.avi");
  fs::copy_file(sample("pal.avi"), tape / "sub" / "c.avi");
  std::ofstream(tape / "notes.txt") << "not DV";
  const auto listed = [](const std::string& out) {
    std::vector<std::string> paths;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != ' ') paths.push_back(line);
    return paths;
  };
  const std::string folder = tape.string();
  const ProcessResult flat = runProcess({"--config", "/dev/null", "--info", folder});
  EXPECT_EQ(flat.exitStatus, 0) << flat.err;
  EXPECT_EQ(listed(flat.out), (std::vector<std::string>{folder + "/a.DV", folder + "/b.avi"}));
  const ProcessResult deep = runProcess({"--config", "/dev/null", "--info", "-r", folder + "/"});
  EXPECT_EQ(listed(deep.out), (std::vector<std::string>{folder + "/a.DV", folder + "/b.avi", folder + "/sub/c.avi"}));

  const ProcessResult stamped = stamp({folder}, out_);
  EXPECT_EQ(stamped.exitStatus, 0) << stamped.err;
  EXPECT_TRUE(fs::exists(out_ / "a.DV"));
  EXPECT_TRUE(fs::exists(out_ / "b.avi"));
  EXPECT_FALSE(fs::exists(out_ / "c.avi"));

  // An -o folder inside the folder is no input of -r: its files are the
  // run's outputs, so a rerun that resumes finds no clash with them.
  const fs::path inside = tape / "stamped";
  const ProcessResult first = stamp({"-r", folder}, inside);
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  const ProcessResult resumed = stamp({"-r", "--skip-existing", folder}, inside);
  EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
  fs::remove_all(inside);

  const ProcessResult empty = stamp({(tape / "sub" / "..").string(), (root_ / "in").string()}, root_ / "none");
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_NE(empty.err.find("Error: the folder " + (root_ / "in").string() +
                           " holds no DV files (-r looks into its subfolders); nothing was written"),
            std::string::npos)
      << empty.err;
  EXPECT_FALSE(fs::exists(root_ / "none"));
  // --json: the refusal is one line per input as given, with the reason.
  const ProcessResult json = stamp({"--json", (root_ / "in").string(), folder}, root_ / "none");
  EXPECT_EQ(json.exitStatus, 2);
  std::istringstream lines(json.out);
  std::vector<std::string> jsonLines;
  for (std::string line; std::getline(lines, line);) jsonLines.push_back(line);
  ASSERT_EQ(jsonLines.size(), 2u) << json.out;
  EXPECT_NE(jsonLines[0].find("\"refused_run\":true"), std::string::npos) << jsonLines[0];
  EXPECT_NE(jsonLines[0].find("holds no DV files"), std::string::npos) << jsonLines[0];
  EXPECT_NE(jsonLines[1].find("\"input\":\"" + folder + "\""), std::string::npos) << jsonLines[1];
  EXPECT_FALSE(fs::exists(root_ / "none"));
}

// -q: a run in which every file was stamped prints nothing at all.
TEST_F(FirstUseTest, QuietSaysNothingWhenAllIsWell) {
  const ProcessResult r = stamp({"-q", copySample("pal.avi", "a.avi"), copySample("ntsc.avi", "b.avi")}, out_);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(out_ / "b.avi"));
}

}  // namespace
}  // namespace qav
