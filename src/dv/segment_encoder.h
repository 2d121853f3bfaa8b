// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts encodeSegment (dv/segment_codec.h) is built from, for the tests
// and the benchmark: one block's code lists (quantising and bit counting),
// the stamped block's choices, the bit-count memo, the QNO searches, the
// ways of freeing bits and the three-pass segment writer.

#include "dv/bit_count_memo.h"
#include "dv/bit_freeing.h"
#include "dv/block_code_list.h"
#include "dv/qno_search.h"
#include "dv/segment_writer.h"
#include "dv/stamped_block.h"
