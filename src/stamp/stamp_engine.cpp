#include "stamp/stamp_engine.h"

namespace qav {

// Until the overlay lands the engine leaves every frame as it is.
struct StampEngine::State {
  const StampOptions& options;
};

StampEngine::StampEngine(const StampOptions& options) : state_(new State{options}) {}
StampEngine::~StampEngine() = default;

void StampEngine::beginFile(StampContext&, int) {}
void StampEngine::step(StampContext&, int, uint8_t*) {}

}  // namespace qav
