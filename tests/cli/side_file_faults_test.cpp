// SPDX-License-Identifier: GPL-3.0-or-later
// Faults around the files qav-cli writes besides the video (subtitles, log,
// settings, qav.conf), its temporary files and the output folder, each as a
// user meets it: one table of command lines. After every case the input and
// every file that was there before are as they were (unless the case lets
// one change), the final names are there or not as the rules say, and no
// temporary file is left anywhere.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/xattr.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "base/data_file.h"
#include "cli/json_report.h"
#include "run_process.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

constexpr int kHung = -2;  // the program had to be killed

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file as a run of ours leaves it when cut off: its temporary mark on.
void writeMarkedText(const fs::path& path, const std::string& text) {
  writeText(path, text);
  ASSERT_EQ(::setxattr(path.c_str(), kTemporaryMarkAttribute, "1", 1, 0), 0) << path;
}

struct CliRun {
  int exitStatus = -1;  // kHung when killed after the time limit, -1 on another signal
  std::string out;      // stdout and stderr
};

// qav-cli in `cwd` with only `env` for an environment, its output in a file,
// killed after 30 s (a hang is a failure, never a stuck test); fileSizeLimit
// (bytes, 0: none) as ulimit -f sets it.
CliRun runCli(const std::vector<std::string>& args, const fs::path& cwd, std::vector<std::string> env,
           rlim_t fileSizeLimit) {
  const fs::path outFile = cwd / "qav-cli-output.txt";
  std::vector<std::string> all = {test::cliPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (fileSizeLimit != 0) {
      struct rlimit limit {fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  CliRun run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.exitStatus = kHung;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (run.exitStatus != kHung && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  run.out = readAll(outFile);
  fs::remove(outFile);
  return run;
}

// What a name holds: the bytes of a file, the target of a link, or its kind.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) {
      files[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      files[name] = readAll(e.path());
    } else {
      files[name] = fs::is_directory(st) ? "folder" : "special file";
    }
  }
  return files;
}

bool isTemporaryLeftOver(const std::string& relativeName) {
  const std::string name = fs::path(relativeName).filename().string();
  return name.find(".qav-") != std::string::npos;
}

// The scene every case starts from: ROOT/in/pal.avi (the input), an empty
// output folder ROOT/out, and the settings folder ROOT/cfg/qav of
// XDG_CONFIG_HOME=ROOT/cfg without files. The program runs in ROOT.
struct FaultCase {
  const char* name;
  std::function<void(const fs::path& root)> setup;  // makes what the case needs
  std::vector<std::string> args;                     // "ROOT" in an argument stands for the root
  int exitStatus;
  const char* said;                   // in what the program printed
  std::vector<std::string> made;      // final names (under ROOT) that exist afterwards
  std::vector<std::string> notMade;   // final names that do not
  std::vector<std::string> mayChange; // files there before that may change
  rlim_t fileSizeLimit = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }

std::string longName(size_t bytes, const std::string& ext) { return std::string(bytes - ext.size(), 'x') + ext; }

// A file in the output folder that the test holds locked, as a run going on does.
int gLockedTemporary = -1;

const std::vector<std::string> kStamp = {"-o", "out", "in/pal.avi"};

// The stamping command line with `front` before it.
std::vector<std::string> with(std::vector<std::string> front) {
  front.insert(front.end(), kStamp.begin(), kStamp.end());
  return front;
}

const std::vector<FaultCase> kFaultCases = {
    // Why 4: the subtitle file was written in place, through a symlink, and hung on a FIFO.
    {"SubtitleSymlinkIsReplacedNotFollowed",
     [](const fs::path& r) {
       writeText(r / "elsewhere.txt", "not yours");
       fs::create_symlink(r / "elsewhere.txt", r / "out/pal.srt");
     },
     // Replacing is allowed here: what is asked is how the link is replaced.
     with({"--subtitles", "srt", "--overwrite"}), 0, "Subtitles written to", {"out/pal.avi", "out/pal.srt"}, {},
     {"out/pal.srt"}},
    // Refused before the video is stamped: nothing is written for the input.
    {"SubtitleFifoIsRefusedAtOnce", [](const fs::path& r) { makeFifo(r / "out/pal.srt"); },
     with({"--subtitles", "srt", "--overwrite"}), 1, "out/pal.srt is not a regular file", {}, {"out/pal.avi"}, {}},
    // A subtitle file that cannot be written whole (here the file size
    // limit; a full disk takes the same path) leaves the earlier one as it was.
    // The limit (100 bytes) is under the new file's 134 and also cuts what
    // the program prints, so only the start of its line is looked for.
    {"EarlierSubtitleFileIsKeptWhenTheNewOneCannotBeWritten",
     [](const fs::path& r) { writeText(r / "out/pal.srt", "earlier subtitles\n"); },
     {"--subtitles-only", "--subtitles", "srt", "--time", "--overwrite", "-o", "out", "in/pal.avi"}, 1,
     "cannot write the subtitle file", {"out/pal.srt"}, {"out/pal.avi"}, {}, 100},
    {"LogFifoIsRefusedAtOnce", [](const fs::path& r) { makeFifo(r / "log.fifo"); }, with({"--log", "log.fifo"}), 2,
     "cannot open the log file log.fifo", {}, {"out/pal.avi"}, {}},
    {"ConfigFifoIsRefusedAtOnce", [](const fs::path& r) { makeFifo(r / "settings.fifo"); },
     with({"--config", "settings.fifo"}), 2, "not a regular file", {}, {"out/pal.avi"}, {}},
    {"QavConfFifoGivesTheDefaults", [](const fs::path& r) { makeFifo(r / "cfg/qav/qav.conf"); }, kStamp, 0,
     "qav.conf: cannot be read", {"out/pal.avi"}, {}, {}},
    {"SettingsFileFifoGivesTheDefaults", [](const fs::path& r) { makeFifo(r / "cfg/qav/revivi.cfg"); }, kStamp, 0,
     "revivi.cfg: cannot be read", {"out/pal.avi"}, {}, {}},
    // Why 5: side-file clashes by identity, from the work folder, before the outputs exist.
    {"LogNamingTheSubtitleFileIsRefused", nullptr, with({"--log", "out/pal.srt", "--subtitles", "srt"}), 2,
     "is the subtitle file", {}, {"out/pal.avi", "out/pal.srt"}, {}},
    {"LogNamingTheOutputIsRefused", nullptr, with({"--log", "out/pal.avi"}), 2, "is the output", {},
     {"out/pal.avi"}, {}},
    // Why 6: a folder named qav.conf aborted both programs.
    {"QavConfFolderGivesTheDefaults", [](const fs::path& r) { fs::create_directory(r / "cfg/qav/qav.conf"); },
     kStamp, 0, "qav.conf: cannot be read (Is a directory)", {"out/pal.avi"}, {}, {}},
    // Why 7: leftover temporaries, ulimit -f.
    // Only a file that carries the mark of our temporaries and is locked by
    // nobody is one: a user's ".qav-notes1", or an earlier version's file,
    // is kept whatever its name looks like.
    {"StaleTemporariesAreRemoved",
     [](const fs::path& r) {
       writeText(r / "out/.pal.avi.qav-Ab12Cd", std::string(1000, 'x'));  // of an earlier version
       writeText(r / "out/.qav-notes1", "the user's own");
       writeMarkedText(r / "out/.qav-Zz9Zz9", "cut off");
       writeMarkedText(r / "out/.qav-InUse0", "a run going on");
       gLockedTemporary = ::open((r / "out/.qav-InUse0").c_str(), O_RDONLY);
       ::flock(gLockedTemporary, LOCK_EX);
     },
     kStamp, 0, "Removed .qav-Zz9Zz9 (7 bytes)",
     {"out/pal.avi", "out/.qav-InUse0", "out/.qav-notes1", "out/.pal.avi.qav-Ab12Cd"}, {"out/.qav-Zz9Zz9"},
     {"out/.qav-Zz9Zz9"}},
    {"FileSizeLimitIsAFailureWithItsReason", nullptr, kStamp, 1, "(File too large)", {}, {"out/pal.avi"}, {},
     1 << 20},
    // Why 8: long names, and the reason of a failed open.
    {"NameOf255BytesIsStamped",
     [](const fs::path& r) { fs::copy_file(r / "in/pal.avi", r / "in" / longName(255, ".avi")); },
     {"-o", "out", "in/" + longName(255, ".avi")}, 0, "Successfully generated", {"out/" + longName(255, ".avi")},
     {}, {}},
    {"NameTooLongGivesTheReason", nullptr, with({"--name", longName(256, ".avi")}), 1,
     "for writing: File name too long", {}, {}, {}},
    // Why 10: side-option failures are failures.
    {"ConfigWithATypoIsRefused", nullptr, with({"--config", "reviv.cfg"}), 2, "No such file or directory", {},
     {"out/pal.avi"}, {}},
    {"ConfigThatIsATextFileIsRefused", [](const fs::path& r) { writeText(r / "notes.txt", "brightness = 3\n"); },
     with({"--config", "notes.txt"}), 2, "is not a settings file", {}, {"out/pal.avi"}, {}},
    {"ConfigThatIsAFolderIsRefused", nullptr, with({"--config", "cfg"}), 2, "Is a directory", {}, {"out/pal.avi"},
     {}},
    {"LogOnAFullDeviceIsAFailure", nullptr, with({"--log", "/dev/full"}), 1, "No space left on device",
     {"out/pal.avi"}, {}, {}},
    {"SettingsThatCannotBeSavedAreAFailure", [](const fs::path& r) { writeText(r / "plain", ""); },
     with({"--config", "plain/revivi.cfg", "--save-settings"}), 1, "the settings could not be saved",
     {"out/pal.avi"}, {}, {}},
    // Why 11: --save-settings kept no symlinked settings file.
    {"SymlinkedSettingsFileIsWrittenThrough",
     [](const fs::path& r) {
       fs::create_directories(r / "dotfiles");
       fs::create_symlink("../../dotfiles/revivi.cfg", r / "cfg/qav/revivi.cfg");
     },
     {"--save-settings", "--brightness", "100"}, 0, "", {"dotfiles/revivi.cfg", "cfg/qav/qav.conf"}, {}, {}},
};

class SideFileFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    const std::string sample = std::string(QAV_TESTDATA) + "/pal.avi";
    if (!fs::exists(sample)) GTEST_SKIP() << "sample files missing; run the make_samples test";
    std::string pattern = (fs::temp_directory_path() / "qav-faults-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "out");
    fs::create_directories(root_ / "cfg/qav");
    fs::copy_file(sample, root_ / "in/pal.avi");
  }
  void TearDown() override {
    if (gLockedTemporary >= 0) ::close(gLockedTemporary);
    gLockedTemporary = -1;
    if (!root_.empty()) fs::remove_all(root_);
  }
  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + root_.string(), "XDG_CONFIG_HOME=" + (root_ / "cfg").string()};
  }
  fs::path root_;
};

