// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/stamp_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/atomic_file.h"
#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "avi/partial_avi.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/file_times.h"
#include "job/job_log.h"
#include "job/log_lines.h"
#include "job/output_writer.h"
#include "job/stamp_pipeline.h"
#include "job/subtitles.h"
#include "base/temporary_output.h"
#include "undo/undo_file.h"
#include "avi/raw_dv_walker.h"
#include "job/stamp_mark.h"
#include "settings/time_adjustment.h"
#include "stamp/stamp_engine.h"

namespace qav {

namespace {

const char kInputGrewText[] = "the input grew while it was stamped (is it still being captured?)";
const char kInputShrankText[] = "the input shrank while it was stamped (is another program cutting or replacing it?)";
const char kNothingKeptLine[] = "No frame was written before the stop: nothing was kept";
const char kVauxDatesLine[] = "\trecording date/time read from the VAUX packs (the subcode has none)";
const char kShiftedLine[] = "\tthe stamp is too wide for its place and was moved to stay inside the picture";
const char kTwoLinesLine[] = "\tdate and time side by side are wider than the picture: the time goes below the date";
const char kEpochDefaultCause[] =
    "frames are dated 1 January 70, the default of a muxer such as ffmpeg when it has no date, not a camcorder's"
    " recording date: not stamped (--stamp-epoch-dates stamps them)";
const char kOutsidePictureText[] =
    "The stamp does not fit inside the picture: choose a custom position where it fits, or a smaller font or "
    "a shorter format.";

// Records further than this after the last stamped frame (or the file's
// start) are copied by the system from the input instead of written from
// memory. Between stamped frames lie only a frame's audio and chunk headers,
// which copied piecemeal would cost more than they are written for.
constexpr int64_t kCopiedStretchBytes = int64_t(1) << 20;

// The free names a cut output tries: STEM.partial.EXT, then
// STEM.partial-2.EXT and on.
constexpr int kPartialNamesTried = 100;

enum class OutputPathState { Free, HeldElsewhere, NotRegular };

// What is at the output path now: nothing or a file we may replace, a file
// another program holds locked, or something that is no regular file.
OutputPathState inspectOutputPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return OutputPathState::NotRegular;
    return OutputPathState::Free;
  }
  struct stat st {};
  OutputPathState result = OutputPathState::Free;
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    result = OutputPathState::NotRegular;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    result = OutputPathState::HeldElsewhere;
  }
  ::close(fd);  // releases our probe lock
  return result;
}

// "Undo file kept: PATH (N bytes, P.P % of the output)".
std::string undoKeptLine(const std::string& path, uint64_t size, uint64_t outputSize) {
  char share[32];
  std::snprintf(share, sizeof share, "%.1f", outputSize > 0 ? 100.0 * static_cast<double>(size) / static_cast<double>(outputSize) : 0.0);
  return "Undo file kept: " + path + " (" + std::to_string(size) + " bytes, " + share + " % of the output)";
}

// The counters a frame can add to besides the frame count.
enum : int {
  kCountNone = 0,
  kCountInvalidDate,
  kCountInvalidTime,
  kCountNoCode,
  kCountEpochDefault,
  kCountOtherProfile,
  kCountOtherSystem,
  kCountOtherLayout,
};

// The frame counters of one job.
struct FrameCounts {
  int frames = 0;
  int invalidDate = 0;
  int invalidTime = 0;
  int noCode = 0;
  int epochDefault = 0;
  int otherProfile = 0;
  int otherSystem = 0;  // DV25 frames of the other video system
  int otherLayout = 0;  // DV25 frames of the other 625/50 profile (4:2:0 or 4:1:1)
  const DvProfile* fileProfile = &kDv525;
  int passedOver = 0;
  int damagedVideo = 0;               // frames with damaged video blocks under or beside the stamp
  int64_t macroblocksLeftOut = 0;     // macroblocks of the stamp left out because of them

  void add(int kind) {
    switch (kind) {
      case kCountInvalidDate: ++invalidDate; break;
      case kCountInvalidTime: ++invalidTime; break;
      case kCountNoCode: ++noCode; break;
      case kCountEpochDefault: ++epochDefault; break;
      case kCountOtherProfile: ++otherProfile; break;
      case kCountOtherSystem: ++otherSystem; break;
      case kCountOtherLayout: ++otherLayout; break;
      default: break;
    }
  }

