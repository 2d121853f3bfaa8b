// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/stamp_options.h"

#include "settings/option_declarations.h"

namespace qav {

StampOptions::StampOptions() { applyOptionDefaults(*this); }

void applyOptionDefaults(StampOptions& o) {
  // The record's font fields that are no option keep a logical font's values.
  o.font = FontRecord{};
  o.font.quality = 3;
  for (const OptionDeclaration& option : kOptionDeclarations) applyOptionDefault(option, o);
  o.saveOnExit = o.saveOnExitStored;
}

}  // namespace qav
