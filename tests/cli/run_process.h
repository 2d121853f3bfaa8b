// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the built qav-cli as a child process and collects what it prints.

#include <string>
#include <vector>

namespace qav::test {

struct ProcessResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// NAME=VALUE settings added to the child's environment.
using Environment = std::vector<std::string>;

// stdout and stderr as two pipes, stdin from /dev/null, in directory cwd
// (empty: the current one), with env added to the environment.
ProcessResult runProcess(const std::vector<std::string>& args, const std::string& cwd = "",
                         const Environment& env = {});

// stdin, stdout and stderr on one pseudo-terminal of the given width; out
// holds everything the terminal received.
ProcessResult runInTerminal(const std::vector<std::string>& args, int columns = 100);

// The built command-line program.
inline std::string cliPath() { return QAV_CLI_PATH; }

}  // namespace qav::test
