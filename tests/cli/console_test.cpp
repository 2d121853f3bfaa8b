// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's pieces in process: the progress line, the console
// window operations, the AVI probe and the session reader.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/console_window_ops.h"
#include "cli/file_info.h"
#include "cli/json_report.h"
#include "cli/progress_bar.h"
#include "job/log_lines.h"
#include "job/batch.h"
#include "support/dv_fixture.h"

namespace qav::cli {
namespace {

// Exercises the command line's parts by calling them directly, without starting the program. The
// formatting tests run tables of input and expected text, while the console tests hand
// ConsoleWindowOps temporary streams and compare what lands on standard output, standard error and
// the log file. The probe and session tests read sample files from the QAV_TESTDATA folder, or
// files built in a temporary folder, and follow one FileInfo into both its text and its JSON form.
// Times and today's date are passed in as fixed values wherever a result hangs on them, so
// outcomes do not change with the day or the machine's speed.
std::string sample(const char* name) { return std::string(QAV_TESTDATA) + "/" + name; }

// An in-memory FILE* whose text can be read back.
class CapturedStream {
 public:
  // std::tmpfile opens for both writing and reading and removes the file once it is closed, so
  // text() can read back what was written and nothing is left on disk.
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() { std::fclose(file_); }
  // Lends the stream out; this object still owns it and closes it, so the pointer must not be used
  // after the object is gone.
  std::FILE* get() { return file_; }
  // Reads the whole stream from its start, so each call returns everything written so far, not
  // just what is new since the last call.
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) result.append(buffer, n);
    // Back to the end, so later writes append; a stream open for update also needs a repositioning
    // between reading and writing.
    std::fseek(file_, 0, SEEK_END);
    return result;
  }

 private:
  std::FILE* file_;
};

TEST(FormatDuration, MinutesAndHours) {
  // Seconds are rounded to the nearest whole one before they are split, so 59.6 carries over to
  // 1:00 instead of showing 0:60. Hours appear only when needed: 3723 = 3600 + 2 * 60 + 3 gives
  // 1:02:03. A negative duration reads as zero.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {754, "12:34"}, {3723, "1:02:03"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
}

