// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/font_match.h"

#include <fontconfig/fontconfig.h>

namespace qav {

namespace {

// A configuration of our own for each question: no process-wide state.
struct OwnConfig {
  // The constructor of this struct reads the configuration and scans the fonts again, so each
  // question pays for a full load. The result may be null, which callers check before use and the
  // destructor tolerates.
  FcConfig* config = FcInitLoadConfigAndFonts();
  ~OwnConfig() {
    if (config != nullptr) FcConfigDestroy(config);
  }
};

}  // namespace

std::string matchedFontFamily(const std::string& face) {
  OwnConfig own;
  if (own.config == nullptr) return {};
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The matcher expects a pattern that has been through both substitutions, the configuration's
  // rules first and then the defaults for what is still unset.
  FcConfigSubstitute(own.config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(own.config, pattern, &result);
  std::string family;
  FcChar8* name = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    // The string belongs to the match pattern, so it is copied before that pattern is destroyed.
    family = reinterpret_cast<const char*>(name);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

bool fontFamilyInstalled(const std::string& face) {
  OwnConfig own;
  if (own.config == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, nullptr);
  // Listing filters the installed fonts and substitutes nothing: a missing face gives an empty
  // set, where FcFontMatch would offer another family.
  FcFontSet* fonts = family != nullptr ? FcFontList(own.config, pattern, family) : nullptr;
  const bool installed = fonts != nullptr && fonts->nfont > 0;
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  if (family != nullptr) FcObjectSetDestroy(family);
  FcPatternDestroy(pattern);
  return installed;
}

}  // namespace qav
