// SPDX-License-Identifier: GPL-3.0-or-later
// Picture fidelity of the stamp, for bench/fidelity.sh.
//
//   qav-fidelity stamp IN.dv OUT-PREFIX [--white-text] [--time]
//     stamps every frame of a raw DV stream with the default date stamp (and
//     the time beside it with --time), once
//     per neighbour policy (OUT-PREFIX-keep.dv, -requantise.dv, -exact.dv), and
//     writes OUT-PREFIX.map: per frame the date and time cells under each
//     luminance sample (int16) and whether the sample's macroblock was
//     stamped (uint8), then the frame's text box (four int16).
//   qav-fidelity measure MAP IN.yuv OUT.yuv WIDTH HEIGHT
//     reads ffmpeg's decoding of input and output (planar 4:2:0 for 625/50
//     or 4:1:1 for 525/60, both 1.5 bytes a sample) and prints figures: percent of
//     luma samples identical outside the stamped macroblocks, percent
//     identical outside the text box grown by two macroblocks, the PSNR of
//     the stamped macroblocks against the ideal result (the decoded input
//     blended with the mask in the pixel domain, before any quantisation),
//     the same PSNR of the text (samples under ink or outline) and of the
//     background (the other samples of the stamped macroblocks), the largest
//     change of a sample outside the stamped macroblocks, and the 8 x 8 luma
//     blocks changed outside them, per frame; then what the eye sees away
//     from the text (outside the text box grown by two macroblocks), luma
//     and colour apart: the worst 8 x 8 luma block's PSNR and the worst
//     colour block's (8 x 8 samples of a colour plane), the largest luma and
//     the largest colour change, the colour samples changed by more than 8
//     levels, and the flattened blocks, luma and colour (textured blocks that
//     lost more than half their AC energy); last the largest change of a
//     sample of the stamped macroblocks off the ink and outline.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/video_system.h"
#include "settings/option_tables.h"
#include "settings/stamp_options.h"
#include "stamp/overlay.h"
#include "stamp/placement.h"
#include "stamp/stamp_composition.h"
#include "stamp/stamp_schedule.h"
#include "stamp/text_rasterizer.h"
#include "support/sample_recording.h"

