// SPDX-License-Identifier: GPL-3.0-or-later
// The README's restore script, run as it is printed there: the undo file
// format it describes is the one QAV writes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "job/job_harness.h"
#include "undo/undo_file.h"

namespace qav {
namespace {

using fixture::Bytes;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The README's one ```python block that reads undo files; "" when missing.
std::string readmeRestoreScript() {
  const std::string readme = readText(std::string(QAV_SOURCE_DIR) + "/README.md");
  for (size_t at = readme.find("```python\n"); at != std::string::npos; at = readme.find("```python\n", at + 1)) {
    const size_t from = at + 10;
    const size_t end = readme.find("```", from);
    if (end == std::string::npos) break;
    const std::string block = readme.substr(from, end - from);
    if (block.find(kUndoFormatLine) != std::string::npos) return block;
  }
  return {};
}

bool commandWorks(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(UndoFile, ReadmeScriptRestoresTheOriginal) {
  const std::string script = readmeRestoreScript();
  ASSERT_FALSE(script.empty()) << "README.md has no ```python block that restores an undo file";
  if (!commandWorks("python3 --version")) GTEST_SKIP() << "no python3";
  testing::JobHarness job;
  job.options.stampDate = 1;
  job.options.stampTime = 1;
  job.options.keepUndoFile = 1;
  const Bytes in = fixture::readFile(fixture::testdata("ntsc.avi"));
  ASSERT_EQ(job.run(in), 0);
  const std::string scriptPath = job.dir.file("qav-restore.py");
  std::ofstream(scriptPath) << script;
  const std::string restored = job.dir.file("restored.avi");
  const std::string command =
      "python3 '" + scriptPath + "' '" + job.output + "' '" + undoPathFor(job.output) + "' '" + restored + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(fixture::readFile(restored) == in);
  // A damaged header is refused by its checksum.
  const Bytes undo = fixture::readFile(undoPathFor(job.output));
  Bytes damaged = undo;
  damaged[std::string(undo.begin(), undo.end()).find("input-name: ") + 12] ^= 1;
  fixture::writeFile(undoPathFor(job.output), damaged);
  EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0);
  // A version 1 file (no checksum line) still restores.
  std::string v1(undo.begin(), undo.end());
  v1.replace(0, std::strlen(kUndoFormatLine), kUndoFormatLineV1);
  const size_t seal = v1.find("header-sha256: ");
  v1.erase(seal, v1.find('\n', seal) + 1 - seal);
  fixture::writeFile(undoPathFor(job.output), Bytes(v1.begin(), v1.end()));
  ::unlink(restored.c_str());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(fixture::readFile(restored) == in);
  // And it refuses a stamped file that was changed since.
  Bytes edited = job.outputBytes();
  edited[edited.size() / 3] ^= 1;
  fixture::writeFile(job.output, edited);
  EXPECT_NE(std::system((command + " 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace qav
