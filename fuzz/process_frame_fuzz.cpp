// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: one DV frame through the stamping of a frame with the
// default stamp (the date, bottom left, as a fresh settings file has it).
// The first input byte picks the video system; the rest, cut or padded with
// zeros to a whole frame, is the frame. The masks are rendered once per
// system, so each run costs one frame's segment work. Built by CMake with
// -DQAV_FUZZ=ON and clang; `make fuzz` runs it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/video_system.h"
#include "settings/stamp_options.h"
#include "stamp/stamp_context.h"
#include "stamp/stamp_engine.h"
#include "support/sample_recording.h"

namespace {

using namespace qav;

// A job's engine for one stamped profile, set up as for a file whose first
// frame carries 2005-03-09 21:50:38.
struct SystemEngine {
  explicit SystemEngine(const StampOptions& options, const DvProfile& profile)
      : ctx(testing::sampleRecordingContext(profile)), engine(options) {
    engine.beginFile(ctx, 25);
  }
  StampContext ctx;
  StampEngine engine;
  int frameIndex = 0;
};

const StampOptions& defaultOptions() {
  static const StampOptions options = [] {
    StampOptions o;
    applyOptionDefaults(o);
    return o;
  }();
  return options;
}

SystemEngine& engineFor(int choice) {
  static SystemEngine ntsc(defaultOptions(), kDv525);
  static SystemEngine pal(defaultOptions(), kDv625);
  static SystemEngine dvcpro(defaultOptions(), kDvcpro25);
  SystemEngine* engines[] = {&ntsc, &pal, &dvcpro};
  return *engines[choice % 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SystemEngine& e = engineFor(data[0]);
  const size_t frameBytes = static_cast<size_t>(e.ctx.dvProfile().frameBytes);
  std::vector<uint8_t> frame(frameBytes, 0);
  std::memcpy(frame.data(), data + 1, std::min(size - 1, frameBytes));
  // Same text every frame: the placement and the masks stay, only the
  // segments differ.
  e.ctx.prevDateKey = e.ctx.dateKey;
  e.ctx.prevTimeKey = e.ctx.timeKey;
  if (e.frameIndex == (1 << 30)) e.frameIndex = 1;
  e.engine.step(e.ctx, e.frameIndex++, frame.data());
  return 0;
}
