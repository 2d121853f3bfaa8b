// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An AVI copy cut after a whole chunk of its movi list (a stopped job's
// output) made into a valid file of the frames it holds: the sizes of the
// RIFF and the movi list, the frame counts of the main header, of every
// stream header and of the OpenDML header, and an idx1 index of its chunks.

#include <string>

#include "avi/data_file.h"
#include "dv/status.h"

namespace qav {

// `file` is open for writing and holds the cut copy. On success the file
// describes exactly its own chunks. The OpenDML super indexes (indx) are
// turned into JUNK, since they describe the chunks of the whole input; a cut
// inside a later RIFF-AVIX part keeps the first part's idx1 and no index for
// the later part.
Status closeCutAvi(DataFile& file);

// "STEM.partial.EXT" beside path ("NAME.partial" when the name has no extension).
std::string partialOutputPath(const std::string& path);

}  // namespace qav
