// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/vlc.h"

#include <cassert>
#include <initializer_list>
#include <memory>

#include "dv/codec_data.h"

namespace qav {

namespace vlc_detail {
LookupEntry gFirst[1 << kFirstBits];
LookupEntry gSecond[kSecondTables << kSecondBits];
VlcCode gShortCodes[kTableRuns][kTableMagnitudes];
CodeWord gZeroRunWord[kMaxRun + 1];
CodeWord gAmplitudeWord[kMaxValue + 1];
uint8_t gLength[kMaxRun + 1][kMaxValue + 1];
}  // namespace vlc_detail

namespace {

using namespace vlc_detail;

// Puts entry into every slot of table (indexed by `bits` bits) whose top
// `length` bits are `code`.
void fillSlots(LookupEntry* table, int bits, uint32_t code, int length, LookupEntry entry) {
  const int freeBits = bits - length;
  const uint32_t first = code << freeBits;
  for (uint32_t i = 0; i < (1u << freeBits); ++i) table[first | i] = entry;
}

// Puts a code's entry into its table: the first level when the code with
// its sign bit fits, else a second-level table the first level leads to.
void placeEntry(uint32_t code, int length, LookupEntry entry, int& secondTables) {
  if (length <= kFirstBits) {
    fillSlots(gFirst, kFirstBits, code, length, entry);
    return;
  }
  const int rest = length - kFirstBits;
  LookupEntry& lead = gFirst[code >> rest];
  if (entryKind(lead) != kLonger) {
    assert(secondTables < kSecondTables);
    lead = lookupEntry(kLonger, 0, secondTables++ << kSecondBits, 0);
  }
  fillSlots(gSecond + (lead >> kAmplitudeShift), kSecondBits, code & ((1u << rest) - 1), rest, entry);
}

void buildDecodeLookup() {
  for (LookupEntry& e : gFirst) e = lookupEntry(kUnset, 0, 0, 0);
  for (LookupEntry& e : gSecond) e = lookupEntry(kUnset, 0, 0, 0);
  int secondTables = 0;
  for (const VlcTableEntry& e : kVlcTable) {
    if (e.run < 0) {
      placeEntry(e.code, e.length, lookupEntry(kEob, 0, 0, e.length), secondTables);
    } else if (e.amplitude == 0) {
      placeEntry(e.code, e.length, lookupEntry(kPlainCode, e.run, 0, e.length), secondTables);
    } else {
      // Each sign is a code of its own, its value signed in the entry.
      for (const int sign : {0, 1}) {
        const uint32_t code = (static_cast<uint32_t>(e.code) << 1) | static_cast<uint32_t>(sign);
        const int value = sign ? -e.amplitude : e.amplitude;
        placeEntry(code, e.length + 1, lookupEntry(kPlainCode, e.run, value, e.length + 1), secondTables);
      }
    }
  }
  fillSlots(gFirst, kFirstBits, kRunEscapePrefix, 7, lookupEntry(kRunEscape, 0, 0, kRunEscapeLength));
  fillSlots(gFirst, kFirstBits, kAmplitudeEscapePrefix, 7, lookupEntry(kAmplitudeEscape, 0, 0, kAmplitudeEscapeLength));
}

// The table's code for each (run, magnitude), or null: looked up for every
// entry of the encode tables, so it is indexed once instead of searched.
class TableCodes {
 public:
  TableCodes() {
    for (const VlcTableEntry& e : kVlcTable) {
      if (e.run < 0) continue;  // EOB
      const VlcTableEntry*& slot = codes_[e.run][e.amplitude];
      if (slot == nullptr) slot = &e;  // the first entry for a pair, as a search would find it
    }
  }
  const VlcTableEntry* find(int run, int magnitude) const { return codes_[run][magnitude]; }

 private:
  const VlcTableEntry* codes_[kMaxRun + 1][kMaxValue + 1] = {};
};

CodeWord runEscape(int run) {
  // 1111110, then the run in 6 bits.
  return CodeWord{(kRunEscapePrefix << 6) | static_cast<uint32_t>(run), kRunEscapeLength};
}

// The single word coding `run + 1` zero coefficients.
CodeWord zeroRunWord(const TableCodes& table, int run) {
  if (const VlcTableEntry* e = table.find(run, 0)) return CodeWord{e->code, e->length};
  if (run <= kMaxEscapedRun) return runEscape(run);
  // Runs 62 and 63 have no escape of their own: two zeros by (1, 0), the rest
  // by an escape.
  const VlcTableEntry* twoZeros = table.find(1, 0);
  const CodeWord rest = runEscape(run - 2);
  return CodeWord{(static_cast<uint32_t>(twoZeros->code) << rest.length) | rest.bits,
                  static_cast<uint8_t>(twoZeros->length + rest.length)};
}

// The word coding a non-zero magnitude right away (run 0 or a table run).
CodeWord directWord(const TableCodes& table, int run, int magnitude, int sign) {
  if (const VlcTableEntry* e = table.find(run, magnitude)) {
    return CodeWord{(static_cast<uint32_t>(e->code) << 1) | static_cast<uint32_t>(sign),
                    static_cast<uint8_t>(e->length + 1)};
  }
  assert(run == 0);
  // 1111111, the magnitude in 8 bits, the sign.
  return CodeWord{(kAmplitudeEscapePrefix << 9) | (static_cast<uint32_t>(magnitude) << 1) |
                      static_cast<uint32_t>(sign),
                  kAmplitudeEscapeLength};
}

VlcCode makeCode(const TableCodes& table, int run, int value) {
  const int magnitude = value < 0 ? -value : value;
  const int sign = value < 0 ? 1 : 0;
  VlcCode code;
  if (magnitude == 0) {
    code.main = zeroRunWord(table, run);
  } else if (run == 0 || table.find(run, magnitude) != nullptr) {
    code.main = directWord(table, run, magnitude, sign);
  } else {
    code.prefix = zeroRunWord(table, run - 1);
    code.main = directWord(table, 0, magnitude, sign);
  }
  return code;
}

void buildEncodeTables() {
  const auto table = std::make_unique<TableCodes>();
  for (const VlcTableEntry& e : kVlcTable) {
    assert(e.amplitude == 0 || (e.run < kTableRuns && e.amplitude < kTableMagnitudes));
    (void)e;
  }
  for (int run = 0; run < kTableRuns; ++run) {
    for (int magnitude = 0; magnitude < kTableMagnitudes; ++magnitude) {
      gShortCodes[run][magnitude] = makeCode(*table, run, magnitude);
    }
  }
  for (int run = 0; run <= kMaxRun; ++run) gZeroRunWord[run] = zeroRunWord(*table, run);
  for (int magnitude = 1; magnitude <= kMaxValue; ++magnitude) {
    gAmplitudeWord[magnitude] = directWord(*table, 0, magnitude, 0);
  }
  for (int run = 0; run <= kMaxRun; ++run) {
    for (int magnitude = 0; magnitude <= kMaxValue; ++magnitude) {
      const VlcCode code = makeCode(*table, run, magnitude);
      gLength[run][magnitude] = static_cast<uint8_t>(code.prefix.length + code.main.length);
    }
  }
}

}  // namespace

void buildVlcTables() {
  buildDecodeLookup();
  buildEncodeTables();
}

}  // namespace qav
