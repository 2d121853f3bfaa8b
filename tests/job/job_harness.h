// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs one stamping job on given input bytes in a fresh folder and keeps
// everything the job showed: log lines, message boxes, progress, output.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "avi/partial_avi.h"
#include "job/stamp_job.h"
#include "settings/stamp_options.h"
#include "support/dv_fixture.h"
#include "support/recording_window_ops.h"

namespace qav::testing {

class JobHarness {
 public:
  JobHarness() : input(dir.file("in.avi")), output(dir.file("out") + "/in.avi") {
    ::mkdir(dir.file("out").c_str(), 0755);
    params.ui = &ui;
    params.options = &options;
    params.stopFlag = &stop;
    params.fileCount = 1;
    // A new record now holds the declared defaults, which draw the date:
    // the harness's jobs draw nothing unless a test asks, so that outputs
    // can be compared with their inputs byte for byte.
    options.stampDate = 0;
    options.stampTime = 0;
  }

  int run(const fixture::Bytes& bytes) {
    fixture::writeFile(input, bytes);
    return runOnly();
  }
  int runOnly() {
    result = runStampJob(params, input, output, &report, seams);
    return result;
  }

  bool outputExists() const { return fixture::fileExists(output); }
  // Where a stopped job keeps its frames.
  std::string partial() const { return partialOutputPath(output); }
  fixture::Bytes outputBytes() const { return fixture::readFile(output); }
  std::vector<std::string> log() const { return ui.logLines(); }

  // The log of a job that ran through: validating, type, start, the given
  // middle lines, the count lines and the success line.
  std::vector<std::string> successLog(const std::string& typeLine, const std::vector<std::string>& middle,
                                      int frames) const {
    std::vector<std::string> lines{"Validating input file " + input + " ...", typeLine, "Start time stamping ..."};
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.push_back(std::to_string(frames) + (frames == 1 ? " frame processed" : " frames processed"));
    lines.push_back("Successfully generated " + output);
    return lines;
  }

  fixture::TempDir dir;
  std::string input;
  std::string output;
  StampOptions options;
  RecordingWindowOps ui;
  std::atomic<int> stop{0};
  BatchParams params;
  JobSeams seams;
  JobReport report;
  int result = -1;
};

// A write seam for a disk that fills up after `room` bytes of its file.
inline DataFile::WriteFunction diskWithRoom(size_t room, int err = ENOSPC) {
  auto written = std::make_shared<size_t>(0);
  return [=](int fd, const void* p, size_t n) -> ssize_t {
    if (*written >= room) {
      errno = err;
      return -1;
    }
    const ssize_t put = ::write(fd, p, std::min(n, room - *written));
    if (put > 0) *written += static_cast<size_t>(put);
    return put;
  };
}

inline const char* kTypeI = "\ttype I DV AVI format";
inline const char* kTypeII = "\ttype II DV AVI format";

}  // namespace qav::testing