  void addDamage(const FrameDamage& damage) {
    damagedVideo += damage.nearText;
    macroblocksLeftOut += damage.macroblocksLeftOut;
  }
};

// Damaged video near the stamp: the frames, and what of the stamp it cost.
void logDamage(WindowOps& ui, const FrameCounts& c) {
  if (c.damagedVideo == 0) return;
  appendLogLine(ui, frameCountLine(c.damagedVideo, "frames have damaged video blocks under or beside the stamp"));
  if (c.macroblocksLeftOut > 0) {
    appendLogLine(ui, kFrameCountPrefix + std::to_string(c.macroblocksLeftOut) +
                          " macroblocks of the stamp left out because of damaged video blocks");
  }
}

// Frames of the other video system inside a file (an NTSC frame in a PAL
// file): DV25 all the same, so "not 25 Mbit/s DV" would mislead.
std::string otherSystemText(const DvProfile& file) {
  const bool pal = file.system625;
  return std::string("frames are of the other video system (") + (pal ? "525/60, NTSC" : "625/50, PAL") +
         " in a " + (pal ? "625/50, PAL" : "525/60, NTSC") + " file), copied unstamped";
}

// Frames of the other 625/50 profile: a DVCPRO25 frame in a file of 4:2:0
// DV, or the other way round.
std::string otherLayoutText(const DvProfile& file) {
  const DvProfile& other = &file == &kDv625 ? kDvcpro25 : kDv625;
  return std::string("frames are of the other 625/50 profile (") + other.name + " in a " + file.name +
         " file), copied unstamped";
}

void logCounts(WindowOps& ui, const FrameCounts& c) {
  appendLogLine(ui, std::to_string(c.frames) + " " + framesAgreeingWith(c.frames, "frames processed"));
  if (c.invalidDate + c.invalidTime > 0) {
    appendLogLine(ui, frameCountLine(c.invalidDate + c.invalidTime, "frames have invalid date/time code"));
  }
  if (c.noCode > 0) appendLogLine(ui, frameCountLine(c.noCode, "frames have no date/time code"));
  if (c.epochDefault > 0) appendLogLine(ui, frameCountLine(c.epochDefault, kEpochDefaultCause));
  if (c.otherProfile > 0) {
    appendLogLine(ui, frameCountLine(c.otherProfile, std::string("frames are ") + kNotDv25Line + ", copied unstamped"));
  }
  if (c.otherSystem > 0) appendLogLine(ui, frameCountLine(c.otherSystem, otherSystemText(*c.fileProfile)));
  if (c.otherLayout > 0) appendLogLine(ui, frameCountLine(c.otherLayout, otherLayoutText(*c.fileProfile)));
  if (c.passedOver > 0) {
    appendLogLine(ui, frameCountLine(c.passedOver, "frames passed over (damaged or cut short), copied unstamped"));
  }
  logDamage(ui, c);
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
  return std::string("\twarning: the recording date ") + date +
         " lies in the future: the camcorder's clock was probably wrong; a year offset (--adjust-years, or Years"
         " in the Time Adjustment dialog) corrects it";
}

// Where a step leaves the job: going on to the next step, or ended. A step
// that ends the job has put its reason in the log or a message box.
enum class JobState {
  Going,
  Generated,  // the stamped file is complete, under its final name
  Failed,     // whatever was at the output path is left as it was
  Stopped,    // the user stopped the job: the output ends before the frame then at hand
};

