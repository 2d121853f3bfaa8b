// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/text_rasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "stamp/date_time_text.h"

namespace qav {
namespace {

constexpr int kSurfaceSize = kMaxMaskStride;  // 720 x 720, like the drawing surface
constexpr int kOutlineRows = 3;               // blank rows above and below for the rings
constexpr int kDefaultPointSize10 = 220;
constexpr int kMaxPixelSize = 2048;           // anything larger cannot fit the surface anyway
constexpr int kDotsPerInch = 96;

// GDI's MulDiv: a * b / c rounded half away from zero.
int mulDivRound(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

// The em height in pixels of a size in tenths of a point at 96 dpi; a zero
// size means the default, the sign is ignored as the font dialog does.
int pixelSizeOf(int pointSize10) {
  int size = std::abs(pointSize10 == 0 ? kDefaultPointSize10 : pointSize10);
  size = mulDivRound(kDotsPerInch, size, 720);
  return std::clamp(size, 1, kMaxPixelSize);
}

std::string toUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u32string toCodePoints(const std::u16string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    out.push_back(c);
  }
  return out;
}

bool isText(int16_t v) { return v >= 1 && v <= 1000; }

}  // namespace

// The three outline rings around text, as offsets from a blank cell:
//  ring 1: |dx| <= 1 and |dy| <= 1;
//  ring 2: |dx| <= 2, |dy| <= 2 and |dx| + |dy| <= 3, not ring 1;
//  ring 3: |dx| <= 3, |dy| <= 3 and |dx| + |dy| <= 4, not rings 1 or 2.
// A blank cell takes the nearest ring that reaches text. Each ring's reach
// is a union of centred rectangles (half-width, half-height): ring 1 is
// (1, 1); ring 2 adds (2, 1) and (1, 2); ring 3 adds (3, 1), (2, 2) and
// (1, 3). The rows are first widened by 1, 2 and 3 columns; a rectangle is
// then the OR of its widened rows, row after row, which the compiler turns
// into wide operations.
void addOutlineRings(int16_t* cells, int stride, int rows) {
  if (stride <= 0 || rows <= 0) return;
  constexpr int kPad = 3;  // blank rows above and below: no row test in the ORs
  const int paddedRows = rows + 2 * kPad;
  // wide[k][row]: some text in the row within k columns (k = 0 .. 3).
  std::vector<uint8_t> store(static_cast<size_t>(4) * paddedRows * stride, 0);
  auto wide = [&](int k, int y) { return store.data() + (static_cast<size_t>(k) * paddedRows + y + kPad) * stride; };
  for (int y = 0; y < rows; ++y) {
    uint8_t* text = wide(0, y);
    for (int x = 0; x < stride; ++x) text[x] = isText(cells[y * stride + x]) ? 1 : 0;
    for (int k = 1; k <= 3; ++k) {
      const uint8_t* narrower = wide(k - 1, y);
      uint8_t* w = wide(k, y);
      // The mask's edges first, so that the loop between them has no tests.
      w[0] = narrower[0] | (stride > 1 ? narrower[1] : 0);
      for (int x = 1; x + 1 < stride; ++x) w[x] = narrower[x - 1] | narrower[x] | narrower[x + 1];
      if (stride > 1) w[stride - 1] = narrower[stride - 2] | narrower[stride - 1];
    }
  }
  for (int y = 0; y < rows; ++y) {
    const uint8_t *w1[7], *w2[7], *w3[7];  // rows y - 3 .. y + 3
    for (int d = 0; d < 7; ++d) {
      w1[d] = wide(1, y + d - 3);
      w2[d] = wide(2, y + d - 3);
      w3[d] = wide(3, y + d - 3);
    }
    // Rings come from the text cells alone, which blank cells never become.
    // Each ring's reach holds the nearer ones', so the nearest ring is 1003
    // less one per nearer reach (0 where none reaches); one select per cell,
    // no branch, which the compiler turns into wide operations.
    int16_t* row = cells + y * stride;
    for (int x = 0; x < stride; ++x) {
      const int r1 = w1[2][x] | w1[3][x] | w1[4][x];
      const int r2 = r1 | w2[2][x] | w2[3][x] | w2[4][x] | w1[1][x] | w1[5][x];
      const int r3 = r2 | w3[2][x] | w3[3][x] | w3[4][x] | w2[1][x] | w2[5][x] | w1[0][x] | w1[6][x];
      const auto ring = static_cast<int16_t>(r3 * kOutlineRing3 - r2 - r1);
      row[x] = row[x] != 0 ? row[x] : ring;
    }
  }
}

int narrowCoverageRows(uint8_t* surface, int surfaceStride, int width, int rows) {
  // In thirds of a source column: new column x covers [4x, 4x + 4), source
  // column i covers [3i, 3i + 3).
  const int narrowWidth = (width * 3 + 3) / 4;
  for (int y = 0; y < rows; ++y) {
    uint8_t* line = surface + static_cast<size_t>(y) * surfaceStride;
    for (int x = 0; x < narrowWidth; ++x) {
      const int from = 4 * x;
      const int to = from + 4;
      int sum = 0;
      for (int i = from / 3; i < width && 3 * i < to; ++i) {
        const int overlap = std::min(to, 3 * i + 3) - std::max(from, 3 * i);
        sum += line[i] * overlap;
      }
      line[x] = static_cast<uint8_t>((sum + 2) / 4);  // x <= i, so no unread column is overwritten
    }
    std::fill(line + narrowWidth, line + width, 0);
  }
  return narrowWidth;
}

bool buildMaskFromCoverage(TextMask& mask, const uint8_t* surface, int surfaceStride, int stride,
                           int height, bool outline) {
  stride = std::clamp(stride, 0, kMaxMaskStride);
  height = std::max(height, 0);
  mask.rows = 0;
  // The ink can fill every scanned row; the outline needs three more each side.
  const size_t needed = static_cast<size_t>(stride) * (height + (outline ? 2 * kOutlineRows : 0));
  if (mask.cells.size() < needed) {
    try {
      mask.cells.resize(needed);
    } catch (const std::bad_alloc&) {
      return false;  // the old cells and fields stay; rows 0 covers nothing
    }
  }
  std::fill(mask.cells.begin(), mask.cells.end(), 0);
  mask.stride = static_cast<int16_t>(stride);

  bool inkFound = false;
  int left = stride, right = -1;
  int writeRow = 0;
  int rows = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = surface + static_cast<size_t>(y) * surfaceStride;
    // The row's first and last ink, then the whole row copied (its blank
    // samples are the cells' zeros): no test per sample in the copy.
    int first = 0;
    while (first < stride && line[first] == 0) ++first;
    if (first == stride) {
      if (inkFound) break;  // the ink ends at the first empty row
      continue;
    }
    int last = stride - 1;
    while (line[last] == 0) --last;
    if (!inkFound) {
      inkFound = true;
      writeRow = outline ? kOutlineRows : 0;
      mask.firstInkRow = static_cast<int16_t>(y);
    }
    int16_t* cells = mask.cells.data() + static_cast<size_t>(writeRow) * stride;
    for (int x = first; x <= last; ++x) cells[x] = line[x];
    left = std::min(left, first);
    right = std::max(right, last);
    ++rows;
    ++writeRow;
  }

