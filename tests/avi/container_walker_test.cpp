// SPDX-License-Identifier: GPL-3.0-or-later
// The container registry and walkers on small hand-made files: which
// container claims a file, and how the ones that hold no DV are refused.
#include <gtest/gtest.h>

#include "avi/container_walker.h"
#include "scan_helpers.h"

namespace qav {
namespace {

using fixture::Bytes;
using testing::scanFile;

Bytes bytesOf(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

// An EBML header and a segment of unknown size holding `body`.
Bytes matroska(const Bytes& body) {
  Bytes file = bytesOf({0x1A, 0x45, 0xDF, 0xA3, 0x80, 0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(ContainerWalkers, FilesThatHoldNoDvAreRefusedByWhatTheyHold) {
  const struct {
    const char* name;
    Bytes file;
    const char* line;
  } cases[] = {
      // An empty element is read into an empty buffer (found by fuzzing:
      // the read was handed a null pointer).
      {"Matroska, empty track list", matroska(bytesOf({0x16, 0x54, 0xAE, 0x6B, 0x80, 0xEC, 0x82, 0, 0})),
       "***Error: the Matroska file holds no video track."},
      {"Matroska, no track list", matroska(bytesOf({0xEC, 0x82, 0, 0})),
       "***Error: the Matroska file has no track list."},
      {"QuickTime, no movie box", bytesOf({0, 0, 0, 8, 'f', 'r', 'e', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'}),
       "***Error: the QuickTime file has no movie box (moov), which a recording stopped before its end lacks: the "
       "frames cannot be found."},
      {"QuickTime, fragmented",
       bytesOf({0, 0, 0, 8, 'm', 'o', 'o', 'v', 0, 0, 0, 8, 'm', 'o', 'o', 'f'}),
       "***Error: the file is a fragmented QuickTime/MP4 file, whose frames are not stamped; rewrap it first: ffmpeg "
       "-i INPUT -c copy OUTPUT.mov"},
      {"QuickTime, no track", bytesOf({0, 0, 0, 8, 'm', 'o', 'o', 'v'}),
       "***Error: the QuickTime file holds no video track."},
  };
  for (const auto& c : cases) {
    const testing::ScanRun run = scanFile(c.file);
    EXPECT_NE(run.validation, 0) << c.name;
    EXPECT_EQ(run.log, std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(ContainerWalkers, TheRegistryListsEveryContainerOnce) {
  std::vector<std::string> names;
  for (const ContainerKind* kind : containerKinds()) names.push_back(kind->name);
  EXPECT_EQ(names, (std::vector<std::string>{"AVI", "QuickTime", "Matroska", "raw DV"}));
  EXPECT_EQ(containerFileExtensions(),
            (std::vector<std::string>{"avi", "mov", "qt", "mp4", "m4v", "mkv", "webm", "dv", "dif"}));
}

}  // namespace
}  // namespace qav
