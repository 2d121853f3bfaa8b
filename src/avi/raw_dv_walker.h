// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw DV: DV frames one after the other, nothing else.

#include "avi/container_walker.h"

namespace qav {

extern const ContainerKind kRawDvContainer;

}  // namespace qav
