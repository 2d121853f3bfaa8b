// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding a whole DV frame into planar 8-bit images, for checking the codec
// against other decoders and for previews. Stamping never needs it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/status.h"
#include "dv/dv_profile.h"

namespace qav {

// The planes are laid out as ffmpeg's yuv420p (4:2:0) and yuv411p (4:1:1):
// every chroma block lands unchanged in the reduced-resolution plane. DV's
// 4:2:0 sites Cr and Cb on different lines, which matters only to a consumer
// that resamples the chroma (for instance to RGB for a preview).
struct FrameImage {
  int width = 0;         // 720
  int height = 0;        // 480 or 576
  int chromaWidth = 0;   // 180 (4:1:1) or 360 (4:2:0)
  int chromaHeight = 0;  // 480 or 288
  std::vector<uint8_t> y, cb, cr;  // row-major, no padding
};

// Decodes every video segment of the frame. Fails (image left empty) when
// frameBytes is shorter than a frame of the profile.
[[nodiscard]] Status decodeFrame(const uint8_t* frame, size_t frameBytes, const DvProfile& profile,
                                 FrameImage& image);

}  // namespace qav
