// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the program's windows for the documentation: the two pages,
// the Log window (after a batch on the given files, if any), the About box
// and the Time Adjustment dialog, and with files the boxes that name the
// partial file after Stop and after closing during a run, saved as PNG files
// into a folder. Every question is answered without being shown (those
// pictured are shown too); no settings are saved.

#include <QString>
#include <QStringList>

#include "settings/stamp_options.h"

namespace qav::app {

// Returns the process exit status: 0 when every picture was written.
int takeScreenshots(StampOptions& options, const QString& folder, const QStringList& inputs);

}  // namespace qav::app
