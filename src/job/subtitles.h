// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stamp text as a subtitle track (SubRip or WebVTT) beside an output:
// one cue per run of frames the schedule would stamp with the same text.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dv/dv_profile.h"
#include "settings/stamp_options.h"

namespace qav {

enum class SubtitleFormat { None, Srt, Vtt };

// Frames [firstFrame, endFrame) show text (UTF-8).
struct SubtitleCue {
  int firstFrame = 0;
  int endFrame = 0;
  std::string text;
};

// Start of frame `frame` in milliseconds, rounded to the nearest: 25 frames a
// second for 625/50, 30000/1001 for 525/60 (the profile's frame rate).
int64_t frameStartMs(int frame, const DvProfile& profile);

// "hh:mm:ss,mmm" (SubRip) or "hh:mm:ss.mmm" (WebVTT).
std::string cueTime(int64_t ms, SubtitleFormat format);

// The whole subtitle file.
std::string formatSubtitles(const std::vector<SubtitleCue>& cues, const DvProfile& profile, SubtitleFormat format);

// The output path with its extension replaced by .srt or .vtt (added when it has none).
std::string subtitlePathFor(const std::string& outputPath, SubtitleFormat format);

// Adds a stamped frame to the cues: it extends the last cue when it follows
// it directly with the same text, else opens a new one.
void addStampedFrame(std::vector<SubtitleCue>& cues, int frame, const std::string& text);

// Walks the input's frames as the job does, without writing any video, and
// collects the cues the options' schedule would stamp (fades ignored).
// False with `error` set when the input cannot be read as DV, or when
// stop (if given) becomes non-zero.
bool collectSubtitleCues(const StampOptions& options, const std::string& inputPath,
                         std::vector<SubtitleCue>& cues, const DvProfile*& profile, std::string& error,
                         const std::atomic<int>* stop = nullptr);

// collectSubtitleCues, then the file at subtitlePath (nothing is written when
// the walk fails or is stopped). Without replace, a file at the name when it
// is taken is kept. False with `error` set.
bool writeSubtitleFile(const StampOptions& options, const std::string& inputPath,
                       const std::string& subtitlePath, SubtitleFormat format, int* cueCount,
                       std::string& error, const std::atomic<int>* stop = nullptr, bool replace = true);

}  // namespace qav
