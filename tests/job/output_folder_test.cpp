// SPDX-License-Identifier: GPL-3.0-or-later
// The output folder's clean-up before a batch: temporary files of cut-off
// runs (proven ours by their mark, and held by no run) go, each with a log
// line, whatever their size; the rest stays, whatever its name.
#include "job/output_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "support/dv_fixture.h"
#include "support/recording_window_ops.h"

namespace qav {
namespace {

TEST(OutputFolder, StaleTemporariesGoEachWithALogLine) {
  fixture::TempDir dir;
  {
    // A folder whose files keep no user attributes holds no proof: nothing
    // there is ever removed, which another test shows.
    fixture::writeFile(dir.file("probe"), fixture::Bytes(1, 'x'));
    const int fd = ::open(dir.file("probe").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    markTemporary(fd);
    char value[4];
    const bool kept = ::fgetxattr(fd, kTemporaryMarkAttribute, value, sizeof value) == 1;
    ::close(fd);
    ::unlink(dir.file("probe").c_str());
    if (!kept) GTEST_SKIP() << "the temporary folder keeps no user extended attributes";
  }
  const struct {
    const char* name;
    size_t bytes;
    bool marked;   // written by a run of ours
    bool locked;   // held by a run going on
    bool removed;  // and logged
  } cases[] = {
      {".qav-Empty0", 0, true, false, true},  // cut off before its first byte
      {".qav-Zz9Zz9", 7, true, false, true},
      {".pal.avi.qav-Ab12Cd", 1000, false, false, false},  // an older version's: no proof
      {".qav-notes1", 10, false, false, false},  // the user's own, named alike
      {".qav-InUse0", 5, true, true, false},
      {"pal.avi", 0, false, false, false},  // no temporary name
  };
  std::vector<int> locks;
  for (const auto& c : cases) {
    fixture::writeFile(dir.file(c.name), fixture::Bytes(c.bytes, 'x'));
    const int fd = ::open(dir.file(c.name).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (c.marked) markTemporary(fd);
    if (c.locked) {
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      locks.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  testing::RecordingWindowOps ui;
  int expected = 0;
  for (const auto& c : cases) expected += c.removed ? 1 : 0;
  EXPECT_EQ(removeStaleTemporaries(dir.path(), ui), expected);
  const std::vector<std::string> lines = ui.logLines();
  for (const auto& c : cases) {
    EXPECT_EQ(fixture::fileExists(dir.file(c.name)), !c.removed) << c.name;
    const std::string line = std::string("Removed ") + c.name + " (" + std::to_string(c.bytes) + " bytes) from " +
                             dir.path() + ": a temporary file left by a run that was cut off";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.removed ? 1 : 0) << c.name;
  }
  EXPECT_EQ(lines.size(), static_cast<size_t>(expected));
  for (int fd : locks) ::close(fd);
}

}  // namespace
}  // namespace qav
