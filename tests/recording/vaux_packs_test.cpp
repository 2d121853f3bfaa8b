// SPDX-License-Identifier: GPL-3.0-or-later
// Recording dates that sit only in the VAUX area, and the aspect bits of the
// video control pack.
#include "dv/vaux_packs.h"

#include <gtest/gtest.h>

#include "support/dv_fixture.h"

namespace qav {
namespace {

using fixture::Bytes;

// The fixture file is read once, on the first call, and kept in a static. The result is a copy, so
// a test can patch its frame without changing what later callers get.
Bytes palFrame() {
  static const Bytes frame = fixture::palFrames(1).at(0);
  return frame;
}
Bytes ntscFrame() {
  static const Bytes frame = fixture::ntscFrames(1).at(0);
  return frame;
}

// State of the recording packs in one area of the frame. Valid keeps the date that frameWith
// writes, Wiped overwrites the packs so that none is found, and Unset leaves the date pack in
// place but spoils one of its bytes. A reader thus finds nothing in a wiped area, but finds a pack
// without a usable date in an unset one.
enum class Packs { Valid, Wiped, Unset };

// One combination of subcode and VAUX states with the result code, source and day it must give.
struct SourceCase {
  const char* name;
  Packs subcode;
  Packs vaux;
  int expectedCode;
  RecordingSource expectedSource;
  int expectedDay;  // of the date read, when valid
};

// Subcode dated the 9th, VAUX the 3rd, so the day tells which was read.
Bytes frameWith(const Bytes& source, Packs subcode, Packs vaux) {
  // Both areas are dated before either is spoiled, since wiping and unsetting work on packs that
  // are already there.
  Bytes f = source;
  fixture::setSubcodeRecording(f, 5, 3, 9, 21, 50, 38);
  fixture::setVauxRecording(f, 4, 7, 3, 21, 50, 38);
  if (subcode == Packs::Wiped) fixture::removeSubcodeRecording(f);
  if (vaux == Packs::Wiped) {
    // Date pack (0x62) and time pack (0x63) both go, so neither half of a recording time is left
    // in VAUX.
    fixture::replaceVauxPacks(f, 0x62, fixture::kEmptyPack);
    fixture::replaceVauxPacks(f, 0x63, fixture::kEmptyPack);
  }
  if (subcode == Packs::Unset) {
    // Walks each DIF sequence, its 2 subcode blocks and their 6 packs. Only byte 4 of the date
    // packs changes: the pack ID and the time packs stay, so the area must read as
    // kRecordingDateUnset and not as kRecordingNoCode.
    for (int seq = 0; seq < fixture::difSequences(f); ++seq)
      for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 6; ++k)
          if (*fixture::subcodePack(f, seq, b, k) == 0x62) fixture::subcodePack(f, seq, b, k)[4] = 0xFF;
  }
  if (vaux == Packs::Unset) {
    // The same for VAUX, which has 3 blocks of 15 packs in each sequence, 45 packs in all.
    for (int seq = 0; seq < fixture::difSequences(f); ++seq)
      for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 15; ++k)
          if (*fixture::vauxPack(f, seq, b, k) == 0x62) fixture::vauxPack(f, seq, b, k)[4] = 0xFF;
  }
  return f;
}

