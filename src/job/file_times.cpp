// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/data_file.h"

namespace qav {

const char kCreationTimeNotSetLine[] =
    "Note: this system cannot set a file's creation time; output files keep the creation time the system gave "
    "them.";

std::time_t recordingToUtc(const RecordingDateTime& recording) {
  std::tm local{};
  local.tm_year = recording.tm_year;
  local.tm_mon = recording.tm_mon;
  local.tm_mday = recording.tm_mday;
  local.tm_hour = recording.tm_hour;
  local.tm_min = recording.tm_min;
  local.tm_sec = recording.tm_sec;
  // Let the C library decide whether daylight saving was in force on the
  // recording date, instead of applying today's offset to every date.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

bool setFileTimesFromRecording(int fd, const StampOptions& options, const RecordingDateTime& first,
                               const RecordingDateTime& last) {
  // No frame had a valid date and time: the output keeps the platform's times.
  if (first.tm_year == 0) return false;

  // The creation time cannot be set here (platformSetsCreationTime), so the
  // first recording is not used; the batch says so once in the log.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // last access stays as it is
  if (options.lastTimecodeAsModification != 0) {
    const std::time_t modified = recordingToUtc(last);
    if (modified == static_cast<std::time_t>(-1)) return false;
    times[1].tv_sec = modified;
    times[1].tv_nsec = 0;
  } else {
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_NOW;
  }
  return ::futimens(fd, times) == 0;
}

bool setOutputFileTimes(DataFile& output, const StampOptions& options, const RecordingDateTime& first,
                        const RecordingDateTime& last) {
  return output.isOpen() && setFileTimesFromRecording(output.handle(), options, first, last);
}

}  // namespace qav
