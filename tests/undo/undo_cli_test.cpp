// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of undo files: --undo-file, --info on an undo
// file and --restore, with the same consent rules as every output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

#include "base/data_file.h"
#include "cli/cli.h"
#include "support/dv_fixture.h"

namespace qav {
namespace {

using ::testing::HasSubstr;

// Runs the command line inside the test process and takes one clip through stamping, inspection
// and restoring. Each run collects its exit status and both output streams into one result. The
// steps share a temporary folder and depend on their order, since each works on files that earlier
// ones left there.
struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The stream was just written to, so it is flushed and rewound before reading; otherwise reading
// would start at its end.
std::string textOf(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

CliResult run(std::vector<std::string> args) {
  // These go in front of the arguments of every run; /dev/null reads as an empty file, so the
  // configuration adds no settings.
  args.insert(args.begin(), {"--config", "/dev/null", "--no-progress"});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CliResult r;
  r.status = runCli(args, out, err);
  // Both texts are read before closing, because a tmpfile is deleted when it is closed.
  r.out = textOf(out);
  r.err = textOf(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

TEST(UndoCli, StampInfoAndRestore) {
  fixture::TempDir dir;
  const std::string input = dir.file("tape1.avi");
  const fixture::Bytes original = fixture::readFile(fixture::testdata("pal.avi"));
  fixture::writeFile(input, original);
  const std::string stamped = dir.file("stamped"), restored = dir.file("restored");
  ::mkdir(stamped.c_str(), 0755);
  const std::string undo = stamped + "/tape1.avi.qav-undo";

  const CliResult stamp = run({"--undo-file", "-o", stamped, input});
  ASSERT_EQ(stamp.status, 0) << stamp.err;
  EXPECT_THAT(stamp.out, HasSubstr("Undo file kept: " + undo));

  const CliResult info = run({"--info", undo});
  EXPECT_EQ(info.status, 0);
  EXPECT_THAT(info.out, HasSubstr("original:      tape1.avi, " + std::to_string(original.size()) + " bytes"));
  EXPECT_THAT(info.out, HasSubstr("% of the file"));
  EXPECT_THAT(info.out, HasSubstr("keepUndoFile = 1"));
  const CliResult json = run({"--info", "--json", undo});
  EXPECT_EQ(json.status, 0);
  const std::vector<std::string> keys = {"\"undo_file\"", "\"input_name\":\"tape1.avi\"",
                                         "\"input_size\":" + std::to_string(original.size()), "\"held_bytes\"",
                                         "\"output_sha256\""};
  for (const std::string& key : keys) {
    EXPECT_THAT(json.out, HasSubstr(key));
  }

  // -o is made when missing, as for stamping (the README's example), and a
  // restore that fails leaves no folder behind.
  const CliResult wrongPair = run({"--restore", input, undo, "-o", restored + "/deep"});
  EXPECT_EQ(wrongPair.status, 1) << wrongPair.err;
  EXPECT_FALSE(fixture::fileExists(restored));
  const CliResult restore = run({"--restore", stamped + "/tape1.avi", undo, "-o", restored});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_TRUE(fixture::readFile(restored + "/tape1.avi") == original);

  const CliResult refused = run({"--restore", stamped + "/tape1.avi", undo, "-o", restored});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("--overwrite"));
  const CliResult replaced = run({"--overwrite", "--restore", stamped + "/tape1.avi", undo, "-o", restored});
  EXPECT_EQ(replaced.status, 0) << replaced.err;

  EXPECT_EQ(run({"--restore", undo, "-o", restored}).status, 2);  // one INPUT only
  EXPECT_EQ(run({"--restore", stamped + "/tape1.avi", undo}).status, 2);  // no -o

  // A second run into the same folder, the stamped file gone: the undo file
  // alone is in the way.
  ::unlink((stamped + "/tape1.avi").c_str());
  const CliResult again = run({"--undo-file", "-o", stamped, input});
  EXPECT_EQ(again.status, 2);
  EXPECT_THAT(again.err, HasSubstr("1 file exists"));
  EXPECT_THAT(again.err, HasSubstr(undo));
}

// Every failure to open names the file and the system's reason.
TEST(UndoCli, AnUndoFileThatCannotBeOpenedIsNamedWithItsReason) {
  fixture::TempDir dir;
  const std::string stamped = dir.file("s.avi");
  fixture::writeFile(stamped, fixture::readFile(fixture::testdata("pal.avi")));
  ::mkdir(dir.file("out").c_str(), 0755);
  ::mkdir(dir.file("folder.qav-undo").c_str(), 0755);
  ASSERT_EQ(::mkfifo(dir.file("fifo.qav-undo").c_str(), 0644), 0);
  const struct {
    std::string undo;
    const char* reason;
  } cases[] = {{dir.file("missing.qav-undo"), "No such file or directory"},
               {dir.file("folder.qav-undo"), "not a regular file"},
               {dir.file("fifo.qav-undo"), "not a regular file"}};
  for (const auto& c : cases) {
    const CliResult r = run({"--restore", stamped, c.undo, "-o", dir.file("out")});
    EXPECT_EQ(r.status, 1) << c.undo;
    EXPECT_THAT(r.err, HasSubstr("can not open the undo file " + c.undo + ": " + c.reason));
    const CliResult info = run({"--info", c.undo});
    EXPECT_EQ(info.status, 1) << c.undo;
    EXPECT_THAT(info.out, HasSubstr("can not open the undo file " + c.undo + ": " + c.reason));
    const CliResult json = run({"--info", "--json", c.undo});
    EXPECT_THAT(json.out, HasSubstr(c.reason)) << c.undo;
  }
  // -o naming a file is no folder, not a missing one.
  const CliResult file = run({"--restore", stamped, cases[0].undo, "-o", stamped});
  EXPECT_EQ(file.status, 2);
  EXPECT_THAT(file.err, HasSubstr(stamped + " is not a folder"));
  const CliResult stamp = run({"-o", stamped, stamped});
  EXPECT_EQ(stamp.status, 2);
  EXPECT_THAT(stamp.err, HasSubstr(stamped + " is not a folder"));
}

// A --restore into a folder settles what cut-off runs left there: a marked,
// unlocked temporary goes, a user's file named like one stays.
TEST(UndoCli, RestoreClearsItsOwnCutOffTemporariesOnly) {
  fixture::TempDir dir;
  const std::string input = dir.file("t.avi");
  fixture::writeFile(input, fixture::readFile(fixture::testdata("pal.avi")));
  const std::string stamped = dir.file("stamped"), restored = dir.file("restored");
  ::mkdir(stamped.c_str(), 0755);
  ::mkdir(restored.c_str(), 0755);
  ASSERT_EQ(run({"--undo-file", "-o", stamped, input}).status, 0);
  fixture::writeFile(restored + "/.qav-Ab12Cd", fixture::Bytes(10, 1));
  ASSERT_EQ(::setxattr((restored + "/.qav-Ab12Cd").c_str(), kTemporaryMarkAttribute, "1", 1, 0), 0);
  fixture::writeFile(restored + "/.qav-notes1", fixture::Bytes(10, 2));
  const CliResult r = run({"--restore", stamped + "/t.avi", stamped + "/t.avi.qav-undo", "-o", restored});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Removed .qav-Ab12Cd (10 bytes)"));
  EXPECT_FALSE(fixture::fileExists(restored + "/.qav-Ab12Cd"));
  EXPECT_TRUE(fixture::fileExists(restored + "/.qav-notes1"));
}

// A run refused by a check before its first file stamps nothing: exit 2,
// never 0, and --json says so for each input. The folder no file can be
// created in: a read-only one (not for root, who writes there all the
// same), and /proc's, which nobody can write.
TEST(UndoCli, ARunRefusedBeforeItsFirstFileExitsTwoWithAJsonLineEach) {
  fixture::TempDir dir;
  const std::string a = dir.file("a.avi"), b = dir.file("b.avi");
  fixture::writeFile(a, fixture::readFile(fixture::testdata("pal.avi")));
  fixture::writeFile(b, fixture::readFile(fixture::testdata("pal.avi")));
  const std::string ro = dir.file("ro");
  ::mkdir(ro.c_str(), 0555);
  std::vector<std::pair<std::string, std::string>> folders{{"/proc/self/fdinfo", "cannot be written: "}};
  if (::geteuid() != 0) folders.emplace_back(ro, "cannot be written: Permission denied");
  for (const auto& [folder, reason] : folders) {
    const CliResult r = run({"--json", "-q", "--undo-file", "-o", folder, a, b});
    EXPECT_EQ(r.status, 2) << folder;
    EXPECT_THAT(r.err, HasSubstr(reason));
    size_t lines = 0;
    for (size_t at = r.out.find('\n'); at != std::string::npos; at = r.out.find('\n', at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("\"input\":\"" + a + "\""));
    EXPECT_THAT(r.out, HasSubstr("\"input\":\"" + b + "\""));
    EXPECT_THAT(r.out, HasSubstr("\"success\":false"));
    EXPECT_THAT(r.out, HasSubstr(reason));
    EXPECT_EQ(r.err.find("Information"), std::string::npos);
  }
  ::chmod(ro.c_str(), 0755);
}

}  // namespace
}  // namespace qav