// One job, as its steps: validate, plan, open, walk and stamp, finish. Each
// step returns false, or a JobState other than Going, when the job ends there.
class StampJob {
 public:
  StampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
           const JobSeams& seams)
      : params_(params), ui_(*params.ui), options_(*params.options), inputPath_(inputPath),
        outputPath_(outputPath), seams_(seams), adjustment_(timeAdjustmentOf(options_)), output_(outputPath) {
    if (options_.keepUndoFile != 0) undo_.emplace(undoPathFor(outputPath));
  }

  JobState run() {
    if (!openInput() || !checkOutputName() || !checkFreeSpace()) return JobState::Failed;  // validate
    if (!planFile()) return JobState::Failed;                                               // plan
    if (!createOutput()) return JobState::Failed;                                           // open
    if (const JobState walked = walkAndStamp(); walked != JobState::Going) return walked;
    return finish();
  }

  // What the report tells once the output exists; nothing before.
  bool hasReport() const { return outputCreated_; }
  JobReport report() const;

 private:
  bool openInput();
  bool refuseStampedInput();
  void markOutput();
  bool checkOutputName();
  bool checkFreeSpace();
  bool planFile();
  void noteContainerNameMismatch();
  bool createOutput();
  bool createUndoFile();
  JobState putInPlace();
  void noteEarlierPartial();
  JobState walkAndStamp();
  void planFrame(PipelineItem& item);
  Status routeRecord(PipelineItem& item);
  // The next record, unless stamped, is copied from the input: deep enough in
  // an unchanged stretch, with copies that pay.
  bool copiesNextRecord() const { return unchangedRun_ >= kCopiedStretchBytes && writer_->copies(); }
  void noteFutureDate(PipelineItem& item);
  JobState retireRecords(bool untilEmpty);
  JobState retireOldest();
  JobState flushOutput();
  void discardOutput();
  void countFrame(const PipelineItem& item);
  JobState keepPartialOutput(int framesWritten);
  JobState refuseOutsidePicture();
  JobState finish();
  const char* inputSizeChange() const;
  std::string readFailureLine(const Status& s) const;
  void noteUndatedFile();
  std::string nothingStampedLine() const;
  JobState fail(const std::string& line);

  const BatchParams& params_;
  WindowOps& ui_;
  const StampOptions& options_;
  const std::string& inputPath_;
  const std::string& outputPath_;
  const JobSeams& seams_;
  const TimeAdjustment adjustment_;

  // Planned from the input before any output exists.
  DataFile input_;
  FrameReader reader_;
  DvFrameProfile fileProfile_{};
  int firstSecondCount_ = 0;
  int32_t lastFrameIndex_ = 0;
  std::tm today_{};

  // The output and the stamping state, from createOutput on.
  TemporaryOutput output_;
  bool outputCreated_ = false;
  StampContext ctx_;
  std::optional<StampEngine> engine_;
  std::optional<StampPipeline> pipeline_;
  std::optional<UndoRecorder> undo_;  // with --undo-file
  std::optional<OutputWriter> writer_;

  // What the job reports covers the records written so far: the pipeline
  // reads ahead, but counts, log lines, progress and the stop check follow
  // the records as they leave it, in file order, as with one thread.
  RecordingDateTime firstRecording_{};
  RecordingDateTime lastRecording_{};
  FrameCounts counts_;
  int validCount_ = 0;
  OnceNotes notes_;
  int shownPerMille_ = 0;
  std::string partialOutput_;  // where a stopped job kept its frames
  int64_t unchangedRun_ = 0;  // bytes of the records since the last stamped frame, in file order
};

// --- validate: the input, the output's name and room for it ---

// The file layer reports its own failure on stderr; the log says it too.
bool StampJob::openInput() {
  if (seams_.inputRead) input_.setReadFunction(seams_.inputRead);
  if (input_.open(inputPath_, true) == 0) return refuseStampedInput();
  if (input_.lastOpenWasNotRegular()) {
    appendLogLine(ui_, fileErrorLine(inputPath_ + " is not a regular file (a pipe, a device or a folder)."));
  } else {
    appendLogLine(ui_, systemErrorLine("can not open " + inputPath_ + ": " + std::strerror(input_.lastOpenError())));
  }
  return false;
}

// A file this program stamped carries its mark: a second date burnt over
// the first is refused unless asked for.
bool StampJob::refuseStampedInput() {
  if (options_.stampAgain != 0) return true;
  const std::string mark = readStampMark(input_.handle());
  if (mark.empty()) return true;
  appendLogLine(ui_, stampedAlreadyLine(inputPath_, mark));
  return false;
}

// The mark goes on the temporary file before it takes its name, so no file
// under an output name is ever without it. A file system that keeps no
// extended attributes takes the output unmarked; an output without a stamped
// frame (no recording date) is a copy and needs none.
void StampJob::markOutput() {
  if (engine_ && engine_->tally().framesStamped > 0) writeStampMark(output_.file().handle(), stampMarkText(options_));
}

