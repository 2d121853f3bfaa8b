// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/save_on_exit.h"

#include "settings/config_file.h"

namespace qav {

// Asks only when both flags equal 1; any answer but Yes leaves the record and the settings file
// untouched.
bool confirmSaveOnExit(StampOptions& record, const StampOptions& pageValues, WindowOps& window,
                       const std::string& path, bool* cancelled) {
  // Cleared first, so the return without a question also reports no cancel.
  if (cancelled != nullptr) *cancelled = false;
  if (record.saveOnExit != 1 || record.optionsChanged != 1) return false;
  const MessageResult answer = window.messageBox("Save changes before exiting?", "Warning",
                                                 MessageIcon::Exclamation, MessageButtons::YesNoCancel);
  if (cancelled != nullptr) *cancelled = answer == MessageResult::Cancel;
  if (answer != MessageResult::Yes) return false;
  // Must precede the save, which is given the record, not pageValues.
  storePageOptions(record, pageValues);
  return saveOptions(record, path);
}

}  // namespace qav
