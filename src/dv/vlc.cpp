// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/vlc.h"

#include <cassert>

#include "dv/codec_data.h"

namespace qav {
namespace {

// Every table code with its sign bit is at most 13 bits long, so the top 13
// bits of the look-ahead find it. The two escapes start with seven ones
// followed by 0 (13-bit run escape) or 1 (16-bit amplitude escape).
constexpr int kLookupBits = 13;
constexpr uint32_t kRunEscapePrefix = 0x7E;        // 1111110
constexpr uint32_t kAmplitudeEscapePrefix = 0x7F;  // 1111111
constexpr int kRunEscapeLength = 13;
constexpr int kAmplitudeEscapeLength = 16;
constexpr int kMinEscapedRun = 6;
constexpr int kMaxEscapedRun = 61;
constexpr int kMinEscapedAmplitude = 23;

enum class LookupKind : uint8_t { Unset, Code, Eob, RunEscape, AmplitudeEscape };

struct LookupEntry {
  LookupKind kind;
  uint8_t run;
  uint8_t magnitude;
  uint8_t length;  // sign bit included
};

constexpr int kMaxRun = 63;
constexpr int kMaxValue = 255;
constexpr int kValues = 2 * kMaxValue + 1;

LookupEntry gLookup[1 << kLookupBits];
VlcCode gEncode[kMaxRun + 1][kValues];
uint8_t gLength[kMaxRun + 1][kValues];

void buildDecodeLookup() {
  for (const VlcTableEntry& e : kVlcTable) {
    const bool hasSign = e.amplitude != 0;
    const int length = e.length + (hasSign ? 1 : 0);
    LookupEntry entry{e.run < 0 ? LookupKind::Eob : LookupKind::Code,
                      static_cast<uint8_t>(e.run < 0 ? 0 : e.run),
                      static_cast<uint8_t>(e.amplitude), static_cast<uint8_t>(length)};
    // The code fills every slot whose top e.length bits equal it.
    const int freeBits = kLookupBits - e.length;
    const uint32_t first = static_cast<uint32_t>(e.code) << freeBits;
    for (uint32_t i = 0; i < (1u << freeBits); ++i) gLookup[first | i] = entry;
  }
  const int escapeFreeBits = kLookupBits - 7;
  for (uint32_t i = 0; i < (1u << escapeFreeBits); ++i) {
    gLookup[(kRunEscapePrefix << escapeFreeBits) | i] =
        LookupEntry{LookupKind::RunEscape, 0, 0, kRunEscapeLength};
    gLookup[(kAmplitudeEscapePrefix << escapeFreeBits) | i] =
        LookupEntry{LookupKind::AmplitudeEscape, 0, 0, kAmplitudeEscapeLength};
  }
}

const VlcTableEntry* findTableCode(int run, int magnitude) {
  for (const VlcTableEntry& e : kVlcTable) {
    if (e.run == run && e.amplitude == magnitude) return &e;
  }
  return nullptr;
}

CodeWord runEscape(int run) {
  // 1111110, then the run in 6 bits.
  return CodeWord{(kRunEscapePrefix << 6) | static_cast<uint32_t>(run), kRunEscapeLength};
}

// The single word coding `run + 1` zero coefficients.
CodeWord zeroRunWord(int run) {
  if (const VlcTableEntry* e = findTableCode(run, 0)) return CodeWord{e->code, e->length};
  if (run <= kMaxEscapedRun) return runEscape(run);
  // Runs 62 and 63 have no escape of their own: two zeros by (1, 0), the rest
  // by an escape.
  const VlcTableEntry* twoZeros = findTableCode(1, 0);
  const CodeWord rest = runEscape(run - 2);
  return CodeWord{(static_cast<uint32_t>(twoZeros->code) << rest.length) | rest.bits,
                  static_cast<uint8_t>(twoZeros->length + rest.length)};
}

// The word coding a non-zero magnitude right away (run 0 or a table run).
CodeWord directWord(int run, int magnitude, int sign) {
  if (const VlcTableEntry* e = findTableCode(run, magnitude)) {
    return CodeWord{(static_cast<uint32_t>(e->code) << 1) | static_cast<uint32_t>(sign),
                    static_cast<uint8_t>(e->length + 1)};
  }
  assert(run == 0);
  // 1111111, the magnitude in 8 bits, the sign.
  return CodeWord{(kAmplitudeEscapePrefix << 9) | (static_cast<uint32_t>(magnitude) << 1) |
                      static_cast<uint32_t>(sign),
                  kAmplitudeEscapeLength};
}

VlcCode makeCode(int run, int value) {
  const int magnitude = value < 0 ? -value : value;
  const int sign = value < 0 ? 1 : 0;
  VlcCode code;
  if (magnitude == 0) {
    code.main = zeroRunWord(run);
  } else if (run == 0 || findTableCode(run, magnitude) != nullptr) {
    code.main = directWord(run, magnitude, sign);
  } else {
    code.prefix = zeroRunWord(run - 1);
    code.main = directWord(0, magnitude, sign);
  }
  return code;
}

void buildEncodeTables() {
  for (int run = 0; run <= kMaxRun; ++run) {
    for (int value = -kMaxValue; value <= kMaxValue; ++value) {
      const VlcCode code = makeCode(run, value);
      gEncode[run][value + kMaxValue] = code;
      gLength[run][value + kMaxValue] =
          static_cast<uint8_t>(code.prefix.length + code.main.length);
    }
  }
}

}  // namespace

void buildVlcTables() {
  buildDecodeLookup();
  buildEncodeTables();
}

VlcDecodeResult vlcDecode(uint32_t next16, int availableBits) {
  next16 &= 0xFFFF;
  const LookupEntry& e = gLookup[next16 >> (16 - kLookupBits)];
  assert(e.kind != LookupKind::Unset && "initCodecTables() not called");
  const int length = e.length;
  if (length > availableBits) return {VlcKind::NeedMoreBits, 0, 0, 0};
  switch (e.kind) {
    case LookupKind::RunEscape: {
      const int run = static_cast<int>((next16 >> 3) & 0x3F);
      if (run < kMinEscapedRun || run > kMaxEscapedRun) return {VlcKind::Invalid, 0, 0, 0};
      return {VlcKind::Code, run, 0, length};
    }
    case LookupKind::AmplitudeEscape: {
      const int magnitude = static_cast<int>((next16 >> 1) & 0xFF);
      if (magnitude < kMinEscapedAmplitude) return {VlcKind::Invalid, 0, 0, 0};
      return {VlcKind::Code, 0, (next16 & 1) ? -magnitude : magnitude, length};
    }
    case LookupKind::Eob:
      return {VlcKind::Eob, 0, 0, length};
    case LookupKind::Code:
    case LookupKind::Unset:
      break;
  }
  int amplitude = e.magnitude;
  if (amplitude != 0 && ((next16 >> (16 - length)) & 1)) amplitude = -amplitude;
  return {VlcKind::Code, e.run, amplitude, length};
}

const VlcCode& vlcEncode(int run, int value) {
  assert(run >= 0 && run <= kMaxRun && value >= -kMaxValue && value <= kMaxValue);
  return gEncode[run][value + kMaxValue];
}

int vlcLength(int run, int value) {
  assert(run >= 0 && run <= kMaxRun && value >= -kMaxValue && value <= kMaxValue);
  return gLength[run][value + kMaxValue];
}

}  // namespace qav