  if (inkFound) {
    mask.inkLeft = static_cast<int16_t>(left);
    mask.inkWidth = static_cast<int16_t>(right - left + 1);
  } else {
    mask.inkLeft = 0;
    mask.inkWidth = 0;
    mask.firstInkRow = 0;
  }
  // Without ink there is nothing to outline: the mask stays empty and covers
  // no macroblock (widening an empty box would name cells left of the area).
  if (outline && inkFound) {
    rows += 2 * kOutlineRows;
    // Widen by three columns each side, but never past the drawing area, so
    // no cell outside it is ever named.
    const int newLeft = std::max(mask.inkLeft - kOutlineRows, 0);
    const int newRight = std::min(mask.inkLeft + mask.inkWidth - 1 + kOutlineRows, stride - 1);
    mask.inkLeft = static_cast<int16_t>(newLeft);
    mask.inkWidth = static_cast<int16_t>(std::max(newRight - newLeft + 1, 0));
    mask.rows = static_cast<int16_t>(rows);
    addOutlineRings(mask.cells.data(), stride, rows);
  } else {
    mask.rows = static_cast<int16_t>(rows);
  }
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// One installed face at the job's size, with the synthetic bold or slant
// fontconfig asks for when the family lacks the requested style.
struct LoadedFace {
  FT_Face face = nullptr;
  bool embolden = false;
  bool transform = false;
  FT_Matrix matrix{0x10000, 0, 0, 0x10000};
  bool usable = false;
};

// A glyph as loaded and rendered once at the font's size: a time text with
// seconds or frame numbers is drawn again for every frame, from these.
// A glyph FreeType could not load advances by 0 and draws nothing.
struct RenderedGlyph {
  int advance = 0;     // whole pixels
  bool drawn = false;  // rendered as an 8-bit coverage bitmap
  int left = 0;        // bitmap origin from the pen position and the baseline
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> coverage;  // rows x width
};

// The font chosen for one (face name, weight, italic, size): fontconfig's
// sorted list of faces, tried in order for each character.
struct FontChoice {
  std::string family;
  int weight = -1;
  bool italic = false;
  int pixelSize = 0;
  FcPattern* pattern = nullptr;
  FcFontSet* fonts = nullptr;
  std::vector<LoadedFace> faces;  // parallel to fonts, loaded on first use
  std::map<char32_t, int> faceOfChar;
  std::map<std::pair<int, FT_UInt>, RenderedGlyph> rendered;  // by face and glyph index
  int primary = -1;  // first usable face of the list; -1 when none is
  int ascent = 0;
  int descent = 0;
};

}  // namespace

