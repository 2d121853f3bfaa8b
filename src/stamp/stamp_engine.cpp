// SPDX-License-Identifier: GPL-3.0-or-later
#include "stamp/stamp_engine.h"

#include "dv/codec_tables.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "stamp/overlay.h"
#include "stamp/stamp_composition.h"
#include "stamp/stamp_schedule.h"
#include "stamp/text_rasterizer.h"

namespace qav {

// One version of the date and time masks, placed on the frame. Each mask is
// shared with the versions before it while it stays the same: with frame
// numbers the time changes every frame and the date, much larger, seldom.
struct StampMasks {
  std::shared_ptr<const TextMask> date;
  std::shared_ptr<const TextMask> time;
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

FrameDamage applyFramePlan(const FramePlan& plan, const StampOptions& options, FrameScratch& scratch,
                           uint8_t* dvFrame, RecodedSegments* before) {
  if (!plan.stamps()) return FrameDamage{};
  OverlayState& overlay = *scratch.overlay_;
  if (scratch.masksInUse_ != plan.masks.get()) {
    // The placement memory only holds for the masks it was made with. A
    // mask this scratch holds already (the same version) is not copied again.
    if (scratch.dateInUse_ != plan.masks->date.get()) overlay.dateMask = *plan.masks->date;
    if (scratch.timeInUse_ != plan.masks->time.get()) overlay.timeMask = *plan.masks->time;
    scratch.dateInUse_ = plan.masks->date.get();
    scratch.timeInUse_ = plan.masks->time.get();
    overlay.history.setAll(true);
    scratch.masksInUse_ = plan.masks.get();
    scratch.keepAlive_ = plan.masks;
  }
  StampContext ctx = plan.ctx;
  processFrame(ctx, options, overlay, dvFrame, before);
  return overlay.damage;
}

// Everything the stamping of one file keeps between frames.
struct StampEngine::State : FrameStamper {
  State(const StampOptions& o, TextRasterizer* shared)
      : options(o),
        ownRasterizer(shared ? nullptr : std::make_unique<TextRasterizer>()),
        rasterizer(shared ? *shared : *ownRasterizer) {}

  // A frame the schedule stamps: bring the masks up to date and plan it.
  // Text that would leave the picture is not drawn at all, so the job can
  // refuse the file instead of showing part of a text.
  void stampFrame(StampContext& ctx) override {
    const Placement placement = composeStamp(ctx, options, rasterizer, dateMask, timeMask);
    if (placement != Placement::Unchanged) lastPlacement = placement;
    if (lastPlacement == Placement::ShiftedToFit) tally.shiftedToFit = true;
    if (lastPlacement == Placement::TwoLines) tally.twoLines = true;
    if (lastPlacement == Placement::OutsidePicture) {
      tally.outsidePicture = true;
      return;
    }
    const bool dateSame = masks && sameMask(*masks->date, dateMask);
    const bool timeSame = masks && sameMask(*masks->time, timeMask);
    if (!dateSame || !timeSame) {
      masks = std::make_shared<const StampMasks>(
          StampMasks{dateSame ? masks->date : std::make_shared<const TextMask>(dateMask),
                     timeSame ? masks->time : std::make_shared<const TextMask>(timeMask)});
    }
    plan.ctx = ctx;
    plan.masks = masks;
    ctx.stampRendered = true;  // as stamping the frame leaves it
    if (drawsOnPicture(ctx)) ++tally.framesStamped;
    if (ctx.widescreen) tally.widescreenFrames = true;
  }

  bool drawsOnPicture(const StampContext& ctx) const {
    const int lines = ctx.dvProfile().lines;
    auto shows = [lines](bool enabled, const TextMask& m) {
      return enabled && m.x1 > m.x0 && m.y1 > m.y0 && m.x1 > 0 && m.x0 < kPictureWidth && m.y1 > 0 &&
             m.y0 < lines;
    };
    return shows(options.stampDate != 0, dateMask) || shows(options.stampTime != 0, timeMask);
  }

  const StampOptions& options;
  std::unique_ptr<TextRasterizer> ownRasterizer;  // when none is shared
  TextRasterizer& rasterizer;
  TextMask dateMask;
  TextMask timeMask;
  std::shared_ptr<const StampMasks> masks;  // the latest version handed out
  StampSchedule schedule;
  FramePlan plan;        // the frame being planned
  FrameScratch scratch;  // for step()
  Placement lastPlacement = Placement::AsAsked;
  StampTally tally;
};

// A fresh state per file: both masks empty, every segment marked as hit before.
StampEngine::StampEngine(const StampOptions& options, TextRasterizer* rasterizer) {
  initCodecTables();
  state_ = std::make_unique<State>(options, rasterizer);
}

StampEngine::~StampEngine() = default;

void StampEngine::beginFile(StampContext& ctx, int firstSecondCount) {
  setUpStampSchedule(state_->schedule, ctx, state_->options, firstSecondCount);
}

FramePlan StampEngine::planFrame(StampContext& ctx, int frameIndex, const uint8_t* dvFrame) {
  state_->plan = FramePlan{};
  ctx.widescreen = state_->options.widescreenText != 0 && isWidescreenFrame(dvFrame);
  stampScheduleStep(ctx, state_->schedule, state_->options, frameIndex, *state_);
  return std::move(state_->plan);
}

void StampEngine::step(StampContext& ctx, int frameIndex, uint8_t* dvFrame) {
  applyFramePlan(planFrame(ctx, frameIndex, dvFrame), state_->options, state_->scratch, dvFrame);
}

const StampTally& StampEngine::tally() const { return state_->tally; }

namespace {

StampTextPlace placeOf(const TextMask& mask, const StampContext& ctx) {
  StampTextPlace place;
  place.shown = mask.inkWidth > 0 && mask.rows > 0;
  if (!place.shown) return place;
  place.x0 = mask.x0;
  place.y0 = mask.y0;
  place.x1 = mask.x1;
  place.y1 = mask.y1;
  // The inverse of the composition's row placement.
  place.customX = mask.x0;
  place.customY = mask.y0 - mask.firstInkRow + ctx.lineTop;
  return place;
}

}  // namespace

StampPlaces stampPlacesOf(const FramePlan& plan) {
  StampPlaces places;
  if (!plan.stamps()) return places;
  places.date = placeOf(*plan.masks->date, plan.ctx);
  places.time = placeOf(*plan.masks->time, plan.ctx);
  return places;
}

}  // namespace qav
