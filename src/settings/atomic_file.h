// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a small file so that a reader never sees half of it: a temporary
// file in the target folder, fsync, then rename over the target.

#include <cstddef>
#include <string>

namespace qav {

// Creates the folder first. A replaced file keeps its permissions; a new one
// is private to the user. False (and the old file untouched) on any failure.
[[nodiscard]] bool writeFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace qav
