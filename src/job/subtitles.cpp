// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/subtitles.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/window_ops.h"
#include "base/atomic_file.h"
#include "settings/time_adjustment.h"
#include "settings/utf16_text.h"
#include "stamp/date_time_text.h"
#include "stamp/stamp_schedule.h"

namespace qav {

namespace {


// The text of one stamped frame, as the stamp draws it: date, then time.
std::string stampText(const StampContext& ctx, const StampOptions& options) {
  std::u16string text;
  if (options.stampDate != 0) text = formatDateText(ctx, options);
  if (options.stampTime != 0) {
    // The space goes in only after a date, so a time alone starts without one.
    if (!text.empty()) text += u' ';
    text += formatTimeText(ctx, options);
  }
  if (options.upperCase != 0) text = upperCaseText(text, options.language);
  return text16::toUtf8Lossy(text);
}

// Records each frame the schedule stamps instead of drawing it.
class CueCollector : public FrameStamper {
 public:
  CueCollector(const StampOptions& options, std::vector<SubtitleCue>& cues) : options_(options), cues_(cues) {}
  // Must be called before each schedule step, because stampFrame is given no frame number of its
  // own.
  void setFrame(int frame) { frame_ = frame; }
  void stampFrame(StampContext& ctx) override {
    addStampedFrame(cues_, frame_, stampText(ctx, options_));
    ctx.stampRendered = true;
  }

 private:
  const StampOptions& options_;
  std::vector<SubtitleCue>& cues_;
  int frame_ = 0;
};

// Two digits are a minimum: 100 hours print as "100". The buffer holds any 64-bit value with its
// sign.
std::string twoDigits(int64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(v));
  return text;
}

}  // namespace

// Rounds to the nearest millisecond by adding half the divisor before dividing. At 30000/1001
// frames a second, frame 2 starts at 66.73 ms and gives 67. Working from the frame number, not
// from summed durations, keeps rounding errors from adding up over a long tape.
int64_t frameStartMs(int frame, const DvProfile& profile) {
  const int64_t numerator = int64_t{frame} * 1000 * profile.rateDenominator;
  return (2 * numerator + profile.rateNumerator) / (2 * profile.rateNumerator);
}

// 3723045 ms becomes "01:02:03,045" for SRT and "01:02:03.045" for VTT.
std::string cueTime(int64_t ms, SubtitleFormat format) {
  char millis[8];
  std::snprintf(millis, sizeof millis, "%03lld", static_cast<long long>(ms % 1000));
  const int64_t seconds = ms / 1000;
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60) +
         (format == SubtitleFormat::Srt ? "," : ".") + millis;
}

// A cue ends at the start of its endFrame, the first frame without it, so cues on adjoining frames
// meet without gap or overlap. With no cues, VTT still gets its header while SRT text is empty.
std::string formatSubtitles(const std::vector<SubtitleCue>& cues, const DvProfile& profile, SubtitleFormat format) {
  std::string out = format == SubtitleFormat::Vtt ? "WEBVTT\n\n" : "";
  int number = 0;
  for (const SubtitleCue& cue : cues) {
    if (format == SubtitleFormat::Srt) out += std::to_string(++number) + "\n";
    out += cueTime(frameStartMs(cue.firstFrame, profile), format) + " --> " +
           cueTime(frameStartMs(cue.endFrame, profile), format) + "\n";
    out += cue.text + "\n\n";
  }
  return out;
}

std::string subtitlePathFor(const std::string& outputPath, SubtitleFormat format) {
  const size_t slash = outputPath.rfind('/');
  const size_t dot = outputPath.rfind('.');
  // The last dot counts only inside the file name and not as its first character after a slash:
  // "out/tape.avi" gives "out/tape.srt", while "out.d/tape" and "out/.tape" keep their whole name.
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExtension ? outputPath.substr(0, dot) : outputPath;
  return stem + (format == SubtitleFormat::Vtt ? ".vtt" : ".srt");
}

void addStampedFrame(std::vector<SubtitleCue>& cues, int frame, const std::string& text) {
  // endFrame is exclusive, so equality means this frame directly follows the cue. Frames 10, 11
  // and 12 with one text make a single cue {10, 13}; the same text after a gap starts a new cue.
  // Frames must therefore come in rising order.
  if (!cues.empty() && cues.back().endFrame == frame && cues.back().text == text) {
    cues.back().endFrame = frame + 1;
    return;
  }
  cues.push_back({frame, frame + 1, text});
}

