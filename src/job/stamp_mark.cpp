// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/stamp_mark.h"

#include <sys/xattr.h>

#include <vector>

#include "base/log_sink.h"
#include "undo/undo_file.h"

namespace qav {

namespace {

// Values past this are no mark of ours.
constexpr size_t kMarkMaxBytes = 4000;

// A value longer than the buffer makes the get call fail with ERANGE instead of being cut, so it
// reads as empty, just like a missing attribute.
template <typename Get>
std::string readMark(Get get) {
  std::vector<char> value(kMarkMaxBytes);
  const ssize_t n = get(value.data(), value.size());
  if (n <= 0) return {};
  return std::string(value.data(), static_cast<size_t>(n));
}

}  // namespace

std::string stampMarkText(const StampOptions& options) {
  std::string text = std::string("qav ") + QAV_VERSION + "; " + undoOptionsText(options);
  // Keeps the text within what readMark can take back; one byte more and the mark would be written
  // but read as none.
  if (text.size() > kMarkMaxBytes) text.resize(kMarkMaxBytes);
  return text;
}

bool writeStampMark(int fd, const std::string& text) {
  // Flags of 0 create the attribute or replace one already there, so stamping again does not fail
  // on an old mark.
  return ::fsetxattr(fd, kStampMarkAttribute, text.data(), text.size(), 0) == 0;
}

std::string readStampMark(int fd) {
  return readMark([fd](char* at, size_t size) { return ::fgetxattr(fd, kStampMarkAttribute, at, size); });
}

std::string stampedAlreadyLine(const std::string& inputPath, const std::string& mark) {
  // "qav 3.86; language = English" gives "qav 3.86"; without a semicolon find returns npos and the
  // whole mark is used.
  const std::string version = mark.substr(0, mark.find(';'));
  return fileErrorLine(inputPath + " was stamped already (by " + version +
                       "; its mark user.qav.stamped): stamping it again burns a second date over the first. "
                       "To stamp it anyway, give --stamp-again (qav-cli) or set stamp_again = 1 in qav.conf.");
}

}  // namespace qav
