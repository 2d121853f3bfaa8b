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

// Lists sample clips with the video system and block mode to expect of each, and gives tests two
// helpers: one derives a test name from an entry, the other loads a file under QAV_TESTDATA whole
// into memory.
struct CodecClip {
  const char* name;
  const DvProfile& videoSystem;
  bool ildct;  // field-adaptive blocks allowed
};

inline const CodecClip kCodecClips[] = {
    {"codec-pal", kDv625, false},
    {"codec-pal-detail", kDv625, true},
    {"codec-pal-ildct", kDv625, true},
    {"codec-pal-noise", kDv625, true},
    {"codec-ntsc", kDv525, false},
    {"codec-ntsc-detail", kDv525, true},
    {"codec-ntsc-ildct", kDv525, true},
    {"codec-ntsc-noise", kDv525, true},
};

inline std::string clipTestName(const CodecClip& clip) {
  std::string n = clip.name;
  for (char& c : n) {
    // GoogleTest parameter names allow no hyphen, so "codec-pal-ildct" becomes "codec_pal_ildct".
    if (c == '-') c = '_';
  }
  return n;
}
constexpr int kCodecClipFrames = 3;

inline std::vector<uint8_t> readSample(const std::string& name) {
  // A file that cannot be opened raises no error and gives an empty vector, so check the size
  // before indexing.
  std::ifstream in(std::string(QAV_TESTDATA) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qav::testing
