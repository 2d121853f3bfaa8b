#pragma once
// The two 25 Mbit/s DV video systems as one record each, chosen once per file.

namespace qav {

constexpr int kVideoSystem525 = 1;  // 525/60, 4:1:1
constexpr int kVideoSystem625 = 2;  // 625/50, 4:2:0

constexpr int kDifBlockBytes = 80;
constexpr int kDifBlocksPerSequence = 150;
constexpr int kDifSequenceBytes = kDifBlockBytes * kDifBlocksPerSequence;  // 12000
constexpr int kSegmentsPerSequence = 27;
constexpr int kSegmentBytes = 5 * kDifBlockBytes;                          // 400
constexpr int kFrameBufferBytes = 147456;  // the job's one buffer

struct VideoSystemInfo {
  int id;              // kVideoSystem525 or kVideoSystem625
  int difSequences;    // 10 or 12
  int frameBytes;      // 120000 or 144000
  int lines;           // 480 or 576
  int fps;             // 30 or 25 in all frame arithmetic
  int superBlockRows;  // equals difSequences
};

inline constexpr VideoSystemInfo kSystem525{kVideoSystem525, 10, 120000, 480, 30, 10};
inline constexpr VideoSystemInfo kSystem625{kVideoSystem625, 12, 144000, 576, 25, 12};

// Every test asks whether the system is 625/50; anything else is 525/60.
inline constexpr const VideoSystemInfo& videoSystemInfo(int videoSystem) {
  return videoSystem == kVideoSystem625 ? kSystem625 : kSystem525;
}

}  // namespace qav
