// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/console_window_ops.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "job/batch.h"

namespace qav::cli {

// Turns a job's window calls into terminal output: log lines and message texts go to the
// configured streams, with a progress line wiped before them and redrawn after. Lines gather in
// currentLog_ and currentProblems_ until the batch separator moves both into the per-file lists,
// so the two lists match by index. selectFile opens and closes the span in which progress may be
// drawn, and probes the AVI header for the frame count behind the rate. Nothing here locks, so
// call join() before reading the per-file lists.
ConsoleWindowOps::ConsoleWindowOps(ConsoleSettings settings, std::vector<std::string> inputs)
    : settings_(settings), inputs_(std::move(inputs)) {}

// Destroying a std::thread that is still joinable ends the program, so the worker is waited for
// first.
ConsoleWindowOps::~ConsoleWindowOps() { join(); }

MessageResult ConsoleWindowOps::messageBox(const std::string& text, const std::string& caption, MessageIcon,
                                           MessageButtons buttons) {
  if (caption == "Error" || caption == "Warning") currentProblems_.push_back(text);
  writeToLogFile(caption + ": " + text);
  // -q: a run in which every file was stamped prints nothing; its exit
  // status says so.
  if (settings_.quiet && caption == "Information" && text == kAllFilesStampedText) return unattendedAnswer(buttons);
  clearProgress();
  std::fprintf(settings_.err, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(settings_.err);
  drawProgress();
  return unattendedAnswer(buttons);
}

void ConsoleWindowOps::appendLogLine(const std::string& line) {
  currentLog_.push_back(line);
  const bool errorLine = isErrorLogLine(line);
  if (errorLine) currentProblems_.push_back(line);
  if (line == kBatchSeparator) {
    fileLogs_.push_back(std::move(currentLog_));
    currentLog_.clear();
    fileProblems_.push_back(std::move(currentProblems_));
    currentProblems_.clear();
  }
  writeToLogFile(line);
  if (settings_.quiet && !errorLine) return;
  // A failure, with its reason, goes to standard error with the other
  // messages (also under --json, whose standard output is the report);
  // the rest of the log is standard output's.
  const bool failure = line.rfind(kFileErrorPrefix, 0) == 0 || line.rfind(kSystemErrorPrefix, 0) == 0 ||
                       line.rfind(kWriteFailedLine, 0) == 0;
  if (!failure && !settings_.logToOut) return;
  std::FILE* to = failure ? settings_.err : settings_.out;
  const bool sharesProgress = failure || settings_.outSharesTerminal;
  if (sharesProgress) clearProgress();
  // Under -q the lines that would say which file they are about are gone:
  // an error line names its file itself, unless it already does.
  if (settings_.quiet && !currentInput_.empty() && line.find(currentInput_) == std::string::npos) {
    std::fprintf(to, "%s: %s\n", currentInput_.c_str(), line.c_str());
  } else {
    std::fprintf(to, "%s\n", line.c_str());
  }
  std::fflush(to);
  if (sharesProgress) drawProgress();
}

// A line that does not reach the log file is kept as the log's first error:
// the run must not end as if the log were whole.
void ConsoleWindowOps::writeToLogFile(const std::string& line) {
  if (settings_.logFile == nullptr) return;
  errno = 0;
  const bool written = std::fprintf(settings_.logFile, "%s\n", line.c_str()) >= 0 && std::fflush(settings_.logFile) == 0;
  if (!written && logFileError_ == 0) logFileError_ = errno != 0 ? errno : EIO;
}

int ConsoleWindowOps::fileCount() { return static_cast<int>(inputs_.size()); }

std::string ConsoleWindowOps::fileText(int index) {
  return index >= 0 && index < fileCount() ? inputs_[static_cast<size_t>(index)] : std::string();
}

void ConsoleWindowOps::selectFile(int index, bool selected) {
  if (selected) currentInput_ = fileText(index);
  if (!settings_.progress) return;
  if (selected) {
    const std::string path = fileText(index);
    const auto slash = path.rfind('/');
    tracker_.start(slash == std::string::npos ? path : path.substr(slash + 1), probeVideoStreamLength(path),
                   ProgressTracker::Clock::now(), index + 1, fileCount());
    fileRunning_ = true;
  } else {
    clearProgress();
    fileRunning_ = false;
  }
}

void ConsoleWindowOps::setProgressPosition(int perMille) {
  if (!settings_.progress || !fileRunning_) return;
  if (tracker_.update(perMille, ProgressTracker::Clock::now())) drawProgress();
}

void ConsoleWindowOps::setPercentText(const std::string&) {}  // the progress line shows the percentage

void ConsoleWindowOps::enableControl(PageControl, bool) {}  // no controls on a terminal

bool ConsoleWindowOps::startThread(std::function<void()> entry) {
  // A thread stays joinable after its function returns, so a second start needs join() first.
  if (worker_.joinable()) return false;
  try {
    worker_ = std::thread(std::move(entry));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ConsoleWindowOps::join() {
  if (worker_.joinable()) worker_.join();
}

void ConsoleWindowOps::clearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\x1b[K", settings_.err);
  std::fflush(settings_.err);
  progressShown_ = false;
}

void ConsoleWindowOps::drawProgress() {
  if (!settings_.progress || !fileRunning_) return;
  // Erasing after the text removes what a longer earlier line left behind.
  std::fprintf(settings_.err, "\r%s\x1b[K", tracker_.line(settings_.width).c_str());
  std::fflush(settings_.err);
  progressShown_ = true;
}

namespace {

uint32_t le32(const unsigned char* p) {
  // The top byte is cast first: shifting 0x80 or more by 24 would overflow a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool tagIs(const unsigned char* p, const char* lower) {
  for (int i = 0; i < 4; ++i)
    if (std::tolower(p[i]) != lower[i]) return false;
  return true;
}

}  // namespace

int probeVideoStreamLength(const std::string& path) {
  // The stream headers sit in the first few kilobytes of every AVI.
  constexpr size_t kProbeBytes = 64 * 1024;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::string head(kProbeBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const size_t got = static_cast<size_t>(in.gcount());
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
  // strh: tag, size, then fccType at +8 and dwLength at +8+32.
  constexpr size_t kLengthAt = 8 + 32;
  // Steps by two because RIFF chunks start on even offsets. The bound keeps all 44 bytes read
  // below inside what was loaded.
  for (size_t at = 0; at + kLengthAt + 4 <= got; at += 2) {
    if (!tagIs(bytes + at, "strh")) continue;
    // The chunk size leaves out the 8 bytes of tag and size, so reaching the end of dwLength takes
    // 40 - 8 + 4 = 36.
    if (le32(bytes + at + 4) < kLengthAt - 8 + 4) continue;
    if (!tagIs(bytes + at + 8, "vids") && !tagIs(bytes + at + 8, "iavs")) continue;
    const uint32_t length = le32(bytes + at + kLengthAt);
    return length > 0x7FFFFFFFu ? 0 : static_cast<int>(length);
  }
  return 0;
}

}  // namespace qav::cli
