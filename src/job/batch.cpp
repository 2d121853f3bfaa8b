// SPDX-License-Identifier: GPL-3.0-or-later
#include "job/batch.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "dv/vaux_packs.h"
#include "dv/video_system.h"
#include "job/batch_checks.h"
#include "job/file_times.h"
#include "job/log_lines.h"
#include "job/output_folder.h"
#include "job/subtitles.h"
#include "undo/undo_file.h"
#include "settings/time_adjustment.h"
#include "stamp/text_rasterizer.h"

namespace qav {

// Runs a batch of DV files through stamping and subtitle writing, from the Start button to the
// closing message box. startBatch checks the settings on the calling thread, snapshots the options
// and hands over to batchWorker on a thread of its own. The worker first turns the inputs into a
// BatchPlan, whose output, subtitle and undo paths share the inputs' indexes, and refuses clashes
// before touching the output folder. It then settles existing files and goes through the inputs
// one by one, checking the shared stop flag after each. An early exit must re-enable the page
// controls that startBatch disabled.
const char kBatchSeparator[] = "===============================================";
const char kExistingFilesKeptLine[] = "Nothing was stamped: files exist at the output names and were kept.";

namespace {

// Enabled while idle and disabled during a run; Stop is left out because setPageRunning gives it
// the opposite state.
constexpr PageControl kIdleControls[] = {PageControl::Add,         PageControl::Remove, PageControl::ClearAll,
                                         PageControl::SelectAll,   PageControl::UnselectAll,
                                         PageControl::Browse,      PageControl::Start};

bool stopRequested(const BatchParams& params) {
  // A null flag means that the batch cannot be stopped, so callers of batchWorker may leave it
  // out.
  return params.stopFlag != nullptr && params.stopFlag->load() != 0;
}

std::string summaryText(int successCount, int skippedCount, int fileCount) {
  if (successCount == fileCount) return kAllFilesStampedText;
  char text[192];
  if (skippedCount > 0 && successCount + skippedCount == fileCount) {
    std::snprintf(text, sizeof text, "%d out of %d files stamped successfully, %d skipped because their files exist.",
                  successCount, fileCount, skippedCount);
    return text;
  }
  if (skippedCount > 0) {
    std::snprintf(text, sizeof text,
                  "%d out of %d files stamped successfully, %d skipped because their files exist, view log for detail.",
                  successCount, fileCount, skippedCount);
    return text;
  }
  std::snprintf(text, sizeof text, "%d out of %d files stamped successfully, view log for detail.", successCount,
                fileCount);
  return text;
}

// The stop's message names where the file at hand kept its frames.
std::string interruptedText(const BatchOutcome& outcome) {
  // The last entry is the file at hand because batchWorker appends each file's outcome before it
  // looks at the stop flag.
  const std::string partial = outcome.files.empty() ? std::string() : outcome.files.back().report.partialOutput;
  return partial.empty() ? "File stamp interrupted!" : "File stamp interrupted!\nPartial output kept: " + partial;
}

// How many failed files the summary names; the log has them all.
constexpr int kNamedFailures = 10;

// The summary box. Files that failed are named, so that the user knows
// which to look up in the log; files that were copied without any stamp
// (no recording date anywhere) too, so a quiet run cannot pass them off as
// stamped. Its level follows the worst: a failure of every file is an
// error, any other failure or an unstamped copy a warning.
void showSummary(WindowOps& ui, const BatchOutcome& outcome, int fileCount) {
  std::string undated;
  std::string failed;
  int undatedCount = 0;
  int failedCount = 0;
  for (const BatchFileOutcome& file : outcome.files) {
    if (!file.success && !file.skipped) {
      if (failedCount < kNamedFailures) failed += "\n  " + file.inputPath;
      ++failedCount;
      continue;
    }
    if (!file.success || !file.jobRan || file.report.framesProcessed == 0 || file.report.stampedFrames > 0) continue;
    undated += "\n  " + file.inputPath;
    ++undatedCount;
  }
  if (failedCount > kNamedFailures) failed += "\n  and " + std::to_string(failedCount - kNamedFailures) + " more";
  std::string text;
  if (undated.empty()) {
    text = summaryText(outcome.successCount, outcome.skippedCount, fileCount);
  } else {
    // The skipped files are counted here too: "1 out of 3" alone would hide them.
    text = std::to_string(outcome.successCount - undatedCount) + " out of " + std::to_string(fileCount) +
           " files stamped successfully" +
           (outcome.skippedCount > 0 ? ", " + std::to_string(outcome.skippedCount) + " skipped because their files exist"
                                     : std::string()) +
           ". No frame of these has a recording date, so they were copied without a stamp:" + undated;
  }
  if (!failed.empty()) text += "\nFailed:" + failed;
  if (failedCount > 0 && outcome.successCount == 0 && outcome.skippedCount == 0) {
    ui.messageBox(text, "Error", MessageIcon::Error);
  } else if (failedCount > 0 || undatedCount > 0) {
    ui.messageBox(text, "Warning", MessageIcon::Warning);
  } else {
    ui.messageBox(text, "Information", MessageIcon::Information);
  }
}

bool pathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as an
  // existing file at that name.
  return ::lstat(path.c_str(), &st) == 0;
}

// The files the plan writes for one input.
std::vector<std::string> plannedFilesOf(const BatchPlan& plan, size_t index, bool subtitlesOnly) {
  // An empty subtitle or undo list means the batch writes none of that kind; a filled one has an
  // entry for each input. The clash check, the existing-file checks and the skip log all use this
  // list, so a new kind of output file has to be added here.
  std::vector<std::string> files;
  if (!subtitlesOnly) files.push_back(plan.outputs[index]);
  if (!plan.subtitles.empty()) files.push_back(plan.subtitles[index]);
  if (!plan.undoFiles.empty()) files.push_back(plan.undoFiles[index]);
  return files;
}

// Which inputs the batch leaves out because files at their output names
// exist: none when replacing is allowed, those inputs when skipping is, and
// otherwise the user is asked once. False when the batch is cancelled.
bool settleExistingFiles(const BatchParams& params, const BatchPlan& plan, std::vector<bool>& skip, bool& replace) {
  skip.assign(plan.inputs.size(), false);
  replace = params.options->overwriteExisting != 0;
  const std::vector<std::string> existing = existingPlannedFiles(plan, params.subtitlesOnly);
  if (existing.empty() || replace) return true;
  ExistingFilesChoice choice = ExistingFilesChoice::SkipExisting;
  if (params.options->skipExisting == 0) choice = params.ui->askAboutExistingFiles(existing);
  if (choice == ExistingFilesChoice::Cancel) return false;
  replace = choice != ExistingFilesChoice::SkipExisting;
  if (choice == ExistingFilesChoice::SkipExisting) {
    for (size_t i = 0; i < skip.size(); ++i) skip[i] = writesOverExistingFile(plan, i, params.subtitlesOnly);
  }
  return true;
}

// How many frames the name probe looks at for a first recording: ten
// seconds of PAL, a little less of NTSC.
constexpr int kRecordingProbeFrames = 250;

// Gives the whole path when it has no '/', and an empty string when it ends in one, so callers
// trim a trailing '/' first.
std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the folder that holds path, resolved through the file system
// so that "clip.avi" and "./clip.avi" name the current folder.
std::string parentFolderName(const std::string& path) {
  // The '/' is kept so that "/clip.avi" yields the folder "/" and not an empty path.
  const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) != nullptr) return lastComponent(resolved);
  // Fallback for a folder that cannot be resolved: "tapes/june/" is trimmed to "tapes/june" and
  // gives "june". The size test keeps a lone "/" from being trimmed to nothing.
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return lastComponent(trimmed);
}

