// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/preview_frame.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "job/window_ops.h"
#include "dv/recording_date.h"
#include "dv/timecode.h"
#include "dv/vaux_packs.h"
#include "base/atomic_file.h"
#include "settings/time_adjustment.h"
#include "dv/video_system.h"
#include "stamp/stamp_engine.h"

namespace qav {

namespace {

// The first subcode block of a DV frame: after the header block (80 bytes).
constexpr int kSubcodeOffset = 80;

uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Linear interpolation of a chroma row (or column) with `factor` luma
// samples per chroma sample, the chroma sample sitting at the centre of its
// luma samples; the ends repeat the outermost sample.
double chromaAt(const uint8_t* samples, int count, int stride, int lumaIndex, int factor) {
  const double position = (lumaIndex + 0.5) / factor - 0.5;
  const int left = static_cast<int>(std::floor(position));
  const double weight = position - left;
  const int a = std::clamp(left, 0, count - 1);
  const int b = std::clamp(left + 1, 0, count - 1);
  return samples[a * stride] * (1 - weight) + samples[b * stride] * weight;
}

// Opens the input and recognises its format; false with the reason in error
// (the reader's log lines are not shown).
bool openForReading(const std::string& inputPath, DataFile& input, FrameReader& reader, std::string& error) {
  if (input.open(inputPath, true) != 0) {
    error = input.lastOpenWasNotRegular() ? inputPath + " is not a regular file"
                                          : "cannot open " + inputPath + ": " + std::strerror(input.lastOpenError());
    return false;
  }
  LineCollectingWindowOps log;
  if (const Status s = reader.open(input, &log); !s.ok()) {
    error = inputPath + ": " + s.message();
    return false;
  }
  return true;
}

// Seconds from 1 March of year 0 to the recorded date and time, so that
// 23:59:59 and the next day's 00:00:00 are one second apart.
int64_t recordingSecond(int32_t dateKey, uint32_t timeKey) {
  int year = 0, month = 0, day = 0;
  splitDateKey(dateKey, year, month, day);
  const int y = month <= 2 ? year - 1 : year;
  const int m = month <= 2 ? month + 9 : month - 3;
  const int64_t days = int64_t{365} * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
  return days * 86400 + timeKey;
}

}  // namespace

std::vector<uint8_t> frameToRgb(const FrameImage& image) {
  const int w = image.width;
  const int h = image.height;
  const int cw = image.chromaWidth;
  const int ch = image.chromaHeight;
  const int fx = w / cw;  // 4 for 4:1:1, 2 for 4:2:0
  const int fy = h / ch;  // 1 for 4:1:1, 2 for 4:2:0

  // Chroma upsampled in two passes: vertically to every line, then across.
  std::vector<double> cbRows(static_cast<size_t>(cw) * h), crRows(static_cast<size_t>(cw) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < cw; ++x) {
      cbRows[static_cast<size_t>(y) * cw + x] = chromaAt(&image.cb[x], ch, cw, y, fy);
      crRows[static_cast<size_t>(y) * cw + x] = chromaAt(&image.cr[x], ch, cw, y, fy);
    }
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  std::vector<uint8_t> cbLine(static_cast<size_t>(cw)), crLine(static_cast<size_t>(cw));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < cw; ++x) {
      cbLine[x] = clampByte(cbRows[static_cast<size_t>(y) * cw + x]);
      crLine[x] = clampByte(crRows[static_cast<size_t>(y) * cw + x]);
    }
    for (int x = 0; x < w; ++x) {
      // BT.601 from studio range: Y 16..235, Cb and Cr 16..240 around 128.
      const double luma = (image.y[static_cast<size_t>(y) * w + x] - 16) * (255.0 / 219.0);
      const double cb = (chromaAt(cbLine.data(), cw, 1, x, fx) - 128) * (255.0 / 224.0);
      const double cr = (chromaAt(crLine.data(), cw, 1, x, fx) - 128) * (255.0 / 224.0);
      uint8_t* out = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      out[0] = clampByte(luma + 1.402 * cr);
      out[1] = clampByte(luma - 0.344136 * cb - 0.714136 * cr);
      out[2] = clampByte(luma + 1.772 * cb);
    }
  }
  return rgb;
}

