// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up of the desktop program, in order: the options start idle, the
// transform kernels are chosen for this processor, then the sheet is built
// and shown. Jobs stamp on every processor available (each stamping thread
// has its own scratch, so nothing asks for a single processor).

#include <QString>
#include <QStringList>

#include "settings/stamp_options.h"

namespace qav::app {

// Chooses the transform kernels for this processor once, before any job runs.
// Returns the name of the kernel set in use.
const char* selectProcessorKernels();

// Names the application, its desktop entry and icon (needs the QApplication).
void nameApplication();

// What the command line asks for. Every argument that is not an option is a
// file to list: a file manager's "Open with QAV" passes the chosen files so.
struct StartupArguments {
  QStringList files;  // absolute paths, in the order given
  bool screenshots = false;  // --screenshot FOLDER (the documentation's pictures)
  QString screenshotFolder;
};

// Reads `arguments` (the program name first); --help and --version print
// and end the program, as a Qt program's do. Needs a QCoreApplication.
StartupArguments readStartupArguments(const QStringList& arguments);

// True when the command line asks only to print the help or the version
// (before any "--"): those need no display and no window.
bool asksForHelpOrVersion(int argc, char** argv);

// Runs the program: start-up steps, the sheet, the exit rules. Returns the
// process exit status.
int runApplication(int argc, char** argv);

}  // namespace qav::app
