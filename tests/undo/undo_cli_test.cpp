// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's side of undo files: --undo-file, --info on an undo
// file and --restore, with the same consent rules as every output.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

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
  ::mkdir(restored.c_str(), 0755);
  const std::string undo = stamped + "/tape1.avi.qav-undo";

  const CliResult stamp = run({"--undo-file", "-o", stamped, input});
  // Stops the test on failure, as everything below needs the stamped clip and its undo file.
  ASSERT_EQ(stamp.status, 0) << stamp.err;
  EXPECT_THAT(stamp.out, HasSubstr("Undo file kept: " + undo));

  const CliResult info = run({"--info", undo});
  EXPECT_EQ(info.status, 0);
  EXPECT_THAT(info.out, HasSubstr("original:      tape1.avi, " + std::to_string(original.size()) + " bytes"));
  EXPECT_THAT(info.out, HasSubstr("% of the file"));
  // The undo file also lists the job's options, among them the one that --undo-file switched on.
  EXPECT_THAT(info.out, HasSubstr("keepUndoFile = 1"));
  const CliResult json = run({"--info", "--json", undo});
  EXPECT_EQ(json.status, 0);
  const std::vector<std::string> keys = {"\"undo_file\"", "\"input_name\":\"tape1.avi\"",
                                         "\"input_size\":" + std::to_string(original.size()), "\"held_bytes\"",
                                         "\"output_sha256\""};
  for (const std::string& key : keys) {
    EXPECT_THAT(json.out, HasSubstr(key));
  }

  // The stamped clip comes first, then its undo file; the result lands in the -o folder as
  // tape1.avi, byte for byte the input.
  const CliResult restore = run({"--restore", stamped + "/tape1.avi", undo, "-o", restored});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_TRUE(fixture::readFile(restored + "/tape1.avi") == original);

  // The same command again now finds its own earlier result in the way and fails with 1, naming
  // the option that permits replacing it.
  const CliResult refused = run({"--restore", stamped + "/tape1.avi", undo, "-o", restored});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("--overwrite"));
  const CliResult replaced = run({"--overwrite", "--restore", stamped + "/tape1.avi", undo, "-o", restored});
  EXPECT_EQ(replaced.status, 0) << replaced.err;

  // Wrong usage exits with 2, unlike the 1 of the refused restore above.
  EXPECT_EQ(run({"--restore", undo, "-o", restored}).status, 2);  // one INPUT only
  EXPECT_EQ(run({"--restore", stamped + "/tape1.avi", undo}).status, 2);  // no -o

  // A second run into the same folder, the stamped file gone: the undo file
  // alone is in the way.
  ::unlink((stamped + "/tape1.avi").c_str());
  const CliResult again = run({"--undo-file", "-o", stamped, input});
  EXPECT_EQ(again.status, 2);
  // The count is 1 because only the undo file is left at the output names.
  EXPECT_THAT(again.err, HasSubstr("1 file exists"));
  EXPECT_THAT(again.err, HasSubstr(undo));
}

}  // namespace
}  // namespace qav
