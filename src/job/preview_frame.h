// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One frame of a DV file decoded and stamped in memory exactly as the job
// would stamp it: the picture behind qav-cli --preview and the desktop
// program's preview.

#include <cstdint>
#include <string>
#include <vector>

#include "dv/frame_decoder.h"
#include "dv/frame_context.h"
#include "dv/timecode.h"
#include "settings/stamp_options.h"
#include "stamp/stamp_engine.h"

namespace qav {

// What the decoded frame is besides its picture, so a window can say why a
// frame shows no text.
struct PreviewFacts {
  bool widescreen = false;      // the frame is meant for 16:9 display
  bool dated = false;           // it carries a valid recording date and time
  bool stamped = false;         // the text was drawn on it
  bool outsidePicture = false;  // the text would lie outside the picture, so frames are left as they are
  RecordingDateTime recording{};  // when dated: its recording date and time, adjusted as the stamp shows it
  bool hasTimecode = false;       // the subcode carries a time code
  DvTimecode timecode;
  StampPlaces places;             // when stamped: where the date and the time lie
};

// The first frame after fromFrame (0-based) at which a new recording starts:
// its recording date and time jump back, or on by more than a second, from
// the dated frame before it. Unlike the stamp's scene change, a recording
// that runs past midnight stays one recording. Only the frames' packs are read. -1 when no later frame starts one;
// -2 with error set when the file cannot be read.
int findNextRecording(const std::string& input, int fromFrame, const StampOptions& options, std::string& error);

// Decodes frame frameIndex (0-based, as the job's frame loop counts) of
// input into image: stamped with options unless original. False with error
// set when the file cannot be read or has fewer frames. facts, when given,
// receives what the frame is.
[[nodiscard]] bool decodePreviewFrame(const std::string& input, int frameIndex, bool original, const StampOptions& options,
                        FrameImage& image, std::string& error, PreviewFacts* facts = nullptr);

// The frame count the file's header gives (at least 1), for choosing a frame;
// 0 with error set when the file is no DV file.
int previewFrameCountHint(const std::string& input, std::string& error);

// decodePreviewFrame, written to pngPath at the frame's display aspect.
// Nothing but the picture is written. A stamped preview is refused (false,
// nothing written, the reason in error) when the stamp would not fit or the
// frame has no recording date. facts, when given, receives what the frame is.
[[nodiscard]] bool writePreview(const std::string& input, int frameIndex, bool original, const StampOptions& options,
                  const std::string& pngPath, std::string& error, PreviewFacts* facts = nullptr);

// The decoded frame as 8-bit RGB, row-major, 3 bytes a pixel, image.width
// wide: chroma upsampled to every pixel, BT.601 from studio range.
std::vector<uint8_t> frameToRgb(const FrameImage& image);

// The width a picture of `height` lines shows at on a display: 16:9 frames
// are drawn from 720 samples but shown wider (1024 for 576 lines, 853 for
// 480); 4:3 frames keep their 720 samples, within 7 % of 4:3.
int displayWidthFor(int width, int height, bool widescreen);

// An 8-bit RGB picture stretched across to newWidth, each sample linearly
// interpolated between the two nearest of its row (centres aligned).
std::vector<uint8_t> stretchRgbAcross(const std::vector<uint8_t>& rgb, int width, int height, int newWidth);

// Writes an 8-bit RGB picture; false with error set when it cannot.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error);

}  // namespace qav
