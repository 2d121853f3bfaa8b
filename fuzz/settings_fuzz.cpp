// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the settings reader: any bytes must load (or be
// refused) without reading outside the image, must give options that keep
// every rule, and must survive a save and load unchanged.
//
// Built by CMake with -DQAV_FUZZ=ON and clang; `make fuzz` runs it with
// -max_len=600.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "settings/config_file.h"
#include "settings/option_checks.h"

namespace {

bool samePersisted(const qav::StampOptions& a, const qav::StampOptions& b) {
  const qav::SettingsFileImage left = qav::encodeSettingsFile(a);
  const qav::SettingsFileImage right = qav::encodeSettingsFile(b);
  return left == right && a.outputFolder.size() == b.outputFolder.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh copy, so that the fuzzer's bounds checks see exactly `size` bytes.
  const std::vector<uint8_t> bytes(data, data + size);
  qav::StampOptions options;
  qav::applyOptionDefaults(options);
  std::vector<std::string> warnings;
  if (!qav::decodeSettingsFile(bytes.data(), bytes.size(), options, &warnings)) return 0;
  if (!qav::firstOptionFault(options).empty()) std::abort();

  const qav::SettingsFileImage image = qav::encodeSettingsFile(options);
  qav::StampOptions again;
  std::vector<std::string> none;
  if (!qav::decodeSettingsFile(image.data(), image.size(), again, &none) || !none.empty()) std::abort();
  if (qav::checkOutputFolder(options.outputFolder).ok && !samePersisted(options, again)) std::abort();
  return 0;
}
