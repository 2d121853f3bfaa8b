// SPDX-License-Identifier: GPL-3.0-or-later
// Side files written whole: a disk that fills while one is written keeps
// the earlier file at its name.
#include "base/atomic_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/data_file.h"
#include "settings/settings_test_support.h"

namespace qav {
namespace {

using testing_support::readBytes;
using testing_support::ScratchDir;
using testing_support::writeBytes;

// The disk of the write seam: room for this many more bytes.
size_t gRoomLeft = 0;

ssize_t writeToAFillingDisk(int fd, const void* data, size_t size) {
  if (gRoomLeft == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t n = ::write(fd, data, std::min(size, gRoomLeft));
  if (n > 0) gRoomLeft -= static_cast<size_t>(n);
  return n;
}

// An .srt of an earlier run at the name; the disk fills at once, or after
// part of the new subtitles: the earlier file stays as it was, the reason
// is the system's, and nothing else is left in the folder.
TEST(AtomicFile, AFullDiskKeepsTheEarlierSubtitleFile) {
  const std::string earlierText = "1\n00:00:00,000 --> 00:00:02,000\n2005-03-09\n\n";
  const std::string newText = "1\n00:00:00,000 --> 00:00:04,000\n2005-03-10\n\n2\n00:00:04,000 --> 00:00:06,000\n";
  for (size_t room : {size_t{0}, size_t{20}}) {
    SCOPED_TRACE(room);
    ScratchDir dir;
    const std::string srt = dir.file("pal.srt");
    const std::vector<uint8_t> earlier(earlierText.begin(), earlierText.end());
    writeBytes(srt, earlier);
    gRoomLeft = room;
    AtomicWriteRules rules;
    rules.write = writeToAFillingDisk;
    EXPECT_EQ(writeFileAtomically(srt, newText.data(), newText.size(), rules), std::strerror(ENOSPC));
    EXPECT_EQ(readBytes(srt), earlier);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    // With room again, the new text takes the name.
    EXPECT_EQ(writeFileAtomically(srt, newText.data(), newText.size()), "");
    EXPECT_EQ(readBytes(srt), std::vector<uint8_t>(newText.begin(), newText.end()));
  }
}

// Without consent a file at the name is kept, decided at the rename: the
// write fails with the system's "File exists" and leaves no temporary;
// with consent it is replaced. A file written whole and named carries no
// temporary mark.
TEST(AtomicFile, AFileAtTheNameIsReplacedOnlyWithConsent) {
  ScratchDir dir;
  const std::string path = dir.file("pal.srt");
  const std::vector<uint8_t> earlier{'e'};
  writeBytes(path, earlier);
  AtomicWriteRules keep;
  keep.replace = false;
  EXPECT_EQ(writeFileAtomically(path, "new", 3, keep), std::strerror(EEXIST));
  EXPECT_EQ(readBytes(path), earlier);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(writeFileAtomically(dir.file("free.srt"), "new", 3, keep), "");
  EXPECT_EQ(writeFileAtomically(path, "new", 3), "");
  EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(hasTemporaryMark(fd));
  ::close(fd);
}

}  // namespace
}  // namespace qav
