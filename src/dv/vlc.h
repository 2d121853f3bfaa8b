// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The DV variable-length code of AC coefficients (run, amplitude), EOB and the
// two escapes: decoding from a 16-bit look-ahead, and the precomputed encode
// and length tables.

#include <cassert>
#include <cstdint>

namespace qav {

// A run of bits to be written, MSB first; length 0 writes nothing. Trivial,
// so that the word lists of a segment's coder cost nothing to set up;
// CodeWord{} is the empty word.
struct CodeWord {
  uint32_t bits;
  uint8_t length;  // 0..24
};

// Codes a run of `run` zeros followed by one coefficient: an optional prefix
// word, then the main word (whose last bit is the sign for non-zero values).
struct VlcCode {
  CodeWord prefix{};  // empty unless the run needs a word of its own
  CodeWord main{};
};

enum class VlcKind : uint8_t { Code, Eob, NeedMoreBits, Invalid };

struct VlcDecodeResult {
  VlcKind kind;
  int run;        // 0..61
  int amplitude;  // signed, -255..255
  int length;     // bits of the whole code including its sign; 4 for EOB
};

constexpr CodeWord kEobCode{0x6, 4};  // 0110

// The tables behind the inline functions below: built once by
// buildVlcTables() and only read afterwards.
namespace vlc_detail {

// Every table code with its sign bit is at most 13 bits long, so the top 13
// bits of the look-ahead find it. The two escapes start with seven ones
// followed by 0 (13-bit run escape) or 1 (16-bit amplitude escape).
constexpr int kLookupBits = 13;
// The lookup has two levels, so that the short codes, by far the most
// frequent, are found in a table small enough to stay in the cache: the top
// kFirstBits bits find a code of at most that many bits, its sign bit
// counted (so its entry holds the signed value), or name one of the
// second-level tables, which the next bits index.
constexpr int kFirstBits = 10;
constexpr int kSecondBits = kLookupBits - kFirstBits;
constexpr int kSecondTables = 16;
constexpr uint32_t kRunEscapePrefix = 0x7E;        // 1111110
constexpr uint32_t kAmplitudeEscapePrefix = 0x7F;  // 1111111
constexpr int kRunEscapeLength = 13;
constexpr int kAmplitudeEscapeLength = 16;
constexpr int kMinEscapedRun = 6;
constexpr int kMaxEscapedRun = 61;
constexpr int kMinEscapedAmplitude = 23;

// A lookup entry in one 32-bit word, so that a decoding loop moves on by
// one add off one load: the code's length with its sign bit (bits 0..4),
// its run (bits 5..10), a kind other than a plain code (bits 11..14, 0 for
// a code; a lead to the second level is bit 14 alone, one test) and the
// signed amplitude (bits 16..31; for a lead, where its table starts in
// gSecond).
using LookupEntry = uint32_t;
enum LookupKind : uint32_t { kPlainCode = 0, kUnset = 1, kEob = 2, kRunEscape = 3, kAmplitudeEscape = 4, kLonger = 8 };
constexpr int kRunShift = 5;
constexpr int kKindShift = 11;
constexpr int kAmplitudeShift = 16;
constexpr uint32_t kLengthMask = 0x1F;
constexpr uint32_t kKindMask = uint32_t{0xF} << kKindShift;
constexpr uint32_t kLongerBit = uint32_t{kLonger} << kKindShift;

constexpr LookupEntry lookupEntry(LookupKind kind, int run, int amplitude, int length) {
  return static_cast<uint32_t>(length) | (static_cast<uint32_t>(run) << kRunShift) |
         (static_cast<uint32_t>(kind) << kKindShift) | (static_cast<uint32_t>(amplitude) << kAmplitudeShift);
}
inline int entryLength(LookupEntry e) { return static_cast<int>(e & kLengthMask); }
inline int entryRun(LookupEntry e) { return static_cast<int>((e >> kRunShift) & 0x3F); }
inline LookupKind entryKind(LookupEntry e) { return static_cast<LookupKind>((e & kKindMask) >> kKindShift); }
inline int entryAmplitude(LookupEntry e) { return static_cast<int32_t>(e) >> kAmplitudeShift; }

constexpr int kMaxRun = 63;
constexpr int kMaxValue = 255;

extern LookupEntry gFirst[1 << kFirstBits];
extern LookupEntry gSecond[kSecondTables << kSecondBits];  // the tables one after another

// The entry of the code at the top of next16 (a code, EOB, an escape).
inline LookupEntry lookupCode(uint32_t next16) {
  const LookupEntry first = gFirst[(next16 & 0xFFFF) >> (16 - kFirstBits)];
  if ((first & kLongerBit) == 0) return first;
  return gSecond[(first >> kAmplitudeShift) + ((next16 >> (16 - kLookupBits)) & ((1u << kSecondBits) - 1))];
}
// Every table code of a non-zero magnitude has a run below kTableRuns and a
// magnitude below kTableMagnitudes. Codes of those pairs are kept whole;
// every other pair is the zero-run word of its run followed by the amplitude
// escape, or (magnitude 0) a zero-run word alone.
constexpr int kTableRuns = 15;
constexpr int kTableMagnitudes = 23;
extern VlcCode gShortCodes[kTableRuns][kTableMagnitudes];  // sign bit 0
extern CodeWord gZeroRunWord[kMaxRun + 1];                // run + 1 zeros
extern CodeWord gAmplitudeWord[kMaxValue + 1];            // run 0, sign bit 0
extern uint8_t gLength[kMaxRun + 1][kMaxValue + 1];  // by magnitude: the sign bit costs the same

}  // namespace vlc_detail

// next16: the next 16 bits at the reader's position (MSB first, bits past the
// data read as 0). availableBits: how many of them belong to the area read.
inline VlcDecodeResult vlcDecode(uint32_t next16, int availableBits) {
  using namespace vlc_detail;
  const LookupEntry e = lookupCode(next16);
  assert(entryKind(e) != kUnset && "initCodecTables() not called");
  const int length = entryLength(e);
  if (length > availableBits) return {VlcKind::NeedMoreBits, 0, 0, 0};
  switch (entryKind(e)) {
    case kRunEscape: {
      const int run = static_cast<int>((next16 >> 3) & 0x3F);
      if (run < kMinEscapedRun || run > kMaxEscapedRun) return {VlcKind::Invalid, 0, 0, 0};
      return {VlcKind::Code, run, 0, length};
    }
    case kAmplitudeEscape: {
      const int magnitude = static_cast<int>((next16 >> 1) & 0xFF);
      if (magnitude < kMinEscapedAmplitude) return {VlcKind::Invalid, 0, 0, 0};
      return {VlcKind::Code, 0, (next16 & 1) ? -magnitude : magnitude, length};
    }
    case kEob:
      return {VlcKind::Eob, 0, 0, length};
    case kPlainCode:
    case kUnset:
    case kLonger:  // resolved by lookupCode
      break;
  }
  return {VlcKind::Code, entryRun(e), entryAmplitude(e), length};
}

// The code of `run` zeros and a magnitude (0..255), its sign bit 0 (the
// caller ORs in 1 for a value below zero). Built once by initCodecTables().
inline VlcCode vlcEncodeMagnitude(int run, int magnitude) {
  using namespace vlc_detail;
  assert(run >= 0 && run <= kMaxRun && magnitude >= 0 && magnitude <= kMaxValue);
  if (run < kTableRuns && magnitude < kTableMagnitudes) return gShortCodes[run][magnitude];
  if (magnitude == 0) return VlcCode{{}, gZeroRunWord[run]};
  if (run == 0) return VlcCode{{}, gAmplitudeWord[magnitude]};
  return VlcCode{gZeroRunWord[run - 1], gAmplitudeWord[magnitude]};
}

// run 0..63, value -255..255.
inline VlcCode vlcEncode(int run, int value) {
  VlcCode code = vlcEncodeMagnitude(run, value < 0 ? -value : value);
  if (value < 0) code.main.bits |= 1;  // sign bit
  return code;
}

// Bits of vlcEncodeMagnitude(run, magnitude).
inline int vlcMagnitudeLength(int run, int magnitude) {
  using namespace vlc_detail;
  assert(run >= 0 && run <= kMaxRun && magnitude >= 0 && magnitude <= kMaxValue);
  return gLength[run][magnitude];
}

inline int vlcLength(int run, int value) { return vlcMagnitudeLength(run, value < 0 ? -value : value); }

// Builds the decoder lookup and the encode and length tables; called once by
// initCodecTables(), after the transform tables.
void buildVlcTables();

}  // namespace qav
