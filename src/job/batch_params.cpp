// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/batch_params.h"

namespace qav {

// Works on a copy of the options, so switches flipped during a run take effect here without
// altering the record the jobs read.
StampOptions fileTimeOptions(const BatchParams& params) {
  StampOptions options = *params.options;
  if (params.fileTimes != nullptr) {
    options.firstTimecodeAsCreation = params.fileTimes->firstTimecodeAsCreation.load();
    options.lastTimecodeAsModification = params.fileTimes->lastTimecodeAsModification.load();
  }
  return options;
}

}  // namespace qav
