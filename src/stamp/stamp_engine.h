#pragma once
// The stamping state of one job: masks, hit lists, segment scratch and the
// schedule. The job creates one per file and hands it every frame whose
// recording date and time are valid.

#include <cstdint>
#include <memory>

#include "dv/stamp_context.h"
#include "settings/stamp_options.h"
#include "stamp/stamp_composition.h"

namespace qav {

// What the engine did to the frames of one file so far.
struct StampTally {
  int framesStamped = 0;           // frames whose text was drawn onto the picture
  bool shiftedToFit = false;       // a preset row was moved to stay inside the picture
  bool twoLines = false;           // date and time were put on two lines to fit the picture
  bool outsidePicture = false;     // some text would lie outside the picture; such frames are left as they are
  bool widescreenFrames = false;   // some text was narrowed for 16:9
};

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

  // One frame whose date and time are valid: frameIndex counts every frame of
  // the loop; dvFrame is the DV frame data, changed in place when stamped.
  void step(StampContext& ctx, int frameIndex, uint8_t* dvFrame);

  const StampTally& tally() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qav