TEST(FrameRecordingDateTime, SubcodeFirstThenVaux) {
  const SourceCase cases[] = {
      {"both valid: the subcode wins", Packs::Valid, Packs::Valid, kRecordingValid, RecordingSource::Subcode, 9},
      {"subcode wiped: VAUX", Packs::Wiped, Packs::Valid, kRecordingValid, RecordingSource::Vaux, 3},
      {"subcode unset: VAUX", Packs::Unset, Packs::Valid, kRecordingValid, RecordingSource::Vaux, 3},
      {"subcode valid, VAUX wiped", Packs::Valid, Packs::Wiped, kRecordingValid, RecordingSource::Subcode, 9},
      {"both wiped", Packs::Wiped, Packs::Wiped, kRecordingNoCode, RecordingSource::None, 0},
      {"subcode wiped, VAUX unset: its verdict", Packs::Wiped, Packs::Unset, kRecordingDateUnset,
       RecordingSource::None, 0},
      {"subcode unset, VAUX wiped: the subcode's verdict", Packs::Unset, Packs::Wiped, kRecordingDateUnset,
       RecordingSource::None, 0},
  };
  // PAL and NTSC frames differ in their number of DIF sequences, so each case runs on both.
  for (const Bytes& source : {palFrame(), ntscFrame()}) {
    for (const SourceCase& c : cases) {
      const Bytes f = frameWith(source, c.subcode, c.vaux);
      FrameContext ctx;
      // Starts at a value other than None, so the cases that expect None also prove that the
      // reader sets the source when it finds no date.
      RecordingSource from = RecordingSource::Subcode;
      EXPECT_EQ(readFrameRecordingDateTime(ctx, f.data(), {}, &from), c.expectedCode) << c.name;
      EXPECT_EQ(from, c.expectedSource) << c.name;
      // The failing cases have no date to compare; their expectedDay of 0 is only a filler.
      if (c.expectedCode != kRecordingValid) continue;
      EXPECT_EQ(ctx.recording.tm_mday, c.expectedDay) << c.name;
      EXPECT_EQ(ctx.recording.tm_hour, 21) << c.name;
      EXPECT_EQ(ctx.recording.tm_sec, 38) << c.name;
    }
  }
}

TEST(FrameRecordingDateTime, VauxDatesAreAdjustedAndKeyedLikeSubcodeDates) {
  Bytes vauxOnly = frameWith(palFrame(), Packs::Wiped, Packs::Valid);
  Bytes subcodeOnly = frameWith(palFrame(), Packs::Valid, Packs::Wiped);
  // frameWith dated the subcode the 9th. With the VAUX date written over it, the two frames carry
  // the same moment in different areas, and any difference below comes from the route taken.
  fixture::setSubcodeRecording(subcodeOnly, 4, 7, 3, 21, 50, 38);  // the VAUX date, in the subcode
  const TimeAdjustment plusThreeHours{0, 3, 0, 0};
  FrameContext fromVaux, fromSubcode;
  RecordingSource source = RecordingSource::None;
  ASSERT_EQ(readFrameRecordingDateTime(fromVaux, vauxOnly.data(), plusThreeHours, &source), kRecordingValid);
  EXPECT_EQ(source, RecordingSource::Vaux);
  ASSERT_EQ(readFrameRecordingDateTime(fromSubcode, subcodeOnly.data(), plusThreeHours, &source), kRecordingValid);
  EXPECT_EQ(source, RecordingSource::Subcode);
  // 21:50 + 3 h is 00:50 on the 4th, by either route.
  EXPECT_EQ(fromVaux.recording.tm_mday, 4);
  EXPECT_EQ(fromVaux.recording.tm_hour, 0);
  EXPECT_EQ(fromVaux.dateKey, fromSubcode.dateKey);
  EXPECT_EQ(fromVaux.timeKey, fromSubcode.timeKey);
  // Compares the whole moment, including the year, month, minutes and seconds that are not checked
  // one by one above.
  EXPECT_EQ(std::mktime(&fromVaux.recording), std::mktime(&fromSubcode.recording));
}

TEST(FrameRecordingDateTime, VauxMonthOutsideTheCalendarIsInvalid) {
  Bytes f = frameWith(palFrame(), Packs::Wiped, Packs::Valid);
  // Month 13 in an otherwise complete date pack. The time packs are untouched and the subcode is
  // wiped, so the date alone decides the result.
  fixture::replaceVauxPacks(f, 0x62, fixture::datePack(4, 13, 3));
  FrameContext ctx;
  RecordingSource source = RecordingSource::None;
  EXPECT_EQ(readFrameRecordingDateTime(ctx, f.data(), {}, &source), kRecordingDateUnset);
  EXPECT_EQ(source, RecordingSource::None);
}

