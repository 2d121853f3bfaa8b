// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// qav-cli: stamps DV files from the command line, reports on them
// (--info) and previews a stamped frame (--preview).

#include <cstdio>
#include <string>
#include <vector>

namespace qav {

// Exit statuses.
constexpr int kExitAllStamped = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// The whole command-line program; returns the exit status.
int runCli(int argc, char** argv);

// The same with its arguments (without the program name) and its two output
// streams given, for tests. Ctrl-C and SIGTERM stop a batch while it runs.
int runCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace qav
