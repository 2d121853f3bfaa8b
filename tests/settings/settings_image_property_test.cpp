// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever bytes a settings file holds behind a valid header, loading must
// give options that keep every rule, and saving them must give them back.

#include <gtest/gtest.h>

#include <random>

#include "settings/config_file.h"
#include "settings/option_checks.h"
#include "settings_test_support.h"

namespace qav {
namespace {

using testing_support::HandMadeFile;
using testing_support::persistedFields;

// Mostly small numbers, so that valid and barely invalid values both turn up.
int64_t someValue(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return static_cast<int64_t>(rng() % 12);
    case 1: return static_cast<int64_t>(rng() % 600) - 300;
    case 2: return static_cast<int64_t>(rng() % 3);
    default: return static_cast<int64_t>(rng());
  }
}

TEST(SettingsImages, AnyBlockLoadsIntoValidOptionsThatRoundTrip) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    HandMadeFile file;
    file.defaults();
    for (int offset = 0; offset < 220; offset += 4) {
      if (offset >= 44 && offset < 136) continue;  // the font record: below
      if (rng() % 3 == 0) file.field(offset, someValue(rng));
    }
    for (int i = 0; i < 92; ++i) {
      if (rng() % 8 == 0) file.byteAt(16 + 44 + i, static_cast<uint8_t>(rng()));
    }
    for (int i = 236; i < 492; ++i) {
      if (rng() % 16 == 0) file.byteAt(i, static_cast<uint8_t>(rng()));
    }

    StampOptions loaded;
    std::vector<std::string> warnings;
    ASSERT_TRUE(decodeSettingsFile(file.bytes().data(), file.bytes().size(), loaded, &warnings));
    ASSERT_EQ(firstOptionFault(loaded), "");
    ASSERT_LT(loaded.font.faceName.size(), 32u);

    const SettingsFileImage image = encodeSettingsFile(loaded);
    StampOptions again;
    std::vector<std::string> none;
    ASSERT_TRUE(decodeSettingsFile(image.data(), image.size(), again, &none));
    EXPECT_TRUE(none.empty());
    if (!checkOutputFolder(loaded.outputFolder).ok) {
      EXPECT_EQ(again.outputFolder, "");  // never stored cut
      again.outputFolder = loaded.outputFolder;
    }
    ASSERT_EQ(persistedFields(again), persistedFields(loaded));
  }
}

}  // namespace
}  // namespace qav