TEST(FrameRecordingDateTime, EpochDefaultInTheSubcodeGivesWayToARealVauxDate) {
  Bytes f = frameWith(palFrame(), Packs::Valid, Packs::Valid);
  // Replaces the valid subcode date with 1970-01-01 00:00:00 while VAUX keeps the 3rd. A default
  // date counts as no date as long as VAUX has a better one.
  fixture::setSubcodeRecording(f, 70, 1, 1, 0, 0, 0);
  FrameContext ctx;
  RecordingSource source = RecordingSource::None;
  ASSERT_EQ(readFrameRecordingDateTime(ctx, f.data(), {}, &source), kRecordingValid);
  EXPECT_EQ(source, RecordingSource::Vaux);
  EXPECT_EQ(ctx.recording.tm_mday, 3);
  EXPECT_FALSE(ctx.epochDefault);
  // Both areas dated as the muxer's default: the subcode's verdict.
  fixture::setVauxRecording(f, 70, 1, 1, 0, 0, 0);
  // ctx and source are reused from the read above, so the source must go from Vaux back to None
  // and epochDefault from false to true.
  EXPECT_EQ(readFrameRecordingDateTime(ctx, f.data(), {}, &source), kRecordingEpochDefault);
  EXPECT_EQ(source, RecordingSource::None);
  EXPECT_TRUE(ctx.epochDefault);
}

TEST(FindVauxPack, FindsPacksOfEitherChannelHalfAndNothingElse) {
  Bytes f = palFrame();
  ASSERT_NE(findVauxPack(f.data(), 0x60), nullptr);  // ffmpeg writes the source pack
  EXPECT_EQ(findVauxPack(f.data(), 0x65), nullptr);
  // Only in DIF sequence 6's last VAUX block, last pack.
  fixture::replaceVauxPacks(f, 0x60, fixture::kEmptyPack);
  // With all other 0x60 packs gone, this is the last slot of its sequence: block 2 of 0..2, pack
  // 14 of 0..14. Only the ID byte is written, as the search goes by that. A search that ended one
  // sequence, block or pack early would miss it.
  fixture::vauxPack(f, 6, 2, 14)[0] = 0x60;
  // Compares addresses: the result points into the frame itself, at the very slot that was
  // patched.
  EXPECT_EQ(findVauxPack(f.data(), 0x60), fixture::vauxPack(f, 6, 2, 14));
}

TEST(WidescreenFrame, DisplaySelectOfTheVideoControlPack) {
  // ffmpeg's own 4:3 frames, and the same frames marked 16:9.
  for (const Bytes& source : {palFrame(), ntscFrame()}) {
    Bytes f = source;
    EXPECT_FALSE(isWidescreenFrame(f.data()));
    fixture::setWidescreen(f, true);
    EXPECT_TRUE(isWidescreenFrame(f.data()));
    // Display select 7 means 16:9 on frames of application ID 0 only.
    fixture::replaceVauxPacks(f, 0x61, {0x61, 0x3F, 0xCF, 0xFC, 0xFF});
    // The low three bits of byte 4 hold the application ID, and clearing them gives ID 0. The pack
    // written above has 0xCF in its third byte, whose low three bits are display select 7.
    f[4] = static_cast<uint8_t>(f[4] & ~0x07);
    EXPECT_TRUE(isWidescreenFrame(f.data()));
    // The bits were just cleared, so this gives application ID 1 while the control pack stays the
    // same. Only the ID turns the answer round.
    f[4] = static_cast<uint8_t>(f[4] | 0x01);
    EXPECT_FALSE(isWidescreenFrame(f.data()));
    // No control pack: taken as 4:3.
    fixture::replaceVauxPacks(f, 0x61, fixture::kEmptyPack);
    EXPECT_FALSE(isWidescreenFrame(f.data()));
  }
}

TEST(WidescreenFrame, FfmpegAspectOption) {
  // This frame got its aspect from ffmpeg and not from setWidescreen, so the reader is also
  // checked against a mark the fixture code did not make.
  const Bytes wide = fixture::loadDvFrames(fixture::testdata("pal-wide.dv"), fixture::kPalFrameBytes, 1).at(0);
  EXPECT_TRUE(isWidescreenFrame(wide.data()));
  EXPECT_FALSE(isWidescreenFrame(palFrame().data()));
}

}  // namespace
}  // namespace qav
