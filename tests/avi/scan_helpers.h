// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives the frame reader the way the job does, recording where each frame
// lay in the input and writing every record to an output in order.

#include <vector>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "dv/video_system.h"
#include "support/dv_fixture.h"
#include "support/recording_window_ops.h"

namespace qav::testing {

struct ScanRun {
  int validation = -1;  // 0 when the reader accepted the file
  std::string container;  // as the walker names it
  int32_t lastFrameIndex = 0;
  std::vector<int64_t> frameOffsets;  // input offset of each frame record
  std::vector<int64_t> frameBytes;    // bytes of each frame record (chunk header included)
  std::vector<DvFrameProfile> profiles;
  int passedOver = 0;
  bool readFailed = false;
  std::string failure;
  FrameContext ctx;  // with the first frame's profile
  fixture::Bytes output;
  std::vector<std::string> log;
};

inline ScanRun scanFile(const fixture::Bytes& file, DataFile::ReadFunction readSeam = nullptr) {
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in.avi"), file);
  ScanRun run;
  RecordingWindowOps ui;
  DataFile input;
  if (readSeam) input.setReadFunction(readSeam);
  input.open(dir.file("in.avi"), true);
  FrameReader reader;
  run.validation = reader.open(input, &ui).ok() ? 0 : -1;
  if (run.validation == 0) {
    run.container = reader.containerName();
    run.lastFrameIndex = reader.lastFrameIndex();
    FrameRecord record;
    for (;;) {
      const Status s = reader.next(record);
      if (!s.ok()) {
        run.readFailed = true;
        run.failure = s.message();
        break;
      }
      if (record.kind == FrameRecord::Kind::End) break;
      if (record.isFrame()) {
        if (record.index == 0) applyFrameProfile(run.ctx, record.profile);
        run.frameOffsets.push_back(record.offset);
        run.frameBytes.push_back(static_cast<int64_t>(record.bytes.size()));
        run.profiles.push_back(record.profile);
      }
      run.output.insert(run.output.end(), record.bytes.begin(), record.bytes.end());
    }
    run.passedOver = reader.framesPassedOver();
  }
  run.log = ui.logLines();
  return run;
}

inline std::vector<int64_t> offsetsOf(const std::vector<size_t>& chunks) {
  return std::vector<int64_t>(chunks.begin(), chunks.end());
}

}  // namespace qav::testing
