// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/stamp_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "avi/data_file.h"
#include "avi/frame_reader.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/file_times.h"
#include "job/job_log.h"
#include "job/stamp_pipeline.h"
#include "settings/time_adjustment.h"
#include "stamp/stamp_engine.h"

namespace qav {

namespace {

const char kVauxDatesLine[] = "\trecording date/time read from the VAUX packs (the subcode has none)";
const char kEpochDefaultCause[] =
    " frames are dated 1 January 70, the default of a muxer such as ffmpeg when it has no date, not a camcorder's"
    " recording date: not stamped (--stamp-epoch-dates stamps them)";
const char kShiftedLine[] = "\tthe stamp is too wide for its place and was moved to stay inside the picture";
const char kTwoLinesLine[] = "\tdate and time side by side are wider than the picture: the time goes below the date";
const char kOutsidePictureText[] =
    "The stamp does not fit inside the picture: choose a custom position where it fits, or a smaller font or "
    "a shorter format.";

enum class FinalName { Free, HeldElsewhere, NotRegular };

// What is at the output path now: nothing or a file we may replace, a file
// another program holds locked, or something that is no regular file.
FinalName inspectFinalName(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return FinalName::NotRegular;
    return FinalName::Free;
  }
  struct stat st {};
  FinalName result = FinalName::Free;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    result = FinalName::NotRegular;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    result = FinalName::HeldElsewhere;
  }
  ::close(fd);  // releases our probe lock
  return result;
}

// The temporary output and the steps that end it: renamed into place or removed.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(std::string finalPath) : finalPath_(std::move(finalPath)) {}
  ~TemporaryOutput() { discard(); }

  DataFile& file() { return file_; }

  bool create(const DataFile::WriteFunction& writeSeam, const DataFile::SyncFunction& syncSeam) {
    if (writeSeam) file_.setWriteFunction(writeSeam);
    if (syncSeam) file_.setSyncFunction(syncSeam);
    if (file_.createTemporary(folderOfPath(finalPath_), fileNameOfPath(finalPath_)) != 0) return false;
    tempPath_ = file_.path();
    return true;
  }

  // Flushes the file to the disk and renames it over the final name.
  Status commit(mode_t mode) {
    if (::fchmod(file_.handle(), mode) != 0) return Status::failure(writeFailedLine(std::strerror(errno)));
    if (file_.flushToDisk() != 0) return Status::failure(writeFailedLine(file_.lastErrorText()));
    file_.close();
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
      return Status::failure("***Error: the stamped file could not be put in place as " + finalPath_ + " (" +
                             std::strerror(errno) + ")");
    }
    tempPath_.clear();
    syncFolder();
    return Status::success();
  }

  void discard() {
    file_.close();
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }

 private:
  // The rename itself reaches the disk with the folder.
  void syncFolder() {
    const int fd = ::open(folderOfPath(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }

  std::string finalPath_;
  std::string tempPath_;
  DataFile file_;
};

// The counters a frame can add to besides the frame count.
enum : int { kCountNone = 0, kCountInvalidDate, kCountInvalidTime, kCountNoCode, kCountEpochDefault, kCountOtherProfile };

// The frame counters of one job.
struct FrameCounts {
  int frames = 0;
  int invalidDate = 0;
  int invalidTime = 0;
  int noCode = 0;
  int epochDefault = 0;
  int otherProfile = 0;
  int passedOver = 0;

  void add(int kind) {
    switch (kind) {
      case kCountInvalidDate: ++invalidDate; break;
      case kCountInvalidTime: ++invalidTime; break;
      case kCountNoCode: ++noCode; break;
      case kCountEpochDefault: ++epochDefault; break;
      case kCountOtherProfile: ++otherProfile; break;
      default: break;
    }
  }
};

void logCounts(WindowOps& ui, const FrameCounts& c) {
  appendLogLine(ui, std::to_string(c.frames) + " frames processed");
  if (c.invalidDate + c.invalidTime > 0) {
    appendLogLine(ui, "*** " + std::to_string(c.invalidDate + c.invalidTime) + " frames have invalid date/time code");
  }
  if (c.noCode > 0) appendLogLine(ui, "*** " + std::to_string(c.noCode) + " frames have no date/time code");
  if (c.epochDefault > 0) appendLogLine(ui, "*** " + std::to_string(c.epochDefault) + kEpochDefaultCause);
  if (c.otherProfile > 0) {
    appendLogLine(ui, "*** " + std::to_string(c.otherProfile) + " frames are " + kNotDv25Line + ", copied unstamped");
  }
  if (c.passedOver > 0) {
    appendLogLine(ui, "*** " + std::to_string(c.passedOver) + " frames passed over (damaged or cut short), copied unstamped");
  }
}

bool sameProfile(const DvFrameProfile& a, const DvFrameProfile& b) {
  return a.dv25 && b.dv25 && a.videoSystem == b.videoSystem;
}

// Lines said once per file about where dates came from and where the text went.
struct OnceNotes {
  bool vauxDates = false;
  bool shifted = false;
  bool twoLines = false;
  bool futureDate = false;
};

void noteOnce(std::vector<std::string>& logLines, bool happened, bool& said, const char* line) {
  if (!happened || said) return;
  logLines.push_back(line);
  said = true;
}

// Said once per file: a date after today means the camcorder's clock was
// wrong, and the year offset is what corrects it.
std::string futureDateLine(const RecordingDateTime& r) {
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", r.tm_year + 1900, r.tm_mon + 1, r.tm_mday);
  return std::string("*** Warning: the recording date ") + date +
         " lies in the future: the camcorder's clock was probably wrong; a year offset (--adjust-years, or Years"
         " in the Time Adjustment dialog) corrects it";
}

}  // namespace

