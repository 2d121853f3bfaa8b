// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DV variable-length code of AC coefficients (run, amplitude), EOB and the
// two escapes: decoding from a 16-bit look-ahead, and the precomputed encode
// and length tables.

#include <cstdint>

namespace qav {

// A run of bits to be written, MSB first; length 0 writes nothing.
struct CodeWord {
  uint32_t bits = 0;
  uint8_t length = 0;  // 0..24
};

// Codes a run of `run` zeros followed by one coefficient: an optional prefix
// word, then the main word (whose last bit is the sign for non-zero values).
struct VlcCode {
  CodeWord prefix;
  CodeWord main;
};

enum class VlcKind : uint8_t { Code, Eob, NeedMoreBits, Invalid };

struct VlcDecodeResult {
  VlcKind kind;
  int run;        // 0..61
  int amplitude;  // signed, -255..255
  int length;     // bits of the whole code including its sign; 4 for EOB
};

constexpr CodeWord kEobCode{0x6, 4};  // 0110

// next16: the next 16 bits at the reader's position (MSB first, bits past the
// data read as 0). availableBits: how many of them belong to the area read.
VlcDecodeResult vlcDecode(uint32_t next16, int availableBits);

// run 0..63, value -255..255. Built once by initCodecTables().
const VlcCode& vlcEncode(int run, int value);
int vlcLength(int run, int value);

// Builds the decoder lookup and the encode and length tables; called once by
// initCodecTables(), after the transform tables.
void buildVlcTables();

}  // namespace qav
