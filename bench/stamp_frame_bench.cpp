// SPDX-License-Identifier: GPL-3.0-or-later
// Stamping one frame: a date-sized box with outline rings at the bottom left
// of a 625/50 frame, on the ffmpeg-made sample when the test samples are there.

#include <benchmark/benchmark.h>

#include "bench_data.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/dv_profile.h"
#include "dv/video_system.h"
#include "stamp/overlay.h"
#include "stamp/stamp_schedule.h"

namespace qav {
namespace {

std::vector<uint8_t> sampleFrame() {
  std::ifstream in(benchSample("pal.dv"), std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.size() < size_t(kDv625.frameBytes)) return {};
  bytes.resize(kDv625.frameBytes);
  return bytes;
}

// 340 x 30 cells of text with three outline rings, as a 22 pt date is.
TextMask dateSizedMask() {
  TextMask m;
  const int w = 346, h = 36;
  m.stride = w + 4;
  m.inkLeft = 2;
  m.inkWidth = w;
  m.rows = h;
  m.cells.assign(size_t(m.stride) * h, 0);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const int edge = std::min(std::min(r, h - 1 - r), std::min(c, w - 1 - c));
      m.cells[size_t(r) * m.stride + m.inkLeft + c] = int16_t(edge >= 3 ? ((r + c) % 3 ? 255 : 0) : 1003 - edge);
    }
  }
  m.x0 = 64;
  m.x1 = 64 + w;
  m.y0 = 492;
  m.y1 = 492 + h;
  return m;
}

void stampFrames(benchmark::State& state, bool textsChangeEveryFrame) {
  const std::vector<uint8_t> source = sampleFrame();
  if (source.empty()) return state.SkipWithError("no test samples: make bench makes them");
  initCodecTables();
  StampOptions options;
  options.stampDate = 1;
  options.outline = 1;
  options.brightness = 220;
  options.outlineLevel = -220;
  StampContext ctx;
  ctx.profile = &kDv625;
  ctx.weights = kFullStrengthWeights;
  auto overlay = std::make_unique<OverlayState>();
  overlay->dateMask = dateSizedMask();
  std::vector<uint8_t> frame;
  for (auto _ : state) {
    frame = source;
    if (textsChangeEveryFrame) ctx.dateKey = ctx.prevDateKey + 1;
    processFrame(ctx, options, *overlay, frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
}

// Every segment tested: the first frame of a window or a new text.
void BM_StampFrameFullTest(benchmark::State& s) { stampFrames(s, true); }
// Unchanged texts: only the segments hit before are tested.
void BM_StampFrameSteady(benchmark::State& s) { stampFrames(s, false); }

BENCHMARK(BM_StampFrameFullTest);
BENCHMARK(BM_StampFrameSteady);

}  // namespace
}  // namespace qav