// The output must not name the input itself, whatever its spelling (./a.avi,
// a symlink, a hard link), and neither it nor its side files (subtitles, undo
// file) may name a file we may not replace. Like every other reason a file is
// given up, these go into the log, not into a message box that would hold an
// unattended batch at this file.
bool StampJob::checkOutputName() {
  if (sameExistingFile(inputPath_, outputPath_)) {
    appendLogLine(ui_, fileErrorLine(kSameAsOutputText));
    return false;
  }
  // The side files are written with the video or after it: a name they
  // cannot take must not cost the stamping first.
  std::vector<std::string> names{outputPath_};
  if (params_.subtitles != SubtitleFormat::None) names.push_back(subtitlePathFor(outputPath_, params_.subtitles));
  if (undo_) {
    names.push_back(undo_->file().finalPath());
    if (sameExistingFile(inputPath_, names.back())) {
      appendLogLine(ui_, fileErrorLine("the undo file " + names.back() + " would be the input itself."));
      return false;
    }
  }
  for (const std::string& name : names) {
    switch (inspectOutputPath(name)) {
      case OutputPathState::HeldElsewhere:
        appendLogLine(ui_, fileErrorLine("Access violation: " + name + " is used by another application"));
        return false;
      case OutputPathState::NotRegular:
        appendLogLine(ui_, fileErrorLine(name + " is not a regular file (a pipe, a device or a folder)."));
        return false;
      case OutputPathState::Free:
        break;
    }
  }
  return true;
}

// Free space on the output's volume against the input's size; a volume that
// does not say passes.
bool StampJob::checkFreeSpace() {
  uint64_t freeBytes = 0;
  const std::string folder = folderOfPath(outputPath_);
  const bool knowsFree =
      seams_.freeSpace ? seams_.freeSpace(folder, &freeBytes) : freeBytesAvailable(folder, &freeBytes);
  if (!knowsFree || freeBytes >= input_.size()) return true;
  appendLogLine(ui_, systemErrorLine("Not enough disk space for the stamped file " + outputPath_ + "."));
  return false;
}

// --- plan: the input's format, its DV profile and its first recording second ---

// Before any output exists: the format, then the first frame, which decides
// the DV profile of the file.
bool StampJob::planFile() {
  appendLogLine(ui_, "Validating input file " + inputPath_ + " ...");
  if (!reader_.open(input_, &ui_).ok()) return false;
  FrameRecord first;
  FrameReader probe = reader_;
  if (const Status s = probe.nextFrame(first); !s.ok()) {
    appendLogLine(ui_, readFailureLine(s));
    return false;
  }
  if (first.isFrame() && !first.profile.stamped()) {
    appendLogLine(ui_, fileErrorLine(notStampedText(first.profile) + "."));
    return false;
  }
  fileProfile_ = first.profile;
  if (const Status s = countFirstSecondFrames(reader_, adjustment_, &firstSecondCount_); !s.ok()) {
    appendLogLine(ui_, readFailureLine(s));
    return false;
  }
  lastFrameIndex_ = reader_.lastFrameIndex();
  today_ = seams_.today ? seams_.today() : localToday();
  noteContainerNameMismatch();
  return true;
}

// The output is the input's container, whatever its name says: raw DV under
// a .avi name (a template such as "{date} {stem}.avi" over .dv files), an
// AVI under .dv or .mov, which players that trust the name fail to open.
void StampJob::noteContainerNameMismatch() {
  const std::string name = fileNameOfPath(outputPath_);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const ContainerKind* input = reader_.containerKind();
  const ContainerKind* named = containerKindOfExtension(ext);
  if (input == nullptr || named == nullptr || named == input) return;
  const std::string kind = input == &kRawDvContainer ? std::string("raw DV") : std::string("a DV ") + input->name + " file";
  appendLogLine(ui_, "\twarning: the input is " + kind +
                         " and so is its output, but the output's name ends in ." + ext +
                         ": players that go by the name may fail to open it; {ext} in the name template "
                         "keeps the input's extension");
}

// --- open: the output, as a temporary file in its folder ---

bool StampJob::createOutput() {
  if (!output_.create(seams_.outputWrite, seams_.outputSync, seams_.outputCopy)) {
    const std::string text =
        "Failed to open " + outputPath_ + " for writing: " + std::strerror(output_.createError());
    appendLogLine(ui_, systemErrorLine(text));
    return false;
  }
  outputCreated_ = true;
  if (seams_.outputDirectWrite) output_.file().setPositionedWriteFunction(seams_.outputDirectWrite);
  writer_.emplace(input_, output_.file());
  return createUndoFile();
}

