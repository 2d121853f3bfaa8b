// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An AVI copy cut after a whole chunk of its movi list (a stopped job's
// output) made into a valid file of the frames it holds: the sizes of the
// RIFF parts and the movi lists, the frame counts of the main header, of
// every stream header and of the OpenDML header, an idx1 index of the first
// part's chunks, and the OpenDML indexes.

#include <string>

#include "base/data_file.h"
#include "base/status.h"

namespace qav {

// `file` is open for reading and writing and holds the cut copy. On success
// the file describes exactly its own chunks. Whole parts before the cut keep
// their indexes; the cut part gets a fresh standard index (ix##) per stream
// with a super index (indx), which then lists the indexes of the parts the
// file holds. Standard indexes left in the cut part become JUNK.
Status closeCutAvi(DataFile& file);

// "STEM.partial.EXT" beside path ("NAME.partial" when the name has no
// extension); from number 2 on "STEM.partial-2.EXT" and so on, the free
// names a cut output takes when the first is held.
std::string partialOutputPath(const std::string& path, int number = 1);

}  // namespace qav
