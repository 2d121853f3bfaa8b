#include "job/file_times.h"

namespace qav {

// Placeholder until output file times are implemented: leaves the platform's times.
bool setOutputFileTimes(DataFile&, const StampOptions&, const RecordingDateTime&, const RecordingDateTime&) {
  return false;
}

}  // namespace qav
