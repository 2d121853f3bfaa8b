// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamping state of one job: masks, hit lists, segment scratch and the
// schedule. The job creates one per file and hands it every frame whose
// recording date and time are valid.
//
// A frame's stamping has two halves. planFrame runs in frame order: the
// schedule decides whether the frame shows the stamp and the masks are
// brought up to date. applyFramePlan re-codes the frame's segments from the
// plan alone, with the caller's scratch, so frames can be stamped on any
// thread once planned; the result never depends on which scratch or thread
// stamped which frame.

#include <cstdint>
#include <memory>

#include "settings/stamp_options.h"
#include "stamp/frame_damage.h"
#include "stamp/recoded_segments.h"
#include "stamp/stamp_composition.h"
#include "stamp/stamp_context.h"

namespace qav {

// What the engine did to the frames of one file so far.
struct StampTally {
  int framesStamped = 0;           // frames whose text was drawn onto the picture
  bool shiftedToFit = false;       // a preset row was moved to stay inside the picture
  bool twoLines = false;           // date and time were put on two lines to fit the picture
  bool outsidePicture = false;     // some text would lie outside the picture; such frames are left as they are
  bool widescreenFrames = false;   // some text was narrowed for 16:9
};

struct OverlayState;
struct StampMasks;
class TextRasterizer;

// What stamping one frame needs besides the frame: the frame's context as
// the schedule left it, and the masks it shows (shared read-only by every
// frame that shows the same ones). Empty masks: the frame is not stamped.
struct FramePlan {
  StampContext ctx;
  std::shared_ptr<const StampMasks> masks;
  bool stamps() const { return masks != nullptr; }
};

// A stamping thread's own segment scratch and placement memory.
class FrameScratch {
 public:
  FrameScratch();
  ~FrameScratch();
  FrameScratch(const FrameScratch&) = delete;
  FrameScratch& operator=(const FrameScratch&) = delete;

 private:
  friend FrameDamage applyFramePlan(const FramePlan& plan, const StampOptions& options, FrameScratch& scratch,
                                    uint8_t* dvFrame, RecodedSegments* before);
  std::unique_ptr<OverlayState> overlay_;
  const StampMasks* masksInUse_ = nullptr;  // whose masks overlay_ holds
  const TextMask* dateInUse_ = nullptr;     // the versions of them it copied (kept alive by keepAlive_)
  const TextMask* timeInUse_ = nullptr;
  std::shared_ptr<const StampMasks> keepAlive_;
};

// Where one text of a stamped frame lies: its ink box on the frame
// (half-open), and the custom position (x, line top) that puts it there.
struct StampTextPlace {
  bool shown = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int customX = 0, customY = 0;
};
struct StampPlaces {
  StampTextPlace date;
  StampTextPlace time;
};

// The places of the plan's texts; nothing shown when it does not stamp.
StampPlaces stampPlacesOf(const FramePlan& plan);

// Re-codes the segments of dvFrame under the plan's masks (nothing when the
// plan does not stamp); returns what damaged video did to it. With `before`,
// the segments re-coded are added to it as they were.
FrameDamage applyFramePlan(const FramePlan& plan, const StampOptions& options, FrameScratch& scratch,
                           uint8_t* dvFrame, RecodedSegments* before = nullptr);

class StampEngine {
 public:
  // Builds the codec tables if this is the first engine of the process,
  // empties both text masks and marks every segment as hit before. Draws
  // with `rasterizer` when given (it must outlive the engine and be used by
  // no other thread meanwhile), else with a rasterizer of its own.
  explicit StampEngine(const StampOptions& options, TextRasterizer* rasterizer = nullptr);
  ~StampEngine();
  StampEngine(const StampEngine&) = delete;
  StampEngine& operator=(const StampEngine&) = delete;

  // Per-file set-up on the first frame-loop pass; the profile is known by then.
  void beginFile(StampContext& ctx, int firstSecondCount);

  // The in-order half for one frame whose date and time are valid:
  // frameIndex counts every frame of the loop. Advances ctx as stamping the
  // frame would. dvFrame is only read, for its display aspect.
  FramePlan planFrame(StampContext& ctx, int frameIndex, const uint8_t* dvFrame);

  // Both halves at once, with the engine's own scratch: dvFrame is the DV
  // frame data, changed in place when stamped.
  void step(StampContext& ctx, int frameIndex, uint8_t* dvFrame);

  // What planning did to the file's frames so far.
  const StampTally& tally() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qav
