// SPDX-License-Identifier: GPL-3.0-or-later
// Transforms and the re-encoding of one video segment, on a segment of an
// ffmpeg-made high-detail clip when the test samples are there, else on
// synthetic noise.

#include <benchmark/benchmark.h>

#include "bench_data.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/transform_kernels.h"
#include "dv/transform_tables.h"
#include "dv/transforms.h"
#include "dv/dv_profile.h"
#include "dv/video_system.h"

namespace qav {
namespace {

// Times the block transforms one at a time, then the encoding of a whole segment from several
// states of preparation. The in-place transforms share runOnBlock, which gives a kernel the same
// seeded block on each pass; the segment benchmarks start from loadSegment, which returns coded
// bytes and the record decoded from them. The encoding loops work on fresh copies of both, and
// clearPayload removes the old codes before encodeSegment fills the segment again.
void randomCoefficients(int16_t block[64], unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-200, 200), pick(0, 4);
  for (int k = 0; k < 64; ++k) block[k] = static_cast<int16_t>(pick(rng) == 0 ? value(rng) : 0);
  block[0] = 300;
}

// A sample s stands for the level 128 + s / 2, so -256 to 255 spans 0 to 255.5.
void randomPixels(int16_t block[64], unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(-256, 255);
  for (int k = 0; k < 64; ++k) block[k] = static_cast<int16_t>(value(rng));
}

template <typename Kernel>
void runOnBlock(benchmark::State& state, void (*fill)(int16_t*, unsigned), Kernel kernel) {
  initCodecTables();
  int16_t source[64], block[64];
  fill(source, 1);
  for (auto _ : state) {
    // The kernel overwrites its block, so without this copy each pass would transform the previous
    // output. The copy is timed too, alike for each kernel.
    std::memcpy(block, source, sizeof block);
    kernel(block);
    benchmark::DoNotOptimize(block);
  }
}

void BM_Idct88Reference(benchmark::State& s) { runOnBlock(s, randomCoefficients, idct88Reference); }
void BM_Idct88Plain(benchmark::State& s) { runOnBlock(s, randomCoefficients, idct88Plain); }
void BM_Idct88Sse2(benchmark::State& s) {
  // The pointer is null without SSE2 kernels, so it is tested before use; the benchmark then
  // reports the message and skips its loop.
  if (!sse2TransformKernels()) return s.SkipWithError("no SSE2 kernels");
  runOnBlock(s, randomCoefficients, sse2TransformKernels()->idct88);
}
void BM_TransposePlain(benchmark::State& s) { runOnBlock(s, randomPixels, transposePlain); }
void BM_TransposeSse2(benchmark::State& s) {
  if (!sse2TransformKernels()) return s.SkipWithError("no SSE2 kernels");
  runOnBlock(s, randomPixels, sse2TransformKernels()->transpose);
}
void BM_Fdct88Plain(benchmark::State& s) { runOnBlock(s, randomPixels, fdct88Plain); }
void BM_Fdct88Sse2(benchmark::State& s) {
  if (!sse2TransformKernels()) return s.SkipWithError("no SSE2 kernels");
  runOnBlock(s, randomPixels, sse2TransformKernels()->fdct88);
}
void BM_Fdct248(benchmark::State& s) { runOnBlock(s, randomPixels, fdct248Plain); }
void BM_Idct248(benchmark::State& s) {
  initCodecTables();
  int16_t c[64];
  randomCoefficients(c, 2);
  int64_t x[64];
  // Widening the coefficient first makes the product 64-bit, as idct248 takes it. Input and output
  // are separate arrays, so the loop below has no memcpy, unlike runOnBlock.
  for (int k = 0; k < 64; ++k) x[k] = int64_t{c[k]} * dequantWeight248()[k];
  int16_t out[64];
  for (auto _ : s) {
    idct248(x, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Idct88Reference);
BENCHMARK(BM_Idct88Plain);
BENCHMARK(BM_Idct88Sse2);
BENCHMARK(BM_TransposePlain);
BENCHMARK(BM_TransposeSse2);
BENCHMARK(BM_Fdct88Plain);
BENCHMARK(BM_Fdct88Sse2);
BENCHMARK(BM_Fdct248);
BENCHMARK(BM_Idct248);

// One segment: from the sample clip if it is there, else a synthetic one
// re-encoded from noise so that the QNO search has work to do.
struct SegmentSource {
  uint8_t bytes[kSegmentBytes];
  VideoSegmentRecord decoded;
};

SegmentSource loadSegment() {
  initCodecTables();
  SegmentSource src{};
  std::ifstream in(benchSample("encode-pal-noise.dv"), std::ios::binary);
  std::vector<uint8_t> frame((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This place must agree with segmentOffset(3, 10) below. It is set before the branch because the
  // fallback record copies it.
  src.decoded.sequence = 3;
  src.decoded.segment = 10;
  src.decoded.videoSystem = &kDv625;
  if (frame.size() >= static_cast<size_t>(kDv625.frameBytes)) {
    std::memcpy(src.bytes, frame.data() + segmentOffset(3, 10), kSegmentBytes);
  } else {
    VideoSegmentRecord rec = src.decoded;
    for (MacroblockRecord& mb : rec.macroblocks) {
      mb.pixelForm = true;
      mb.qno = 8;
      // Seeds run 3, 10, 17 up to 38, so the blocks of a macroblock differ, while each macroblock
      // gets the same set.
      for (int b = 0; b < kBlocksPerMacroblock; ++b) randomPixels(mb.blocks[b].coeff, 7 * b + 3);
    }
    encodeSegment(rec, src.bytes);
  }
  (void)decodeSegment(src.decoded, src.bytes);
  return src;
}

// Keeps the first 28 bits of each DIF block and zeroes the QNO, in the low half of byte 3, and all
// after it: 0x78 there becomes 0x70.
void clearPayload(uint8_t* segment) {
  for (int i = 0; i < kMacroblocksPerSegment; ++i) {
    segment[kDifBlockBytes * i + 3] &= 0xF0;
    std::memset(segment + kDifBlockBytes * i + 4, 0, kDifBlockBytes - 4);
  }
}

void BM_EncodeUntouchedSegment(benchmark::State& state) {
  const SegmentSource src = loadSegment();
  uint8_t out[kSegmentBytes];
  for (auto _ : state) {
    VideoSegmentRecord rec = src.decoded;
    // Dequantising changes the record in place, so each pass needs a new copy, or the weights
    // would be applied again. This step counts in the measured time.
    for (MacroblockRecord& mb : rec.macroblocks) dequantiseMacroblock(mb);
    std::memcpy(out, src.bytes, sizeof out);
    clearPayload(out);
    encodeSegment(rec, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_EncodeStampedSegment(benchmark::State& state) {
  const SegmentSource src = loadSegment();
  VideoSegmentRecord pixels = src.decoded;
  for (MacroblockRecord& mb : pixels.macroblocks) {
    // Done once, before the loop, so the time covers the copies, the clearing and the encoding
    // from pixels, but not this conversion.
    macroblockToPixels(mb);
    for (BlockRecord& b : mb.blocks) transposeBlock(b);
    mb.pixelForm = true;
  }
  uint8_t out[kSegmentBytes];
  for (auto _ : state) {
    VideoSegmentRecord rec = pixels;
    std::memcpy(out, src.bytes, sizeof out);
    clearPayload(out);
    encodeSegment(rec, out);
    benchmark::DoNotOptimize(out);
  }
}

// The usual case: one macroblock of the segment stamped, its neighbours
// keeping their codes where the segment allows (the default policy). Its
// chroma stays dequantised, as the frame processor leaves it without white text.
void BM_EncodeOneStampedMacroblockKeep(benchmark::State& state) {
  const SegmentSource src = loadSegment();
  VideoSegmentRecord stamped = src.decoded;
  MacroblockRecord& mb = stamped.macroblocks[2];
  mb.pixelForm = true;
  mb.chromaPixelForm = false;
  luminanceToPixels(mb);
  // Only the four luminance blocks went to pixels, so only they are transposed; chromaPixelForm =
  // false marks the two chroma blocks as still coefficients.
  for (int b = 0; b < 4; ++b) transposeBlock(mb.blocks[b]);
  uint8_t out[kSegmentBytes];
  for (auto _ : state) {
    VideoSegmentRecord rec = stamped;
    std::memcpy(out, src.bytes, sizeof out);
    clearPayload(out);
    encodeSegment(rec, out, NeighbourCoding::Keep);
    benchmark::DoNotOptimize(out);
  }
}

void BM_MacroblockToPixels(benchmark::State& state) {
  const SegmentSource src = loadSegment();
  for (auto _ : state) {
    // A new copy each pass, since the conversion works in place; the copy is timed as well.
    MacroblockRecord mb = src.decoded.macroblocks[2];
    macroblockToPixels(mb);
    benchmark::DoNotOptimize(mb);
  }
}

BENCHMARK(BM_EncodeUntouchedSegment);
BENCHMARK(BM_EncodeStampedSegment);
BENCHMARK(BM_EncodeOneStampedMacroblockKeep);
BENCHMARK(BM_MacroblockToPixels);

}  // namespace
}  // namespace qav
