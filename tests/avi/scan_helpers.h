#pragma once
// Drives validation and the frame scanner the way the job does, recording
// where each accepted frame lay in the input.

#include <vector>

#include "avi/data_file.h"
#include "avi/dv_avi.h"
#include "dv/video_system.h"
#include "support/dv_fixture.h"
#include "support/recording_window_ops.h"

namespace qav::testing {

struct ScanRun {
  int validation = -1;
  int32_t aviType = -1;
  int32_t lastFrameIndex = 0;
  std::vector<int64_t> frameOffsets;  // input offset of each accepted frame chunk
  std::vector<int32_t> frameBytes;
  int lastResult = 0;
  int32_t frameReadSize = 0;
  StampContext ctx;
  fixture::Bytes output;
  std::vector<std::string> log;
};

inline ScanRun scanFile(const fixture::Bytes& file) {
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in.avi"), file);
  ScanRun run;
  RecordingWindowOps ui;
  {
    DataFile input, output;
    input.open(dir.file("in.avi"), true);
    output.open(dir.file("out.avi"), false);
    std::vector<uint8_t> buffer(kFrameBufferBytes);
    run.validation = validateDvAvi(input, &output, buffer.data(), &run.aviType, &run.lastFrameIndex, &ui);
    if (run.validation == 0) {
      FrameScanState scan;
      int32_t count = 0;
      int r = readNextFrame(run.ctx, scan, input, &output, buffer.data(), &count, run.aviType, true, &ui);
      while (r == 0) {
        run.frameOffsets.push_back(input.tell() - count);
        run.frameBytes.push_back(count);
        output.write(buffer.data(), count);
        r = readNextFrame(run.ctx, scan, input, &output, buffer.data(), &count, run.aviType, false, &ui);
      }
      run.lastResult = r;
      run.frameReadSize = scan.frameReadSize;
      if (r == 1) {
        output.write(buffer.data(), count);
        for (int64_t n; (n = input.read(buffer.data(), kFrameBufferBytes)) > 0;) output.write(buffer.data(), n);
      }
    }
  }
  run.output = fixture::readFile(dir.file("out.avi"));
  run.log = ui.logLines();
  return run;
}

inline std::vector<int64_t> offsetsOf(const std::vector<size_t>& chunks) {
  return std::vector<int64_t>(chunks.begin(), chunks.end());
}

}  // namespace qav::testing
