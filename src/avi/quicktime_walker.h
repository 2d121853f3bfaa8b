// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// QuickTime and ISO base media files (.mov, .mp4): the samples of the DV
// video track, as its sample table places them in the file.

#include "avi/container_walker.h"

namespace qav {

extern const ContainerKind kQuickTimeContainer;

}  // namespace qav
