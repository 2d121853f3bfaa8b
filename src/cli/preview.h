#pragma once
// --preview: one frame of a DV AVI file as a PNG picture, stamped in memory
// exactly as the job would stamp it.

#include <string>

#include "settings/stamp_options.h"

namespace qav::cli {

// Writes frame frameIndex (0-based, as the job's frame loop counts) of input
// to pngPath: stamped with options unless original. False with error set
// when the file cannot be read, has fewer frames, or the picture cannot be
// written.
bool writePreview(const std::string& input, int frameIndex, bool original, const StampOptions& options,
                  const std::string& pngPath, std::string& error);

}  // namespace qav::cli