std::string recordingDateText(const RecordingDateTime& r) {
  char text[32];
  // The fields count years from 1900 and months from 0, so 104, 6 and 3 give "2004-07-03".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", r.tm_year + 1900, r.tm_mon + 1, r.tm_mday);
  return text;
}

std::string recordingTimeText(const RecordingDateTime& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", r.tm_hour, r.tm_min, r.tm_sec);
  return text;
}

// Pads with zeros to the width of the batch's file count, so names sort in batch order: 7 of 120
// becomes "007".
std::string paddedNumber(int value, int count) {
  std::string text = std::to_string(value);
  const size_t width = std::to_string(count).size();
  // The sizes are unsigned, so they are compared before subtracting; a value wider than the count
  // gets no padding instead of a huge one.
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

// Shown in the error for an unknown field; keep it in step with the table in fieldValue.
const char kTemplateFields[] = "{name}, {stem}, {ext}, {parent}, {date}, {time}, {n}";

// The field's value, or nullptr when the template names no such field.
const std::string* fieldValue(const NameFields& f, const std::string& field) {
  // The table points into f, so a returned pointer is valid only as long as the caller's
  // NameFields.
  const std::pair<const char*, const std::string*> table[] = {
      {"name", &f.name}, {"stem", &f.stem}, {"ext", &f.ext}, {"parent", &f.parent},
      {"date", &f.date}, {"time", &f.time}, {"n", &f.n},
  };
  for (const auto& [key, value] : table) {
    if (field == key) return value;
  }
  return nullptr;
}

std::string joinLines(const std::vector<std::string>& lines, const std::string& between = "\n") {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : between) + line;
  return text;
}