// The undo file's temporary beside the output's, its header begun with
// what is known of the input now.
bool StampJob::createUndoFile() {
  if (!undo_) return true;
  struct stat st {};
  ::fstat(input_.handle(), &st);
  UndoHeader start;
  start.inputName = fileNameOfPath(inputPath_);
  start.inputSize = input_.size();
  start.inputMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  start.outputName = fileNameOfPath(outputPath_);
  start.madeSeconds = static_cast<int64_t>(std::time(nullptr));
  start.options = undoOptionsText(options_);
  if (undo_->create(start, seams_.undoWrite)) return true;
  appendLogLine(ui_, systemErrorLine("Failed to open " + undo_->file().finalPath() + " for writing: " +
                                     std::strerror(undo_->file().createError())));
  discardOutput();
  return false;
}

// --- walk and stamp ---

// Every record of the input in file order: frames stamped in place when
// their date and time are valid, everything else copied as it is.
JobState StampJob::walkAndStamp() {
  ctx_.prevTimeKey = 0xFFFFFFFFu;
  ctx_.prevDateKey = -1;
  applyFrameProfile(ctx_, fileProfile_);
  lastRecording_ = ctx_.recording;
  engine_.emplace(options_, params_.rasterizer);
  appendLogLine(ui_, "Start time stamping ...");
  resetProgress(ui_);
  pipeline_.emplace(options_, params_.threads);

  for (;;) {
    auto item = std::make_unique<PipelineItem>();
    if (undo_) item->record.bytes = undo_->spareRecordBytes();
    // Deep in a stretch the stamping leaves as it is, the output copies the
    // records from the input: only what the plan needs is read, unless the
    // undo file needs every byte.
    const bool readPacksOnly = !undo_ && copiesNextRecord();
    if (const Status s = readPacksOnly ? reader_.nextPackAreas(item->record) : reader_.next(item->record); !s.ok()) {
      // Records read before the failure still leave in order first.
      const JobState drained = retireRecords(true);
      return drained != JobState::Going ? drained : fail(readFailureLine(s));
    }
    if (item->record.kind == FrameRecord::Kind::End) {
      if (const JobState s = retireRecords(true); s != JobState::Going) return s;
      return flushOutput();
    }
    if (item->record.isFrame()) planFrame(*item);
    if (const Status s = routeRecord(*item); !s.ok()) {
      const JobState drained = retireRecords(true);
      return drained != JobState::Going ? drained : fail(readFailureLine(s));
    }
    // The undo file keeps what the stamping codes again, as it was.
    if (undo_ && item->plan.stamps()) {
      item->keepOriginals = true;
      item->originals = undo_->spareSegments();
    }
    pipeline_->push(std::move(item));
    if (engine_->tally().outsidePicture) return refuseOutsidePicture();
    if (const JobState s = retireRecords(false); s != JobState::Going) return s;
  }
}

// Whether a record goes out from memory or is copied from the input: a
// stamped frame, and the records up to kCopiedStretchBytes after one, are
// written; the records further on are copied. A record that is written is
// read whole.
Status StampJob::routeRecord(PipelineItem& item) {
  const int64_t size = static_cast<int64_t>(item.record.bytes.size());
  if (item.plan.stamps()) {
    unchangedRun_ = 0;
  } else {
    item.copyFromInput = copiesNextRecord();
    unchangedRun_ += size;
  }
  if (item.copyFromInput) return Status::success();
  return reader_.readWhole(item.record);
}

// The in-order half of a frame: its date and time, the counters, the log
// line of a new date, and the stamping plan.
void StampJob::planFrame(PipelineItem& item) {
  const int frameIndex = item.record.index;
  if (frameIndex == 0) engine_->beginFile(ctx_, firstSecondCount_);
  if (!sameStampedProfile(item.record.profile, fileProfile_)) {
    const DvFrameProfile& p = item.record.profile;
    item.countKind = !p.stamped()                              ? kCountOtherProfile
                     : p.system625 != fileProfile_.system625 ? kCountOtherSystem
                                                             : kCountOtherLayout;
    return;
  }
  RecordingSource source = RecordingSource::None;
  const int code = readFrameRecordingDateTime(ctx_, item.record.dv(), adjustment_, &source);
  noteOnce(item.logLines, source == RecordingSource::Vaux, notes_.vauxDates, kVauxDatesLine);
  item.recording = ctx_.recording;
  if (code == kRecordingDateUnset) {
    item.countKind = kCountInvalidDate;
  } else if (code == kRecordingTimeUnset) {
    item.countKind = kCountInvalidTime;
  } else if (code == kRecordingNoCode) {
    item.countKind = kCountNoCode;
  } else if (code == kRecordingEpochDefault) {
    item.countKind = kCountEpochDefault;
  } else {
    item.validRecording = true;
    ++validCount_;
    noteFutureDate(item);
    if (ctx_.dateKey != ctx_.prevDateKey) item.logLines.push_back(dateLogLine(ctx_, frameIndex, lastFrameIndex_));
    item.plan = engine_->planFrame(ctx_, frameIndex, item.record.dv());
    ctx_.prevDateKey = ctx_.dateKey;
    ctx_.prevTimeKey = ctx_.timeKey;
    noteOnce(item.logLines, engine_->tally().shiftedToFit, notes_.shifted, kShiftedLine);
    noteOnce(item.logLines, engine_->tally().twoLines, notes_.twoLines, kTwoLinesLine);
  }
}

