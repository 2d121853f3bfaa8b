// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ffmpeg-made clips of tests/data/samples.d/20-codec.sh.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dv/video_system.h"

namespace qav::testing {

// Pairs each codec test clip with its video system and whether field-adaptive blocks may appear in
// it, and supplies the helpers that load a clip and name its test.
struct CodecClip {
  const char* name;
  int videoSystem;
  bool ildct;  // field-adaptive blocks allowed
};

inline const CodecClip kCodecClips[] = {
    {"codec-pal", kVideoSystem625, false},
    {"codec-pal-detail", kVideoSystem625, true},
    {"codec-pal-ildct", kVideoSystem625, true},
    {"codec-pal-noise", kVideoSystem625, true},
    {"codec-ntsc", kVideoSystem525, false},
    {"codec-ntsc-detail", kVideoSystem525, true},
    {"codec-ntsc-ildct", kVideoSystem525, true},
    {"codec-ntsc-noise", kVideoSystem525, true},
};

inline std::string clipTestName(const CodecClip& clip) {
  std::string n = clip.name;
  // GoogleTest allows no hyphens in parameterized test names, so "codec-pal-ildct" becomes
  // "codec_pal_ildct".
  for (char& c : n) {
    if (c == '-') c = '_';
  }
  return n;
}
constexpr int kCodecClipFrames = 3;

// A file that cannot be opened yields an empty vector rather than an error, so check the size
// before indexing.
inline std::vector<uint8_t> readSample(const std::string& name) {
  std::ifstream in(std::string(QAV_TESTDATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qav::testing