namespace qav {
namespace {

constexpr int kWidth = 720;

struct FrameMap {
  std::vector<int16_t> date, time;  // cells per luminance sample, 0 = none
  std::vector<uint8_t> stamped;     // sample lies in a stamped macroblock
  int16_t box[4] = {0, 0, 0, 0};    // x0, x1, y0, y1 of the text (both masks)
};

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The first frame's profile, as the job reads it.
const DvProfile& profileOf(const std::vector<uint8_t>& dv) { return dvFrameProfileOf(dv.data(), dv.size()).layout(); }

void paintMask(const TextMask& mask, int lines, std::vector<int16_t>& plane) {
  for (int y = std::max<int>(mask.y0, 0); y < std::min<int>(mask.y1, lines); ++y)
    for (int x = std::max<int>(mask.x0, 0); x < std::min<int>(mask.x1, kWidth); ++x)
      plane[size_t(y) * kWidth + x] = mask.cellAt(x, y);
}

void markStamped(const OverlayState& state, const DvProfile& videoSystem, int sequences, std::vector<uint8_t>& stamped) {
  for (int d = 0; d < sequences; ++d) {
    for (int s = 0; s < kSegmentsPerSequence; ++s) {
      for (int i = 0; i < kMacroblocksPerSegment; ++i) {
        const MacroblockPlace mb = macroblockPosition(videoSystem, d, s, i);
        MacroblockHitList hits;
        const bool hit = testMacroblockAgainstMask(mb.x, mb.y, mb.x + mb.width, mb.y + mb.height,
                                                   state.dateMask, i, hits) ||
                         testMacroblockAgainstMask(mb.x, mb.y, mb.x + mb.width, mb.y + mb.height,
                                                   state.timeMask, i, hits);
        if (!hit) continue;
        for (int y = mb.y; y < mb.y + mb.height; ++y)
          std::fill_n(stamped.begin() + size_t(y) * kWidth + mb.x, mb.width, uint8_t{1});
      }
    }
  }
}

StampOptions fidelityOptions(bool whiteText, bool withTime) {
  StampOptions o;
  applyOptionDefaults(o);
  o.whiteText = whiteText ? 1 : 0;
  if (withTime) o.stampTime = 1;
  return o;
}

int stampCommand(const std::string& in, const std::string& prefix, bool whiteText, bool withTime) {
  const std::vector<uint8_t> input = readFile(in);
  if (input.empty()) return std::fprintf(stderr, "cannot read %s\n", in.c_str()), 1;
  initCodecTables();
  const DvProfile& videoSystem = profileOf(input);
  const DvProfile& sys = videoSystem;
  const size_t frameBytes = size_t(sys.frameBytes);
  const size_t plane = size_t(kWidth) * sys.lines;
  std::vector<uint8_t> map;

  for (int policy = 0; policy < kNeighbourPolicyCount; ++policy) {
    StampOptions options = fidelityOptions(whiteText, withTime);
    options.neighbourPolicy = policy;
    StampContext ctx = testing::sampleRecordingContext(videoSystem);
    ctx.weights = kFullStrengthWeights;
    TextRasterizer rasterizer;
    auto state = std::make_unique<OverlayState>();
    std::vector<uint8_t> output = input;
    for (size_t off = 0; off + frameBytes <= output.size(); off += frameBytes) {
      composeStamp(ctx, options, rasterizer, state->dateMask, state->timeMask);
      processFrame(ctx, options, *state, &output[off]);
      ctx.prevDateKey = ctx.dateKey;
      ctx.prevTimeKey = ctx.timeKey;
      if (policy != 0) continue;
      FrameMap f{std::vector<int16_t>(plane, 0), std::vector<int16_t>(plane, 0), std::vector<uint8_t>(plane, 0)};
      if (options.stampDate) paintMask(state->dateMask, sys.lines, f.date);
      if (options.stampTime) paintMask(state->timeMask, sys.lines, f.time);
      markStamped(*state, videoSystem, sys.difSequences, f.stamped);
      const TextMask& d = state->dateMask;
      const TextMask& t = options.stampTime ? state->timeMask : d;
      f.box[0] = std::min(d.x0, t.x0);
      f.box[1] = std::max(d.x1, t.x1);
      f.box[2] = std::min(d.y0, t.y0);
      f.box[3] = std::max(d.y1, t.y1);
      auto append = [&map](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        map.insert(map.end(), b, b + n);
      };
      append(f.date.data(), plane * 2);
      append(f.time.data(), plane * 2);
      append(f.stamped.data(), plane);
      append(f.box, sizeof f.box);
    }
    if (!writeFile(prefix + "-" + kNeighbourPolicyNames[policy] + ".dv", output)) return 1;
  }
  return writeFile(prefix + ".map", map) ? 0 : 1;
}

// Squared errors against the ideal, as a PSNR.
struct ErrorSum {
  double squared = 0;
  uint64_t count = 0;
  void add(double e) {
    squared += e * e;
    ++count;
  }
  double psnr() const {
    const double mse = count ? squared / double(count) : 0;
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
  }
};

// 8 x 8 luma blocks of the picture grid outside the stamped macroblocks
// (macroblocks are made of whole blocks) with a sample that changed.
uint64_t changedBlocksOutside(const uint8_t* stamped, const uint8_t* in, const uint8_t* out, int width, int lines) {
  uint64_t changed = 0;
  for (int by = 0; by + 8 <= lines; by += 8) {
    for (int bx = 0; bx + 8 <= width; bx += 8) {
      if (stamped[size_t(by) * width + bx]) continue;
      bool differs = false;
      for (int y = by; y < by + 8 && !differs; ++y) {
        differs = std::memcmp(in + size_t(y) * width + bx, out + size_t(y) * width + bx, 8) != 0;
      }
      changed += differs;
    }
  }
  return changed;
}

// What the eye sees away from the text, luma and colour apart.
struct EyeMeasure {
  double worstLumaBlock = 99.0;    // PSNR of the worst changed 8 x 8 luma block
  double worstColourBlock = 99.0;  // the same of the colour planes' blocks
  int largestLuma = 0;
  int largestColour = 0;
  uint64_t colourOver8 = 0;  // colour samples changed by more than 8 levels
  uint64_t flattenedLuma = 0;
  uint64_t flattenedColour = 0;
};

// A block is textured when its samples spread at least 4 levels (standard
// deviation) about their mean; it is flattened when it keeps less than half
// of that AC energy.
constexpr double kTexturedAcEnergy = 64.0 * 4.0 * 4.0;

double blockPsnr(double squared) {
  return squared > 0 ? 10.0 * std::log10(255.0 * 255.0 * 64.0 / squared) : 99.0;
}

double acEnergy(const uint8_t* p, int stride) {
  double sum = 0, squares = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const double v = p[size_t(y) * stride + x];
      sum += v;
      squares += v * v;
    }
  }
  return squares - sum * sum / 64.0;
}