// 2070 stamped as asked is no clock running ahead: the epoch default is no
// reason for the warning.
void StampJob::noteFutureDate(PipelineItem& item) {
  if (notes_.futureDate || ctx_.epochDefault || !isFutureRecording(ctx_.recording, today_)) return;
  item.logLines.push_back(futureDateLine(ctx_.recording));
  notes_.futureDate = true;
}

// Retires the oldest records while the pipeline is full, or until it is empty.
JobState StampJob::retireRecords(bool untilEmpty) {
  while (untilEmpty ? !pipeline_->empty() : pipeline_->full()) {
    if (const JobState s = retireOldest(); s != JobState::Going) return s;
  }
  return JobState::Going;
}

// The oldest record leaves the pipeline: its report, the stop check for a
// frame, then its bytes.
JobState StampJob::retireOldest() {
  std::unique_ptr<PipelineItem> item = pipeline_->popOldest();
  for (const std::string& line : item->logLines) appendLogLine(ui_, line);
  if (item->record.isFrame()) {
    countFrame(*item);
    if (params_.stopFlag->load() != 0) return keepPartialOutput(item->record.index);
  }
  const FrameRecord& record = item->record;
  const Status s = item->copyFromInput ? writer_->copy(record.offset, static_cast<int64_t>(record.bytes.size()))
                                       : writer_->write(record.bytes.data(), static_cast<int64_t>(record.bytes.size()));
  if (!s.ok()) return fail(readFailureLine(s));  // a copy reads the input too
  if (undo_) {
    if (undo_->failed()) return fail(undo_->failure());
    undo_->add(std::move(item->record.bytes), std::move(item->originals), item->record.dvOffset);
  }
  return JobState::Going;
}

// Every record retired is in the output file.
JobState StampJob::flushOutput() {
  if (const Status s = writer_->flush(); !s.ok()) return fail(s.message());
  return JobState::Going;
}

// The writer's writes under way end before the file goes.
void StampJob::discardOutput() {
  writer_.reset();
  output_.discard();
}

// A frame's counters, its recording and the progress it brings.
void StampJob::countFrame(const PipelineItem& item) {
  const int frameIndex = item.record.index;
  counts_.add(item.countKind);
  counts_.addDamage(item.damage);
  if (item.countKind != kCountOtherProfile && item.countKind != kCountOtherSystem &&
      item.countKind != kCountOtherLayout) lastRecording_ = item.recording;
  if (item.validRecording && firstRecording_.tm_year == 0) firstRecording_ = item.recording;
  const int perMille = progressPerMille(frameIndex, lastFrameIndex_);
  counts_.frames = frameIndex + 1;
  if (perMille > shownPerMille_) {
    setProgress(ui_, perMille);
    shownPerMille_ = perMille;
  }
}

// Stop keeps what was written, ending just before the frame at hand, as a
// valid file under a name of its own: a file at the final name stays as it
// was, and a cut file never passes for a whole one. With no frame written
// there is nothing worth keeping.
JobState StampJob::keepPartialOutput(int framesWritten) {
  appendLogLine(ui_, kInterruptedLine);
  if (undo_) undo_->discard();  // a cut output keeps no undo file
  // The frames written were whole frames of the input as it was read, so a
  // change of its size is said but does not cost them.
  if (const char* change = inputSizeChange()) appendLogLine(ui_, inputPath_ + ": " + change);
  if (framesWritten == 0) {
    discardOutput();
    appendLogLine(ui_, kNothingKeptLine);
    return JobState::Stopped;
  }
  if (const JobState s = flushOutput(); s != JobState::Going) return s;
  if (const Status s = reader_.closeCutOutput(output_.file(), &framesWritten); !s.ok()) return fail(s.message());
  if (framesWritten == 0) {  // the container could keep none of them
    discardOutput();
    appendLogLine(ui_, kNothingKeptLine);
    return JobState::Stopped;
  }
  markOutput();
  // A cut output never replaces a file: a name held (an earlier run's cut
  // output, the user's own file) passes to the next free one.
  if (const Status s = output_.prepare(input_.mode()); !s.ok()) return fail(s.message());
  std::string partial;
  for (int number = 1;; ++number) {
    partial = partialOutputPath(outputPath_, number);
    bool existed = false;
    const Status s = output_.rename(partial, false, &existed);
    if (s.ok()) break;
    if (!existed || number >= kPartialNamesTried) return fail(s.message());
  }
  partialOutput_ = partial;
  appendLogLine(ui_, "Partial output kept: " + partial + " (" + std::to_string(framesWritten) + " frames)");
  return JobState::Stopped;
}