// The subtitle track of one input, with its log line.
bool writeSubtitlesOf(const BatchParams& params, const std::string& inputPath, const std::string& subtitlePath) {
  WindowOps& ui = *params.ui;
  int cues = 0;
  std::string error;
  if (!writeSubtitleFile(*params.options, inputPath, subtitlePath, params.subtitles, &cues, error,
                         params.stopFlag, params.replaceExisting)) {
    ui.appendLogLine(fileErrorLine(error));
    return false;
  }
  ui.appendLogLine("Subtitles written to " + subtitlePath + " (" + std::to_string(cues) + " cues)");
  return true;
}

// Before the first file: the output folder must take new files, and what
// cut-off runs left in it goes.
bool prepareOutputFolder(WindowOps& ui, const std::string& folder, std::string& refusal) {
  if (const std::string fault = outputFolderProblem(folder); !fault.empty()) {
    ui.appendLogLine(systemErrorLine(fault));
    setPageRunning(ui, false);
    ui.messageBox(fault + "\nNothing was stamped.", "Error", MessageIcon::Error);
    refusal = fault;
    return false;
  }
  removeStaleTemporaries(folder, ui);
  return true;
}

}  // namespace

// Lets planBatch avoid opening the inputs when the template uses neither field.
bool nameTemplateNeedsRecording(const std::string& nameTemplate) {
  return nameTemplate.find("{date}") != std::string::npos || nameTemplate.find("{time}") != std::string::npos;
}

// position counts from 0 while {n} counts from 1. A null first stands for an input without a known
// recording and puts kUndatedName into both date and time.
NameFields nameFieldsOf(const std::string& inputPath, int position, int count, const RecordingDateTime* first) {
  NameFields f;
  f.name = lastComponent(inputPath);
  const auto dot = f.name.rfind('.');
  // A leading dot (".hidden") starts the name, not an extension.
  const bool hasExtension = dot != std::string::npos && dot > 0;
  // The last dot splits the name: "tape.part1.avi" has the stem "tape.part1" and the extension
  // "avi".
  f.stem = hasExtension ? f.name.substr(0, dot) : f.name;
  f.ext = hasExtension ? f.name.substr(dot + 1) : std::string();
  f.parent = parentFolderName(inputPath);
  f.date = first ? recordingDateText(*first) : kUndatedName;
  f.time = first ? recordingTimeText(*first) : kUndatedName;
  f.n = paddedNumber(position + 1, count);
  return f;
}

