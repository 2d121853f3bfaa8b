// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/log_lines.h"

#include <cstring>

namespace qav {

bool isErrorLogLine(const std::string& line) {
  static const char* const kPrefixes[] = {"***", "ERROR: ", "Failed to write", "Time stamping interrupted"};
  for (const char* prefix : kPrefixes)
    if (line.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

}  // namespace qav
