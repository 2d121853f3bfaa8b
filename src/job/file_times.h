// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Output file times from the first and last recording time.

#include <ctime>

#include "settings/stamp_options.h"
#include "stamp/stamp_context.h"

namespace qav {

class DataFile;

// Runs once per successful job, before the output is closed. Returns true when
// the times were set, false when nothing was done.
bool setOutputFileTimes(DataFile& output, const StampOptions& options, const RecordingDateTime& first,
                        const RecordingDateTime& last);

// The same on an open file descriptor.
bool setFileTimesFromRecording(int fd, const StampOptions& options, const RecordingDateTime& first,
                               const RecordingDateTime& last);

// A recording date and time is local wall-clock time; this gives the moment
// it names with the time-zone rules in force on that date (daylight saving
// included). -1 when the date cannot be represented.
std::time_t recordingToUtc(const RecordingDateTime& recording);

// Linux has no call that sets a file's birth time.
constexpr bool platformSetsCreationTime() { return false; }

// Logged once per batch when "first timecode as creation time" is on but the
// platform cannot do it.
extern const char kCreationTimeNotSetLine[];

}  // namespace qav
