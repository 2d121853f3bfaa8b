#pragma once

namespace qav {

// The whole command-line program; returns the exit status.
int runCli(int argc, char** argv);

}  // namespace qav
