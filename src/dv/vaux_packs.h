// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Packs of a DV frame's VAUX area: the recording date and time some
// camcorders write only there, and the display aspect of the video control
// pack.

#include <cstdint>

#include "dv/recording_date.h"
#include "dv/frame_context.h"
#include "dv/video_system.h"

namespace qav {

// Every pack the frame readers here look at (subcode and VAUX, and the
// header block's application ID) lies in the first six DIF blocks of DIF
// sequence 0 or 6 (the first sequence of the frame's second channel half).
constexpr int kPackAreaSequences[2] = {0, 6};
constexpr int kPackAreaBytes = 6 * kDifBlockBytes;

// Bytes of a DV frame the VAUX readers look at: up to the last VAUX block of
// DIF sequence 6.
constexpr int kVauxSearchSpan = kPackAreaSequences[1] * kDifSequenceBytes + kPackAreaBytes;

// The first pack with this header in the VAUX blocks of DIF sequences 0 and
// 6, or nullptr. dvFrame spans kVauxSearchSpan bytes.
const uint8_t* findVauxPack(const uint8_t* dvFrame, uint8_t header);

// The recording date and time from the VAUX packs 0x62 and 0x63, decoded,
// checked and adjusted exactly as the subcode's. kRecordingNoCode when the
// area lacks either pack.
int readVauxRecordingDateTime(FrameContext& ctx, const uint8_t* dvFrame, const TimeAdjustment& adjustment);

// Where a frame's valid date and time came from.
enum class RecordingSource { None, Subcode, Vaux };

// The subcode first, where camcorders commonly write the pair; the VAUX pair
// when the subcode has no valid pair. The result code is the
// subcode's, or the VAUX area's when the subcode has no packs at all or the
// VAUX pair is valid. dvFrame spans kVauxSearchSpan bytes.
int readFrameRecordingDateTime(FrameContext& ctx, const uint8_t* dvFrame, const TimeAdjustment& adjustment,
                               RecordingSource* source);

// True when the video control pack (0x61) says the picture is 16:9: display
// select 2, or 7 on a frame of application ID 0 (the rule DV demuxers use).
bool isWidescreenFrame(const uint8_t* dvFrame);

}  // namespace qav
