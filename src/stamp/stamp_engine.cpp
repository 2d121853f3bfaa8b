#include "stamp/stamp_engine.h"

#include "dv/codec_tables.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "stamp/overlay.h"
#include "stamp/stamp_composition.h"
#include "stamp/stamp_schedule.h"
#include "stamp/text_rasterizer.h"

namespace qav {

// Everything the stamping of one file keeps between frames.
struct StampEngine::State : FrameStamper {
  explicit State(const StampOptions& o) : options(o) {}

  // A frame the schedule stamps: bring the masks up to date, then overlay.
  // Text that would leave the picture is not drawn at all, so the job can
  // refuse the file instead of showing part of a text.
  void stampFrame(StampContext& ctx) override {
    const Placement placement = composeStamp(ctx, options, rasterizer, overlay.dateMask, overlay.timeMask);
    if (placement != Placement::Unchanged) lastPlacement = placement;
    if (lastPlacement == Placement::ShiftedToFit) tally.shiftedToFit = true;
    if (lastPlacement == Placement::TwoLines) tally.twoLines = true;
    if (lastPlacement == Placement::OutsidePicture) {
      tally.outsidePicture = true;
      return;
    }
    processFrame(ctx, options, overlay, frame);
    if (drawsOnPicture(ctx)) ++tally.framesStamped;
    if (ctx.widescreen) tally.widescreenFrames = true;
  }

  bool drawsOnPicture(const StampContext& ctx) const {
    const int lines = videoSystemInfo(ctx.videoSystem).lines;
    auto shows = [lines](bool enabled, const TextMask& m) {
      return enabled && m.x1 > m.x0 && m.y1 > m.y0 && m.x1 > 0 && m.x0 < kPictureWidth && m.y1 > 0 &&
             m.y0 < lines;
    };
    return shows(options.stampDate != 0, overlay.dateMask) || shows(options.stampTime != 0, overlay.timeMask);
  }

  const StampOptions& options;
  TextRasterizer rasterizer;
  OverlayState overlay;
  StampSchedule schedule;
  uint8_t* frame = nullptr;  // the DV frame being stepped
  Placement lastPlacement = Placement::AsAsked;
  StampTally tally;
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
  ctx.widescreen = state_->options.widescreenText != 0 && isWidescreenFrame(dvFrame);
  stampScheduleStep(ctx, state_->schedule, state_->options, frameIndex, *state_);
  state_->frame = nullptr;
}

const StampTally& StampEngine::tally() const { return state_->tally; }

}  // namespace qav
