// SPDX-License-Identifier: GPL-3.0-or-later
// A stopped job's AVI output, cut just before a frame chunk, made into a
// valid file: here for OpenDML files, whose indexes span RIFF parts.
#include "avi/partial_avi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/dv_fixture.h"
#include "support/open_dml.h"

namespace qav {
namespace {

using fixture::Bytes;

// The first `bytes` of `file`, closed as a cut AVI; the result as it is on disk.
Bytes closeCut(const Bytes& file, size_t bytes) {
  fixture::TempDir dir;
  const int folderFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DataFile out;
  EXPECT_EQ(out.createTemporary(folderFd, dir.path()), 0);
  EXPECT_EQ(out.write(file.data(), static_cast<int64_t>(bytes)), static_cast<int64_t>(bytes));
  const Status s = closeCutAvi(out);
  EXPECT_TRUE(s.ok()) << s.message();
  Bytes result(static_cast<size_t>(::lseek(out.handle(), 0, SEEK_END)));
  EXPECT_EQ(::pread(out.handle(), result.data(), result.size(), 0), static_cast<ssize_t>(result.size()));
  out.close();
  ::close(folderFd);
  return result;
}

// The frames kept go to STEM.partial.EXT beside the output; a name without
// an extension, or a dot-file whose only dot starts the name, gets
// ".partial" at its end. Dots in folder names are no extension.
TEST(PartialAvi, PartialOutputNameKeepsTheExtensionLast) {
  const struct {
    const char* output;
    const char* partial;
  } cases[] = {
      {"/out/tape.avi", "/out/tape.partial.avi"},
      {"/out/tape.x.dv", "/out/tape.x.partial.dv"},
      {"/out/tape", "/out/tape.partial"},
      {"/out/.tape", "/out/.tape.partial"},
      {"/out/.tape.avi", "/out/.tape.partial.avi"},
      {"/out.d/tape", "/out.d/tape.partial"},
      {"/out.d/.tape", "/out.d/.tape.partial"},
      {".tape", ".tape.partial"},
      {"tape.avi", "tape.partial.avi"},
  };
  for (const auto& c : cases) EXPECT_EQ(partialOutputPath(c.output), c.partial) << c.output;
}

TEST(PartialAvi, OpenDmlFixtureReadsAsWhole) {
  const Bytes file = fixture::buildOpenDml(fixture::palFrames(7), {3, 2, 2});
  EXPECT_EQ(fixture::openDmlFault(file, 7), "");
}

// Every cut: in the first part, at the start of a RIFF AVIX part, inside a
// later one. The super indexes list only standard indexes of the parts
// kept, and those list exactly the chunks kept; no stale ix## is left.
TEST(PartialAvi, OpenDmlIndexesDescribeExactlyTheFramesKept) {
  const std::vector<Bytes> frames = fixture::palFrames(7);
  fixture::OpenDmlLayout layout;
  const Bytes file = fixture::buildOpenDml(frames, {3, 2, 2}, &layout);
  for (size_t k = 1; k < layout.frameChunks.size(); ++k) {
    const Bytes out = closeCut(file, layout.frameChunks[k]);
    EXPECT_EQ(fixture::openDmlFault(out, static_cast<uint32_t>(k)), "") << "cut before frame " << k;
    // The frames kept are those of the input.
    for (size_t i = 0; i < k; ++i) {
      ASSERT_TRUE(std::equal(frames[i].begin(), frames[i].end(), out.begin() + layout.frameChunks[i] + 8)) << k;
    }
  }
}

}  // namespace
}  // namespace qav