namespace {

// libpng's output, gathered in memory.
void appendPngBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + size);
}

void flushNothing(png_structp) {}

// The PNG file's bytes; false when libpng fails.
bool encodePng(int width, int height, const std::vector<uint8_t>& rgb, std::vector<uint8_t>& bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * width * 3]);
  // libpng reports its errors by longjmp; nothing with a destructor is made
  // between here and the calls that may jump.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &bytes, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  return ok;
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!encodePng(width, height, rgb, bytes)) {
    error = "cannot encode the picture " + path;
    return false;
  }
  // Like the video: written whole beside the name, then renamed over it.
  if (const std::string reason = writeFileAtomically(path, bytes.data(), bytes.size()); !reason.empty()) {
    error = "cannot write the picture " + path + ": " + reason;
    return false;
  }
  return true;
}

int displayWidthFor(int width, int height, bool widescreen) {
  return widescreen ? (height * 16 + 4) / 9 : width;
}

std::vector<uint8_t> stretchRgbAcross(const std::vector<uint8_t>& rgb, int width, int height, int newWidth) {
  if (newWidth == width) return rgb;
  std::vector<uint8_t> out(static_cast<size_t>(newWidth) * height * 3);
  const double step = static_cast<double>(width) / newWidth;
  for (int x = 0; x < newWidth; ++x) {
    const double position = (x + 0.5) * step - 0.5;
    const int left = std::clamp(static_cast<int>(std::floor(position)), 0, width - 1);
    const int right = std::min(left + 1, width - 1);
    const double weight = std::clamp(position - left, 0.0, 1.0);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = &rgb[static_cast<size_t>(y) * width * 3];
      uint8_t* to = &out[(static_cast<size_t>(y) * newWidth + x) * 3];
      for (int c = 0; c < 3; ++c) to[c] = clampByte(row[left * 3 + c] * (1 - weight) + row[right * 3 + c] * weight);
    }
  }
  return out;
}

bool writePreview(const std::string& inputPath, int frameIndex, bool original, const StampOptions& options,
                  const std::string& pngPath, std::string& error, PreviewFacts* facts) {
  FrameImage image;
  PreviewFacts found;
  if (!decodePreviewFrame(inputPath, frameIndex, original, options, image, error, &found)) return false;
  if (facts != nullptr) *facts = found;
  // A stamped preview without its stamp would pass for a good one.
  const std::string frame = "frame " + std::to_string(frameIndex) + " of " + inputPath;
  if (!original && found.outsidePicture) {
    error = "the stamp does not fit inside the picture of " + frame +
            ", so stamping would refuse the file: choose a custom position where it fits, or a smaller font or a "
            "shorter format; no picture was written";
    return false;
  }
  if (!original && !found.dated) {
    error = frame + " has no recording date and time, so it is never stamped; no picture was written "
            "(--original writes the frame as recorded)";
    return false;
  }
  const int shownWidth = displayWidthFor(image.width, image.height, found.widescreen);
  return writePng(pngPath, shownWidth, image.height,
                  stretchRgbAcross(frameToRgb(image), image.width, image.height, shownWidth), error);
}

int previewFrameCountHint(const std::string& inputPath, std::string& error) {
  DataFile input;
  FrameReader reader;
  if (!openForReading(inputPath, input, reader, error)) return 0;
  const int32_t lastFrameIndex = reader.lastFrameIndex();
  return lastFrameIndex >= 0 ? lastFrameIndex + 1 : 1;
}

int findNextRecording(const std::string& inputPath, int fromFrame, const StampOptions& options, std::string& error) {
  DataFile input;
  FrameReader reader;
  if (!openForReading(inputPath, input, reader, error)) return -2;
  const TimeAdjustment adjustment = timeAdjustmentOf(options);
  FrameContext ctx;
  bool seen = false;
  int64_t previous = 0;
  FrameRecord record;
  for (;;) {
    if (const Status s = reader.nextFramePacks(record); !s.ok()) {
      error = s.message();
      return -2;
    }
    if (!record.isFrame()) return -1;
    if (!record.profile.stamped()) continue;
    applyFrameProfile(ctx, record.profile);
    RecordingSource source = RecordingSource::None;
    if (readFrameRecordingDateTime(ctx, record.dv(), adjustment, &source) != kRecordingValid) continue;
    // Same second or the next one continues the recording, across midnight too.
    const int64_t second = recordingSecond(ctx.dateKey, ctx.timeKey);
    const bool starts = seen && (second < previous || second > previous + 1);
    if (starts && record.index > fromFrame) return record.index;
    seen = true;
    previous = second;
  }
}

