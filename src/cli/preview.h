// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --preview: one frame of a DV file as a PNG picture, stamped in memory
// exactly as the job would stamp it. The work is the core's, shared with the
// desktop program's preview.

#include "job/preview_frame.h"

namespace qav::cli {

using ::qav::frameToRgb;
using ::qav::writePng;
using ::qav::writePreview;

}  // namespace qav::cli
