#include "cli/cli.h"

int main(int argc, char** argv) { return qav::runCli(argc, argv); }
