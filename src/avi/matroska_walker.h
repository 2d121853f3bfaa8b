// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Matroska and WebM: the blocks of the DV video track.

#include "avi/container_walker.h"

namespace qav {

extern const ContainerKind kMatroskaContainer;

}  // namespace qav