// Copies plain characters and replaces each {field}: "{stem}_{n}.{ext}" for clip.avi, first of
// one, gives "clip_1.avi". Inserted values are not scanned again, so braces in an input's own name
// stay as they are. After a failure name may hold a partial result and must not be used.
bool expandNameTemplate(const std::string& nameTemplate, const NameFields& fields, std::string& name,
                        std::string& error) {
  name.clear();
  for (size_t i = 0; i < nameTemplate.size();) {
    if (nameTemplate[i] != '{') {
      name += nameTemplate[i++];
      continue;
    }
    const size_t close = nameTemplate.find('}', i);
    if (close == std::string::npos) {
      error = "the name template \"" + nameTemplate + "\" has a '{' without its '}'";
      return false;
    }
    // An empty pair "{}" yields an empty field name, which fieldValue does not know, so it is
    // refused like a misspelt one.
    const std::string field = nameTemplate.substr(i + 1, close - i - 1);
    const std::string* value = fieldValue(fields, field);
    if (value == nullptr) {
      error = "the name template \"" + nameTemplate + "\" names an unknown field {" + field + "} (use " +
              kTemplateFields + ")";
      return false;
    }
    name += *value;
    i = close + 1;
  }
  // Tested on the expanded name, since batchOutputPath would keep only the part after the last '/'
  // and silently drop the rest.
  if (name.find('/') != std::string::npos || nameTemplate.find('/') != std::string::npos) {
    error = "the name template \"" + nameTemplate + "\" gives a name with '/'; outputs go into the output folder";
    return false;
  }
  // A valid template can still end up here: "{ext}" is empty for an input without an extension.
  if (name.empty() || name == "." || name == "..") {
    error = "the name template \"" + nameTemplate + "\" gives the name \"" + name + "\", which names no file";
    return false;
  }
  return true;
}

// Tests the template against made-up values, so no input is needed. Passing does not guarantee
// success for every input: "{ext}" passes with "avi" but fails in planBatch for a file without an
// extension.
bool checkNameTemplate(const std::string& nameTemplate, std::string& error) {
  NameFields sample;
  sample.name = "clip.avi";
  sample.stem = "clip";
  sample.ext = "avi";
  sample.parent = "tape";
  sample.date = "2004-07-03";
  sample.time = "21-50-38";
  sample.n = "1";
  std::string name;
  return expandNameTemplate(nameTemplate, sample, name, error);
}

// Finds the first valid recording time, already adjusted, within the first kRecordingProbeFrames
// frames. False covers a file that cannot be opened or read as well as one without a date, and
// first is then left unchanged.
bool readFirstRecording(const std::string& inputPath, const TimeAdjustment& adjustment, RecordingDateTime& first) {
  DataFile input;
  if (input.open(inputPath, true) != 0) return false;
  FrameReader reader;
  if (!reader.open(input, nullptr).ok()) return false;
  StampContext ctx;
  FrameRecord record;
  for (int i = 0; i < kRecordingProbeFrames; ++i) {
    // A read error or a record that is no frame ends the probe; later frames are not tried.
    if (!reader.nextFramePacks(record).ok() || !record.isFrame()) return false;
    RecordingSource source = RecordingSource::None;
    // Frames with a missing or invalid date are passed over. The subcode and the VAUX area are
    // both tried before moving to the next frame.
    if (readFrameRecordingDateTime(ctx, record.dv(), adjustment, &source) == kRecordingValid) {
      first = ctx.recording;
      return true;
    }
  }
  return false;
}