// The records before the frame that does not fit still leave in order, for
// their log lines.
JobState StampJob::refuseOutsidePicture() {
  if (const JobState s = retireRecords(true); s != JobState::Going) return s;
  return fail(fileErrorLine(kOutsidePictureText));
}

// --- finish: the counts, the file times and the output's final name ---

JobState StampJob::finish() {
  counts_.passedOver = reader_.framesPassedOver();
  counts_.fileProfile = &fileProfile_.layout();
  logCounts(ui_, counts_);
  if (reader_.partialFrameBytes() > 0) {
    appendLogLine(ui_, "\tthe file ends in a frame cut short (" + std::to_string(reader_.partialFrameBytes()) +
                           " of " + std::to_string(reader_.rawFrameBytes()) + " bytes), copied as it is");
  }
  if (const std::string line = nothingStampedLine(); !line.empty()) return fail(line);
  if (const char* change = inputSizeChange()) return fail(fileErrorLine(inputPath_ + ": " + change));
  noteUndatedFile();
  // File times from the first and last valid recording, then the output
  // takes its final name.
  setOutputFileTimes(output_.file(), fileTimeOptions(params_), firstRecording_, lastRecording_);
  markOutput();
  return putInPlace();
}

// The output takes its final name; with an undo file, the stamped file
// first and its undo file last. Both are whole on the disk before either is
// renamed, and each rename reaches the disk before the next, so a crash
// leaves at the final names the old pair or the new one, or the new stamped
// file beside the old undo file, with the new undo file whole under its
// temporary name: a later run in the folder sees by the stamped file's
// SHA-256 that it is the one that belongs there, and puts it in place
// (settleCutOffFiles). Without consent to replace, either name held when it
// is taken ends the job with neither file in place.
JobState StampJob::putInPlace() {
  const bool replace = params_.replaceExisting;
  if (const Status s = output_.prepare(input_.mode()); !s.ok()) return fail(s.message());
  if (undo_) {
    if (const Status s = undo_->finish(input_.mode()); !s.ok()) return fail(s.message());
  }
  if (seams_.beforeRename) seams_.beforeRename(outputPath_);
  // Runs into one folder take their names one pair at a time: two runs
  // that may replace could otherwise leave one's stamped file beside the
  // other's undo file.
  const FolderLock folderLock(folderOfPath(outputPath_));
  if (const Status s = output_.rename(outputPath_, replace); !s.ok()) return fail(s.message());
  if (undo_) {
    TemporaryOutput& undoFile = undo_->file();
    if (seams_.beforeRename) seams_.beforeRename(undoFile.finalPath());
    bool existed = false;
    if (const Status s = undoFile.rename(undoFile.finalPath(), replace, &existed); !s.ok()) {
      if (!replace) {
        // The name was free a moment ago: the stamped file leaves its name too.
        output_.withdraw();
        return fail(s.message());
      }
      // The old stamped file is gone already: the new undo file stays whole
      // under its temporary name for the next run to put in place.
      undoFile.leaveForLaterRun();
      appendLogLine(ui_, s.message());
      appendLogLine(ui_, fileErrorLine("the stamped file " + outputPath_ +
                                       " is in place but its undo file is not; the next run into " +
                                       folderOfPath(outputPath_) + " puts it in place"));
      return JobState::Failed;
    }
  }
  if (seams_.beforeRename) seams_.beforeRename(std::string());
  appendLogLine(ui_, "Successfully generated " + outputPath_);
  if (undo_) appendLogLine(ui_, undoKeptLine(undo_->file().finalPath(), undo_->fileSize(), undo_->header().outputSize));
  noteEarlierPartial();
  return JobState::Generated;
}

