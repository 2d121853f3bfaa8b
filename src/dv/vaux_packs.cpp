// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/vaux_packs.h"

#include <vector>

#include "dv/video_system.h"

namespace qav {

namespace {

constexpr uint8_t kVideoControlPack = 0x61;
constexpr uint8_t kDatePack = 0x62;
constexpr uint8_t kTimePack = 0x63;
constexpr uint8_t kNoPack = 0xFF;
constexpr int kPackBytes = 5;

// VAUX blocks are blocks 3, 4 and 5 of a DIF sequence; each holds 15 packs
// after its 3-byte block ID.
constexpr int kVauxBlocks[3] = {3 * kDifBlockBytes, 4 * kDifBlockBytes, 5 * kDifBlockBytes};
constexpr int kPacksPerVauxBlock = 15;
constexpr int kBlockIdBytes = 3;

// The subcode's layout, for the image the VAUX pair is laid into: DV frame
// data + 80 is the first subcode block; its first pack starts 6 bytes in and
// the second 8 bytes after that.
constexpr int kFirstSubcodePack = 6;
constexpr int kSubcodePackStride = 8;

// Display select of the video control pack (PC2 bits 2..0) and the
// application ID of the header block (byte 4, bits 2..0).
constexpr int kDisplaySelectWide = 2;
constexpr int kDisplaySelectWideOnApt0 = 7;

}  // namespace

const uint8_t* findVauxPack(const uint8_t* dvFrame, uint8_t header) {
  for (int sequence : kPackAreaSequences) {
    for (int block : kVauxBlocks) {
      const uint8_t* packs = dvFrame + sequence * kDifSequenceBytes + block + kBlockIdBytes;
      for (int k = 0; k < kPacksPerVauxBlock; ++k) {
        if (packs[k * kPackBytes] == header) return packs + k * kPackBytes;
      }
    }
  }
  return nullptr;
}

int readVauxRecordingDateTime(FrameContext& ctx, const uint8_t* dvFrame, const TimeAdjustment& adjustment) {
  const uint8_t* date = findVauxPack(dvFrame, kDatePack);
  const uint8_t* time = findVauxPack(dvFrame, kTimePack);
  if (date == nullptr || time == nullptr) {
    ctx.dateFound = false;
    ctx.timeFound = false;
    return kRecordingNoCode;
  }
  // The pair goes into an otherwise empty subcode image, so that it passes
  // the very decoding, checks and adjustment the subcode's packs pass.
  std::vector<uint8_t> subcode(kSubcodeSearchSpan, kNoPack);
  uint8_t* packs = subcode.data() + kFirstSubcodePack;
  std::copy(date, date + kPackBytes, packs);
  std::copy(time, time + kPackBytes, packs + kSubcodePackStride);
  return readRecordingDateTime(ctx, subcode.data(), adjustment);
}

int readFrameRecordingDateTime(FrameContext& ctx, const uint8_t* dvFrame, const TimeAdjustment& adjustment,
                               RecordingSource* source) {
  *source = RecordingSource::None;
  const int fromSubcode = readRecordingDateTime(ctx, dvFrame + kFirstSubcodeOffset, adjustment);
  if (fromSubcode == kRecordingValid) {
    *source = RecordingSource::Subcode;
    return fromSubcode;
  }
  const int fromVaux = readVauxRecordingDateTime(ctx, dvFrame, adjustment);
  if (fromVaux == kRecordingValid) {
    *source = RecordingSource::Vaux;
    return fromVaux;
  }
  if (fromSubcode == kRecordingNoCode) return fromVaux;
  // The subcode's own verdict counts; put its found flags back.
  readRecordingDateTime(ctx, dvFrame + kFirstSubcodeOffset, adjustment);
  return fromSubcode;
}

bool isWidescreenFrame(const uint8_t* dvFrame) {
  const uint8_t* control = findVauxPack(dvFrame, kVideoControlPack);
  if (control == nullptr) return false;
  const int displaySelect = control[2] & 0x07;
  const int applicationId = dvFrame[4] & 0x07;
  return displaySelect == kDisplaySelectWide || (applicationId == 0 && displaySelect == kDisplaySelectWideOnApt0);
}

}  // namespace qav
