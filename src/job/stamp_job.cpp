#include "job/stamp_job.h"

#include <cassert>
#include <vector>

#include "avi/data_file.h"
#include "avi/dv_avi.h"
#include "dv/recording_date.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/file_times.h"
#include "job/job_log.h"
#include "stamp/stamp_engine.h"

namespace qav {

namespace {

constexpr int kChunkHeaderBytes = 8;

const char kVauxDatesLine[] = "\trecording date/time read from the VAUX packs (the subcode has none)";
const char kShiftedLine[] = "\tthe stamp is too wide for its place and was moved to stay inside the picture";
const char kTwoLinesLine[] = "\tdate and time side by side are wider than the picture: the time goes below the date";
const char kOutsidePictureText[] =
    "The stamp does not fit inside the picture: choose a custom position where it fits, or a smaller font or "
    "a shorter format.";

RecordingDateTime zeroRecording() { return RecordingDateTime{}; }

// Lines said once per file about where dates came from and where the text went.
struct OnceNotes {
  bool vauxDates = false;
  bool shifted = false;
  bool twoLines = false;
};

void noteOnce(WindowOps& ui, bool happened, bool& said, const char* line) {
  if (!happened || said) return;
  appendLogLine(ui, line);
  said = true;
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

  RecordingDateTime firstRecording = zeroRecording();
  RecordingDateTime lastRecording = zeroRecording();

  // Open the input; the file layer reports its own failure on stderr.
  DataFile input;
  if (input.open(inputPath, true) != 0) return 1;

  // Opening the output empties it: refuse any path that names the input
  // itself, whatever its spelling (./a.avi, a symlink, a hard link).
  if (sameFile(inputPath, outputPath)) {
    ui.messageBox("Input file cannot be the same as output file.", "Warning", MessageIcon::Warning);
    return 1;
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

  // Create the output (a file held by another program is a sharing violation).
  DataFile output;
  if (seams.outputWrite) output.setWriteFunction(seams.outputWrite);
  if (output.open(outputPath, false) != 0) {
    const std::string message = output.lastOpenWasSharingViolation()
                                    ? "Access violation: " + outputPath + " is used by another application"
                                    : "Failed to open " + outputPath + " for writing";
    ui.messageBox(message, "Error", MessageIcon::Error);
    return 1;
  }

  // Validate and copy the header through the movi tag.
  appendLogLine(ui, "Validating input file " + inputPath + " ...");
  std::vector<uint8_t> frameBuffer(kFrameBufferBytes);
  uint8_t* buffer = frameBuffer.data();
  int32_t aviType = 0;
  int32_t lastFrameIndex = 0;
  if (validateDvAvi(input, &output, buffer, &aviType, &lastFrameIndex, &ui) != 0) return 1;

  // The per-file context and the stamping state.
  StampContext ctx;
  ctx.prevTimeKey = 0xFFFFFFFFu;
  ctx.prevDateKey = -1;
  StampEngine engine(options);
  const TimeAdjustment adjustment = timeAdjustmentOf(options);

  // Pre-scan for the end of the first recorded second.
  FrameScanState scan;
  scan.frameReadSize = kFrameBufferBytes;
  scan.clearVideoChunkTag();
  const int firstSecondCount = countFirstSecondFrames(input, ctx, scan, buffer, aviType, adjustment, &ui);

  appendLogLine(ui, "Start time stamping ...");
  resetProgress(ui);
  scan.clearVideoChunkTag();

  // The frame loop: each frame is read, stamped in place when its date and
  // time are valid, and written back before the next one is read.
  int frameIndex = 0;
  int validCount = 0;
  OnceNotes notes;
  int invalidDateCount = 0, invalidTimeCount = 0, noCodeCount = 0;
  int shownPerMille = 0;
  int32_t frameByteCount = 0;
  auto fillReport = [&]() {
    if (!report) return;
    report->framesProcessed = frameIndex;
    report->invalidDateCount = invalidDateCount;
    report->invalidTimeCount = invalidTimeCount;
    report->noCodeCount = noCodeCount;
    report->firstRecording = firstRecording;
    report->lastRecording = lastRecording;
  };

  int r = readNextFrame(ctx, scan, input, &output, buffer, &frameByteCount, aviType, true, &ui);
  while (r == 0) {
    if (frameIndex == 0) engine.beginFile(ctx, firstSecondCount);

    RecordingSource source = RecordingSource::None;
    const int d = readFrameRecordingDateTime(ctx, buffer + kChunkHeaderBytes, adjustment, &source);
    noteOnce(ui, source == RecordingSource::Vaux, notes.vauxDates, kVauxDatesLine);
    if (d == kRecordingDateUnset) {
      ++invalidDateCount;
    } else if (d == kRecordingTimeUnset) {
      ++invalidTimeCount;
    } else if (d == kRecordingNoCode) {
      ++noCodeCount;
    } else {
      if (firstRecording.tm_year == 0) firstRecording = ctx.recording;
      if (ctx.dateKey != ctx.prevDateKey) appendLogLine(ui, dateLogLine(ctx, frameIndex, lastFrameIndex));
      ++validCount;
      engine.step(ctx, frameIndex, buffer + kChunkHeaderBytes);
      ctx.prevDateKey = ctx.dateKey;
      ctx.prevTimeKey = ctx.timeKey;
      noteOnce(ui, engine.tally().shiftedToFit, notes.shifted, kShiftedLine);
      noteOnce(ui, engine.tally().twoLines, notes.twoLines, kTwoLinesLine);
      if (engine.tally().outsidePicture) {
        appendLogLine(ui, std::string("***Error: ") + kOutsidePictureText);
        ui.messageBox(kOutsidePictureText, "Error", MessageIcon::Error);
        fillReport();
        return 1;
      }
    }

    const int p = progressPerMille(frameIndex, lastFrameIndex);
    ++frameIndex;
    if (p > shownPerMille) {
      setProgress(ui, p);
      shownPerMille = p;
    }

    if (params.stopFlag->load() != 0) {
      appendLogLine(ui, "Time stamping interrupted");
      fillReport();
      return 1;
    }
    if (output.write(buffer, frameByteCount) != frameByteCount) {
      appendLogLine(ui, kWriteFailedLine);
      fillReport();
      return 1;
    }
    r = readNextFrame(ctx, scan, input, &output, buffer, &frameByteCount, aviType, false, &ui);
  }

  // The counts.
  appendLogLine(ui, std::to_string(frameIndex) + " frames processed");
  if (invalidDateCount + invalidTimeCount > 0) {
    appendLogLine(ui, "*** " + std::to_string(invalidDateCount + invalidTimeCount) +
                          " frames have invalid date/time code");
  }
  if (noCodeCount > 0) appendLogLine(ui, "*** " + std::to_string(noCodeCount) + " frames have no date/time code");

  // The scanner logged its own write failure.
  if (r == -1) {
    fillReport();
    return 1;
  }

  // Frames with dates and text to draw, and none of them stamped: the text
  // never reached the picture.
  const bool drawsText = options.stampDate != 0 || options.stampTime != 0;
  if (drawsText && validCount > 0 && engine.tally().framesStamped == 0) {
    appendLogLine(ui, "***Error: no frame was stamped although " + std::to_string(validCount) +
                          " frames have a valid date/time code");
    fillReport();
    return 1;
  }

  // The rest of the input. A last read that brought nothing (an empty
  // movi list, or input ending where a read ended) leaves nothing to copy:
  // the output is complete and the job ends as any other.
  if (output.write(buffer, frameByteCount) != frameByteCount) {
    appendLogLine(ui, kWriteFailedLine);
    fillReport();
    return 1;
  }
  for (;;) {
    const int64_t n = input.read(buffer, kFrameBufferBytes);
    if (n <= 0) break;
    if (output.write(buffer, n) != n) {
      appendLogLine(ui, kWriteFailedLine);
      fillReport();
      return 1;
    }
  }

  // File times from the first and last valid recording, then success.
  lastRecording = ctx.recording;
  setOutputFileTimes(output, options, firstRecording, lastRecording);
  appendLogLine(ui, "Successfully generated " + outputPath);
  fillReport();
  return 0;
}

}  // namespace qav
