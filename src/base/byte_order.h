// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DV streams are most significant byte first; the bit reader and writer load
// and store 8 bytes at a time.

#include <cstdint>

namespace qav {

// Swaps between memory order and a number whose top byte is the first in
// memory (its own inverse).
inline uint64_t bigEndian64(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return v;
#else
  return __builtin_bswap64(v);
#endif
}

}  // namespace qav
