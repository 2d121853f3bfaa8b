// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>

#include "app/startup.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with "File too large" instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  return qav::app::runApplication(argc, argv);
}