// Works out every path and checks for clashes without writing anything. When it returns false,
// error holds the whole message and the plan may be incomplete, so it must not be run.
bool planBatch(const StampOptions& options, const std::vector<std::string>& inputs, SubtitleFormat subtitles,
               bool subtitlesOnly, BatchPlan& plan, std::string& error) {
  plan = BatchPlan{};
  plan.inputs = inputs;
  // The conditional yields a temporary string in both cases; binding it to a const reference keeps
  // it alive to the end of the function.
  const std::string& nameTemplate = options.nameTemplate.empty() ? std::string(kDefaultNameTemplate)
                                                                  : options.nameTemplate;
  const bool needsRecording = nameTemplateNeedsRecording(nameTemplate);
  const int count = static_cast<int>(inputs.size());
  for (int i = 0; i < count; ++i) {
    RecordingDateTime first{};
    const bool dated = needsRecording && readFirstRecording(inputs[i], timeAdjustmentOf(options), first);
    std::string name;
    if (!expandNameTemplate(nameTemplate, nameFieldsOf(inputs[i], i, count, dated ? &first : nullptr), name, error))
      return false;
    // Filled even for a subtitles-only batch, because the subtitle path is derived from it and
    // batchWorker records it in the outcome.
    plan.outputs.push_back(batchOutputPath(options.outputFolder, name));
    if (subtitles != SubtitleFormat::None) plan.subtitles.push_back(subtitlePathFor(plan.outputs.back(), subtitles));
    // An undo file belongs to a stamped video, so a subtitles-only batch plans none.
    if (options.keepUndoFile != 0 && !subtitlesOnly) plan.undoFiles.push_back(undoPathFor(plan.outputs.back()));
  }

  std::vector<std::string> clashes;
  // Files the batch writes, each with the input it comes from.
  std::vector<std::pair<std::string, int>> written;
  for (int i = 0; i < count; ++i) {
    for (const std::string& path : plannedFilesOf(plan, static_cast<size_t>(i), subtitlesOnly)) written.emplace_back(path, i);
  }
  // Groups the planned files by path to find those with more than one writer. With the template
  // "{name}", inputs a/clip.avi and b/clip.avi both lead to clip.avi in the output folder, and the
  // later file would replace the earlier one.
  std::map<std::string, std::vector<int>> writers;
  for (const auto& [path, input] : written) writers[path].push_back(input);
  for (const auto& [path, sources] : writers) {
    if (sources.size() < 2) continue;
    std::string line = path + " would be written for each of";
    for (int input : sources) line += " " + inputs[input];
    clashes.push_back(line);
  }
  // Each planned file is compared with all the inputs, not just its own, because writing the first
  // output could destroy an input that is still waiting its turn.
  for (const auto& [path, source] : written) {
    for (const std::string& input : inputs) {
      if (!isSameFile(input, path)) continue;
      clashes.push_back(path + " (written for " + inputs[source] + ") is the input " + input);
    }
  }
  if (clashes.empty()) return true;
  error = "Output names clash, nothing was written:\n" + joinLines(clashes) +
          "\nChoose another output folder or a name template (--name) that tells the files apart.";
  return false;
}

std::vector<std::string> existingPlannedFiles(const BatchPlan& plan, bool subtitlesOnly) {
  std::vector<std::string> existing;
  for (size_t i = 0; i < plan.inputs.size(); ++i) {
    for (const std::string& path : plannedFilesOf(plan, i, subtitlesOnly)) {
      if (pathExists(path)) existing.push_back(path);
    }
  }
  return existing;
}

// One existing file is enough, so an input whose video exists but whose subtitles are missing is
// skipped as a whole.
bool writesOverExistingFile(const BatchPlan& plan, size_t index, bool subtitlesOnly) {
  for (const std::string& path : plannedFilesOf(plan, index, subtitlesOnly)) {
    if (pathExists(path)) return true;
  }
  return false;
}

