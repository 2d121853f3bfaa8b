// SPDX-License-Identifier: GPL-3.0-or-later
// The two SHA-256 sums of an undo file (input and stamped output) over a
// 20-second clip's 76 MB: two OpenSSL contexts one after the other against
// Sha256Pair with each kernel. The second stream equals the first except for
// 400-byte stretches at a chosen spacing (the argument, in bytes), placed
// without regard to 64-byte blocks. Fed a PAL frame (144000 bytes) at a time;
// bytes/s counts both streams.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "undo/sha256.h"
#include "undo/sha256_pair.h"

namespace qav {
namespace {

constexpr size_t kClipBytes = 76'000'000;
constexpr size_t kFrameBytes = 144'000;
constexpr size_t kStretch = 400;

struct ClipPair {
  std::vector<uint8_t> input, output;
};

const ClipPair& clipPair(size_t spacing) {
  static ClipPair pair;
  static size_t madeFor = 0;
  if (madeFor == spacing) return pair;
  std::mt19937 rng(3);
  pair.input.resize(kClipBytes);
  for (uint8_t& b : pair.input) b = static_cast<uint8_t>(rng());
  pair.output = pair.input;
  for (size_t at = rng() % spacing; at < kClipBytes; at += spacing - 32 + rng() % 64) {
    for (size_t k = at; k < std::min(kClipBytes, at + kStretch); ++k) pair.output[k] ^= 0x5A;
  }
  madeFor = spacing;
  return pair;
}

template <typename Hash>
void runOverClip(benchmark::State& state, Hash hash) {
  const ClipPair& clip = clipPair(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (size_t at = 0; at < kClipBytes; at += kFrameBytes) {
      hash(clip, at, std::min(kFrameBytes, kClipBytes - at));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kClipBytes));
}

void BM_Sha256TwoOpenSsl(benchmark::State& state) {
  Sha256 input, output;
  runOverClip(state, [&](const ClipPair& clip, size_t at, size_t n) {
    input.update(clip.input.data() + at, n);
    output.update(clip.output.data() + at, n);
  });
  benchmark::DoNotOptimize(input.hexDigest() + output.hexDigest());
}

void runPair(benchmark::State& state, Sha256PairPath path) {
  Sha256Pair pair(path);
  runOverClip(state, [&](const ClipPair& clip, size_t at, size_t n) {
    pair.update(clip.input.data() + at, clip.output.data() + at, n);
  });
  benchmark::DoNotOptimize(pair.hexDigests());
}

void BM_Sha256PairShaNi(benchmark::State& state) {
  if (shaNiSha256PairKernels() == nullptr) return state.SkipWithError("no SHA extensions");
  runPair(state, Sha256PairPath::shaNi);
}
void BM_Sha256PairPlain(benchmark::State& state) { runPair(state, Sha256PairPath::plain); }

// 400 bytes every 3300 is 12 % of the bytes; every 2400, 17 %.
BENCHMARK(BM_Sha256TwoOpenSsl)->Arg(3300)->Arg(2400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256PairShaNi)->Arg(3300)->Arg(2400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256PairPlain)->Arg(3300)->Arg(2400)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qav