bool decodePreviewFrame(const std::string& inputPath, int frameIndex, bool original, const StampOptions& options,
                        FrameImage& image, std::string& error, PreviewFacts* facts) {
  PreviewFacts found;
  DataFile input;
  FrameReader reader;
  if (!openForReading(inputPath, input, reader, error)) return false;

  // The job's own sequence, without the output: context, engine, pre-scan,
  // then every frame up to the wanted one through the same schedule, since
  // scene changes, fades and frame numbers depend on the frames before.
  StampContext ctx;
  ctx.prevTimeKey = 0xFFFFFFFFu;
  ctx.prevDateKey = -1;
  std::unique_ptr<StampEngine> engine;
  if (!original) engine = std::make_unique<StampEngine>(options);
  FrameScratch scratch;
  const TimeAdjustment adjustment = timeAdjustmentOf(options);
  int firstSecondCount = 0;
  if (const Status s = countFirstSecondFrames(reader, adjustment, &firstSecondCount); !s.ok()) {
    error = s.message();
    return false;
  }

  FrameRecord record;
  DvFrameProfile fileProfile;
  for (;;) {
    // Frames before the wanted one only advance the schedule, which reads
    // their packs: the rest of them is not read at all.
    const bool wanted = reader.framesYielded() == frameIndex;
    if (const Status s = wanted ? reader.nextFrame(record) : reader.nextFramePacks(record); !s.ok()) {
      error = s.message();
      return false;
    }
    if (!record.isFrame()) break;
    if (record.index == 0) {
      fileProfile = record.profile;
      if (!fileProfile.stamped()) {
        error = inputPath + ": " + notStampedText(fileProfile);
        return false;
      }
      applyFrameProfile(ctx, fileProfile);
    }
    const bool stampable = sameStampedProfile(record.profile, fileProfile);
    if (engine && stampable) {
      if (record.index == 0) engine->beginFile(ctx, firstSecondCount);
      RecordingSource source = RecordingSource::None;
      if (readFrameRecordingDateTime(ctx, record.dv(), adjustment, &source) == kRecordingValid) {
        // Earlier frames only advance the schedule and the masks; only the
        // wanted frame has its segments coded.
        const FramePlan plan = engine->planFrame(ctx, record.index, record.dv());
        if (record.index == frameIndex) {
          applyFramePlan(plan, options, scratch, record.dv());
          found.dated = true;
          found.stamped = plan.stamps();
          found.places = stampPlacesOf(plan);
          found.outsidePicture = engine->tally().outsidePicture;
        }
        ctx.prevDateKey = ctx.dateKey;
        ctx.prevTimeKey = ctx.timeKey;
      }
    }
    if (record.index == frameIndex) break;
  }
  if (!record.isFrame()) {
    error = inputPath + " has " + std::to_string(reader.framesYielded()) + " frames; frame " +
            std::to_string(frameIndex) + " does not exist";
    return false;
  }
  if (!sameStampedProfile(record.profile, fileProfile)) {
    error = inputPath + ": frame " + std::to_string(frameIndex) + " is of another DV profile than the file's " +
            fileProfile.row->name;
    return false;
  }

  found.widescreen = isWidescreenFrame(record.dv());
  if (original) {
    RecordingSource source = RecordingSource::None;
    found.dated = readFrameRecordingDateTime(ctx, record.dv(), adjustment, &source) == kRecordingValid;
  }
  if (found.dated) found.recording = ctx.recording;
  found.hasTimecode = readTimecode(record.dv() + kSubcodeOffset, found.timecode);
  if (!decodeFrame(record.dv(), record.dvBytes(), ctx.dvProfile(), image).ok()) {
    error = inputPath + ": frame " + std::to_string(frameIndex) + " is too short to decode";
    return false;
  }
  if (facts != nullptr) *facts = found;
  return true;
}

}  // namespace qav
