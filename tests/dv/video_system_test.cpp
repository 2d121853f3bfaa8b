// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/video_system.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

TEST(VideoSystem, RecordsMatchFrameLayout) {
  for (const VideoSystemInfo* s : {&kSystem525, &kSystem625}) {
    EXPECT_EQ(s->frameBytes, s->difSequences * kDifSequenceBytes);
    EXPECT_EQ(s->superBlockRows, s->difSequences);
    // A super-block row is 48 lines high in both systems.
    EXPECT_EQ(s->lines, s->superBlockRows * 48);
  }
  EXPECT_EQ(&videoSystemInfo(kVideoSystem625), &kSystem625);
  EXPECT_EQ(&videoSystemInfo(0), &kSystem525);  // anything but 625/50 is 525/60
}

}  // namespace
}  // namespace qav