std::string existingFilesRefusal(const std::vector<std::string>& paths) {
  return std::to_string(paths.size()) + (paths.size() == 1 ? " file exists" : " files exist") +
         " at the output names, nothing was written:\n  " + joinLines(paths, "\n  ") +
         "\nTo replace them (a rerun into the same folder) give --overwrite; to stamp only the inputs whose "
         "files are missing (resuming a run) give --skip-existing.";
}

// Returns a description of the first clash between path and any file of the plan, or an empty
// string when there is none. what names the side file in that message.
std::string sideFileClash(const std::string& what, const std::string& path, const BatchPlan& plan) {
  auto check = [&](const std::vector<std::string>& paths, const char* kind) -> std::string {
    for (const std::string& other : paths) {
      if (isSameFile(other, path)) return "the " + what + " " + path + " is the " + kind + " " + other;
    }
    return {};
  };
  // The pairs hold pointers, so the plan's lists are not copied.
  for (const auto& [paths, kind] : {std::pair{&plan.inputs, "input"}, std::pair{&plan.outputs, "output"},
                                    std::pair{&plan.subtitles, "subtitle file"},
                                    std::pair{&plan.undoFiles, "undo file"}}) {
    const std::string clash = check(*paths, kind);
    if (!clash.empty()) return clash;
  }
  return {};
}

