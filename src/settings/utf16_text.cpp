// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/utf16_text.h"

#include <cstdint>

namespace qav::text16 {

namespace {

// Converts between UTF-8 and UTF-16 one code point at a time. fromUtf8 decodes and checks by
// itself and stops at the first malformed sequence. The other direction shares walkUtf16, which
// joins surrogate pairs and hands each code point to appendUtf8; the strict and lenient versions
// differ only in whether they report its result.
constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The length follows from the size of the value: U+20AC needs three bytes and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Walks UTF-16 code points; an unpaired surrogate is reported as such.
template <typename Emit>
bool walkUtf16(const std::u16string& in, Emit emit) {
  bool clean = true;
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t u = in[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the very end
    // counts as unpaired.
    if (isHighSurrogate(u) && i + 1 < in.size() && isLowSurrogate(in[i + 1])) {
      emit(0x10000 + ((u - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00));
      ++i;
    } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
      clean = false;
      emit(kReplacement);
    } else {
      emit(u);
    }
  }
  return clean;
}

}  // namespace

bool fromUtf8(const std::string& in, std::u16string& out) {
  out.clear();
  size_t i = 0;
  while (i < in.size()) {
    const uint8_t lead = static_cast<uint8_t>(in[i]);
    int extra;
    char32_t c;
    char32_t least;  // smallest value this length may carry (no overlong forms)
    if (lead < 0x80) {
      extra = 0, c = lead, least = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      // A continuation byte (80 to BF) in the lead position ends up here, as do F8 to FF.
      return false;
    }
    // Guards the reads below: with two bytes left, a three-byte lead (extra = 2) fails because 2
    // <= 2.
    if (in.size() - i <= static_cast<size_t>(extra)) return false;  // cut sequence
    for (int k = 1; k <= extra; ++k) {
      const uint8_t next = static_cast<uint8_t>(in[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms show only after decoding: C0 80 gives 0, below its least value of 0x80. Leads
    // F5 to F7 pass the mask test above and are caught here by the upper limit.
    if (c < least || c > 0x10FFFF || isHighSurrogate(c) || isLowSurrogate(c)) return false;
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its low ten bits 0x200
      // give DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += 1 + extra;
  }
  return true;
}

bool toUtf8(const std::u16string& in, std::string& out) {
  out.clear();
  // On false, `out` still holds the whole text, with U+FFFD for each unpaired surrogate.
  return walkUtf16(in, [&out](char32_t c) { appendUtf8(out, c); });
}

std::string toUtf8Lossy(const std::u16string& in) {
  std::string out;
  walkUtf16(in, [&out](char32_t c) { appendUtf8(out, c); });
  return out;
}

}  // namespace qav::text16