// The frames an earlier stopped run kept are left where they are: they may
// have been stamped with other options, and what the user kept is not ours
// to delete. The log says that the whole file now makes them unneeded.
// A stop whose STEM.partial.EXT was taken kept its frames under a numbered
// name (STEM.partial-2.EXT, ...): each of those is named too.
void StampJob::noteEarlierPartial() {
  for (int number = 1; number <= kPartialNamesTried; ++number) {
    const std::string partial = partialOutputPath(outputPath_, number);
    struct stat st {};
    if (::lstat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    appendLogLine(ui_, "\tnote: " + partial + ", the frames an earlier stopped run kept, is still there; " +
                           outputPath_ + " is now complete, so it can be deleted");
  }
}

// The walk reads the input as long as it was when opened: a capture still
// being written would be cut silently, a file cut meanwhile ends early.
// The text for a change of its size, or nullptr.
const char* StampJob::inputSizeChange() const {
  struct stat st {};
  if (::fstat(input_.handle(), &st) != 0 || static_cast<uint64_t>(st.st_size) == input_.size()) return nullptr;
  return static_cast<uint64_t>(st.st_size) > input_.size() ? kInputGrewText : kInputShrankText;
}

// A read of the input failed: a file cut meanwhile is named as such.
std::string StampJob::readFailureLine(const Status& s) const {
  const char* change = inputSizeChange();
  return change ? fileErrorLine(inputPath_ + ": " + change) : s.message();
}

// A file without any recording date is copied unchanged: still a success,
// but said in a line that -q keeps and the summary repeats.
void StampJob::noteUndatedFile() {
  if (validCount_ > 0 || counts_.frames == 0) return;
  appendLogLine(ui_, frameCountLine(0, "frames stamped: no frame of " + inputPath_ +
                                           " has a recording date, so it was copied without a stamp"));
}

// Why a walk that ran through still produced no stamped file, or "".
std::string StampJob::nothingStampedLine() const {
  // Frame chunks were there but none could be used: nothing was stamped.
  if (counts_.frames == 0 && counts_.passedOver > 0) {
    return fileErrorLine("no DV frame of the file could be stamped.");
  }
  // Frames with dates and text to draw, and none of them stamped: the text
  // never reached the picture.
  const bool drawsText = options_.stampDate != 0 || options_.stampTime != 0;
  if (drawsText && validCount_ > 0 && engine_->tally().framesStamped == 0) {
    return fileErrorLine("no frame was stamped although " + std::to_string(validCount_) +
                         " frames have a valid date/time code");
  }
  return {};
}

// Ends the job after the output was created: the reason, if any, goes to
// the log and the temporary output is removed.
JobState StampJob::fail(const std::string& line) {
  if (!line.empty()) appendLogLine(ui_, line);
  if (undo_) undo_->discard();
  discardOutput();
  return JobState::Failed;
}

// --- report ---

JobReport StampJob::report() const {
  JobReport r;
  r.framesProcessed = counts_.frames;
  r.invalidDateCount = counts_.invalidDate;
  r.invalidTimeCount = counts_.invalidTime;
  r.noCodeCount = counts_.noCode;
  r.epochDefaultCount = counts_.epochDefault;
  r.futureDates = notes_.futureDate;
  r.framesPassedOver = counts_.passedOver;
  r.otherProfileFrames = counts_.otherProfile + counts_.otherSystem + counts_.otherLayout;
  r.damagedVideoFrames = counts_.damagedVideo;
  r.stampMacroblocksLeftOut = counts_.macroblocksLeftOut;
  r.firstRecording = firstRecording_;
  r.lastRecording = lastRecording_;
  r.partialOutput = partialOutput_;
  r.stampedFrames = engine_ ? engine_->tally().framesStamped : 0;
  return r;
}

}  // namespace

int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report) {
  return runStampJob(params, inputPath, outputPath, report, JobSeams{});
}

int runStampJob(const BatchParams& params, const std::string& inputPath, const std::string& outputPath,
                JobReport* report, const JobSeams& seams) {
  assert(params.ui && params.options && params.stopFlag);
  StampJob job(params, inputPath, outputPath, seams);
  const JobState end = job.run();
  if (report && job.hasReport()) *report = job.report();
  return end == JobState::Generated ? 0 : 1;
}

}  // namespace qav
