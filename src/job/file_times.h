#pragma once
// Output file times from the first and last recording time.

#include "dv/stamp_context.h"
#include "settings/stamp_options.h"

namespace qav {

class DataFile;

// Runs once per successful job, before the output is closed. Returns true when
// the times were set, false when nothing was done.
bool setOutputFileTimes(DataFile& output, const StampOptions& options, const RecordingDateTime& first,
                        const RecordingDateTime& last);

}  // namespace qav