// One plane of width x lines whose samples cover sx x sy luma samples; only
// the blocks whose whole footprint lies outside the box are looked at.
// Returns the worst block's PSNR.
double measurePlane(const uint8_t* in, const uint8_t* out, int width, int lines, int sx, int sy, const int box[4],
                    bool colour, EyeMeasure& m) {
  double worst = 99.0;
  for (int by = 0; by + 8 <= lines; by += 8) {
    for (int bx = 0; bx + 8 <= width; bx += 8) {
      const int x0 = bx * sx, x1 = (bx + 8) * sx, y0 = by * sy, y1 = (by + 8) * sy;
      if (x1 > box[0] && x0 < box[1] && y1 > box[2] && y0 < box[3]) continue;
      const uint8_t* a = in + size_t(by) * width + bx;
      const uint8_t* b = out + size_t(by) * width + bx;
      double squared = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const int d = std::abs(int{a[size_t(y) * width + x]} - int{b[size_t(y) * width + x]});
          squared += double(d) * d;
          int& largest = colour ? m.largestColour : m.largestLuma;
          largest = std::max(largest, d);
          if (colour && d > 8) ++m.colourOver8;
        }
      }
      if (squared == 0) continue;
      worst = std::min(worst, blockPsnr(squared));
      const double before = acEnergy(a, width);
      if (before >= kTexturedAcEnergy && acEnergy(b, width) < before / 2) ++(colour ? m.flattenedColour : m.flattenedLuma);
    }
  }
  return worst;
}

// Input and output pictures of one frame (planar Y, Cb, Cr).
void measureEye(const uint8_t* in, const uint8_t* out, int width, int lines, const int grownBox[4], EyeMeasure& m) {
  const bool pal = lines == 576;
  const int cw = pal ? width / 2 : width / 4, cl = pal ? lines / 2 : lines;
  const int sx = width / cw, sy = lines / cl;
  m.worstLumaBlock = std::min(m.worstLumaBlock, measurePlane(in, out, width, lines, 1, 1, grownBox, false, m));
  const size_t luma = size_t(width) * lines, chroma = size_t(cw) * cl;
  for (int p = 0; p < 2; ++p) {
    const size_t at = luma + p * chroma;
    m.worstColourBlock =
        std::min(m.worstColourBlock, measurePlane(in + at, out + at, cw, cl, sx, sy, grownBox, true, m));
  }
}

