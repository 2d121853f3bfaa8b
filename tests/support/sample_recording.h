// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording moment the generated samples carry (ffmpeg's creation_time
// 2005-03-09T21:50:38), set into a stamping context as a job has it after a
// first valid frame. Shared by the tests, the fidelity bench and the fuzz
// targets, which stamp frames without reading their packs.

#include "dv/video_system.h"
#include "stamp/stamp_context.h"

namespace qav::testing {

inline StampContext sampleRecordingContext(const DvProfile& videoSystem) {
  StampContext ctx;
  ctx.profile = &videoSystem;
  ctx.recording.tm_year = 105;
  ctx.recording.tm_mon = 2;
  ctx.recording.tm_mday = 9;
  ctx.recording.tm_hour = 21;
  ctx.recording.tm_min = 50;
  ctx.recording.tm_sec = 38;
  ctx.dateFound = ctx.timeFound = true;
  ctx.dateKey = 20050309;
  ctx.timeKey = 215038;
  return ctx;
}

}  // namespace qav::testing
