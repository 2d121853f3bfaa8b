#include "stamp/stamp_engine.h"

#include "dv/codec_tables.h"
#include "stamp/overlay.h"
#include "stamp/stamp_composition.h"
#include "stamp/stamp_schedule.h"
#include "stamp/text_rasterizer.h"

namespace qav {

// Everything the stamping of one file keeps between frames.
struct StampEngine::State : FrameStamper {
  explicit State(const StampOptions& o) : options(o) {}

  // A frame the schedule stamps: bring the masks up to date, then overlay.
  void stampFrame(StampContext& ctx) override {
    composeStamp(ctx, options, rasterizer, overlay.dateMask, overlay.timeMask);
    processFrame(ctx, options, overlay, frame);
  }

  const StampOptions& options;
  TextRasterizer rasterizer;
  OverlayState overlay;
  StampSchedule schedule;
  uint8_t* frame = nullptr;  // the DV frame being stepped
};

// A fresh state per file: both masks empty, every segment marked as hit before.
StampEngine::StampEngine(const StampOptions& options) {
  initCodecTables();
  state_ = std::make_unique<State>(options);
}

StampEngine::~StampEngine() = default;

void StampEngine::beginFile(StampContext& ctx, int firstSecondCount) {
  setUpStampSchedule(state_->schedule, ctx, state_->options, firstSecondCount);
}

void StampEngine::step(StampContext& ctx, int frameIndex, uint8_t* dvFrame) {
  state_->frame = dvFrame;
  stampScheduleStep(ctx, state_->schedule, state_->options, frameIndex, *state_);
  state_->frame = nullptr;
}

}  // namespace qav