int measureCommand(const std::string& mapPath, const std::string& inPath, const std::string& outPath, int width,
                   int lines) {
  const std::vector<uint8_t> map = readFile(mapPath);
  const std::vector<uint8_t> in = readFile(inPath);
  const std::vector<uint8_t> out = readFile(outPath);
  const size_t plane = size_t(width) * lines;
  const size_t mapFrame = plane * 5 + 8;
  const size_t picture = plane * 3 / 2;
  const size_t frames = std::min({map.size() / mapFrame, in.size() / picture, out.size() / picture});
  if (frames == 0 || width != kWidth) return std::fprintf(stderr, "nothing to measure\n"), 1;
  // Two macroblocks: 16 x 16 in 625/50, 32 x 8 in 525/60.
  const int growX = lines == 576 ? 32 : 64;
  const int growY = lines == 576 ? 32 : 16;

  StampOptions options = fidelityOptions(false, false);
  StampContext ctx;
  ctx.weights = kFullStrengthWeights;
  uint64_t outsideMb = 0, sameOutsideMb = 0, outsideBox = 0, sameOutsideBox = 0, changedBlocks = 0;
  int largestChange = 0, largestBackground = 0;
  ErrorSum stampedMbs, text, background;
  EyeMeasure eye;
  for (size_t f = 0; f < frames; ++f) {
    const uint8_t* m = map.data() + f * mapFrame;
    std::vector<int16_t> date(plane), time(plane);
    std::memcpy(date.data(), m, plane * 2);
    std::memcpy(time.data(), m + plane * 2, plane * 2);
    const uint8_t* stamped = m + plane * 4;
    int16_t box[4];
    std::memcpy(box, m + plane * 5, sizeof box);
    const uint8_t* a = in.data() + f * picture;
    const uint8_t* b = out.data() + f * picture;
    changedBlocks += changedBlocksOutside(stamped, a, b, width, lines);
    const int grownBox[4] = {box[0] - growX, box[1] + growX, box[2] - growY, box[3] + growY};
    measureEye(a, b, width, lines, grownBox, eye);
    for (int y = 0; y < lines; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(y) * width + x;
        const bool inGrownBox = x >= box[0] - growX && x < box[1] + growX && y >= box[2] - growY && y < box[3] + growY;
        if (!inGrownBox) {
          ++outsideBox;
          sameOutsideBox += a[i] == b[i];
        }
        if (!stamped[i]) {
          ++outsideMb;
          sameOutsideMb += a[i] == b[i];
          largestChange = std::max(largestChange, std::abs(int{a[i]} - int{b[i]}));
          continue;
        }
        // The ideal: the blend on the decoded input (a sample s stands for 128 + s / 2).
        int16_t s = static_cast<int16_t>(2 * (int{a[i]} - 128));
        if (date[i] != 0) s = blendPixel(date[i], ctx, options, s);
        if (time[i] != 0) s = blendPixel(time[i], ctx, options, s);
        const double ideal = std::clamp(128.0 + s / 2.0, 0.0, 255.0);
        const double e = ideal - b[i];
        stampedMbs.add(e);
        const bool onText = date[i] != 0 || time[i] != 0;
        (onText ? text : background).add(e);
        if (!onText) largestBackground = std::max(largestBackground, int(std::lround(std::abs(e))));
      }
    }
  }
  std::printf("%.3f %.3f %.2f %.2f %.2f %d %.1f %.2f %.2f %d %d %llu %llu %llu %d\n",
              outsideMb ? 100.0 * double(sameOutsideMb) / double(outsideMb) : 100.0,
              outsideBox ? 100.0 * double(sameOutsideBox) / double(outsideBox) : 100.0, stampedMbs.psnr(),
              text.psnr(), background.psnr(), largestChange, double(changedBlocks) / double(frames),
              eye.worstLumaBlock, eye.worstColourBlock, eye.largestLuma, eye.largestColour,
              static_cast<unsigned long long>(eye.colourOver8), static_cast<unsigned long long>(eye.flattenedLuma),
              static_cast<unsigned long long>(eye.flattenedColour), largestBackground);
  return 0;
}

}  // namespace
}  // namespace qav

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "stamp" && argc >= 4) {
    bool whiteText = false, withTime = false;
    for (int i = 4; i < argc; ++i) {
      const std::string flag = argv[i];
      if (flag == "--white-text") {
        whiteText = true;
      } else if (flag == "--time") {
        withTime = true;
      } else {
        return std::fprintf(stderr, "unknown flag %s\n", argv[i]), 2;
      }
    }
    return qav::stampCommand(argv[2], argv[3], whiteText, withTime);
  }
  if (command == "measure" && argc == 7) {
    return qav::measureCommand(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
  }
  std::fprintf(stderr,
               "usage: qav-fidelity stamp IN.dv OUT-PREFIX [--white-text] [--time]\n"
               "       qav-fidelity measure MAP IN.yuv OUT.yuv WIDTH HEIGHT\n");
  return 2;
}
