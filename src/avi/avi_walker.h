// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DV AVI: type I (one interleaved iavs stream), type II (a vids stream beside
// the audio) and OpenDML files of several RIFF parts.

#include "avi/container_walker.h"

namespace qav {

extern const ContainerKind kAviContainer;

}  // namespace qav