TEST(FormatProgressLine, FitsTheWidthAndShowsWhatIsKnown) {
  const struct {
    const char* name;
    // Held at 1000 at most: 1200 draws the same full bar and 100.0% as 1000 does.
    int perMille;
    // A negative rate or time left means not known yet, and that part is then left out of the
    // line.
    double fps;
    double left;
    // Counted in characters, not bytes, with one column left free. At width 40, "tape.avi", a
    // space, 21 cells in brackets, a space and six columns of percentage make 39. Filled cells are
    // rounded down, so 10% of 9 cells (0.9) still shows none.
    int width;
    const char* line;
  } cases[] = {
      {"tape.avi", 453, 123.4, 75, 60, "tape.avi [#########...........]  45.3%  123.4 fps 1:15 left"},
      {"tape.avi", 0, -1, -1, 40, "tape.avi [.....................]   0.0%"},
      {"tape.avi", 1000, -1, -1, 40, "tape.avi [#####################] 100.0%"},
      {"tape.avi", 1200, -1, -1, 40, "tape.avi [#####################] 100.0%"},
      // Long names keep their end; a narrow terminal loses the bar first.
      {"a-very-long-tape-name-from-1998.avi", 500, -1, -1, 40, "...m-1998.avi [########........]  50.0%"},
      {"Grüße aus Köln.avi", 100, -1, -1, 30, "...öln.avi [.........]  10.0%"},
      {"Grüße aus Köln.avi", 100, -1, -1, 90, "Grüße aus Köln.avi [######.......................................................]  10.0%"},
      {"tape.avi", 500, -1, -1, 20, "tape.avi  50.0%"},
  };
  for (const auto& c : cases) {
    const std::string line = formatProgressLine(c.name, c.perMille, c.fps, c.left, c.width);
    EXPECT_EQ(line, c.line) << c.name << " " << c.perMille;
    // The formatter returns bare text; the carriage return that redraws the line in place is added
    // where the line is printed.
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
}

TEST(ProgressTracker, RedrawsAtMostTenTimesASecondButAlwaysAtTheEnd) {
  using namespace std::chrono_literals;
  ProgressTracker tracker;
  // The clock is handed in, so nothing here sleeps; the hour sets t0 apart from a
  // default-constructed time point.
  const auto t0 = ProgressTracker::Clock::time_point{} + 1h;
  tracker.start("x.avi", 101, t0);
  EXPECT_TRUE(tracker.update(1, t0));
  // Only 50 ms after the line drawn at t0, so it is held back. The next update comes 150 ms after
  // that same drawing and passes.
  EXPECT_FALSE(tracker.update(2, t0 + 50ms));
  EXPECT_TRUE(tracker.update(3, t0 + 150ms));
  // Just 10 ms after the last drawing, but 1000 is the end and must not be dropped, or the line
  // would stop short of 100%.
  EXPECT_TRUE(tracker.update(1000, t0 + 160ms));
  // 500 per mille of 100 frames in 2 s: 25 fps, 2 s left.
  tracker.start("x.avi", 101, t0);
  // The rate is reckoned over one frame less than start() was given: 50 frames in 2 s are 25.0
  // fps, where half of 101 would give 25.25.
  tracker.update(500, t0 + 2s);
  const std::string line = tracker.line(80);
  // The last 27 characters are exactly the percentage, rate and time left, so the check does not
  // depend on the bar's length.
  EXPECT_EQ(line.substr(line.size() - 27), " 50.0%   25.0 fps 0:02 left");
}

// In a batch the line says which file of how many it is about; the place is
// never cut, the name is, and the line still fits.
TEST(ProgressTracker, ABatchShowsTheFilesPlace) {
  using namespace std::chrono_literals;
  ProgressTracker tracker;
  const auto t0 = ProgressTracker::Clock::time_point{} + 1h;
  tracker.start("tape-with-a-rather-long-name-001.avi", 101, t0, 2, 8);
  tracker.update(500, t0 + 2s);
  for (int width : {80, 60}) {
    const std::string line = tracker.line(width);
    // rfind with position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(line.rfind("file 2 of 8 ", 0), 0u) << line;
    // size() counts bytes, which equals columns here because the name is plain ASCII.
    EXPECT_LE(static_cast<int>(line.size()), width) << line;
  }
  // A single file is no batch, so the line begins with the name and has no place in front.
  tracker.start("alone.avi", 101, t0, 1, 1);
  EXPECT_EQ(tracker.line(80).rfind("alone.avi", 0), 0u);
}

TEST(ErrorLogLines, ReadAsSentencesWithoutTheirMarkers) {
  // The leading marker is dropped and the first letter raised, so "can not open" becomes "Can not
  // open". A digit or a capital at the start stays, and the rest of the line is untouched.
  const struct {
    const char* line;
    const char* sentence;
  } cases[] = {
      {"***Error: file is too small to be a DV file.", "File is too small to be a DV file."},
      {"ERROR: can not open /a b.avi: No such file or directory", "Can not open /a b.avi: No such file or directory"},
      {"*** 3 frames have no date/time code", "3 frames have no date/time code"},
      {"Time stamping interrupted", "Time stamping interrupted"},
  };
  for (const auto& c : cases) EXPECT_EQ(logLineAsSentence(c.line), c.sentence) << c.line;
}

TEST(ErrorLogLines, QuietKeepsOnlyTrouble) {
  // The marker alone does not decide: the failed write and the interruption carry none and still
  // count as trouble, while progress notes, dates and the separator do not.
  const struct {
    const char* line;
    bool error;
  } cases[] = {
      {"***Error: the file is not an AVI file.", true},
      {"*** 3 frames have no date/time code", true},
      {"ERROR: Not enough disk space for the stamped file /x.avi.", true},
      {"Failed to write the stamped file, disk may be full.", true},
      {"Time stamping interrupted", true},
      {"Validating input file /x.avi ...", false},
      {"\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]", false},
      {"50 frames processed", false},
      {"===============================================", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isErrorLogLine(c.line), c.error) << c.line;
}

TEST(ConsoleWindowOps, MessageBoxesAreCaptionedLinesAndNeverAsk) {
  // Declared before ui, so they are destroyed after it; ui holds pointers to their open files for
  // its whole life.
  CapturedStream out, err;
  ConsoleSettings settings;
  settings.out = out.get();
  settings.err = err.get();
  ConsoleWindowOps ui(settings, {"/a/b.avi"});
  // A yes/no question is answered No without waiting for input, so an unattended run does not
  // agree to an overwrite.
  EXPECT_EQ(ui.messageBox("Overwrite?", "Warning", MessageIcon::Warning, MessageButtons::YesNo), MessageResult::No);
  EXPECT_EQ(ui.messageBox("Oops.", "Error", MessageIcon::Error, MessageButtons::Ok), MessageResult::Ok);
  EXPECT_EQ(ui.messageBox("Done.", "Information", MessageIcon::Information, MessageButtons::Ok),
            MessageResult::Ok);
  // Even plain information goes to standard error, which leaves standard output empty.
  EXPECT_EQ(err.text(), "Warning: Overwrite?\nError: Oops.\nInformation: Done.\n");
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(ui.fileCount(), 1);
  EXPECT_EQ(ui.fileText(0), "/a/b.avi");
  // An index past the last file yields empty text instead of failing.
  EXPECT_EQ(ui.fileText(1), "");
}

TEST(ConsoleWindowOps, LogGoesToStdoutAndLogFileAndIsGroupedPerFile) {
  CapturedStream out, err, logFile;
  ConsoleSettings settings;
  settings.out = out.get();
  settings.err = err.get();
  settings.logFile = logFile.get();
  // Quiet thins out the console only; the log file checked below still receives every line,
  // separators included.
  settings.quiet = true;
  ConsoleWindowOps ui(settings, {});
  ui.appendLogLine("Validating input file a ...");
  ui.appendLogLine("***Error: the file is not an AVI file.");
  // The separator ends a file's group and belongs to it: the first group holds the validating
  // line, the error and this separator, three lines. The one that ends the run opens no empty
  // third group.
  ui.appendLogLine(kBatchSeparator);
  ui.appendLogLine("Validating input file b ...");
  ui.appendLogLine(writeFailedLine("File too large"));
  ui.appendLogLine(kBatchSeparator);
  EXPECT_EQ(out.text(), "");  // a failure and its reason are standard error's
  EXPECT_EQ(logFile.text(), std::string("Validating input file a ...\n***Error: the file is not an AVI file.\n") +
                                kBatchSeparator + "\nValidating input file b ...\n" + writeFailedLine("File too large") +
                                "\n" + kBatchSeparator + "\n");
  ASSERT_EQ(ui.fileLogs().size(), 2u);
  EXPECT_EQ(ui.fileLogs()[0].size(), 3u);
  EXPECT_EQ(ui.fileLogs()[1].front(), "Validating input file b ...");
  EXPECT_EQ(err.text(), "***Error: the file is not an AVI file.\n" + writeFailedLine("File too large") + "\n");
}

TEST(ConsoleWindowOps, ProgressOnlyWhenAskedFor) {
  for (bool progress : {false, true}) {
    CapturedStream out, err;
    ConsoleSettings settings;
    settings.out = out.get();
    settings.err = err.get();
    settings.progress = progress;
    ConsoleWindowOps ui(settings, {sample("pal.avi")});
    ui.selectFile(0, true);
    ui.setProgressPosition(0);
    // Follows the first position at once and is still drawn, since the end is exempt from the
    // redraw limit.
    ui.setProgressPosition(1000);
    ui.selectFile(0, false);
    const std::string text = err.text();
    EXPECT_EQ(text.find("pal.avi ["), progress ? text.find("pal.avi [") : std::string::npos);
    EXPECT_EQ(text.find('\r') != std::string::npos, progress);
    if (progress) {
      EXPECT_NE(text.find("100.0%"), std::string::npos);
      // The line is cleared when the file ends, so what follows starts clean.
      EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K");
    }
  }
}

TEST(ProbeVideoStreamLength, ReadsTheVideoStreamHeader) {
  if (!std::filesystem::exists(sample("typei.avi"))) GTEST_SKIP() << "sample files missing";
  EXPECT_EQ(probeVideoStreamLength(sample("pal.avi")), 50);
  EXPECT_EQ(probeVideoStreamLength(sample("ntsc.avi")), 59);
  EXPECT_EQ(probeVideoStreamLength(sample("typei.avi")), 50);
  // Raw DV has no AVI headers, so there is no length to find; 0 stands for that as well as for a
  // file that cannot be opened.
  EXPECT_EQ(probeVideoStreamLength(sample("pal.dv")), 0);
  EXPECT_EQ(probeVideoStreamLength("/nonexistent.avi"), 0);
  // A header cut inside the stream header finds nothing rather than reading past it.
  fixture::TempDir dir;
  const std::string cut = dir.file("cut.avi");
  {
    std::ifstream in(sample("pal.avi"), std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const size_t strh = head.find("strh");
    // Without this stop, npos + 30 would wrap round to 29 and the test would go on with a
    // meaningless cut.
    ASSERT_NE(strh, std::string::npos);
    // Keeps the chunk's 8 bytes of name and size and 22 bytes of its data. The length field begins
    // at byte 32 of the data, so it is cut off. The temporary stream closes at the end of the
    // statement, so the file is complete before it is probed.
    std::ofstream(cut, std::ios::binary) << head.substr(0, strh + 30);
  }
  EXPECT_EQ(probeVideoStreamLength(cut), 0);
}

TEST(FileInfo, SessionsSplitWhereTheClockJumps) {
  if (!std::filesystem::exists(sample("sessions.avi"))) GTEST_SKIP() << "sample files missing";
  const FileInfo info = readFileInfo(sample("sessions.avi"));
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.container, "type II DV AVI");
  // Compared by address: the profile refers to the shared table row itself, not to a copy of it.
  EXPECT_EQ(info.profile.row, &kDv625);
  EXPECT_EQ(info.frames, 75);
  EXPECT_EQ(info.streamLength, 75);
  ASSERT_EQ(info.sessions.size(), 2u);
  // Passing midnight is no new session: the clock went on by one second.
  EXPECT_EQ(info.sessions[0].firstFrame, 0);
  EXPECT_EQ(info.sessions[0].frameCount, 50);
  EXPECT_EQ(formatRecording(info.sessions[0].first), "2005-03-09 23:59:59");
  EXPECT_EQ(formatRecording(info.sessions[0].last), "2005-03-10 00:00:00");
  // Frames are numbered from 0 through the whole file, so the second session starts at 0 + 50, and
  // 50 + 25 accounts for all 75.
  EXPECT_EQ(info.sessions[1].firstFrame, 50);
  EXPECT_EQ(info.sessions[1].frameCount, 25);
  EXPECT_EQ(formatRecording(info.sessions[1].first), "2006-07-01 10:00:00");

  // A file that cannot be opened still returns a result, marked not valid and carrying the reason
  // in its messages.
  const FileInfo missing = readFileInfo("/nonexistent.avi");
  EXPECT_FALSE(missing.valid);
  // The file and the system's reason.
  ASSERT_FALSE(missing.messages.empty());
  EXPECT_EQ(missing.messages[0], "cannot open /nonexistent.avi: No such file or directory");
}

// DVCPRO25 as ffmpeg writes it (APT 1, the date in the VAUX packs), raw and
// in AVI: its profile named, its recording session read; the refused
// profiles still listed, with why.
TEST(FileInfo, DvcproFilesNameTheirProfileAndReadTheirSessions) {
  for (const char* name : {"dvcpro25.dv", "dvcpro25.avi"}) {
    // GTEST_SKIP returns from the whole test, so a sample missing here also passes over the checks
    // after the loop.
    if (!std::filesystem::exists(sample(name))) GTEST_SKIP() << "sample files missing";
    const FileInfo info = readFileInfo(sample(name));
    ASSERT_TRUE(info.valid) << name;
    EXPECT_TRUE(info.messages.empty()) << name;
    EXPECT_EQ(info.profile.row, &kDvcpro25) << name;
    EXPECT_EQ(info.frames, 25) << name;
    ASSERT_EQ(info.sessions.size(), 1u) << name;
    EXPECT_EQ(info.sessions[0].frameCount, 25) << name;
    EXPECT_EQ(formatRecording(info.sessions[0].first), "2006-08-19 14:30:00") << name;
    const std::string text = formatFileInfo(info);
    EXPECT_NE(text.find("  Video system: 625/50 (PAL), DVCPRO25 625/50 4:1:1\n"), std::string::npos) << text;
    // First and last times are equal because 25 frames at 25 a second fill one second, and the
    // recorded clock counts whole seconds.
    EXPECT_NE(text.find("2006-08-19 14:30:00 to 2006-08-19 14:30:00 (25 frames"), std::string::npos) << text;
    const nlohmann::json json = infoJson(info);
    // The JSON keeps system and profile in separate fields, where the text joins them on one line.
    EXPECT_EQ(json["video_system"], "625/50") << name;
    EXPECT_EQ(json["dv_profile"], "DVCPRO25 625/50 4:1:1") << name;
  }
  const FileInfo dv50 = readFileInfo(sample("dv50.avi"));
  // Valid means the file could be read, not that it can be stamped; the refusal is told in the
  // messages.
  ASSERT_TRUE(dv50.valid);
  ASSERT_FALSE(dv50.messages.empty());
  EXPECT_EQ(dv50.messages[0].rfind("DVCPRO50 625/50 is not stamped: ", 0), 0u) << dv50.messages[0];
  EXPECT_NE(formatFileInfo(dv50).find("  Video system: 625/50 (PAL), DVCPRO50 625/50\n"), std::string::npos);
  // Plain DV goes without a profile name, as before.
  EXPECT_NE(formatFileInfo(readFileInfo(sample("pal.avi"))).find("  Video system: 625/50 (PAL)\n"),
            std::string::npos);
}

TEST(FileInfo, EpochDefaultAndFutureSessionsAreMarked) {
  if (!std::filesystem::exists(sample("epoch.avi"))) GTEST_SKIP() << "sample files missing";
  // A fixed day, so that the future mark does not depend on when the test is run.
  const std::tm today = fixture::dayOf(2026, 12, 16);
  const FileInfo epoch = readFileInfo(sample("epoch.avi"), {}, today);
  ASSERT_EQ(epoch.sessions.size(), 1u);
  EXPECT_TRUE(epoch.sessions[0].epochDefault);
  EXPECT_FALSE(epoch.sessions[0].future);  // 2070 is the muxer's default, not a clock ahead
  // Counts frames, not sessions: the one session here has ten of them.
  EXPECT_EQ(epoch.epochDefaultFrames, 10);
  EXPECT_NE(formatFileInfo(epoch).find("       dated 1 January 70: a muxer's default"), std::string::npos);
  const nlohmann::json epochJson = infoJson(epoch);
  EXPECT_EQ(epochJson["epoch_default_frames"], 10);
  EXPECT_EQ(epochJson["sessions"][0]["epoch_default"], true);
  EXPECT_EQ(epochJson["sessions"][0]["future"], false);

  const FileInfo future = readFileInfo(sample("future.dv"), {}, today);
  ASSERT_EQ(future.sessions.size(), 1u);
  EXPECT_TRUE(future.sessions[0].future);
  EXPECT_FALSE(future.sessions[0].epochDefault);
  EXPECT_NE(formatFileInfo(future).find("       dated in the future: the camcorder's clock was probably wrong"),
            std::string::npos);
  EXPECT_EQ(infoJson(future)["sessions"][0]["future"], true);
  // The day after the recording, it is no longer in the future.
  EXPECT_FALSE(readFileInfo(sample("future.dv"), {}, fixture::dayOf(2067, 5, 3)).sessions[0].future);

  // Corrected by the year offset: the adjusted date, its note gone.
  TimeAdjustment sixtyYearsBack;
  sixtyYearsBack.years = -60;
  const FileInfo corrected = readFileInfo(sample("future.dv"), sixtyYearsBack, today);
  ASSERT_EQ(corrected.sessions.size(), 1u);
  // The mark is judged on the adjusted date: 2067 less 60 years is 2007, which lies before the
  // given day.
  EXPECT_FALSE(corrected.sessions[0].future);
  EXPECT_EQ(formatRecording(corrected.sessions[0].first), "2007-05-03 10:20:30");
  const std::string text = formatFileInfo(corrected);
  EXPECT_NE(text.find("  Dates adjusted by: -60 y\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("in the future"), std::string::npos);
  EXPECT_EQ(infoJson(corrected)["sessions"][0]["first_recording"], "2007-05-03T10:20:30");
}

TEST(FileInfo, AMonthOffsetNeitherSplitsNorJoinsSessions) {
  // 30 March 23:59:59 then 31 March 00:00:00: one session. One month back
  // both days become 28 February, so the adjusted clock runs backwards;
  // the sessions still follow the recorded clock.
  std::vector<fixture::Bytes> frames = fixture::palFrames(2);
  fixture::setRecording(frames[0], 5, 3, 30, 23, 59, 59);
  // One second after the first frame by the recorded clock, though the day changes.
  fixture::setRecording(frames[1], 5, 3, 31, 0, 0, 0);
  fixture::TempDir dir;
  const std::string path = dir.file("month-end.dv");
  // Raw DV has no container, so the two frames set end to end already make a complete file.
  fixture::Bytes raw = frames[0];
  raw.insert(raw.end(), frames[1].begin(), frames[1].end());
  fixture::writeFile(path, raw);
  TimeAdjustment monthBack;
  monthBack.months = -1;
  const FileInfo info = readFileInfo(path, monthBack, fixture::dayOf(2026, 12, 16));
  ASSERT_EQ(info.sessions.size(), 1u);
  EXPECT_EQ(formatRecording(info.sessions[0].first), "2005-02-28 23:59:59");
  EXPECT_EQ(formatRecording(info.sessions[0].last), "2005-02-28 00:00:00");
}

TEST(JsonReport, RecordingTimesAndNonUtf8Names) {
  // All zeros means day 0 of the month, which is no date, so the report gives null instead of an
  // invented time.
  RecordingDateTime none{};
  EXPECT_TRUE(recordingJson(none).is_null());
  RecordingDateTime t{};
  // std::tm style fields count years from 1900 and months from 0: 105 is 2005 and 2 is March.
  t.tm_year = 105;
  t.tm_mon = 2;
  t.tm_mday = 9;
  t.tm_hour = 21;
  t.tm_min = 5;
  t.tm_sec = 8;
  EXPECT_EQ(recordingJson(t), "2005-03-09T21:05:08");

  BatchFileOutcome file;
  // A hex escape takes in every hex digit that follows; the dot ends this one after E9.
  file.inputPath = "/tapes/caf\xE9.avi";  // Latin-1 name on a UTF-8 system
  file.outputPath = "/out/caf\xE9.avi";
  const std::string line = jsonLine(stampJson(file, {"Validating input file /tapes/caf\xE9.avi ..."}));
  // The byte that is no UTF-8 comes back: U+DC80 + byte, as Python's
  // surrogateescape reads it (a strict parser refuses the lone surrogate).
  EXPECT_NE(line.find("\"input\":\"/tapes/caf\\udce9.avi\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"refused_as_own_output\":true"), std::string::npos) << line;
  // Each report is one object on one line, so a reader can split the output at line ends; jsonLine
  // itself adds none, not even at the end.
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace qav::cli
