#include "stamp/stamp_engine.h"

#include "dv/codec_tables.h"
#include "stamp/overlay.h"
#include "stamp/stamp_composition.h"
#include "stamp/stamp_schedule.h"
#include "stamp/text_rasterizer.h"

namespace qav {

// One version of the date and time masks, placed on the frame.
struct StampMasks {
  TextMask date;
  TextMask time;
};

namespace {

bool sameMask(const TextMask& a, const TextMask& b) {
  return a.stride == b.stride && a.inkLeft == b.inkLeft && a.firstInkRow == b.firstInkRow &&
         a.inkWidth == b.inkWidth && a.rows == b.rows && a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 &&
         a.y1 == b.y1 && a.cells == b.cells;
}

}  // namespace

FrameScratch::FrameScratch() : overlay_(std::make_unique<OverlayState>()) {}
FrameScratch::~FrameScratch() = default;

void applyFramePlan(const FramePlan& plan, const StampOptions& options, FrameScratch& scratch, uint8_t* dvFrame) {
  if (!plan.stamps()) return;
  OverlayState& overlay = *scratch.overlay_;
  if (scratch.masksInUse_ != plan.masks.get()) {
    // The placement memory only holds for the masks it was made with.
    overlay.dateMask = plan.masks->date;
    overlay.timeMask = plan.masks->time;
    overlay.history.setAll(true);
    scratch.masksInUse_ = plan.masks.get();
    scratch.keepAlive_ = plan.masks;
  }
  StampContext ctx = plan.ctx;
  processFrame(ctx, options, overlay, dvFrame);
}

// Everything the stamping of one file keeps between frames.
struct StampEngine::State : FrameStamper {
  explicit State(const StampOptions& o) : options(o) {}

  // A frame the schedule stamps: bring the masks up to date and plan it.
  void stampFrame(StampContext& ctx) override {
    composeStamp(ctx, options, rasterizer, dateMask, timeMask);
    if (!masks || !sameMask(masks->date, dateMask) || !sameMask(masks->time, timeMask)) {
      masks = std::make_shared<const StampMasks>(StampMasks{dateMask, timeMask});
    }
    plan.ctx = ctx;
    plan.masks = masks;
    ctx.stampRendered = true;  // as stamping the frame leaves it
  }

  const StampOptions& options;
  TextRasterizer rasterizer;
  TextMask dateMask;
  TextMask timeMask;
  std::shared_ptr<const StampMasks> masks;  // the latest version handed out
  StampSchedule schedule;
  FramePlan plan;        // the frame being planned
  FrameScratch scratch;  // for step()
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

FramePlan StampEngine::planFrame(StampContext& ctx, int frameIndex) {
  state_->plan = FramePlan{};
  stampScheduleStep(ctx, state_->schedule, state_->options, frameIndex, *state_);
  return std::move(state_->plan);
}

void StampEngine::step(StampContext& ctx, int frameIndex, uint8_t* dvFrame) {
  applyFramePlan(planFrame(ctx, frameIndex), state_->options, state_->scratch, dvFrame);
}

}  // namespace qav
