// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/log_lines.h"

#include <cstring>

#include "base/log_sink.h"

namespace qav {

// Sorts job-log lines by how they begin and rewords them for display; both functions are stateless
// and match only at the line's start, so a prefix further in counts for nothing.
bool isErrorLogLine(const std::string& line) {
  static const char* const kPrefixes[] = {kFileErrorPrefix, kFrameCountPrefix, kSystemErrorPrefix, kWriteFailedLine,
                                          kInterruptedLine};
  for (const char* prefix : kPrefixes)
    if (line.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

std::string logLineAsSentence(const std::string& line) {
  std::string text = line;
  // At most one prefix goes; write-failed and interrupted lines match none here and keep their
  // wording.
  for (const char* prefix : {kFileErrorPrefix, kSystemErrorPrefix, kFrameCountPrefix}) {
    if (text.compare(0, std::strlen(prefix), prefix) == 0) {
      text.erase(0, std::strlen(prefix));
      break;
    }
  }
  // Plain ASCII arithmetic, independent of locale; a line that was only a prefix is empty by now.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace qav
