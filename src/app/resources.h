// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's built-in files: icon and help pages.

namespace qav::app {

// Registers the built-in files; every user of them calls it first.
void ensureResources();

}  // namespace qav::app
