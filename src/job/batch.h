// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The batch run: every listed file, one after another, on one worker thread.
// It reaches the world only through WindowOps, so the GUI and the command line
// run this very code.

#include <string>
#include <vector>

#include "dv/recording_date.h"
#include "job/batch_params.h"
#include "job/stamp_job.h"

namespace qav {

// The summary of a batch in which every file was stamped.
inline constexpr const char* kAllFilesStampedText = "All files stamped successfully!";

extern const char kBatchSeparator[];  // 47 '=' after every file of a batch
extern const char kExistingFilesKeptLine[];  // the log line of a batch cancelled over existing files

// What happened to one listed file, for front ends that report more than the
// log and the summary box (the command line's JSON and exit status).
struct BatchFileOutcome {
  std::string inputPath;
  std::string outputPath;
  bool jobRan = false;   // false when the file was refused as its own output, or skipped
  bool success = false;  // the job returned 0
  bool skipped = false;  // left out: a file at one of its output names exists
  bool refused = false;  // the whole batch was refused before its first file
  JobReport report;
};

struct BatchOutcome {
  int fileCount = 0;
  int successCount = 0;
  int skippedCount = 0;  // files skipped because their outputs exist (not counted as successes)
  bool stopped = false;
  bool cancelled = false;  // the user would not have existing files replaced: nothing was written
  // Why the batch was refused by a check before its first file (a folder
  // that cannot be written, settings that cannot work, clashing names);
  // empty when the files were taken one by one.
  std::string refusal;
  std::vector<BatchFileOutcome> files;
};

// The Start handler. params.fileCount is set here. The worker gets its own
// copy of *params.options taken here, so the caller may change the record
// while it runs. outcome, when given, must outlive the worker; it is complete
// once the worker has re-enabled the page.
void startBatch(BatchParams& params, BatchOutcome* outcome = nullptr);

// The worker thread's body: 1 when the run was stopped, 0 otherwise.
int batchWorker(const BatchParams& params, BatchOutcome* outcome = nullptr);

// Enables the list and Start buttons exactly when not running, Stop exactly
// when running. The page itself keeps options.idle, on its own thread.
void setPageRunning(WindowOps& ui, bool running);

// Output path of an input: the folder followed by the part of the input path
// after its last '/'.
std::string batchOutputPath(const std::string& outputFolder, const std::string& inputPath);

// ---- Output names ------------------------------------------------------------

// What a name template's fields stand for, for one input.
struct NameFields {
  std::string name;    // {name}: the input's file name
  std::string stem;    // {stem}: the name up to its last '.'
  std::string ext;     // {ext}: the name after its last '.', without it ("" when none)
  std::string parent;  // {parent}: the name of the input's folder
  std::string date;    // {date}: first valid recording date, 2004-07-03
  std::string time;    // {time}: first valid recording time, 21-50-38
  std::string n;       // {n}: position in the list from 1, padded to the width of the count
};

constexpr const char* kDefaultNameTemplate = "{name}";
constexpr const char* kUndatedName = "undated";  // {date} and {time} of a file without a valid recording

// True when the template names {date} or {time}, which need the file's first recording.
bool nameTemplateNeedsRecording(const std::string& nameTemplate);

// The fields of the input at `position` (0-based) of `count`; first is the
// first valid (adjusted) recording, or nullptr when the file has none.
NameFields nameFieldsOf(const std::string& inputPath, int position, int count, const RecordingDateTime* first);

// The file name the template gives. False with `error` set when the template
// has an unknown or unclosed field, or gives an empty name, "." or "..", or
// a name with '/'.
bool expandNameTemplate(const std::string& nameTemplate, const NameFields& fields, std::string& name,
                        std::string& error);

// Only the template's own faults (a field it cannot name, '/'), for the
// command line and the Files page before any file is looked at.
bool checkNameTemplate(const std::string& nameTemplate, std::string& error);

// The first valid recording date and time of a DV AVI file, adjusted as the
// stamp shows it, from a quick look at its first frames. False when none of
// them has one (or the file is no DV file).
[[nodiscard]] bool readFirstRecording(const std::string& inputPath, const TimeAdjustment& adjustment, RecordingDateTime& first);

// ---- The whole batch, checked before anything is written -----------------------

struct BatchPlan {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;    // one per input
  std::vector<std::string> subtitles;  // one per input when subtitles are written, else empty
  std::vector<std::string> undoFiles;  // one per input with options.keepUndoFile (and video), else empty
};

// Output (subtitle, undo file) paths for every input under the options'
// folder and name template, then the checks of the whole batch: no two
// inputs share a file it writes, and none of those names any input. False with `error`
// listing every clash.
// With subtitlesOnly no video output is written, so outputs may name inputs.
[[nodiscard]] bool planBatch(const StampOptions& options, const std::vector<std::string>& inputs, SubtitleFormat subtitles,
               bool subtitlesOnly, BatchPlan& plan, std::string& error);

// The files the plan would write that exist already (a symlink or anything
// else at the name counts), in plan order.
std::vector<std::string> existingPlannedFiles(const BatchPlan& plan, bool subtitlesOnly);

// True when a file the plan writes for input `index` exists already.
bool writesOverExistingFile(const BatchPlan& plan, size_t index, bool subtitlesOnly);

// The command line's refusal of a batch whose files exist: the list, and the
// two options that allow the run.
std::string existingFilesRefusal(const std::vector<std::string>& paths);

// A side file (the log, a picture, the settings file) that names an input, an
// output, a subtitle file or an undo file of the plan: the message, else "".
std::string sideFileClash(const std::string& what, const std::string& path, const BatchPlan& plan);

// True when both paths name one file: the same string, the same device and
// inode (a relative spelling, a symlink or a hard link of the input), or the
// same name in the same folder, whether or not the file exists yet.
bool isSameFile(const std::string& inputPath, const std::string& outputPath);

}  // namespace qav