struct TextRasterizer::Impl {
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  std::vector<uint8_t> surface = std::vector<uint8_t>(kSurfaceSize * kSurfaceSize);
  FontChoice font;

  Impl() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    config = FcInitLoadConfigAndFonts();
  }

  ~Impl() {
    releaseFont();
    if (config) FcConfigDestroy(config);
    if (library) FT_Done_FreeType(library);
  }

  bool ready() const { return library && config; }

  void releaseFont() {
    for (LoadedFace& f : font.faces) {
      if (f.face) FT_Done_Face(f.face);
    }
    if (font.fonts) FcFontSetDestroy(font.fonts);
    if (font.pattern) FcPatternDestroy(font.pattern);
    font = FontChoice{};
  }

  // Matches the stored font record through fontconfig; kept while the
  // record and size stay the same (they are fixed during a run).
  bool selectFont(const StampOptions& options) {
    const std::string family = toUtf8(options.font.faceName);
    const int weight = options.font.weight;
    const bool italic = options.font.italic != 0;
    const int pixelSize = pixelSizeOf(options.fontPointSize);
    if (font.pattern && font.family == family && font.weight == weight &&
        font.italic == italic && font.pixelSize == pixelSize) {
      return font.primary >= 0;
    }
    releaseFont();
    font.family = family;
    font.weight = weight;
    font.italic = italic;
    font.pixelSize = pixelSize;

    font.pattern = FcPatternCreate();
    if (!font.pattern) return false;
    FcPattern* pattern = font.pattern;
    if (!family.empty()) {
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    // A weight of 0 means "don't care": regular.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    font.fonts = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    if (!font.fonts) return false;
    font.faces.resize(font.fonts->nfont);
    for (int i = 0; i < font.fonts->nfont && font.primary < 0; ++i) {
      if (loadFace(i)) font.primary = i;
    }
    if (font.primary < 0) return false;
    measureLineHeight(font.faces[font.primary].face);
    return true;
  }

  bool loadFace(int index) {
    LoadedFace& loaded = font.faces[index];
    if (loaded.face) return loaded.usable;
    FcPattern* prepared = FcFontRenderPrepare(config, font.pattern, font.fonts->fonts[index]);
    if (!prepared) return false;
    FcChar8* file = nullptr;
    int faceIndex = 0;
    FcBool embolden = FcFalse;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetString(prepared, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(prepared, FC_INDEX, 0, &faceIndex);
      FcPatternGetBool(prepared, FC_EMBOLDEN, 0, &embolden);
      if (FcPatternGetMatrix(prepared, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
        loaded.matrix = {static_cast<FT_Fixed>(matrix->xx * 0x10000),
                         static_cast<FT_Fixed>(matrix->xy * 0x10000),
                         static_cast<FT_Fixed>(matrix->yx * 0x10000),
                         static_cast<FT_Fixed>(matrix->yy * 0x10000)};
        loaded.transform = matrix->xx != 1 || matrix->xy != 0 || matrix->yx != 0 || matrix->yy != 1;
      }
      loaded.embolden = embolden == FcTrue;
      if (FT_New_Face(library, reinterpret_cast<const char*>(file), faceIndex, &loaded.face) == 0) {
        loaded.usable = FT_IS_SCALABLE(loaded.face) &&
                        FT_Set_Pixel_Sizes(loaded.face, 0, font.pixelSize) == 0;
        FT_Set_Transform(loaded.face, loaded.transform ? &loaded.matrix : nullptr, nullptr);
      } else {
        loaded.face = nullptr;
      }
    }
    FcPatternDestroy(prepared);
    return loaded.usable;
  }

  // Ascent and descent as the Windows metrics of the face give them (the
  // cell GetTextExtentPoint32 reports), else the face's own line metrics.
  void measureLineHeight(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const long units = face->units_per_EM;
    if (os2 && units > 0 && (os2->usWinAscent || os2->usWinDescent)) {
      font.ascent = static_cast<int>((os2->usWinAscent * long{font.pixelSize} + units - 1) / units);
      font.descent = static_cast<int>((os2->usWinDescent * long{font.pixelSize} + units - 1) / units);
    } else {
      font.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
      font.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    }
  }

  // The first face of the sorted list that has the character; the primary
  // face (and its missing-glyph box) when none has it.
  int faceFor(char32_t c) {
    auto known = font.faceOfChar.find(c);
    if (known != font.faceOfChar.end()) return known->second;
    int chosen = font.primary;
    for (int i = 0; i < font.fonts->nfont; ++i) {
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(font.fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, c)) {
        continue;
      }
      if (loadFace(i) && FT_Get_Char_Index(font.faces[i].face, c) != 0) {
        chosen = i;
        break;
      }
    }
    font.faceOfChar[c] = chosen;
    return chosen;
  }

  bool loadGlyph(int faceIndex, FT_UInt glyphIndex) {
    const LoadedFace& f = font.faces[faceIndex];
    if (FT_Load_Glyph(f.face, glyphIndex, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = f.face->glyph;
    if (f.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Synthetic bold as GDI makes it: strokes and advance wider by a whole
      // pixel or so, height unchanged, so no glyph grows out of the line.
      const FT_Pos strength = std::max<FT_Pos>(64, (f.face->size->metrics.x_ppem * 64 / 24 + 32) & ~63);
      FT_Outline_EmboldenXY(&slot->outline, strength, 0);
      slot->advance.x += strength;
      slot->metrics.horiAdvance += strength;
    }
    return true;
  }

  // The glyph loaded and rendered, from the cache after its first use.
  const RenderedGlyph& renderedGlyph(int faceIndex, FT_UInt glyphIndex) {
    auto [it, added] = font.rendered.try_emplace({faceIndex, glyphIndex});
    RenderedGlyph& r = it->second;
    if (!added) return r;
    if (!loadGlyph(faceIndex, glyphIndex)) return r;
    FT_GlyphSlot slot = font.faces[faceIndex].face->glyph;
    r.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
      return r;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    r.drawn = true;
    r.left = slot->bitmap_left;
    r.top = slot->bitmap_top;
    r.width = static_cast<int>(bitmap.width);
    r.rows = static_cast<int>(bitmap.rows);
    r.coverage.resize(static_cast<size_t>(r.width) * r.rows);
    for (int row = 0; row < r.rows; ++row) {
      const uint8_t* src = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      std::copy_n(src, r.width, r.coverage.begin() + static_cast<long>(row) * r.width);
    }
    return r;
  }

  // Glyphs and their whole-pixel advances; no kerning, as GDI's text output.
  // The kept glyphs stay in place until the font changes.
  std::vector<const RenderedGlyph*> layout(const std::u16string& text, int& width) {
    std::vector<const RenderedGlyph*> glyphs;
    width = 0;
    for (char32_t c : toCodePoints(text)) {
      const int faceIndex = faceFor(c);
      const RenderedGlyph& g = renderedGlyph(faceIndex, FT_Get_Char_Index(font.faces[faceIndex].face, c));
      width += g.advance;
      glyphs.push_back(&g);
    }
    return glyphs;
  }

  // Draws the glyphs from pen position x0 on the baseline, keeping only
  // pixels inside [0, clipRight) x [0, clipBottom).
  void drawGlyphs(const std::vector<const RenderedGlyph*>& glyphs, int x0, int baseline, int clipRight,
                  int clipBottom) {
    int pen = x0;
    for (const RenderedGlyph* g : glyphs) {
      if (g->drawn) blit(*g, pen + g->left, baseline - g->top, clipRight, clipBottom);
      pen += g->advance;
    }
  }

  void blit(const RenderedGlyph& glyph, int left, int top, int clipRight, int clipBottom) {
    // The columns inside [0, clipRight), worked out once for all rows.
    const int firstCol = std::max(0, -left);
    const int endCol = std::min(glyph.width, clipRight - left);
    for (int row = 0; row < glyph.rows; ++row) {
      const int y = top + row;
      if (y < 0 || y >= clipBottom) continue;
      const uint8_t* src = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
      uint8_t* dst = surface.data() + static_cast<size_t>(y) * kSurfaceSize;
      for (int col = firstCol; col < endCol; ++col) dst[left + col] = std::max(dst[left + col], src[col]);
    }
  }
};

TextRasterizer::TextRasterizer() : impl_(new Impl) {}
TextRasterizer::~TextRasterizer() = default;

bool TextRasterizer::ready() const { return impl_->ready(); }

TextExtent TextRasterizer::measureText(const std::u16string& text, const StampOptions& options) {
  if (!impl_->ready() || !impl_->selectFont(options)) return {};
  const std::u16string shown = options.upperCase ? upperCaseText(text, options.language) : text;
  TextExtent extent;
  impl_->layout(shown, extent.cx);
  extent.cy = impl_->font.ascent + impl_->font.descent;
  return extent;
}

void TextRasterizer::rasterizeText(TextMask& mask, const std::u16string& text,
                                   const StampOptions& options, bool narrowed) {
  const bool outline = options.outline != 0;
  if (!impl_->ready() || !impl_->selectFont(options)) {
    buildMaskFromCoverage(mask, impl_->surface.data(), kSurfaceSize, 0, 0, outline);
    mask.clipped = false;
    return;
  }
  const std::u16string shown = options.upperCase ? upperCaseText(text, options.language) : text;
  int cx = 0;
  const std::vector<const RenderedGlyph*> glyphs = impl_->layout(shown, cx);
  const int cy = impl_->font.ascent + impl_->font.descent;
  const int h = outline ? cy + 12 : cy;
  const int stride = std::min(cx + h, kMaxMaskStride);
  // Only the surface's rows exist; a taller box is cut at its bottom.
  const int height = std::min(h, kSurfaceSize);
  const bool clipped = cx + h > kMaxMaskStride || h > kSurfaceSize;

  for (int y = 0; y < height; ++y) {
    std::fill_n(impl_->surface.begin() + static_cast<long>(y) * kSurfaceSize, stride, 0);
  }
  // Text from x = H/2, clipped H/2 before the area's right end.
  impl_->drawGlyphs(glyphs, h / 2, impl_->font.ascent, stride - h / 2, height);
  const int drawnStride = narrowed ? narrowCoverageRows(impl_->surface.data(), kSurfaceSize, stride, height) : stride;
  buildMaskFromCoverage(mask, impl_->surface.data(), kSurfaceSize, drawnStride, height, outline);
  mask.clipped = clipped;
}

}  // namespace qav
