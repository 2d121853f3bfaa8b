// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes a write fail with EFBIG, an ordinary
  // "File too large" failure of that file, instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  return qav::runCli(argc, argv);
}