int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report) {
  return runStampJob(params, inputPath, outputPath, report, JobSeams{});
}

int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report, const JobSeams& seams) {
  assert(params.ui && params.options && params.stopFlag);
  WindowOps& ui = *params.ui;
  const StampOptions& options = *params.options;

  // Open the input; the file layer reports its own failure on stderr.
  DataFile input;
  if (seams.inputRead) input.setReadFunction(seams.inputRead);
  if (input.open(inputPath, true) != 0) {
    if (input.lastOpenWasNotRegular()) {
      appendLogLine(ui, "***Error: " + inputPath + " is not a regular file (a pipe, a device or a folder).");
    } else {
      appendLogLine(ui, "ERROR: can not open " + inputPath + ": " + std::strerror(input.lastOpenError()));
    }
    return 1;
  }

  // The output must not name the input itself, whatever its spelling
  // (./a.avi, a symlink, a hard link).
  if (sameFile(inputPath, outputPath)) {
    ui.messageBox("Input file cannot be the same as output file.", "Warning", MessageIcon::Warning);
    return 1;
  }
  switch (inspectFinalName(outputPath)) {
    case FinalName::HeldElsewhere:
      ui.messageBox("Access violation: " + outputPath + " is used by another application", "Error",
                    MessageIcon::Error);
      return 1;
    case FinalName::NotRegular:
      appendLogLine(ui, "***Error: " + outputPath + " is not a regular file (a pipe, a device or a folder).");
      return 1;
    case FinalName::Free:
      break;
  }

  // Free space on the output's volume against the input's size.
  uint64_t freeBytes = 0;
  const std::string folder = folderOfPath(outputPath);
  const bool knowsFree = seams.freeSpace ? seams.freeSpace(folder, &freeBytes) : freeBytesAvailable(folder, &freeBytes);
  if (knowsFree && freeBytes < input.size()) {
    const std::string message = "ERROR: Not enough disk space for the stamped file " + outputPath + ".";
    appendLogLine(ui, message);
    ui.messageBox(message, "Error", MessageIcon::Error);
    return 1;
  }

  // Validate the input before any output exists: its format, then its first
  // frame, which decides the DV profile of the file.
  appendLogLine(ui, "Validating input file " + inputPath + " ...");
  FrameReader reader;
  if (!reader.open(input, &ui).ok()) return 1;
  const TimeAdjustment adjustment = timeAdjustmentOf(options);
  FrameRecord record;
  {
    FrameReader probe = reader;
    const Status first = probe.nextFrame(record);
    if (!first.ok()) {
      appendLogLine(ui, first.message());
      return 1;
    }
    if (record.isFrame() && !record.profile.dv25) {
      appendLogLine(ui, std::string("***Error: the file is ") + kNotDv25Line + ".");
      return 1;
    }
  }
  const DvFrameProfile fileProfile = record.profile;
  int firstSecondCount = 0;
  if (const Status s = countFirstSecondFrames(reader, adjustment, &firstSecondCount); !s.ok()) {
    appendLogLine(ui, s.message());
    return 1;
  }

  // The output, as a temporary file in its folder.
  TemporaryOutput output(outputPath);
  if (!output.create(seams.outputWrite, seams.outputSync)) {
    ui.messageBox("Failed to open " + outputPath + " for writing", "Error", MessageIcon::Error);
    return 1;
  }

  // The per-file context and the stamping state.
  StampContext ctx;
  ctx.prevTimeKey = 0xFFFFFFFFu;
  ctx.prevDateKey = -1;
  applyFrameProfile(ctx, fileProfile);
  StampEngine engine(options, params.rasterizer);
  const int32_t lastFrameIndex = reader.lastFrameIndex();
  const std::tm today = seams.today ? seams.today() : localToday();

  appendLogLine(ui, "Start time stamping ...");
  resetProgress(ui);

  // What the job reports covers the records written so far: the pipeline
  // reads ahead, but counts, log lines, progress and the stop check follow
  // the records as they leave it, in file order, as with one thread.
  RecordingDateTime firstRecording{};
  RecordingDateTime lastRecording = ctx.recording;
  FrameCounts counts;
  int validCount = 0;
  OnceNotes notes;
  int shownPerMille = 0;
  auto fillReport = [&]() {
    if (!report) return;
    report->framesProcessed = counts.frames;
    report->invalidDateCount = counts.invalidDate;
    report->invalidTimeCount = counts.invalidTime;
    report->noCodeCount = counts.noCode;
    report->epochDefaultCount = counts.epochDefault;
    report->futureDates = notes.futureDate;
    report->framesPassedOver = counts.passedOver;
    report->otherProfileFrames = counts.otherProfile;
    report->firstRecording = firstRecording;
    report->lastRecording = lastRecording;
  };
  auto fail = [&](const std::string& line) {
    if (!line.empty()) appendLogLine(ui, line);
    output.discard();
    fillReport();
    return 1;
  };

  StampPipeline pipeline(options, params.threads);

  // The in-order half of a frame: its date and time, the counters, the log
  // line of a new date, and the stamping plan.
  auto planFrame = [&](PipelineItem& item) {
    const int frameIndex = item.record.index;
    if (frameIndex == 0) engine.beginFile(ctx, firstSecondCount);
    if (!sameProfile(item.record.profile, fileProfile)) {
      item.countKind = kCountOtherProfile;
      return;
    }
    RecordingSource source = RecordingSource::None;
    const int d = readFrameRecordingDateTime(ctx, item.record.dv(), adjustment, &source);
    noteOnce(item.logLines, source == RecordingSource::Vaux, notes.vauxDates, kVauxDatesLine);
    item.recording = ctx.recording;
    if (d == kRecordingDateUnset) {
      item.countKind = kCountInvalidDate;
    } else if (d == kRecordingTimeUnset) {
      item.countKind = kCountInvalidTime;
    } else if (d == kRecordingNoCode) {
      item.countKind = kCountNoCode;
    } else if (d == kRecordingEpochDefault) {
      item.countKind = kCountEpochDefault;
    } else {
      item.validRecording = true;
      ++validCount;
      if (!notes.futureDate && !ctx.epochDefault && isFutureRecording(ctx.recording, today)) {
        item.logLines.push_back(futureDateLine(ctx.recording));
        notes.futureDate = true;
      }
      if (ctx.dateKey != ctx.prevDateKey) item.logLines.push_back(dateLogLine(ctx, frameIndex, lastFrameIndex));
      item.plan = engine.planFrame(ctx, frameIndex, item.record.dv());
      ctx.prevDateKey = ctx.dateKey;
      ctx.prevTimeKey = ctx.timeKey;
      noteOnce(item.logLines, engine.tally().shiftedToFit, notes.shifted, kShiftedLine);
      noteOnce(item.logLines, engine.tally().twoLines, notes.twoLines, kTwoLinesLine);
    }
  };

  // The oldest record leaves the pipeline: its report, the stop check for a
  // frame, then its bytes. Returns the job's result when the job ends here.
  auto retireOldest = [&]() -> std::optional<int> {
    std::unique_ptr<PipelineItem> item = pipeline.popOldest();
    for (const std::string& line : item->logLines) appendLogLine(ui, line);
    if (item->record.isFrame()) {
      const int frameIndex = item->record.index;
      counts.add(item->countKind);
      if (item->countKind != kCountOtherProfile) lastRecording = item->recording;
      if (item->validRecording && firstRecording.tm_year == 0) firstRecording = item->recording;
      const int p = progressPerMille(frameIndex, lastFrameIndex);
      counts.frames = frameIndex + 1;
      if (p > shownPerMille) {
        setProgress(ui, p);
        shownPerMille = p;
      }
      if (params.stopFlag->load() != 0) {
        // Stop keeps what was written, ending just before this frame.
        appendLogLine(ui, "Time stamping interrupted");
        if (const Status s = output.commit(input.mode()); !s.ok()) return fail(s.message());
        appendLogLine(ui, "Partial output kept: " + outputPath + " (" + std::to_string(frameIndex) + " frames)");
        fillReport();
        return 1;
      }
    }
    const int64_t n = static_cast<int64_t>(item->record.bytes.size());
    if (output.file().write(item->record.bytes.data(), n) != n) {
      return fail(writeFailedLine(output.file().lastErrorText()));
    }
    return std::nullopt;
  };

  // Every record of the input in file order: frames stamped in place when
  // their date and time are valid, everything else copied as it is.
  for (;;) {
    auto item = std::make_unique<PipelineItem>();
    if (const Status s = reader.next(item->record); !s.ok()) {
      // Records read before the failure still leave in order first.
      while (!pipeline.empty()) {
        if (const std::optional<int> end = retireOldest()) return *end;
      }
      return fail(s.message());
    }
    if (item->record.kind == FrameRecord::Kind::End) break;
    if (item->record.isFrame()) planFrame(*item);
    pipeline.push(std::move(item));
    if (engine.tally().outsidePicture) {
      // The records before this frame still leave in order, for their log lines.
      while (!pipeline.empty()) {
        if (const std::optional<int> end = retireOldest()) return *end;
      }
      ui.messageBox(kOutsidePictureText, "Error", MessageIcon::Error);
      return fail(std::string("***Error: ") + kOutsidePictureText);
    }
    while (pipeline.full()) {
      if (const std::optional<int> end = retireOldest()) return *end;
    }
  }
  while (!pipeline.empty()) {
    if (const std::optional<int> end = retireOldest()) return *end;
  }

  counts.passedOver = reader.framesPassedOver();
  logCounts(ui, counts);
  // Frame chunks were there but none could be used: nothing was stamped.
  if (counts.frames == 0 && counts.passedOver > 0) {
    return fail("***Error: no DV frame of the file could be stamped.");
  }

  // Frames with dates and text to draw, and none of them stamped: the text
  // never reached the picture.
  const bool drawsText = options.stampDate != 0 || options.stampTime != 0;
  if (drawsText && validCount > 0 && engine.tally().framesStamped == 0) {
    return fail("***Error: no frame was stamped although " + std::to_string(validCount) +
                " frames have a valid date/time code");
  }

  // File times from the first and last valid recording, then the output
  // takes its final name.
  setOutputFileTimes(output.file(), fileTimeOptions(params), firstRecording, lastRecording);
  if (const Status s = output.commit(input.mode()); !s.ok()) return fail(s.message());
  appendLogLine(ui, "Successfully generated " + outputPath);
  fillReport();
  return 0;
}

}  // namespace qav
