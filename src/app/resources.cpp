// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/resources.h"

#include <QtGlobal>
#include <mutex>

// Outside any namespace, as the resource initialiser requires.
static void registerQavResources() { Q_INIT_RESOURCE(qav); }

namespace qav::app {

void ensureResources() {
  // The resources live in a static library, whose registration the linker
  // would otherwise drop.
  static std::once_flag once;
  std::call_once(once, registerQavResources);
}

}  // namespace qav::app
