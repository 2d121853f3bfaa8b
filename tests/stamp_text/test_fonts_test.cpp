// SPDX-License-Identifier: GPL-3.0-or-later
// The fonts the tests draw with must be installed. Without them fontconfig
// draws every face with whatever font is there, and a test that compares two
// faces, or the default face with its stand-in, passes without testing
// anything: so a missing font fails here, by name.
#include <gtest/gtest.h>

#include "stamp/font_match.h"

namespace qav {
namespace {

TEST(TestFonts, EveryFaceTheTestsDrawWithIsInstalled) {
  const struct {
    const char* face;
    const char* package;
  } fonts[] = {
      {"Liberation Serif", "fonts-liberation"},  // the stand-in for the default "Times New Roman"
      {"Liberation Sans", "fonts-liberation"},
      {"DejaVu Sans", "fonts-dejavu-core"},
      {"WenQuanYi Micro Hei", "fonts-wqy-microhei"},  // the Chinese, Japanese and Korean dates
  };
  for (const auto& font : fonts) {
    EXPECT_TRUE(fontFamilyInstalled(font.face))
        << font.face << " is not installed: apt-get install " << font.package << " (make deps)";
  }
}

}  // namespace
}  // namespace qav
