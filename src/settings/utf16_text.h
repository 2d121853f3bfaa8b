// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversions between the UTF-8 text used inside the process (paths, names)
// and the UTF-16 text the settings file stores.

#include <string>

namespace qav::text16 {

// Strict: false for malformed UTF-8 (overlong forms, surrogates, values past
// U+10FFFF, cut sequences); `out` is then unspecified.
bool fromUtf8(const std::string& in, std::u16string& out);

// Strict: false for an unpaired surrogate.
bool toUtf8(const std::u16string& in, std::string& out);

// Lenient, for display: an unpaired surrogate becomes U+FFFD.
std::string toUtf8Lossy(const std::u16string& in);

}  // namespace qav::text16
