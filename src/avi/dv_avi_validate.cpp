#include <cstdint>

#include "avi/avi_tags.h"
#include "avi/dv_avi.h"
#include "dv/video_system.h"
#include "job/job_log.h"

namespace qav {

namespace {

// RIFF chunks start on 2-byte boundaries, so tags are looked for at every even offset.
constexpr int64_t kTagStep = 2;

// Offsets within the AVI stream header, from its "strh" tag.
constexpr int kStrhTypeTag = 8;
constexpr int kStrhHandlerTag = 12;
constexpr int kStrhLength = 40;

void log(WindowOps* ui, const std::string& line) {
  if (ui) appendLogLine(*ui, line);
}

// Handlers capture programs and codecs write for 25 Mbit/s DV (compared case
// folded, so "DVSD" and "dvsd" are one entry). The frames decide the rest.
constexpr const char* kDv25Handlers[] = {"dvsd", "dv25", "cdvc", "dvc "};

bool isDv25Handler(const uint8_t* p) {
  for (const char* handler : kDv25Handlers) {
    if (tagMatches(p, handler)) return true;
  }
  return false;
}

bool isDvStreamHeader(const uint8_t* p) {
  return tagMatches(p, "strh") && (tagMatches(p + kStrhTypeTag, "vids") || tagMatches(p + kStrhTypeTag, "iavs")) &&
         isDv25Handler(p + kStrhHandlerTag);
}

}  // namespace

int validateDvAvi(DataFile& input, DataFile* output, uint8_t* buffer, int32_t* aviType, int32_t* lastFrameIndex,
                  WindowOps* ui) {
  const int64_t n = input.read(buffer, kFrameBufferBytes);
  if (n < kFrameBufferBytes) {
    log(ui, "***Error: file is too small to be an DV AVI file.");
    return -1;
  }
  if (!tagMatches(buffer, "riff") || !tagMatches(buffer + 8, "avi ")) {
    log(ui, "***Error: the file is not an AVI file.");
    return -1;
  }

  int64_t i = 12;
  while (i + kStrhLength + 4 <= n && !isDvStreamHeader(buffer + i)) i += kTagStep;
  if (i + kStrhLength + 4 > n) {
    log(ui, "***Error: the file is not a valid DV AVI file.");
    return -1;
  }
  // The length field is a count of frames; widen before taking one off.
  *lastFrameIndex = static_cast<int32_t>(static_cast<uint32_t>(readLe32(buffer + i + kStrhLength)) - 1u);
  if (tagMatches(buffer + i + kStrhTypeTag, "iavs")) {
    log(ui, "\ttype I DV AVI format");
    *aviType = kAviTypeI;
  } else {
    log(ui, "\ttype II DV AVI format");
    *aviType = kAviTypeII;
  }

  int64_t j = i + 16;
  while (j + 4 <= n && !tagMatches(buffer + j, "movi")) j += kTagStep;
  if (j + 4 > n) {
    log(ui, std::string("***Error: the file is not a valid type ") + (*aviType == kAviTypeI ? "I" : "II") +
                " DV AVI file.");
    return -1;
  }

  const int64_t h = j + 4;
  if (output && output->write(buffer, h) != h) {
    log(ui, kWriteFailedLine);
    return -1;
  }
  input.seek(-(n - h), SeekOrigin::Current);
  return 0;
}

}  // namespace qav
