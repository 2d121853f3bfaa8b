// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/log_lines.h"

#include <cstring>

#include "base/log_sink.h"

namespace qav {

bool isErrorLogLine(const std::string& line) {
  static const char* const kPrefixes[] = {kFileErrorPrefix, kFrameCountPrefix, kSystemErrorPrefix, kWriteFailedLine,
                                          kInterruptedLine};
  for (const char* prefix : kPrefixes)
    if (line.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

}  // namespace qav
