#pragma once
// Start-up of the desktop program, in order: the options start idle, the
// transform kernels are chosen for this processor, the process is held to
// the first processor, then the sheet is built and shown.

#include "settings/stamp_options.h"

namespace qav::app {

// Chooses the transform kernels for this processor once, before any job runs.
// Returns the name of the kernel set in use.
const char* selectProcessorKernels();

// Holds the process (the GUI thread and every thread started later, such as
// the batch worker) to the first processor. False when the platform refused.
bool restrictToFirstProcessor();

// Names the application, its desktop entry and icon (needs the QApplication).
void nameApplication();

// Runs the program: start-up steps, the sheet, the exit rules. Returns the
// process exit status.
int runApplication(int argc, char** argv);

}  // namespace qav::app
