// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the stamping tests: files, ffmpeg as the independent decoder,
// and the picture areas a stamped frame may change.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "stamp/stamp_schedule.h"
#include "stamp/placement.h"
#include "stamp/text_mask.h"
#include "dv/video_system.h"

namespace qav::test {

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::string testdata(const std::string& name) { return std::string(QAV_TESTDATA) + "/" + name; }

// Luminance planes of every frame as ffmpeg decodes them, in the decoder's own
// pixel format (no conversion), and what ffmpeg wrote to its error stream.
struct DecodedLuma {
  int width = 720;
  int lines = 0;
  std::vector<std::vector<uint8_t>> frames;
  std::string errors;
  int concealments = 0;  // "Concealing bitstream errors": one per damaged segment decoded
};

inline DecodedLuma decodeLuma(const std::string& path, const DvProfile& videoSystem, const std::string& scratch) {
  DecodedLuma out;
  out.lines = videoSystem.lines;
  const std::string pixFmt = videoSystem.chroma == ChromaLayout::Yuv420 ? "yuv420p" : "yuv411p";
  const std::string raw = scratch + ".yuv";
  const std::string err = scratch + ".err";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel repeat+error -i '" + path + "' -map 0:v -f rawvideo -pix_fmt " +
                          pixFmt + " -y '" + raw + "' 2> '" + err + "'";
  if (std::system(cmd.c_str()) != 0) out.errors = "ffmpeg failed: ";
  const std::vector<uint8_t> e = readBytes(err);
  out.errors += std::string(e.begin(), e.end());
  for (size_t at = out.errors.find("Concealing bitstream errors"); at != std::string::npos;
       at = out.errors.find("Concealing bitstream errors", at + 1)) {
    ++out.concealments;
  }
  const std::vector<uint8_t> bytes = readBytes(raw);
  const size_t lumaBytes = size_t(out.width) * out.lines;
  const size_t frameBytes = lumaBytes * 3 / 2;  // 4:2:0 and 4:1:1 alike
  for (size_t off = 0; off + frameBytes <= bytes.size(); off += frameBytes)
    out.frames.emplace_back(bytes.begin() + off, bytes.begin() + off + lumaBytes);
  std::remove(raw.c_str());
  std::remove(err.c_str());
  return out;
}

// A solid box of text cells with three outline rings around it.
inline TextMask solidMask(int x0, int y0, int w, int h) {
  TextMask m;
  m.inkLeft = 0;
  m.inkWidth = static_cast<int16_t>(w + 6);
  m.rows = static_cast<int16_t>(h + 6);
  m.stride = m.inkWidth;
  m.cells.assign(size_t(m.stride) * m.rows, 255);
  for (int r = 0; r < m.rows; ++r) {
    for (int c = 0; c < m.inkWidth; ++c) {
      const int ring = std::max({3 - c, c - (w + 2), 3 - r, r - (h + 2), 0});
      if (ring > 0) m.cells[size_t(r) * m.stride + c] = static_cast<int16_t>(1000 + ring);
    }
  }
  m.x0 = static_cast<int16_t>(x0);
  m.y0 = static_cast<int16_t>(y0);
  m.x1 = static_cast<int16_t>(x0 + m.inkWidth);
  m.y1 = static_cast<int16_t>(y0 + m.rows);
  return m;
}

// The context of a frame stamped at full strength (no fade).
inline StampContext fullStrengthContext(const DvProfile& videoSystem) {
  StampContext ctx;
  ctx.profile = &videoSystem;
  ctx.weights = kFullStrengthWeights;
  return ctx;
}

// Segment d/s of the frame at byte offset frame, decoded.
inline VideoSegmentRecord decodedAt(const std::vector<uint8_t>& file, size_t frame, const DvProfile& videoSystem, int d, int s) {
  VideoSegmentRecord r{};
  r.sequence = d;
  r.segment = s;
  r.videoSystem = &videoSystem;
  decodeSegment(r, file.data() + frame + segmentOffset(d, s));
  return r;
}

// Per luminance sample of a frame: which area it lies in.
enum class Area : uint8_t { Untouched, TouchedSegment, TextMacroblock };

struct AreaMap {
  int width = 720;
  int lines = 0;
  std::vector<Area> area;
  std::vector<std::pair<int, int>> touchedSegments;  // (sequence, segment)
  Area at(int x, int y) const { return area[size_t(y) * width + x]; }
};

// Marks the macroblocks of every segment the masks touch, and within them the
// macroblocks the masks themselves cover (a fresh history: full test).
inline AreaMap mapAreas(const DvProfile& videoSystem, const TextMask& date, const TextMask& time, bool stampDate,
                        bool stampTime) {
  const DvProfile& sys = videoSystem;
  AreaMap map;
  map.lines = sys.lines;
  map.area.assign(size_t(map.width) * map.lines, Area::Untouched);
  StampContext ctx;
  ctx.profile = &videoSystem;
  SegmentHitHistory history;
  const PlacementInput in{ctx, stampDate, stampTime, date, time, history};
  MacroblockHitList dateHits, timeHits;
  for (int d = 0; d < sys.difSequences; ++d) {
    for (int s = 0; s < kSegmentsPerSequence; ++s) {
      if (!segmentHitTestFor(videoSystem)(in, d, s, dateHits, timeHits)) continue;
      map.touchedSegments.emplace_back(d, s);
      for (int i = 0; i < 5; ++i) {
        const MacroblockPlace mb = macroblockPosition(videoSystem, d, s, i);
        const Area a = dateHits.hits(i) || timeHits.hits(i) ? Area::TextMacroblock : Area::TouchedSegment;
        for (int y = mb.y; y < mb.y + mb.height; ++y)
          for (int x = mb.x; x < mb.x + mb.width; ++x) map.area[size_t(y) * map.width + x] = a;
      }
    }
  }
  return map;
}

// PSNR of b against a over the samples of one area; infinity when equal.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const AreaMap& map, Area area) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (map.area[i] != area) continue;
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
    ++n;
  }
  if (n == 0 || sum == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// Byte ranges [begin, end) of the DIF blocks of the touched segments within
// one DV frame.
inline std::vector<bool> changeableBytes(const AreaMap& map, size_t frameBytes) {
  std::vector<bool> mayChange(frameBytes, false);
  for (auto [d, s] : map.touchedSegments) {
    const size_t off = size_t(segmentOffset(d, s));
    for (size_t i = off; i < off + kSegmentBytes; ++i) mayChange[i] = true;
  }
  return mayChange;
}

}  // namespace qav::test