// Only the last component of inputPath is used: "out" and "tapes/clip.avi" give "out/clip.avi". An
// empty folder gives the bare name, relative to the current folder.
std::string batchOutputPath(const std::string& outputFolder, const std::string& inputPath) {
  const auto slash = inputPath.rfind('/');
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  std::string path = outputFolder;
  // The Files page always ends the folder with '/'; a folder typed without
  // one must still not glue the name onto the folder's own name.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

bool isSameFile(const std::string& inputPath, const std::string& outputPath) {
  // Equal text settles it first; the other two tests catch different spellings, and the last one
  // does not depend on the equality of the text or on sameExistingFile.
  return inputPath == outputPath || sameExistingFile(inputPath, outputPath) ||
         sameFolderAndName(inputPath, outputPath);
}

void setPageRunning(WindowOps& ui, bool running) {
  for (PageControl control : kIdleControls) ui.enableControl(control, !running);
  ui.enableControl(PageControl::Stop, running);
}


namespace {

// The settings that do not depend on the file, once, before the first file:
// each problem a log line, all of them in one message, and no file started.
bool settingsFitTheBatch(WindowOps& ui, const StampOptions& options, std::string& refusal) {
  const std::vector<std::string> problems = batchSettingProblems(options);
  if (problems.empty()) return true;
  for (const std::string& problem : problems) ui.appendLogLine(fileErrorLine(problem));
  refusal = joinLines(problems);
  ui.messageBox(refusal + "\nNothing was stamped.", "Error", MessageIcon::Error);
  return false;
}

// A batch refused before its first file: no file was taken, and the front
// end reports every listed file as not stamped, for that reason.
void refuseBatch(BatchOutcome* outcome, int count, std::string reason) {
  if (outcome == nullptr) return;
  *outcome = BatchOutcome{};
  outcome->fileCount = count;
  outcome->refusal = std::move(reason);
}

}  // namespace

void startBatch(BatchParams& params, BatchOutcome* outcome) {
  WindowOps& ui = *params.ui;
  const int count = ui.fileCount();
  if (count <= 0) return;
  if (params.options->outputFolder.empty()) {
    ui.messageBox("Please select a valid output folder.", "Error", MessageIcon::Error);
    refuseBatch(outcome, count, "no output folder was chosen");
    return;
  }
  if (std::string refusal; !settingsFitTheBatch(ui, *params.options, refusal)) {
    refuseBatch(outcome, count, refusal);
    return;
  }
  for (int i = 0; i < count; ++i) ui.selectFile(i, false);
  setPageRunning(ui, true);
  params.stopFlag->store(0);
  params.fileCount = count;
  // The worker reads its own snapshot: the record stays the GUI thread's.
  auto snapshot = std::make_shared<const StampOptions>(*params.options);
  BatchParams workerParams = params;
  workerParams.options = snapshot.get();
  if (!ui.startThread([workerParams, snapshot, outcome] { batchWorker(workerParams, outcome); })) {
    ui.messageBox("CreateThread failed.", "Error", MessageIcon::Error);
    setPageRunning(ui, false);
  }
}

int batchWorker(const BatchParams& params, BatchOutcome* outcome) {
  WindowOps& ui = *params.ui;
  const StampOptions& options = *params.options;
  BatchOutcome local;
  BatchOutcome& result = outcome != nullptr ? *outcome : local;
  result = BatchOutcome{};
  result.fileCount = params.fileCount;

  // Said once per run rather than once per file: the option cannot do what
  // it promises here, and the files keep the creation time the system gave.
  if (fileTimeOptions(params).firstTimecodeAsCreation != 0 && !platformSetsCreationTime())
    ui.appendLogLine(kCreationTimeNotSetLine);

  // The whole batch is checked before the first file is written.
  std::vector<std::string> inputs;
  for (int i = 0; i < params.fileCount; ++i) inputs.push_back(ui.fileText(i));
  BatchPlan plan;
  std::string clash;
  if (!planBatch(options, inputs, params.subtitles, params.subtitlesOnly, plan, clash)) {
    ui.appendLogLine(fileErrorLine(clash));
    setPageRunning(ui, false);
    ui.messageBox(clash, "Error", MessageIcon::Error);
    result.refusal = clash;
    return 0;
  }
  if (!prepareOutputFolder(ui, options.outputFolder, result.refusal)) return 0;

  std::vector<bool> skip;
  bool replace = false;
  if (!settleExistingFiles(params, plan, skip, replace)) {
    ui.appendLogLine(kExistingFilesKeptLine);
    result.cancelled = true;
    setPageRunning(ui, false);
    return 0;
  }

  // One rasterizer for the whole batch: the font is matched and each glyph
  // rendered once, not again for every file.
  std::optional<TextRasterizer> rasterizer;
  BatchParams jobParams = params;
  jobParams.replaceExisting = replace;
  if (!params.subtitlesOnly) jobParams.rasterizer = &rasterizer.emplace();

  for (int i = 0; i < params.fileCount; ++i) {
    ui.selectFile(i, true);
    BatchFileOutcome file;
    file.inputPath = plan.inputs[i];
    file.outputPath = plan.outputs[i];
    if (!params.subtitlesOnly && isSameFile(file.inputPath, file.outputPath)) {
      ui.appendLogLine(fileErrorLine(kSameAsOutputText));
    } else if (skip[static_cast<size_t>(i)]) {
      file.skipped = true;
      ++result.skippedCount;
      ui.appendLogLine("Skipped " + file.inputPath + ": its files exist already (" +
                       joinLines(plannedFilesOf(plan, static_cast<size_t>(i), params.subtitlesOnly), ", ") + ")");
    } else {
      file.jobRan = true;
      file.success = params.subtitlesOnly ||
                     runStampJob(jobParams, file.inputPath, file.outputPath, &file.report) == 0;
      if (file.success && params.subtitles != SubtitleFormat::None)
        file.success = writeSubtitlesOf(jobParams, file.inputPath, plan.subtitles[i]);
      if (file.success) ++result.successCount;
    }
    result.files.push_back(std::move(file));
    ui.selectFile(i, false);
    ui.appendLogLine(kBatchSeparator);
    if (stopRequested(params)) break;
  }

  // Read the flag once for both decisions below, so a stop that arrives
  // between them cannot give a summary and an exit code that disagree.
  const bool stopped = stopRequested(params);
  result.stopped = stopped;
  setPageRunning(ui, false);
  if (stopped) {
    ui.messageBox(interruptedText(result), "Warning", MessageIcon::Warning);
    return 1;
  }
  showSummary(ui, result, params.fileCount);
  return 0;
}

}  // namespace qav
