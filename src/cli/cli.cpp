// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "avi/container_walker.h"
#include "cli/cli_options.h"
#include "cli/console_window_ops.h"
#include "cli/file_info.h"
#include "cli/format_list.h"
#include "cli/json_report.h"
#include "job/output_folder.h"
#include "cli/preview.h"
#include "cli/undo_info.h"
#include "job/batch.h"
#include "job/subtitles.h"
#include "job/stamp_pipeline.h"
#include "undo/undo_file.h"
#include "undo/undo_restore.h"
#include "settings/config_file.h"
#include "settings/option_tables.h"
#include "settings/time_adjustment.h"
#include "stamp/font_match.h"

namespace qav {

namespace {

// The stop flag of the running batch, for the signal handler: the one piece
// of process-wide state a signal can reach.
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");
std::atomic<std::atomic<int>*> gStopFlag{nullptr};
volatile sig_atomic_t gStopSignals = 0;

extern "C" void onStopSignal(int) {
  // Only the flag: the job sees it at its next frame and ends the file
  // cleanly. Further signals change nothing.
  if (std::atomic<int>* flag = gStopFlag.load()) flag->store(1);
  if (gStopSignals++ == 0) {
    static const char kNote[] = "\nqav-cli: stopping after the current frame\n";
    ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    (void)ignored;
  }
}

// Routes SIGINT and SIGTERM to a stop flag while it lives, and keeps SIGPIPE away.
class StopOnSignals {
 public:
  explicit StopOnSignals(std::atomic<int>& flag) {
    gStopSignals = 0;
    gStopFlag.store(&flag);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    // A reader of the log that goes away (qav-cli ... | head) must not kill
    // the run in the middle of writing a file: the log is then lost, the
    // stamping goes on.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
  }
  ~StopOnSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    gStopFlag.store(nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldPipe_ {};
};

class UsageFormatter : public CLI::Formatter {
 public:
  // "--date,--no-date", without the "{false}" CLI11 marks a --no- switch with.
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    for (size_t open = name.find('{'); open != std::string::npos; open = name.find('{', open)) {
      const size_t close = name.find('}', open);
      if (close == std::string::npos) break;
      name.erase(open, close - open + 1);
    }
    return name;
  }
  std::string make_usage(const CLI::App*, std::string name) const override {
    return "Usage: " + name + " [OPTIONS] INPUT... -o DIR\n" +       //
           "  or:  " + name + " --info [--json] INPUT...\n" +         //
           "  or:  " + name + " --preview N --png FILE [--original] [OPTIONS] INPUT\n" +  //
           "  or:  " + name + " --restore STAMPED UNDO -o DIR [--overwrite]\n";
  }
};

const char kDescription[] =
    "Burns the recording date and time that a DV camcorder stored in every frame into the picture of DV files "
    "(AVI type I and type II, QuickTime, Matroska and raw DV; PAL, NTSC and PAL DVCPRO25). Only the video blocks under "
    "the text are re-coded; every other byte is copied unchanged. Each INPUT is written to DIR under its own file name, or the one --name gives.";

const char kFooter[] =
    "Settings:\n"
    "  The stamping options start from the settings file (the one the desktop program uses, or --config FILE);\n"
    "  options given here apply to this run only, unless --save-settings writes them back.\n"
    "\n"
    "Output:\n"
    "  The job log goes to standard output as it is written; message boxes of the desktop program appear on\n"
    "  standard error as \"Error: ...\", \"Warning: ...\" and \"Information: ...\" lines. While a file is\n"
    "  stamped and standard error is a terminal, a progress line shows the file name, percent, frames per\n"
    "  second and the time left. Ctrl-C or SIGTERM ends the current file after its current frame (the\n"
    "  frames done so far are kept as a valid STEM.partial.EXT; a file at the output name stays as it\n"
    "  was) and stops the run.\n"
    "\n"
    "Exit status:\n"
    "  0   every file was stamped, or skipped by --skip-existing (--info: every file could be read;\n"
    "      --preview: the picture was written)\n"
    "  1   some file failed, a line of the job log could not be written to --log FILE, or --save-settings\n"
    "      could not save the settings (--restore: the original could not be written, or a file exists at\n"
    "      its name and --overwrite was not given)\n"
    "  2   nothing was written: a usage error (unknown option, refused option value, missing INPUT or -o,\n"
    "      an output folder that the settings keep but that does not exist, an -o that is no folder or\n"
    "      cannot be created, or an output folder that cannot be written); a --config FILE that is missing (without --save-settings), unreadable, a\n"
    "      folder, a FIFO or no settings file; a --log FILE that cannot be opened or is no regular file or\n"
    "      terminal; names that clash (two outputs, or a log, settings or subtitle file that\n"
    "      is an input or an output); or files exist at the output names and neither --overwrite nor\n"
    "      --skip-existing was given\n"
    "  130 interrupted by Ctrl-C or SIGTERM (the frames done are kept as STEM.partial.EXT, or the next free\n"
    "      STEM.partial-N.EXT; --restore: nothing was written)\n"
    "\n"
    "Examples:\n"
    "  qav-cli -o stamped/ tape1.avi tape2.avi\n"
    "  qav-cli --undo-file -o stamped/ tape1.avi\n"
    "  qav-cli --restore stamped/tape1.avi stamped/tape1.avi.qav-undo -o restored/\n"
    "  qav-cli --info tape1.avi\n"
    "  qav-cli --preview 250 --png check.png tape1.avi\n"
    "  qav-cli -o stamped/ --name \"{date} {stem}.{ext}\" tape1/dvgrab-001.avi tape2/dvgrab-001.avi\n"
    "  qav-cli -o stamped/ --subtitles-only --subtitles vtt tape1.avi\n"
    "  qav-cli --json -q -o stamped/ captures/*.avi > report.jsonl";

struct CommandLine {
  std::vector<std::string> inputs;
  std::string outputDir;
  std::string logPath;
  bool quiet = false;
  bool json = false;
  bool noProgress = false;
  int threads = 0;  // 0: the processors available
  bool info = false;
  bool listFormats = false;
  int previewFrame = -1;
  std::string pngPath;
  bool original = false;
  std::string subtitles;  // "srt", "vtt" or "" for none
  bool subtitlesOnly = false;
  bool restore = false;  // INPUT is STAMPED UNDO
  bool recursive = false;  // a folder INPUT: its subfolders' DV files too
  CliStampArgs stamp;
  bool preview = false;  // --preview was given
};

SubtitleFormat subtitleFormatOf(const CommandLine& cl) {
  if (cl.subtitles == "vtt") return SubtitleFormat::Vtt;
  if (cl.subtitles == "srt" || cl.subtitlesOnly) return SubtitleFormat::Srt;
  return SubtitleFormat::None;
}

// The settings file is a side file only when it is written.
std::string settingsFileClash(const CommandLine& cl, const BatchPlan& plan) {
  if (!cl.stamp.saveSettings) return {};
  return sideFileClash("settings file", cliSettingsPath(cl.stamp), plan);
}

void printLines(std::FILE* stream, const std::string& prefix, const std::vector<std::string>& lines) {
  for (const auto& line : lines) std::fprintf(stream, "%s%s\n", prefix.c_str(), line.c_str());
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int terminalWidth(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// A --font that is not installed is drawn with whatever fontconfig matches:
// say which, rather than stamp with a surprise.
void warnOfStandInFont(const CliStampArgs& args, std::FILE* err) {
  if (!args.fontFace() || args.fontFace()->empty() || fontFamilyInstalled(*args.fontFace())) return;
  const std::string used = matchedFontFamily(*args.fontFace());
  std::fprintf(err, "Warning: the font \"%s\" is not installed; the stamp uses \"%s\"\n", args.fontFace()->c_str(),
               used.empty() ? "no font" : used.c_str());
}

// A --config given by name must be a settings file: a typo, a folder or a
// text file would otherwise stamp with the defaults unseen. With
// --save-settings a missing one is created; /dev/null asks for the defaults.
std::string givenConfigFault(const CliStampArgs& args) {
  const std::string& path = args.configFile;
  if (path.empty() || asksForDefaults(args)) return {};
  struct stat st {};
  const bool missing = ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
  if (args.saveSettings && missing) return {};
  return settingsFileFault(path);
}

// Options from the settings file, then from the command line. False after a
// usage error has been reported.
bool resolveOptions(const CommandLine& cl, StampOptions& options, std::FILE* err) {
  if (const std::string fault = givenConfigFault(cl.stamp); !fault.empty()) {
    std::fprintf(err, "Error: %s; nothing was written\n", fault.c_str());
    return false;
  }
  std::vector<std::string> warnings;
  loadCliOptions(cl.stamp, options, warnings);
  printLines(err, "Warning: ", warnings);
  std::string error;
  if (!applyStampArgs(cl.stamp, options, error)) {
    std::fprintf(err, "Error: %s\n", error.c_str());
    return false;
  }
  warnOfStandInFont(cl.stamp, err);
  printLines(err, "Warning: ", idleOptionWarnings(cl.stamp, options));
  return true;
}

// False when --save-settings was given and the settings could not be saved
// (said on err; the earlier files are kept).
bool saveSettingsIfAsked(const CommandLine& cl, const StampOptions& options, std::FILE* err) {
  if (!cl.stamp.saveSettings) return true;
  const std::string path = cliSettingsPath(cl.stamp);
  std::string reason;
  if (saveOptions(options, path, &reason)) return true;
  std::fprintf(err, "Error: the settings could not be saved: %s\n", reason.c_str());
  return false;
}

// The --log file, opened to append: never waiting on a FIFO, and only when
// it is a regular file or a character device (a terminal, /dev/null: they
// take lines without holding the run). nullptr with `reason` set otherwise.
std::FILE* openLogFile(const std::string& path, std::string& reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    reason = "not a regular file (a pipe, a socket or a disk)";
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (reason.empty() && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) reason = std::strerror(errno);
  std::FILE* file = reason.empty() ? ::fdopen(fd, "a") : nullptr;
  if (file == nullptr) {
    if (reason.empty()) reason = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

// Closes the --log file; false (said on err) when a line of the run did not
// reach it.
bool closeLogFile(std::FILE* logFile, const std::string& path, int lineError, std::FILE* err) {
  if (logFile == nullptr) return true;
  int error = lineError;
  if (std::fclose(logFile) != 0 && error == 0) error = errno;
  if (error == 0) return true;
  std::fprintf(err, "Error: the log file %s could not be written: %s\n", path.c_str(), std::strerror(error));
  return false;
}

// One file's --info, as a JSON line or as text; false when it could not be read.
template <class Info>
bool printInfo(const Info& info, bool json, std::FILE* out, nlohmann::json (*toJson)(const Info&),
               std::string (*toText)(const Info&)) {
  if (json)
    std::fprintf(out, "%s\n", cli::jsonLine(toJson(info)).c_str());
  else
    std::fputs(toText(info).c_str(), out);
  std::fflush(out);
  return info.valid;
}

int runInfo(const CommandLine& cl, const TimeAdjustment& adjustment, std::FILE* out) {
  int status = kExitAllStamped;
  for (const std::string& input : cl.inputs) {
    const bool valid = cli::isUndoFilePath(input)
                           ? printInfo(cli::readUndoInfo(input), cl.json, out, cli::undoInfoJson, cli::formatUndoInfo)
                           : printInfo(cli::readFileInfo(input, adjustment), cl.json, out, cli::infoJson,
                                       cli::formatFileInfo);
    if (!valid) status = kExitSomeFailed;
  }
  return status;
}

// The output folder as kept in the settings: absolute, so that it means the
// same folder from wherever the desktop program or a later run starts, and
// ending in one '/'. Empty when the folder cannot be resolved.
std::string settingsFolder(const std::string& folder) {
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string path(resolved);
  std::free(resolved);
  if (path.back() != '/') path += '/';
  return path;
}

// Where the log and the messages of a run go, and whether a progress line shows.
cli::ConsoleSettings consoleSettingsFor(const CommandLine& cl, std::FILE* out, std::FILE* err, std::FILE* logFile) {
  cli::ConsoleSettings console;
  console.out = out;
  console.err = err;
  console.logFile = logFile;
  console.logToOut = !cl.json;
  console.quiet = cl.quiet;
  const bool errIsTerminal = err == stderr && ::isatty(STDERR_FILENO) == 1;
  console.progress = errIsTerminal && !cl.quiet && !cl.noProgress;
  console.outSharesTerminal = errIsTerminal && out == stdout && ::isatty(STDOUT_FILENO) == 1;
  console.width = errIsTerminal ? terminalWidth(STDERR_FILENO) : 80;
  return console;
}

// The batch, with Ctrl-C and SIGTERM (routed to stopFlag) stopping it.
BatchOutcome runBatch(const CommandLine& cl, const StampOptions& options, cli::ConsoleWindowOps& ui,
                      std::atomic<int>& stopFlag) {
  BatchOutcome outcome;
  BatchParams params;
  params.ui = &ui;
  params.options = &options;
  params.stopFlag = &stopFlag;
  params.subtitles = subtitleFormatOf(cl);
  params.subtitlesOnly = cl.subtitlesOnly;
  params.threads = cl.threads;
  startBatch(params, &outcome);
  ui.join();
  return outcome;
}

// Files already at the output names are replaced or skipped only when the
// run says so; otherwise the run is refused before anything is written.
// The refusal, or "" when the run may go on.
std::string existingFilesRefusalFor(const CommandLine& cl, const StampOptions& options, const BatchPlan& plan) {
  if (options.overwriteExisting != 0 || options.skipExisting != 0) return {};
  const std::vector<std::string> existing = existingPlannedFiles(plan, cl.subtitlesOnly);
  return existing.empty() ? std::string() : existingFilesRefusal(existing);
}

// A run refused before anything was written: the reason on err and, with
// --json, one line per input on out, so a reader of the report learns of
// every input.
void printRefusedRun(const CommandLine& cl, const std::string& reason, std::FILE* out) {
  if (!cl.json) return;
  for (const std::string& input : cl.inputs) std::fprintf(out, "%s\n", cli::jsonLine(cli::refusedRunJson(input, reason)).c_str());
  std::fflush(out);
}

int refuseRun(const CommandLine& cl, const std::string& reason, std::FILE* out, std::FILE* err) {
  std::fprintf(err, "Error: %s\n", reason.c_str());
  printRefusedRun(cl, reason, out);
  return kExitUsage;
}

// One JSON object per file of the batch, with its log and its problems.
void printJsonReports(const BatchOutcome& outcome, const cli::ConsoleWindowOps& ui, std::FILE* out) {
  static const std::vector<std::string> kNoLines;
  const auto& logs = ui.fileLogs();
  const auto& problems = ui.fileProblems();
  for (size_t i = 0; i < outcome.files.size(); ++i) {
    const auto& log = i < logs.size() ? logs[i] : kNoLines;
    const auto& problem = i < problems.size() ? problems[i] : kNoLines;
    std::fprintf(out, "%s\n", cli::jsonLine(cli::stampJson(outcome.files[i], log, problem)).c_str());
  }
  std::fflush(out);
}

int runStamp(const CommandLine& cl, const std::string& folder, StampOptions& options, std::atomic<int>& stopFlag,
             std::FILE* out, std::FILE* err) {
  options.outputFolder = folder;

  // Every name the run writes is checked against every input before
  // anything (settings, log, outputs) is written.
  BatchPlan plan;
  std::string clash;
  if (!planBatch(options, cl.inputs, subtitleFormatOf(cl), cl.subtitlesOnly, plan, clash)) {
    return refuseRun(cl, clash, out, err);
  }
  if (clash.empty() && !cl.logPath.empty()) clash = sideFileClash("log file", cl.logPath, plan);
  if (clash.empty()) clash = settingsFileClash(cl, plan);
  if (!clash.empty()) return refuseRun(cl, clash + "; nothing was written", out, err);
  if (const std::string refusal = existingFilesRefusalFor(cl, options, plan); !refusal.empty()) {
    return refuseRun(cl, refusal, out, err);
  }
  // Stopped while the run was being planned (reading the inputs' first
  // recordings can take a while): nothing was written yet.
  if (stopFlag.load() != 0) {
    std::fprintf(err, "Interrupted: nothing was written\n");
    return kExitInterrupted;
  }
  std::FILE* logFile = nullptr;
  if (!cl.logPath.empty()) {
    std::string reason;
    logFile = openLogFile(cl.logPath, reason);
    if (logFile == nullptr) {
      return refuseRun(cl, "cannot open the log file " + cl.logPath + ": " + reason + "; nothing was written", out,
                       err);
    }
  }
  const bool settingsSaved = saveSettingsIfAsked(cl, options, err);

  cli::ConsoleWindowOps ui(consoleSettingsFor(cl, out, err, logFile), cl.inputs);
  const BatchOutcome outcome = runBatch(cl, options, ui, stopFlag);
  const bool logWritten = closeLogFile(logFile, cl.logPath, ui.logFileError(), err);

  if (!outcome.refusal.empty()) {
    // Refused before the first file: nothing was stamped, and a script that
    // goes on when the run succeeded must not go on.
    printRefusedRun(cl, outcome.refusal, out);
    return kExitUsage;
  }
  if (cl.json) printJsonReports(outcome, ui, out);
  if (outcome.stopped) return kExitInterrupted;
  const bool allStamped = outcome.successCount + outcome.skippedCount == outcome.fileCount;
  return allStamped && settingsSaved && logWritten ? kExitAllStamped : kExitSomeFailed;
}

int usage(std::FILE* err, const char* message) {
  std::fprintf(err, "Error: %s\nRun with --help for more information.\n", message);
  return kExitUsage;
}

// The options of a preview or a stamping run; false, the refusal on err,
// when they cannot be used.
bool resolveRunOptions(const CommandLine& cl, StampOptions& options, std::FILE* err) {
  if (!resolveOptions(cl, options, err)) return false;
  if (options.overwriteExisting != 0 && options.skipExisting != 0) {
    usage(err, "--overwrite and --skip-existing cannot be combined");
    return false;
  }
  return true;
}

// Every option of the command line, into cl; returns --preview's, whose
// presence matters apart from its value.
CLI::Option* declareOptions(CLI::App& app, CommandLine& cl) {
  app.formatter(std::make_shared<UsageFormatter>());
  app.get_formatter()->column_width(34);
  app.footer(kFooter);
  // -v as the desktop program has it, -V as it always was here.
  app.set_version_flag("-v,-V,--version", std::string("qav-cli ") + QAV_VERSION);
  app.add_option("INPUT", cl.inputs,
                 "DV files to stamp or inspect (AVI, QuickTime, Matroska, raw DV); a folder stands for the DV "
                 "files in it")
      ->type_name("");
  app.add_flag("-r,--recursive", cl.recursive, "a folder INPUT: also the DV files of its subfolders");
  app.add_option("-o,--output", cl.outputDir, "folder the stamped files are written to (created when missing); default: the folder the settings keep")
      ->type_name("DIR");
  app.add_option("--log", cl.logPath, "also append the job log to FILE")->type_name("FILE");
  app.add_flag("-q,--quiet", cl.quiet, "print only error lines of the log and the summary of a run that did not stamp every file");
  app.add_flag("--json", cl.json,
               "print one JSON object per file at the end, instead of the log on standard output");
  app.add_flag("--no-progress", cl.noProgress, "no progress line, even on a terminal");
  app.add_option("--threads", cl.threads,
                 "threads stamping the frames of each file (default: the processors available; "
                 "the output is the same for any number)")
      ->check(CLI::Range(1, kMaxStampThreads))
      ->option_text("N");  // not CLI11's "N:INT in [1 - 64]": the range is in the refusal
  app.add_flag("--info", cl.info,
               "write nothing; print each INPUT's container, video system, frame count and recording sessions");
  app.add_flag("--restore", cl.restore,
               "write the original of a stamped file into DIR, from the file and its undo file (INPUT is "
               "STAMPED UNDO); the stamped file must be as it was stamped");
  app.add_flag("--list-formats", cl.listFormats,
               "print every date format of the chosen --language with a sample, the time formats and zones");
  CLI::Option* previewOption =
      app.add_option("--preview", cl.previewFrame, "write frame N (0-based) of INPUT, stamped, as a PNG picture")
          ->type_name("N");
  app.add_option("--png", cl.pngPath, "the picture file of --preview")->type_name("FILE");
  app.add_flag("--original", cl.original, "with --preview: the frame as recorded, without the stamp");
  app.add_option("--subtitles", cl.subtitles,
                 "also write the stamp text as a subtitle track beside each output (OUTPUT.srt or OUTPUT.vtt)")
      ->check(CLI::IsMember({"srt", "vtt"}))
      ->option_text("srt|vtt");
  app.add_flag("--subtitles-only", cl.subtitlesOnly,
               "write only the subtitle track of each INPUT (SubRip unless --subtitles vtt), no video");
  addStampOptions(app, cl.stamp);
  return previewOption;
}

// What ends a parse early: help, version, or a usage error.
int endOfParse(CLI::App& app, const CLI::ParseError& e, std::FILE* out, std::FILE* err) {
  if (dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr) {
    std::fputs(app.help().c_str(), out);
    return 0;
  }
  if (dynamic_cast<const CLI::CallForAllHelp*>(&e) != nullptr) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), out);
    return 0;
  }
  if (dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr) {
    std::fprintf(out, "%s\n", e.what());
    return 0;
  }
  std::fprintf(err, "Error: %s\nRun with --help for more information.\n", e.what());
  return kExitUsage;
}

// Nothing to read and nothing to stamp: only the settings are asked for.
bool asksSettingsOnly(const CommandLine& cl) { return cl.inputs.empty() && !cl.info && !cl.preview; }

// --show-settings prints the options in effect, and saves them too when
// nothing else is asked.
int showSettings(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  StampOptions options;
  if (!resolveOptions(cl, options, err)) return kExitUsage;
  std::fputs(formatSettings(options).c_str(), out);
  if (asksSettingsOnly(cl) && !saveSettingsIfAsked(cl, options, err)) return kExitSomeFailed;
  return 0;
}

int listFormats(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  StampOptions options;
  if (!resolveOptions(cl, options, err)) return kExitUsage;
  std::fputs(cli::formatListing(options).c_str(), out);
  return 0;
}

// Saving settings needs no input: the options given, and the output folder
// when one is, become the settings of the next run.
int saveSettingsOnly(const CommandLine& cl, std::FILE* err) {
  StampOptions options;
  if (!resolveOptions(cl, options, err)) return kExitUsage;
  if (!cl.outputDir.empty()) {
    const std::string folder = settingsFolder(cl.outputDir);
    if (folder.empty() || !isDirectory(folder)) {
      std::fprintf(err, "Error: the output folder %s does not exist\n", cl.outputDir.c_str());
      return kExitUsage;
    }
    options.outputFolder = folder;
  }
  return saveSettingsIfAsked(cl, options, err) ? 0 : kExitSomeFailed;
}

int runInfoOnly(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  if (!cl.outputDir.empty() || !cl.pngPath.empty()) return usage(err, "--info writes nothing: drop -o and --png");
  // The dates as the stamp would show them: adjusted as the settings and the
  // command line say.
  StampOptions options;
  if (!resolveOptions(cl, options, err)) return kExitUsage;
  return runInfo(cl, timeAdjustmentOf(options), out);
}

int runPreview(const CommandLine& cl, const StampOptions& options, std::FILE* err) {
  if (cl.pngPath.empty()) return usage(err, "--preview needs --png FILE");
  if (cl.inputs.size() != 1) return usage(err, "--preview takes exactly one INPUT");
  if (!cl.outputDir.empty()) return usage(err, "--preview writes only the picture: drop -o");
  BatchPlan inputsOnly;
  inputsOnly.inputs = cl.inputs;
  std::string clash = sideFileClash("picture", cl.pngPath, inputsOnly);
  if (clash.empty()) clash = settingsFileClash(cl, inputsOnly);
  if (!clash.empty()) {
    std::fprintf(err, "Error: %s; nothing was written\n", clash.c_str());
    return kExitUsage;
  }
  const bool settingsSaved = saveSettingsIfAsked(cl, options, err);
  std::string error;
  PreviewFacts facts;
  if (!cli::writePreview(cl.inputs[0], cl.previewFrame, cl.original, options, cl.pngPath, error, &facts)) {
    std::fprintf(err, "Error: %s\n", error.c_str());
    return kExitSomeFailed;
  }
  // A dated frame the schedule leaves bare is what the output shows there:
  // written, and said.
  if (!cl.original && !facts.stamped) {
    std::fprintf(err, "Warning: frame %d shows no stamp: with --mode %s the stamp is off at this frame\n",
                 cl.previewFrame, kStampModeNames[static_cast<size_t>(options.stampMode)]);
  }
  return settingsSaved ? 0 : kExitSomeFailed;
}

// Why `folder` cannot be the -o folder of a restore, with the system's
// reason ("does not exist", "is not a folder", ...), or "".
std::string outputFolderNameProblem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return "the output folder " + folder + (errno == ENOENT ? std::string(" does not exist")
                                                            : std::string(" cannot be used: ") + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return "the output folder " + folder + " is not a folder (" + std::strerror(ENOTDIR) + ")";
  return {};
}

// The folders `mkdir -p` would make for a path, and their removal, deepest
// first, while they are still empty.
class CreatedFolders {
 public:
  bool make(const std::string& path, std::string& reason) {
    std::vector<std::string> missing;
    for (std::string at = path; !at.empty() && at != "/" && at != "." && !isDirectory(at);) {
      missing.push_back(at);
      const size_t slash = at.find_last_of('/', at.find_last_not_of('/'));
      at = slash == std::string::npos ? std::string() : at.substr(0, slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
        reason = std::strerror(errno);
        removeIfEmpty();
        return false;
      }
      made_.push_back(*it);
    }
    return true;
  }
  void removeIfEmpty() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
    made_.clear();
  }

 private:
  std::vector<std::string> made_;  // shallowest first
};

// Stamping into -o DIR, or without -o into the folder the settings keep
// (the desktop program's choice).
int runStampInto(const CommandLine& cl, StampOptions& options, std::atomic<int>& stopFlag, std::FILE* out,
                 std::FILE* err) {
  if (!cl.pngPath.empty() || cl.original) return usage(err, "--png and --original belong to --preview");
  const std::string given = cl.outputDir.empty() ? options.outputFolder : cl.outputDir;
  if (given.empty()) return usage(err, "no output folder given (-o DIR), and the settings keep none");
  // -o DIR is made when missing, as mkdir -p would; the folder the settings
  // keep must exist (a disk not mounted is no place to create it).
  CreatedFolders created;
  if (!isDirectory(given)) {
    struct stat st {};
    if (::stat(given.c_str(), &st) == 0) return refuseRun(cl, "the output folder " + given + " is not a folder", out, err);
    if (cl.outputDir.empty()) return refuseRun(cl, "the output folder " + given + " does not exist", out, err);
    std::string reason;
    if (!created.make(given, reason)) {
      return refuseRun(cl, "the output folder " + given + " could not be created: " + reason, out, err);
    }
  }
  const int status = runStamp(cl, settingsFolder(given), options, stopFlag, out, err);
  // A run refused before it wrote anything leaves no folder behind either,
  // and nor does one in which every file failed (a missing input, a file
  // stamped already): the folder made for them would hold nothing.
  if (status != kExitAllStamped) created.removeIfEmpty();
  return status;
}

int restoreInto(const CommandLine& cl, std::FILE* out, std::FILE* err);

// --restore STAMPED UNDO -o DIR: only --overwrite among the stamping options
// means anything to it.
int runRestore(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  if (cl.inputs.size() != 2) return usage(err, "--restore takes two INPUTs: the stamped file and its undo file");
  if (cl.outputDir.empty()) return usage(err, "--restore needs -o DIR, the folder the original is written to");
  if (cl.info || cl.preview || !cl.pngPath.empty() || !cl.subtitles.empty() || cl.subtitlesOnly)
    return usage(err, "--restore cannot be combined with --info, --preview or --subtitles");
  // -o DIR is made when missing, as for stamping, and removed again, while
  // empty, when nothing was restored into it.
  CreatedFolders created;
  struct stat given {};
  if (::stat(cl.outputDir.c_str(), &given) != 0 && errno == ENOENT) {
    std::string reason;
    if (!created.make(cl.outputDir, reason)) {
      std::fprintf(err, "Error: the output folder %s could not be created: %s\n", cl.outputDir.c_str(), reason.c_str());
      return kExitUsage;
    }
  }
  if (const std::string problem = outputFolderNameProblem(cl.outputDir); !problem.empty()) {
    std::fprintf(err, "Error: %s\n", problem.c_str());
    return kExitUsage;
  }
  const int status = restoreInto(cl, out, err);
  if (status != kExitAllStamped) created.removeIfEmpty();
  return status;
}

// The restore itself, into the -o folder that exists now.
int restoreInto(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  RestoreRequest request;
  request.stampedPath = cl.inputs[0];
  request.undoPath = cl.inputs[1];
  request.outputFolder = cl.outputDir;
  const std::optional<std::string>& overwrite = cl.stamp.value("overwriteExisting");
  request.overwrite = overwrite && *overwrite == "1";
  // Ctrl-C and SIGTERM stop the restore from here on, also while what cut-off
  // runs left is settled, never kill it.
  std::atomic<int> stopFlag{0};
  StopOnSignals stopOnSignals(stopFlag);
  request.stop = &stopFlag;
  // What runs cut off left: first beside the undo file (its pair made
  // whole again, so the right undo file is read), then in the -o folder.
  for (const std::string& folder : {folderOfPath(request.undoPath), request.outputFolder}) {
    for (const std::string& line : settleCutOffFiles(folder)) {
      if (!cl.quiet) std::fprintf(out, "%s\n", line.c_str());
    }
  }
  std::string restored;
  bool interrupted = false;
  if (const Status s = restoreFromUndoFile(request, restored, &interrupted); !s.ok()) {
    std::string text = s.message();
    for (const char* prefix : {kFileErrorPrefix, kSystemErrorPrefix}) {
      if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
    }
    std::fprintf(err, "%s: %s\n", interrupted ? "Warning" : "Error", text.c_str());
    return interrupted ? kExitInterrupted : kExitSomeFailed;
  }
  if (!cl.quiet) std::fprintf(out, "Restored %s from %s\n", restored.c_str(), request.undoPath.c_str());
  return kExitAllStamped;
}

bool isUndoFileName(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t suffix = sizeof kUndoSuffix - 1;
  return name.size() > suffix && name.compare(name.size() - suffix, suffix, kUndoSuffix) == 0;
}

bool isDvFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::vector<std::string>& known = containerFileExtensions();
  return std::find(known.begin(), known.end(), ext) != known.end();
}

// The DV files (.avi, .dv, .mov, .mkv, ...: every container's names) of a folder, by name; with `recursive`
// those of its subfolders too, each folder's after its own files. Hidden
// files and folders are left out, as a shell's * would.
// The -o folder, when it lies inside, is no input: its files are this
// run's outputs (a rerun with -r would name them as inputs too).
void collectDvFiles(const std::string& folder, bool recursive, const struct stat* outputFolder,
                    std::vector<std::string>& files) {
  std::error_code error;
  std::vector<std::string> names, subfolders;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    if (entry.is_directory(kind)) {
      struct stat st {};
      const bool isOutput = outputFolder != nullptr && ::stat(entry.path().c_str(), &st) == 0 &&
                            st.st_dev == outputFolder->st_dev && st.st_ino == outputFolder->st_ino;
      if (recursive && !isOutput) subfolders.push_back(name);
    } else if (entry.is_regular_file(kind) && isDvFileName(name)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  std::sort(subfolders.begin(), subfolders.end());
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) files.push_back(prefix + name);
  for (const std::string& name : subfolders) collectDvFiles(prefix + name, recursive, outputFolder, files);
}

// A folder among the inputs stands for its DV files (-r: its subfolders'
// too). False, said on err (and with --json one line per input on out), for
// a folder that holds none. A name an undo file has is left to the reader of
// undo files, which says what it is.
bool expandFolderInputs(CommandLine& cl, std::FILE* out, std::FILE* err) {
  std::vector<std::string> inputs;
  struct stat output {};
  const bool outputExists = !cl.outputDir.empty() && ::stat(cl.outputDir.c_str(), &output) == 0;
  for (const std::string& input : cl.inputs) {
    if (!isDirectory(input) || isUndoFileName(input)) {
      inputs.push_back(input);
      continue;
    }
    const size_t before = inputs.size();
    collectDvFiles(input, cl.recursive, outputExists ? &output : nullptr, inputs);
    if (inputs.size() == before) {
      refuseRun(cl,
                "the folder " + input + " holds no DV files" +
                    (cl.recursive ? "" : " (-r looks into its subfolders)") + "; nothing was written",
                out, err);
      return false;
    }
  }
  cl.inputs = std::move(inputs);
  return true;
}

// The run a parsed command line asks for: its usage checked first, then
// the one thing it does (list, show or save settings, inspect, preview or
// stamp).
int runParsed(CommandLine& cl, std::FILE* out, std::FILE* err) {
  if (!cl.restore && !expandFolderInputs(cl, out, err)) return kExitUsage;
  if (cl.preview && cl.previewFrame < 0) return usage(err, "--preview needs a frame number of 0 or more");
  if (cl.info && cl.preview) return usage(err, "--info and --preview cannot be combined");
  if (cl.listFormats) return listFormats(cl, out, err);
  if (cl.restore) return runRestore(cl, out, err);
  if (cl.stamp.showSettings) {
    const int shown = showSettings(cl, out, err);
    if (shown != 0 || asksSettingsOnly(cl)) return shown;
  }
  if (asksSettingsOnly(cl) && cl.stamp.saveSettings) return saveSettingsOnly(cl, err);
  if (cl.inputs.empty()) return usage(err, "no INPUT file given");
  if ((!cl.subtitles.empty() || cl.subtitlesOnly) && (cl.info || cl.preview))
    return usage(err, "--subtitles and --subtitles-only belong to stamping (-o DIR)");
  if (cl.info) return runInfoOnly(cl, out, err);

  if (cl.preview) {
    StampOptions options;
    if (!resolveRunOptions(cl, options, err)) return kExitUsage;
    return runPreview(cl, options, err);
  }
  // A stamping run: Ctrl-C and SIGTERM stop it from here on, however early
  // (while its warnings are written, while it is planned), so it ends as
  // interrupted and whatever it made (the -o folder) goes again.
  std::atomic<int> stopFlag{0};
  StopOnSignals stopOnSignals(stopFlag);
  StampOptions options;
  if (!resolveRunOptions(cl, options, err)) return kExitUsage;
  return runStampInto(cl, options, stopFlag, out, err);
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CommandLine cl;
  CLI::App app(kDescription, "qav-cli");
  const CLI::Option* previewOption = declareOptions(app, cl);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return endOfParse(app, e, out, err);
  }
  cl.preview = previewOption->count() > 0;
  return runParsed(cl, out, err);
}

int runCli(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return runCli(args, stdout, stderr);
}

}  // namespace qav
