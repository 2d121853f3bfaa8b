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

#include "dv/stamp_context.h"
#include "settings/stamp_options.h"

namespace qav {

struct OverlayState;
struct StampMasks;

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
  friend void applyFramePlan(const FramePlan& plan, const StampOptions& options, FrameScratch& scratch,
                             uint8_t* dvFrame);
  std::unique_ptr<OverlayState> overlay_;
  const StampMasks* masksInUse_ = nullptr;  // whose masks overlay_ holds
  std::shared_ptr<const StampMasks> keepAlive_;
};

// Re-codes the segments of dvFrame under the plan's masks (nothing when the
// plan does not stamp).
void applyFramePlan(const FramePlan& plan, const StampOptions& options, FrameScratch& scratch, uint8_t* dvFrame);

class StampEngine {
 public:
  // Builds the codec tables if this is the first engine of the process,
  // empties both text masks and marks every segment as hit before.
  explicit StampEngine(const StampOptions& options);
  ~StampEngine();
  StampEngine(const StampEngine&) = delete;
  StampEngine& operator=(const StampEngine&) = delete;

  // Per-file set-up on the first frame-loop pass; videoSystem is known by then.
  void beginFile(StampContext& ctx, int firstSecondCount);

  // The in-order half for one frame whose date and time are valid:
  // frameIndex counts every frame of the loop. Advances ctx as stamping the
  // frame would.
  FramePlan planFrame(StampContext& ctx, int frameIndex);

  // Both halves at once, with the engine's own scratch: dvFrame is the DV
  // frame data, changed in place when stamped.
  void step(StampContext& ctx, int frameIndex, uint8_t* dvFrame);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qav