// Cues are appended as frames are read, so a failure or stop midway leaves those found so far in
// the list; profile is set only on success.
bool collectSubtitleCues(const StampOptions& options, const std::string& inputPath,
                         std::vector<SubtitleCue>& cues, const DvProfile*& profile, std::string& error,
                         const std::atomic<int>* stop) {
  DataFile input;
  if (input.open(inputPath, true) != 0) {
    error = "cannot open " + inputPath + ": " + std::strerror(input.lastOpenError());
    return false;
  }
  LineCollectingWindowOps log;  // the reader's lines; the last one explains a refusal
  FrameReader reader;
  if (!reader.open(input, &log).ok()) {
    error = inputPath + ": " + (log.lines.empty() ? std::string("not a DV file") : log.lines.back());
    return false;
  }

  // The job's sequence without output or drawing: fades only weigh the
  // drawing, so the cues ignore them.
  StampContext ctx;
  ctx.prevTimeKey = 0xFFFFFFFFu;
  ctx.prevDateKey = -1;
  const TimeAdjustment adjustment = timeAdjustmentOf(options);
  int firstSecondCount = 0;
  // The count has to be known before the loop, since the schedule is set up with it at frame 0.
  if (const Status s = countFirstSecondFrames(reader, adjustment, &firstSecondCount); !s.ok()) {
    error = s.message();
    return false;
  }

  StampSchedule schedule;
  CueCollector collector(options, cues);
  DvFrameProfile fileProfile;
  FrameRecord record;
  for (;;) {
    // Checked once per record, so a stop takes effect between records; a null pointer means the
    // scan cannot be interrupted.
    if (stop != nullptr && stop->load() != 0) {
      error = "subtitles of " + inputPath + " interrupted";
      return false;
    }
    if (const Status s = reader.nextFramePacks(record); !s.ok()) {
      error = s.message();
      return false;
    }
    if (!record.isFrame()) break;
    const int index = record.index;
    // The first frame fixes the profile for the whole file, and the context must have it before
    // the schedule is set up from that context.
    if (index == 0) {
      fileProfile = record.profile;
      if (!fileProfile.stamped()) {
        error = inputPath + ": " + notStampedText(fileProfile);
        return false;
      }
      applyFrameProfile(ctx, fileProfile);
      setUpStampSchedule(schedule, ctx, options, firstSecondCount);
    }
    // Frames of another profile are copied unstamped by the job, so they have no cue.
    if (!sameStampedProfile(record.profile, fileProfile)) continue;
    RecordingSource source = RecordingSource::None;
    // A frame without a valid date and time takes no schedule step and leaves the previous keys
    // alone, so the next valid frame is set against the last valid one. It also gets no cue, which
    // splits a text running across it into two cues.
    if (readFrameRecordingDateTime(ctx, record.dv(), adjustment, &source) == kRecordingValid) {
      collector.setFrame(index);
      stampScheduleStep(ctx, schedule, options, index, collector);
      // Moved on only after the step, which needs to find the preceding valid frame's keys in the
      // context beside the current ones.
      ctx.prevDateKey = ctx.dateKey;
      ctx.prevTimeKey = ctx.timeKey;
    }
  }
  profile = &ctx.dvProfile();
  return true;
}

// The cues are collected and formatted in memory before anything is written, so an unreadable
// input or a stop leaves an existing subtitle file untouched. cueCount is already set when only
// the writing fails.
bool writeSubtitleFile(const StampOptions& options, const std::string& inputPath, const std::string& subtitlePath,
                       SubtitleFormat format, int* cueCount, std::string& error, const std::atomic<int>* stop,
                       bool replace) {
  std::vector<SubtitleCue> cues;
  const DvProfile* profile = nullptr;
  if (!collectSubtitleCues(options, inputPath, cues, profile, error, stop)) return false;
  if (cueCount) *cueCount = static_cast<int>(cues.size());
  const std::string text = formatSubtitles(cues, *profile, format);
  // Like the video: written whole beside the name, then renamed over it.
  AtomicWriteRules rules;
  rules.replace = replace;
  // An empty reason means the file was written.
  if (const std::string reason = writeFileAtomically(subtitlePath, text.data(), text.size(), rules); !reason.empty()) {
    error = "cannot write the subtitle file " + subtitlePath + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace qav
