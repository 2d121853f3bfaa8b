#include "cli/cli.h"

#include <cstdio>

namespace qav {

int runCli(int argc, char** argv) {
  std::fprintf(stderr, "qav-cli: not implemented yet\n");
  return 2;
}

}  // namespace qav
