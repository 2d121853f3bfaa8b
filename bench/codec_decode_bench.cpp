// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding speed: one video segment, and a whole frame.
//
// Uses the first frame of $QAV_BENCH_DV (a raw DV file, e.g. the test
// sample build/testdata/codec-pal-detail.dv) when set; otherwise a synthetic
// 625/50 frame whose blocks are filled with random codes up to their area.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/frame_decoder.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/dv_profile.h"
#include "dv/video_system.h"
#include "dv/vlc.h"

namespace qav {
namespace {

// Times decodeSegment on the segments of one DIF sequence and decodeFrame on a whole frame. Both
// take their input from benchFrame, which on its first call sets up the codec tables, then loads a
// file or packs random codes with putBits, and keeps the result for the rest of the run. The
// profile travels with the bytes because it tells the decoder their layout.
struct BenchFrame {
  std::vector<uint8_t> bytes;
  const DvProfile* profile = &kDv625;
};

// Writes the low n bits, highest first, with pos counted from the top bit of out[0]. It only ORs
// ones in, so the target must still be zero. Writing 8 in 4 bits at pos 28 sets 0x08 in byte 3.
void putBits(std::vector<uint8_t>& out, int pos, uint32_t bits, int n) {
  for (int i = n - 1; i >= 0; --i, ++pos) {
    if ((bits >> i) & 1) out[pos >> 3] |= static_cast<uint8_t>(0x80 >> (pos & 7));
  }
}

// Every block: a random DC and random (run, value) codes while they fit,
// then EOB, all within the block's own area.
std::vector<uint8_t> syntheticFrame() {
  const DvProfile& sys = kDv625;
  std::vector<uint8_t> frame(sys.frameBytes, 0);
  std::mt19937 rng(5);
  // Bit offsets within a 640-bit macroblock. Block 0 has its DC in bits 32 to 40, three bits left
  // zero, and codes from 44 up to 144, where block 1's DC starts (156 - 12).
  const int acStart[6] = {44, 156, 268, 380, 492, 572};
  const int acEnd[6] = {144, 256, 368, 480, 560, 640};
  for (int d = 0; d < sys.difSequences; ++d) {
    for (int k = 0; k < kSegmentsPerSequence; ++k) {
      const int base = segmentOffset(d, k) * 8;
      for (int i = 0; i < kMacroblocksPerSegment; ++i) {
        putBits(frame, base + 640 * i + 28, 8, 4);  // QNO
        for (int b = 0; b < 6; ++b) {
          int pos = base + 640 * i + acStart[b];
          const int end = base + 640 * i + acEnd[b];
          putBits(frame, pos - 12, rng() & 0x1FF, 9);  // DC
          int scan = 1;
          for (;;) {
            const int run = static_cast<int>(rng() % 3);
            const int value = static_cast<int>(rng() % 15) - 7;
            const int length = vlcLength(run, value);
            // The value lands at scan + run, which may not pass 63, and 4 bits stay free for the
            // EOB. In block 0, a 5-bit code at 135 just fits, leaving 140 to 143.
            if (scan + run > 63 || pos + length + 4 > end) break;
            const VlcCode& c = vlcEncode(run, value);
            putBits(frame, pos, c.prefix.bits, c.prefix.length);
            putBits(frame, pos + c.prefix.length, c.main.bits, c.main.length);
            pos += length;
            scan += run + 1;
          }
          putBits(frame, pos, kEobCode.bits, kEobCode.length);
        }
      }
    }
  }
  return frame;
}

const BenchFrame& benchFrame() {
  static const BenchFrame frame = [] {
    initCodecTables();
    BenchFrame f;
    if (const char* path = std::getenv("QAV_BENCH_DV")) {
      // A file that can't be opened reads as empty, fails both size tests and leaves the synthetic
      // frame.
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      // 12 DIF sequences need 144000 bytes; 10 only 120000.
      if (bytes.size() >= static_cast<size_t>(kDv625.frameBytes) &&
          (bytes[3] & 0x80) != 0) {
        f.bytes = std::move(bytes);
        f.profile = &kDv625;
        return f;
      }
      if (bytes.size() >= static_cast<size_t>(kDv525.frameBytes)) {
        f.bytes = std::move(bytes);
        f.profile = &kDv525;
        return f;
      }
    }
    f.bytes = syntheticFrame();
    return f;
  }();
  return frame;
}

void BM_DecodeSegment(benchmark::State& state) {
  const BenchFrame& frame = benchFrame();
  VideoSegmentRecord record{};
  record.videoSystem = frame.profile;
  int k = 0;
  for (auto _ : state) {
    record.sequence = 0;
    record.segment = k;
    benchmark::DoNotOptimize(decodeSegment(record, frame.bytes.data() + segmentOffset(0, k)));
    benchmark::ClobberMemory();
    k = (k + 1) % kSegmentsPerSequence;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeSegment);

void BM_DecodeFrame(benchmark::State& state) {
  const BenchFrame& frame = benchFrame();
  // Kept across iterations so that its buffers can be reused.
  FrameImage image;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        decodeFrame(frame.bytes.data(), frame.bytes.size(), *frame.profile, image).ok());
    benchmark::DoNotOptimize(image.y.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qav