TEST_P(SideFileFaults, KeepsEveryFileAsTheRulesSay) {
  const FaultCase& c = GetParam();
  if (c.setup) c.setup(root_);
  const std::map<std::string, std::string> before = snapshot(root_);
  const CliRun run = runCli(c.args, root_, environment(), c.fileSizeLimit);

  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
  EXPECT_NE(run.out.find(c.said), std::string::npos) << "expected \"" << c.said << "\" in:\n" << run.out;
  for (const std::string& name : c.made) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / name))) << name << " should be a file\n" << run.out;
  }
  for (const std::string& name : c.notMade) EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / name))) << name;
  const std::map<std::string, std::string> after = snapshot(root_);
  for (const auto& [name, held] : before) {
    const bool mayChange = std::find(c.mayChange.begin(), c.mayChange.end(), name) != c.mayChange.end();
    if (mayChange) continue;
    const auto now = after.find(name);
    ASSERT_NE(now, after.end()) << name << " is gone";
    EXPECT_TRUE(now->second == held) << name << " changed" << (held.size() < 100 ? ": " + held + " -> " + now->second : "");
  }
  for (const auto& [name, held] : after) {
    if (before.count(name) == 0) {
      EXPECT_FALSE(isTemporaryLeftOver(name)) << name << " left behind";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Why, SideFileFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// --json names files whose names are no UTF-8 so that the bytes come back:
// U+DC80 plus the byte, as Python's surrogateescape reads them.
TEST(JsonLine, BytesThatAreNoUtf8ComeBackExactly) {
  struct Case {
    std::string text;
    std::string json;
  };
  for (const Case& c : {Case{"caf\xe9.avi", "\"caf\\udce9.avi\""},                  // Latin-1
                        Case{"Gr\xc3\xbc\xc3\x9f" "e.avi", "\"Gr\xc3\xbc\xc3\x9f" "e.avi\""},  // UTF-8 stays
                        Case{"a\"\\\xff\x01", "\"a\\\"\\\\\\udcff\\u0001\""},
                        Case{"\x01" "0\x02", "\"\\u00010\\u0002\""},                   // no stand-in
                        Case{"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""}}) {         // a surrogate
    EXPECT_EQ(cli::jsonLine(c.text), c.json) << c.json;
  }
  // Inside objects and arrays, among other values.
  const nlohmann::json object = {{"input", "caf\xe9.avi"}, {"frames", 3}, {"lines", {"a", nullptr, true}}};
  EXPECT_EQ(cli::jsonLine(object), "{\"frames\":3,\"input\":\"caf\\udce9.avi\",\"lines\":[\"a\",null,true]}");
}

}  // namespace
}  // namespace qav
