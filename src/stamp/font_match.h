// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which installed font family fontconfig draws a face name with, so that a
// face that is not installed can be named together with its stand-in.

#include <string>

namespace qav {

// The family fontconfig's best match for face has (as the rasterizer would
// pick it); empty when fontconfig could not start.
std::string matchedFontFamily(const std::string& face);

// True when an installed font has face among its family names (any case).
bool fontFamilyInstalled(const std::string& face);

}  // namespace qav
