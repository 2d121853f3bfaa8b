// SPDX-License-Identifier: GPL-3.0-or-later
// The built qav-cli as users run it: exit statuses, what goes to stdout and
// stderr, the progress line on a terminal, Ctrl-C, --info and --json.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli_scratch.h"
#include "run_process.h"
#include "support/dv_damage.h"
#include "support/dv_fixture.h"
#include "support/partial_avi_check.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::runInTerminal;
using test::runProcess;

// QAV_TESTDATA is pasted in as a string by the build. The path is only put together here; whether
// the sample exists is for SetUp or the test itself to check.
std::string sample(const char* name) { return std::string(QAV_TESTDATA) + "/" + name; }

// A file that cannot be opened comes back as an empty string rather than an error, so tests that
// care whether a file exists ask fs::exists as well.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Newlines are dropped, and a final newline adds no empty entry: "a\nb\n" gives two lines, while
// "a\n\nb" gives three. The log tests rely on this when they compare or count lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The line that closes the log block of one input file. Tests compare it exactly, so the length of
// 47 has to match what the program prints.
const std::string kSeparator(47, '=');

// Offset of the chunk header of video frame `index` (0-based) in an AVI.
int64_t videoChunkOffset(const std::string& avi, int index) {
  // "movi" is the type word of the list that holds the stream chunks. The first chunk header
  // follows directly after its four letters, hence the + 4.
  size_t movi = avi.find("movi");
  if (movi == std::string::npos) return -1;
  size_t at = movi + 4;
  int seen = 0;
  // A chunk header is 8 bytes, a tag and a size. Asking for all 8 keeps both the tag and the
  // memcpy below inside the string when the file ends early.
  while (at + 8 <= avi.size()) {
    const std::string tag = avi.substr(at, 4);
    uint32_t size = 0;
    // Copied rather than read through a cast pointer because the offset need not be aligned. The
    // bytes are taken in host order, which fits RIFF's little-endian sizes on a little-endian
    // machine.
    std::memcpy(&size, avi.data() + at + 4, 4);
    // The index comes after the frames and repeats their tags in its entries, so the walk has to
    // end here.
    if (tag == "idx1") break;
    // The first two characters of a tag are the stream number and are not looked at. The last two
    // tell the kind: an audio chunk such as "01wb" is stepped over without being counted.
    if (tag.size() == 4 && (tag.substr(2) == "dc" || tag.substr(2) == "db" || tag.substr(2) == "__")) {
      if (seen == index) return static_cast<int64_t>(at);
      ++seen;
    }
    // RIFF pads odd chunks to an even length, and the size field leaves the pad byte out. A chunk
    // of size 5 takes 8 + 5 + 1 = 14 bytes, one of 144000 takes 144008. Without the last term the
    // walk would lose step after an odd chunk.
    at += 8 + size + (size & 1);
  }
  // Also the answer when the file holds index or fewer video frames, so callers check for a
  // positive offset before using it.
  return -1;
}

// Shared ground for the tests that start the real program. The scratch folders in_, out_ and root_
// come from the base class; this class adds the check for samples and the usual command line.
class CliProcessTest : public test::CliScratchTest {
 protected:
  void SetUp() override {
    // Two samples stand for the whole set. A skip in SetUp also keeps the test body from running,
    // so a machine without generated samples reports skips instead of a row of failures.
    if (!fs::exists(sample("sessions.avi")) || !fs::exists(sample("typei.avi")))
      GTEST_SKIP() << "sample files missing; run the make_samples test";
    // A fatal assertion inside a called function leaves just that function. This wrapper makes
    // SetUp stop too, so no test runs on half-made folders.
    ASSERT_NO_FATAL_FAILURE(makeScratch("qav-cli", "out dir"));
  }
  // Reading the settings from /dev/null keeps the saved settings of whoever runs the tests out of
  // the result. The inputs are simply appended, so callers may pass options in the same list, as
  // in stampArgs({"--json", "-q", file}), or add them at either end afterwards.
  std::vector<std::string> stampArgs(std::vector<std::string> inputs) {
    std::vector<std::string> args = {"--config", "/dev/null", "-o", out_.string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  }
};

TEST_F(CliProcessTest, StampsThreeKindsOfFileWithAProgressLineOnATerminal) {
  // The names hold spaces and letters outside ASCII on purpose: they have to come through the
  // arguments, the progress line and the output path unchanged.
  const std::vector<std::string> inputs = {copySample("pal.avi", "tape one.avi"),
                                           copySample("ntsc.avi", "Grüße – ntsc.avi"),
                                           copySample("typei.avi", "typ I.avi")};
  // On a terminal both streams arrive together in r.out. The closing "Information:" line, which
  // goes to stderr when the streams are pipes, is therefore looked for in r.out below.
  const ProcessResult r = runInTerminal(stampArgs(inputs), 100);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  for (const std::string& input : inputs) {
    const fs::path output = out_ / fs::path(input).filename();
    // An ASSERT, because fs::file_size throws for a file that is not there. The size must equal
    // the input's, as stamping changes picture data without making the file longer or shorter.
    ASSERT_TRUE(fs::exists(output)) << output;
    EXPECT_EQ(fs::file_size(output), fs::file_size(input));
    EXPECT_NE(r.out.find("Successfully generated " + output.string()), std::string::npos);
  }
  // The progress line: redrawn in place, with the file name and a percentage.
  EXPECT_NE(r.out.find('\r'), std::string::npos);
  // The escape that erases to the end of the line. After a carriage return it clears what is left
  // of a longer line drawn before.
  EXPECT_NE(r.out.find("\x1b[K"), std::string::npos);
  EXPECT_NE(r.out.find("tape one.avi ["), std::string::npos);
  EXPECT_NE(r.out.find("Grüße – ntsc.avi ["), std::string::npos);
  EXPECT_NE(r.out.find("100.0%"), std::string::npos);
  EXPECT_NE(r.out.find("\ttype I DV AVI format"), std::string::npos);
  // This count belongs to the NTSC clip; the PAL samples have 50 frames. It shows that the second
  // file was read to its end.
  EXPECT_NE(r.out.find("59 frames processed"), std::string::npos);
  EXPECT_NE(r.out.find("Information: All files stamped successfully!"), std::string::npos);
}

TEST_F(CliProcessTest, NoControlCharactersWithoutATerminal) {
  const std::string input = copySample("pal.avi", "clip.avi");
  const ProcessResult r = runProcess(stampArgs({input}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Both streams are checked, as a progress line that slipped through could land on either.
  for (const std::string* text : {&r.out, &r.err}) {
    EXPECT_EQ(text->find('\r'), std::string::npos);
    EXPECT_EQ(text->find('\x1b'), std::string::npos);
  }
  // The whole of stdout, compared line by line, so an extra line fails the test just as a lost one
  // does. The summary is not among them: it goes to stderr, which keeps stdout a plain log.
  const std::vector<std::string> expected = {
      "Validating input file " + input + " ...",
      "\ttype II DV AVI format",
      "Start time stamping ...",
      "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]",
      "50 frames processed",
      "Successfully generated " + (out_ / "clip.avi").string(),
      kSeparator,
  };
  EXPECT_EQ(lines(r.out), expected);
  EXPECT_EQ(r.err, "Information: All files stamped successfully!\n");
}

// One row of the exit status table. The paths are placeholders because the table is built before
// any scratch folder exists; the test body puts the real ones in. Besides IN and OUT there are
// TEXT, a small file that is not DV, and TEXT/dir, a path below that file.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // "IN" is replaced by a copy of pal.avi, "OUT" by the output folder
  int status;
  const char* errorText;  // expected within stderr
};

// googletest finds this by argument lookup and uses it when it shows the parameter. Without it a
// failure would print the raw bytes of the struct.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// CliProcessTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CliExitTest : public CliProcessTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitTest, ExitStatus) {
  const ExitCase& c = GetParam();
  const std::string input = copySample("pal.avi", "in put.avi");
  // The temporary stream is closed at the end of the statement, so the 13 bytes are on disk before
  // the program starts.
  std::ofstream(in_ / "text.avi") << "not a DV file";
  std::vector<std::string> args;
  // Whole arguments are compared, so a path or option that merely contains "IN" or "OUT" passes
  // through as it is.
  for (const std::string& a : c.args) {
    if (a == "IN")
      args.push_back(input);
    else if (a == "TEXT")
      args.push_back((in_ / "text.avi").string());
    else if (a == "TEXT/dir")
      args.push_back((in_ / "text.avi" / "dir").string());
    else if (a == "OUT")
      args.push_back(out_.string());
    else
      args.push_back(a);
  }
  // The row's arguments are the entire command line. stampArgs is not used, since several rows
  // test what happens when --config or -o is left out.
  const ProcessResult r = runProcess(args);
  EXPECT_EQ(r.exitStatus, c.status) << r.err;
  EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
}

// Status 1 means that the run took place and a file failed, status 2 that the command line was
// refused. The summary word depends on how many succeeded: 1 out of 2 is a "Warning", 0 out of 1
// an "Error", and both exit with 1. Row names become test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CliExitTest,
    ::testing::Values(
        ExitCase{"AllStamped", {"--config", "/dev/null", "-o", "OUT", "IN"}, 0, "Information: All files"},
        ExitCase{"SomeFailed",
                 {"--config", "/dev/null", "-o", "OUT", "IN", "TEXT"},
                 1,
                 "Warning: 1 out of 2 files stamped successfully, view log for detail.\nFailed:\n  "},
        ExitCase{"MissingInputFile",
                 {"--config", "/dev/null", "-o", "OUT", "/nonexistent/x.avi"},
                 1,
                 "Error: 0 out of 1 files stamped successfully, view log for detail.\nFailed:\n  /nonexistent/x.avi\n"},
        ExitCase{"NoArguments", {}, 2, "Error: no INPUT"},
        ExitCase{"NoOutputFolder", {"--config", "/dev/null", "IN"}, 2, "Error: no output folder"},
        // -o is created when missing, as mkdir -p would; below a file it cannot be.
        ExitCase{"OutputFolderCannotBeMade", {"--config", "/dev/null", "-o", "TEXT/dir", "IN"}, 2,
                 "could not be created: Not a directory"},
        ExitCase{"OutputFolderIsAFile", {"--config", "/dev/null", "-o", "TEXT", "IN"}, 2, "is not a folder"},
        ExitCase{"UnknownOption", {"--frobnicate", "-o", "OUT", "IN"}, 2, "Error:"},
        ExitCase{"RefusedOptionValue", {"--config", "/dev/null", "--brightness", "999", "-o", "OUT", "IN"}, 2,
                 "Error:"},
        ExitCase{"PreviewWithoutPng", {"--config", "/dev/null", "--preview", "3", "IN"}, 2, "--png"},
        ExitCase{"PreviewNegative", {"--config", "/dev/null", "--preview", "-1", "--png", "x.png", "IN"}, 2,
                 "Error:"},
        ExitCase{"InfoWithOutput", {"--info", "-o", "OUT", "IN"}, 2, "--info writes nothing"},
        ExitCase{"InfoOfTextFile", {"--info", "TEXT"}, 1, ""},
        ExitCase{"CustomPlaceOffThePicture",
                 {"--config", "/dev/null", "--position", "custom", "--date-xy", "800,700", "-o", "OUT", "IN"}, 2,
                 "Error: Custom position 800,700 of the date is outside the picture"},
        ExitCase{"UnknownNameField", {"--config", "/dev/null", "--name", "{title}", "-o", "OUT", "IN"}, 2,
                 "names an unknown field {title}"},
        ExitCase{"SubtitlesWithInfo", {"--info", "--subtitles", "srt", "IN"}, 2, "--subtitles"},
        ExitCase{"UnknownSubtitleFormat", {"--subtitles", "ass", "-o", "OUT", "IN"}, 2, "Error:"},
        ExitCase{"Help", {"--help"}, 0, ""},
        ExitCase{"Version", {"--version"}, 0, ""}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// A folder as input stands for its DV files whether it is spelt with its
// '/' or not (the one went to the job as not a regular file, the other to
// the name template as giving an empty name).
TEST_F(CliProcessTest, AFolderAsInputIsReadTheSameWhateverTheSpelling) {
  copySample("pal.avi", "a.avi");
  // The second run gets a folder of its own. In the first one it would meet the a.avi just written
  // and be refused for that reason.
  const fs::path slashOut = root_ / "slash-out";
  fs::create_directory(slashOut);
  const ProcessResult plain = runProcess({"--config", "/dev/null", "-q", "-o", out_.string(), in_.string()});
  const ProcessResult slash = runProcess({"--config", "/dev/null", "-q", "-o", slashOut.string(), in_.string() + "/"});
  EXPECT_EQ(plain.exitStatus, slash.exitStatus) << plain.err << slash.err;
  // Under -q stderr carries the errors and the summary, so equal text means that both spellings
  // led to the same list of files and the same outcome.
  EXPECT_EQ(plain.err, slash.err);
  EXPECT_TRUE(fs::exists(out_ / "a.avi"));
  EXPECT_TRUE(fs::exists(slashOut / "a.avi"));
}

TEST_F(CliProcessTest, HelpNamesEveryModeAndExitStatusForAManPage) {
  const ProcessResult help = runProcess({"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  for (const char* text : {"Usage: qav-cli [OPTIONS] INPUT... -o DIR", "--info", "--preview N", "--png FILE",
                           "--original", "--json", "--log FILE", "-q,--quiet", "--config FILE", "Exit status:",
                           "130", "Examples:"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const ProcessResult version = runProcess({"--version"});
  // rfind with position 0 can match only at the very start, which makes this a test for the
  // prefix.
  EXPECT_EQ(version.out.rfind("qav-cli ", 0), 0u) << version.out;
}

// --help reads as written for people: no marks of the parser, the options
// that shape the output files in a group of their own, and the version
// flag the desktop program takes works here too.
TEST_F(CliProcessTest, HelpShowsNoParserMarksAndGroupsTheOutputOptions) {
  const ProcessResult help = runProcess({"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  for (const char* mark : {"{false}", "{true}", ":INT", ":{", "[1 - 64]"}) {
    EXPECT_EQ(help.out.find(mark), std::string::npos) << mark;
  }
  // The space at the end of each text matters: it demands that the option's description stops
  // there, so a type mark directly behind "--threads N" would fail.
  for (const char* spec : {"--date,--no-date ", "--threads N ", "--subtitles srt|vtt "}) {
    EXPECT_NE(help.out.find(spec), std::string::npos) << spec;
  }
  EXPECT_NE(help.out.find("raw DV"), std::string::npos);
  // With the newlines on both sides only a heading on a line of its own matches, not the same
  // words within a sentence.
  const size_t where = help.out.find("\nWhere to stamp:\n");
  const size_t output = help.out.find("\nOutput files:\n");
  ASSERT_NE(where, std::string::npos);
  ASSERT_NE(output, std::string::npos);
  // A group reaches from its heading to the next blank line. When none follows, the result is
  // npos, the largest size_t, and the group extends to the end of the text.
  const size_t whereEnd = help.out.find("\n\n", where + 1);
  const size_t outputEnd = help.out.find("\n\n", output + 1);
  for (const char* flag : {"--name TEMPLATE", "--undo-file", "--creation-time-from-first", "--mtime-from-last"}) {
    const size_t at = help.out.find(flag);
    // A flag that is absent altogether gives npos for its place, which is never below outputEnd,
    // so it fails here too.
    EXPECT_TRUE(at > output && at < outputEnd) << flag << " not under Output files";
    EXPECT_FALSE(at > where && at < whereEnd) << flag << " under Where to stamp";
  }
  for (const char* flag : {"-v", "-V", "--version"}) {
    const ProcessResult version = runProcess({flag});
    EXPECT_EQ(version.exitStatus, 0) << flag;
    EXPECT_EQ(version.out, std::string("qav-cli ") + QAV_VERSION + "\n") << flag;
  }
}

// Each exit status of --help names the cases that give it: those of the
// side options too (a --log that cannot be written, a bad --config, files
// in the way).
TEST_F(CliProcessTest, HelpNamesTheCasesOfEachExitStatus) {
  const ProcessResult help = runProcess({"--help"});
  ASSERT_EQ(help.exitStatus, 0);
  const size_t section = help.out.find("Exit status:\n");
  ASSERT_NE(section, std::string::npos);
  // From "  STATUS " to the next line that starts with a status, or the end of the section.
  const auto paragraphOf = [&](const std::string& status) {
    // The space after the status keeps "1" from matching the paragraph of "130".
    const size_t start = help.out.find("\n  " + status + " ", section);
    // An empty paragraph makes each text of that status fail with its name, which says more than
    // stopping here.
    if (start == std::string::npos) return std::string();
    size_t end = start + 1;
    // Steps from newline to newline for as long as the next line is indented and its third
    // character is not a digit. A continuation line has another space or a letter there and is
    // taken in; "  1 ..." begins the next status and ends the paragraph, as does a blank line or a
    // heading.
    do {
      end = help.out.find("\n", end + 1);
    } while (end != std::string::npos && end + 3 < help.out.size() && help.out.compare(end, 3, "\n  ") == 0 &&
             !std::isdigit(static_cast<unsigned char>(help.out[end + 3])));
    // When the section is the last thing in the text, end is npos. The length is then too large
    // and substr cuts it at the end of the string.
    return help.out.substr(start, end - start);
  };
  const struct {
    const char* status;
    std::vector<const char*> cases;
  } kStatuses[] = {
      {"0", {"stamped", "--skip-existing"}},
      {"1", {"some file failed", "--log FILE", "--save-settings"}},
      {"2", {"usage error", "--config FILE", "--log FILE", "clash", "--overwrite", "--skip-existing"}},
      {"130", {"Ctrl-C", "SIGTERM", "STEM.partial.EXT"}},
  };
  for (const auto& s : kStatuses) {
    const std::string paragraph = paragraphOf(s.status);
    for (const char* text : s.cases) EXPECT_NE(paragraph.find(text), std::string::npos) << s.status << ": " << text;
  }
}

TEST_F(CliProcessTest, FileInTheOutputFolderIsRefusedBeforeAnythingIsWritten) {
  fs::copy_file(sample("pal.avi"), out_ / "here.avi");
  const std::string before = readAll(out_ / "here.avi");
  // The "." makes the input's spelling differ from the planned output path although both name one
  // file. A check that compares just the text of the paths would let this through and write over
  // the input.
  const std::string input = (out_ / "." / "here.avi").string();
  const ProcessResult r = runProcess(stampArgs({input}));
  EXPECT_EQ(r.exitStatus, 2);
  // The message names the output path, the input it is written for and the input it hits, each as
  // spelt. All of it is compared, so a change of wording in the program has to be made here too.
  EXPECT_EQ(r.err, "Error: Output names clash, nothing was written:\n" + (out_ / "here.avi").string() +
                       " (written for " + input + ") is the input " + input +
                       "\nChoose another output folder or a name template (--name) that tells the files apart.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readAll(out_ / "here.avi"), before);
}

// ---- Whole-batch checks: names the run writes against every input -----------------

TEST_F(CliProcessTest, SameFileNamesFromTwoTapesAreRefusedNamingBoth) {
  fs::create_directories(in_ / "t1");
  fs::create_directories(in_ / "t2");
  fs::copy_file(sample("pal.avi"), in_ / "t1" / "dvgrab-001.avi");
  fs::copy_file(sample("ntsc.avi"), in_ / "t2" / "dvgrab-001.avi");
  const std::string t1 = (in_ / "t1" / "dvgrab-001.avi").string();
  const std::string t2 = (in_ / "t2" / "dvgrab-001.avi").string();
  const ProcessResult r = runProcess(stampArgs({t1, t2}));
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find((out_ / "dvgrab-001.avi").string() + " would be written for each of " + t1 + " " + t2),
            std::string::npos)
      << r.err;
  // An empty folder shows that the names of the whole batch are checked before the first output is
  // opened, not file by file.
  EXPECT_TRUE(fs::is_empty(out_));

  // A template that tells them apart stamps both.
  std::vector<std::string> args = stampArgs({t1, t2});
  // {parent} is the folder the input lies in, so the two names become t1-dvgrab-001.avi and
  // t2-dvgrab-001.avi.
  args.insert(args.begin(), {"--name", "{parent}-{stem}.{ext}"});
  const ProcessResult named = runProcess(args);
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_TRUE(fs::exists(out_ / "t1-dvgrab-001.avi"));
  EXPECT_TRUE(fs::exists(out_ / "t2-dvgrab-001.avi"));
  // The size ties the second name to the second tape: t1 holds the PAL sample and t2 the NTSC one.
  EXPECT_EQ(fs::file_size(out_ / "t2-dvgrab-001.avi"), fs::file_size(t2));
}

TEST_F(CliProcessTest, AnOutputThatIsALaterInputIsRefused) {
  // qav-cli -o b a/x.avi b/x.avi: a/x.avi's output would replace b/x.avi.
  fs::create_directories(in_ / "a");
  fs::copy_file(sample("pal.avi"), in_ / "a" / "x.avi");
  // The output folder itself takes the part of b here, so its x.avi is both the second input and
  // the place where the first one's result would go.
  fs::copy_file(sample("ntsc.avi"), out_ / "x.avi");
  const std::string before = readAll(out_ / "x.avi");
  const ProcessResult r = runProcess(stampArgs({(in_ / "a" / "x.avi").string(), (out_ / "x.avi").string()}));
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("(written for " + (in_ / "a" / "x.avi").string() + ") is the input " +
                       (out_ / "x.avi").string()),
            std::string::npos)
      << r.err;
  EXPECT_EQ(readAll(out_ / "x.avi"), before);
}

TEST_F(CliProcessTest, SideFilesThatNameAnInputOrAnOutputAreRefused) {
  const std::string input = copySample("pal.avi", "t.avi");
  const std::string before = readAll(input);
  // This file does not exist yet. The row that logs into it can be refused only if side files are
  // compared with the planned outputs as well as with files on disk.
  const std::string output = (out_ / "t.avi").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {"picture over the input", {"--config", "/dev/null", "--preview", "3", "--png", input, input},
       "the picture "},
      {"settings over the input", {"--config", input, "--save-settings", "-o", out_.string(), input},
       "the settings file "},
      {"log over the input", {"--config", "/dev/null", "--log", input, "-o", out_.string(), input}, "the log file "},
      {"log into the output", {"--config", "/dev/null", "--log", output, "-o", out_.string(), input},
       "is the output "},
  };
  // The rows share one input and one output folder with no clean-up between them. That works
  // because each run must leave both untouched, which is checked after every row.
  for (const auto& c : cases) {
    const ProcessResult r = runProcess(c.args);
    EXPECT_EQ(r.exitStatus, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(readAll(input), before) << c.name;
    EXPECT_FALSE(fs::exists(output)) << c.name;
  }
}

TEST_F(CliProcessTest, NameTemplateWithTheFirstRecordingDate) {
  const std::string input = copySample("pal.avi", "tape1.avi");
  std::vector<std::string> args = stampArgs({input});
  // The template gives its own extension instead of {ext}. The time appears in the name with
  // hyphens, 21-50-38, where the log and the subtitles use colons.
  args.insert(args.begin(), {"--name", "{date} {time} {stem}.avi"});
  const ProcessResult r = runProcess(args);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(fs::exists(out_ / "2005-03-09 21-50-38 tape1.avi")) << r.out;
  // The shift the stamp shows is in the name too.
  args.insert(args.begin(), {"--adjust-hours", "3"});
  // 21:50:38 plus 3 hours is 00:50:38 on the next day, so the date in the name has to move to 10
  // March as well. The new name differs from the first run's, so --overwrite is not needed.
  EXPECT_EQ(runProcess(args).exitStatus, 0);
  EXPECT_TRUE(fs::exists(out_ / "2005-03-10 00-50-38 tape1.avi"));
}

// ---- Subtitle tracks, read back by ffmpeg ----------------------------------------

struct Cue {
  double start;
  double duration;
};

// The packets ffprobe reads from a subtitle file: start and duration in seconds.
std::vector<Cue> probeCues(const std::string& path) {
  // "csv=p=0" leaves out the section name, so a line reads like "0.000000,1.000000". The quotes
  // keep a path with spaces together as one argument of the shell.
  const std::string command = "ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 '" + path +
                              "' 2>/dev/null";
  std::vector<Cue> cues;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  // When no process can be started the list stays empty, and the caller's check of the cue count
  // reports it.
  if (pipe == nullptr) return cues;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    Cue cue{};
    // Both numbers have to be read. A packet for which ffprobe prints no usable time or duration
    // is left out rather than counted with zeros.
    if (std::sscanf(line, "%lf,%lf", &cue.start, &cue.duration) == 2) cues.push_back(cue);
  }
  ::pclose(pipe);
  return cues;
}

TEST_F(CliProcessTest, SubtitleTracksBesideTheOutputsReadByFfmpeg) {
  // An ASSERT and not a skip: a machine without ffprobe fails this test, so the subtitle check
  // cannot drop out unnoticed.
  ASSERT_EQ(std::system("ffprobe -version > /dev/null 2>&1"), 0) << "ffprobe missing (apt-get install ffmpeg)";
  const std::string pal = copySample("pal.avi", "pal.avi");
  const std::string ntsc = copySample("ntsc.avi", "ntsc.avi");
  for (const char* format : {"srt", "vtt"}) {
    // The second format stamps the same two videos again. With those of the first round still in
    // place the run would be refused.
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::vector<std::string> args = stampArgs({pal, ntsc});
    // --time puts the clock into the text, so the text changes every second and each second gets a
    // cue. With the date alone the whole clip would be a single cue.
    args.insert(args.begin(), {"--subtitles", format, "--time"});
    const ProcessResult r = runProcess(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(fs::exists(out_ / "pal.avi"));
    // ffmpeg's clips count the recording time on each second: PAL is 2 s
    // of 25 frames, one cue a second; NTSC has 30000/1001 frames a second.
    const std::vector<Cue> palCues = probeCues((out_ / (std::string("pal.") + format)).string());
    // An ASSERT, since the cues are indexed right below.
    ASSERT_EQ(palCues.size(), 2u) << format;
    // The tolerance is half a millisecond because both subtitle formats store times in whole
    // milliseconds.
    EXPECT_NEAR(palCues[0].start, 0.0, 0.0005);
    EXPECT_NEAR(palCues[0].duration, 1.0, 0.0005);
    EXPECT_NEAR(palCues[1].start, 1.0, 0.0005);
    EXPECT_NEAR(palCues[1].duration, 1.0, 0.0005);
    const std::vector<Cue> ntscCues = probeCues((out_ / (std::string("ntsc.") + format)).string());
    ASSERT_EQ(ntscCues.size(), 2u) << format;
    // 30 frames of 1001/30000 s last 30030 / 30000 = 1.001 s. A program that took NTSC for a flat
    // 30 frames a second would give 1.000 and miss by twice the tolerance.
    EXPECT_NEAR(ntscCues[0].duration, 30 * 1001 / 30000.0, 0.0005);
    EXPECT_NEAR(ntscCues[1].start, 30 * 1001 / 30000.0, 0.0005);
    // The last cue ends on a whole frame of 1001/30000 s.
    const double endFrames = (ntscCues[1].start + ntscCues[1].duration) * 30000 / 1001;
    EXPECT_NEAR(endFrames, std::round(endFrames), 0.05);
    const std::string text = readAll(out_ / (std::string("pal.") + format));
    EXPECT_NE(text.find("21:50:38"), std::string::npos) << text;
    EXPECT_NE(text.find("21:50:39"), std::string::npos) << text;
  }
}

TEST_F(CliProcessTest, SubtitlesOnlyWritesNoVideo) {
  const std::string input = copySample("pal.avi", "tape.avi");
  std::vector<std::string> args = stampArgs({input});
  // No format is named, so this also pins down that --subtitles-only alone writes srt.
  args.insert(args.begin(), "--subtitles-only");
  const ProcessResult r = runProcess(args);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_FALSE(fs::exists(out_ / "tape.avi"));
  ASSERT_TRUE(fs::exists(out_ / "tape.srt"));
  // 50 frames at 25 a second make one cue of 2 s, because the date on show does not change. Only
  // the start of the file is compared, up to the end of the date line.
  EXPECT_EQ(readAll(out_ / "tape.srt").rfind("1\n00:00:00,000 --> 00:00:02,000\nWednesday, March 9, 2005\n", 0), 0u)
      << readAll(out_ / "tape.srt");
}

TEST_F(CliProcessTest, QuietPrintsOnlyErrorsAndTheSummary) {
  const std::string good = copySample("pal.avi", "good.avi");
  fs::copy_file(sample("pal.avi"), in_ / "short.avi");
  // Less than one PAL frame of 144000 bytes. The AVI header survives the cut, so the message
  // speaks of a DV AVI file; a plain text file is told that it is too small to be a DV file.
  fs::resize_file(in_ / "short.avi", 100000);  // too small to be a DV AVI file
  std::vector<std::string> args = stampArgs({good, (in_ / "short.avi").string()});
  args.push_back("-q");
  const ProcessResult r = runProcess(args);
  EXPECT_EQ(r.exitStatus, 1);
  // Without the log's other lines, each error line names its file.
  EXPECT_EQ(r.out, "");
  // The error line and the summary make up all of stderr. The file that was stamped is not
  // mentioned by name.
  EXPECT_EQ(r.err, (in_ / "short.avi").string() + ": ***Error: file is too small to be a DV AVI file.\n"
                   "Warning: 1 out of 2 files stamped successfully, view log for detail.\nFailed:\n  " +
                       (in_ / "short.avi").string() + "\n");
}

TEST_F(CliProcessTest, AnInputThatCannotBeOpenedIsNamedEverywhere) {
  const std::string missing = (in_ / "gone.avi").string();
  const fs::path logPath = root_ / "run.log";
  std::vector<std::string> args = stampArgs({missing});
  // --log stays in the arguments for the later runs too. The log is read after the first run, so
  // what it holds there comes from the run without -q or --json.
  args.insert(args.end(), {"--log", logPath.string()});
  const std::string expected = "ERROR: can not open " + missing + ": No such file or directory";
  const ProcessResult plain = runProcess(args);
  EXPECT_EQ(plain.exitStatus, 1);
  // The reason is standard error's, as every error's, not standard output's.
  EXPECT_NE(plain.err.find(expected), std::string::npos) << plain.err;
  EXPECT_EQ(plain.out.find(expected), std::string::npos) << plain.out;
  EXPECT_NE(readAll(logPath).find(expected), std::string::npos);
  args.push_back("-q");
  EXPECT_NE(runProcess(args).err.find(expected), std::string::npos);
  // Replaces the -q added just before, so this run has --json without -q.
  args.back() = "--json";
  const ProcessResult json = runProcess(args);
  // at() throws when nothing was printed, which fails the test with a clear cause instead of
  // reading past an empty vector.
  const auto record = nlohmann::json::parse(lines(json.out).at(0));
  EXPECT_EQ(record["success"], false);
  EXPECT_EQ(record["error"], expected);
}

TEST_F(CliProcessTest, SavedSettingsNeedNoInputAndKeepTheFolderAbsolute) {
  const fs::path config = root_ / "saved.cfg";
  const std::string input = copySample("pal.avi", "a.avi");
  // A relative -o, from the folder above the output folder.
  const ProcessResult saved = runProcess({"--config", config.string(), "--mode", "periodic", "-o",
                                          out_.filename().string(), "--save-settings"}, root_.string());
  ASSERT_EQ(saved.exitStatus, 0) << saved.err;
  const ProcessResult shown = runProcess({"--config", config.string(), "--show-settings"});
  EXPECT_NE(shown.out.find("stampMode = periodic"), std::string::npos) << shown.out;
  // The saved path is absolute and ends in a slash, although -o gave neither.
  EXPECT_NE(shown.out.find("outputFolder = " + out_.string() + "/"), std::string::npos) << shown.out;
  // Without -o the saved folder is the output folder.
  const ProcessResult run = runProcess({"--config", config.string(), input});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(fs::exists(out_ / "a.avi"));
  // Without -o and without a saved folder there is nowhere to write.
  const ProcessResult none = runProcess({"--config", "/dev/null", input});
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_NE(none.err.find("no output folder"), std::string::npos) << none.err;
}

TEST_F(CliProcessTest, AFontThatIsNotInstalledIsNamedWithItsStandIn) {
  // --show-settings gives the warning without any file being stamped, so no input or output folder
  // is needed.
  const ProcessResult unknown =
      runProcess({"--config", "/dev/null", "--font", "No Such Font QAV", "--show-settings"});
  EXPECT_EQ(unknown.exitStatus, 0);
  // The text stops at the opening quote of the substitute font, because which font that is depends
  // on the machine.
  EXPECT_NE(unknown.err.find("Warning: the font \"No Such Font QAV\" is not installed; the stamp uses \""),
            std::string::npos)
      << unknown.err;
  // The counterpart without a warning. It relies on DejaVu Sans being installed where the tests
  // run.
  const ProcessResult installed = runProcess({"--config", "/dev/null", "--font", "DejaVu Sans", "--show-settings"});
  EXPECT_EQ(installed.err.find("Warning"), std::string::npos) << installed.err;
}

TEST_F(CliProcessTest, ListFormatsShowsTheChosenLanguage) {
  const ProcessResult r = runProcess({"--config", "/dev/null", "--list-formats", "--language", "German"});
  EXPECT_EQ(r.exitStatus, 0);
  // The list shows each format applied to an example date, here with the weekday and month in
  // German. The 0 in front is the format's number.
  EXPECT_NE(r.out.find("   0  Sonntag, 7. September 2003\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Time formats"), std::string::npos);
}

TEST_F(CliProcessTest, LogFileGetsTheSameLinesAsStdout) {
  const std::string input = copySample("ntsc.avi", "n.avi");
  const fs::path logPath = root_ / "log file.txt";
  std::vector<std::string> args = stampArgs({input});
  args.insert(args.end(), {"--log", logPath.string()});
  const ProcessResult r = runProcess(args);
  ASSERT_EQ(r.exitStatus, 0);
  // The log file also keeps the message boxes, so it tells the whole story.
  EXPECT_EQ(readAll(logPath), r.out + "Information: All files stamped successfully!\n");
  // A second run appends.
  args.push_back("--overwrite");
  runProcess(args);
  // A run logs its stdout lines plus one message box line. For two runs that is 2 * (lines + 1),
  // which is the 2 * lines + 2 here.
  EXPECT_EQ(lines(readAll(logPath)).size(), 2 * lines(r.out).size() + 2);
}

TEST_F(CliProcessTest, JsonGivesOneObjectPerFile) {
  const std::string pal = copySample("sessions.avi", "sessions.avi");
  std::ofstream(in_ / "text.avi") << "not a DV file";
  std::vector<std::string> args = stampArgs({pal, (in_ / "text.avi").string()});
  args.push_back("--json");
  const ProcessResult r = runProcess(args);
  EXPECT_EQ(r.exitStatus, 1);
  const std::vector<std::string> objects = lines(r.out);
  // An ASSERT, as both objects are parsed below. The count also proves that each object keeps to
  // one line, although its log holds several.
  ASSERT_EQ(objects.size(), 2u) << r.out;
  const auto first = nlohmann::json::parse(objects[0]);
  EXPECT_EQ(first["input"], pal);
  EXPECT_EQ(first["output"], (out_ / "sessions.avi").string());
  EXPECT_EQ(first["success"], true);
  // The sample has three parts of 25 frames: the last second before midnight, the first one after
  // it, and a recording from July 2006. The dates checked below follow from that.
  EXPECT_EQ(first["frames"], 75);
  EXPECT_EQ(first["invalid_date_frames"], 0);
  EXPECT_EQ(first["invalid_time_frames"], 0);
  EXPECT_EQ(first["no_code_frames"], 0);
  EXPECT_EQ(first["damaged_video_frames"], 0);
  EXPECT_EQ(first["stamp_macroblocks_left_out"], 0);
  EXPECT_EQ(first["first_recording"], "2005-03-09T23:59:59");
  EXPECT_EQ(first["last_recording"], "2006-07-01T10:00:00");
  // The conversion throws if "log" is anything but an array of strings. Its entries are the lines
  // a run without --json prints on stdout, tabs included.
  const std::vector<std::string> log = first["log"];
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Validating input file " + pal + " ...");
  EXPECT_EQ(log.back(), kSeparator);
  // Midnight falls on frame 25: 25 * 100 / 75 is 33 once the fraction is dropped, and at 25 frames
  // a second the time code is exactly one second.
  EXPECT_NE(std::find(log.begin(), log.end(), "\tDate: 2005-03-10 at frame: 25 (33%) [00:00:01:00]"), log.end());

  EXPECT_TRUE(first["error"].is_null());

  const auto second = nlohmann::json::parse(objects[1]);
  EXPECT_EQ(second["success"], false);
  EXPECT_EQ(second["error"], "***Error: file is too small to be a DV file.");
  // A file that failed still gets a complete record. Its count is 0 and its dates are null, so a
  // reader of the output finds the same keys in both cases.
  EXPECT_EQ(second["frames"], 0);
  EXPECT_TRUE(second["first_recording"].is_null());
}

TEST_F(CliProcessTest, InfoListsRecordingSessionsAndWritesNothing) {
  const std::string input = copySample("sessions.avi", "sessions.avi");
  const std::string typeI = copySample("typei.avi", "typei.avi");
  // The entries of root_ are counted before and after the run, so a file left beside the input and
  // output folders would show. The braces stand for the end iterator.
  const auto before = std::distance(fs::directory_iterator(root_), {});
  // Started inside out_, so a stray file written under a relative name would land there and break
  // the check that the folder is empty.
  const ProcessResult r = runProcess({"--info", input, typeI}, out_.string());
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Passing midnight does not begin a new session: frames 0 to 49 run on from 23:59:59 to 00:00:00
  // and stay one. The jump to 2006 at frame 50 starts the second.
  const std::string expected = input +
                               "\n"
                               "  Container: type II DV AVI\n"
                               "  Video system: 625/50 (PAL)\n"
                               "  Frames: 75\n"
                               "  Recording sessions: 2\n"
                               "    1. frame 0: 2005-03-09 23:59:59 to 2005-03-10 00:00:00 (50 frames)\n"
                               "    2. frame 50: 2006-07-01 10:00:00 to 2006-07-01 10:00:00 (25 frames)\n" +
                               typeI +
                               "\n"
                               "  Container: type I DV AVI\n"
                               "  Video system: 625/50 (PAL)\n"
                               "  Frames: 50\n"
                               "  Recording sessions: 1\n"
                               "    1. frame 0: 2005-03-09 21:50:38 to 2005-03-09 21:50:39 (50 frames)\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), before);

  const ProcessResult json = runProcess({"--info", "--json", input});
  // With a single input the whole of stdout is one JSON value, so it is parsed without being split
  // into lines.
  const auto object = nlohmann::json::parse(json.out);
  ASSERT_EQ(object["sessions"].size(), 2u);
  EXPECT_EQ(object["sessions"][1]["first_frame"], 50);
  EXPECT_EQ(object["sessions"][1]["first_recording"], "2006-07-01T10:00:00");
  EXPECT_EQ(object["video_system"], "625/50");
}

// Frames whose video blocks carry a non-zero STA count as damaged; bits
// flipped under STA 0 are damage --info cannot see without decoding.
TEST_F(CliProcessTest, InfoCountsFramesWithDamagedVideoBlocks) {
  // The size of one PAL frame in a raw DV file. There are no headers in between, so frame n begins
  // at n * 144000.
  constexpr size_t kFrameBytes = 144000;
  const std::string path = copySample("pal.dv", "damaged.dv");
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  std::vector<uint8_t> dv((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // The last frame touched is number 26, so 30 frames are enough for each range below to lie
  // inside the buffer.
  ASSERT_GE(dv.size(), 30 * kFrameBytes);
  // Takes the frames out into a buffer of their own, damages them there and copies them back over
  // the same place, so frames outside the range stay as they were.
  const auto damageFrames = [&](size_t first, size_t count, fixture::TapeDamage kind) {
    std::vector<uint8_t> part(dv.begin() + first * kFrameBytes, dv.begin() + (first + count) * kFrameBytes);
    fixture::damageVideo(part, kFrameBytes, kind, 0.05, 7);
    std::copy(part.begin(), part.end(), dv.begin() + first * kFrameBytes);
  };
  damageFrames(10, 3, fixture::TapeDamage::ZeroedPayload);
  damageFrames(20, 2, fixture::TapeDamage::PreviousFrame);
  // These two frames must not be counted. The expected total is 3 + 2 = 5 from the two ranges
  // above; a result of 7 would mean that flipped bits are being reported.
  damageFrames(25, 2, fixture::TapeDamage::FlippedBits);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dv.data()), std::streamsize(dv.size()));

  const ProcessResult r = runProcess({"--info", path});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find(" (50 frames, 5 with damaged video blocks)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Frames with damaged video blocks: 5\n"), std::string::npos) << r.out;
  const auto object = nlohmann::json::parse(runProcess({"--info", "--json", path}).out);
  EXPECT_EQ(object["damaged_video_frames"], 5);
  EXPECT_EQ(object["sessions"][0]["damaged_video_frames"], 5);

  // The same sample without damage has to give 0, which shows that the 5 came from the changes
  // made above and not from the clip.
  const auto clean = nlohmann::json::parse(runProcess({"--info", "--json", copySample("pal.dv", "clean.dv")}).out);
  EXPECT_EQ(clean["damaged_video_frames"], 0);
}

// ffmpeg's default date (70-01-01) and a clock decades ahead (2067), as a
// user meets them: the log, --info, --json, and the year offset correcting
// the stamp, the subtitles and {date}.
TEST_F(CliProcessTest, MuxerDefaultDatesAndAClockDecadesAhead) {
  // SetUp looks for other samples, so these two need a check of their own.
  if (!fs::exists(sample("epoch.avi")) || !fs::exists(sample("future.dv"))) GTEST_SKIP() << "sample files missing";
  const std::string epoch = copySample("epoch.avi", "epoch.avi");
  ProcessResult r = runProcess(stampArgs({epoch}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("*** 10 frames are dated 1 January 70, the default of a muxer such as ffmpeg"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("2070"), std::string::npos) << r.out;
  // Frames with a muxer's default date get no stamp, so the output must match the input byte for
  // byte.
  EXPECT_EQ(readAll(out_ / "epoch.avi"), readAll(epoch));
  // The output of the run before is in place, hence --overwrite. The options travel in the input
  // list, which stampArgs merely appends.
  const nlohmann::json stamped = nlohmann::json::parse(runProcess(stampArgs({"--json", "-q", "--overwrite", epoch})).out);
  EXPECT_EQ(stamped["epoch_default_frames"], 10);
  EXPECT_EQ(stamped["future_dates"], false);
  // Asked for explicitly, the default date is stamped after all. The two-digit year 70 is then
  // read as 2070.
  r = runProcess(stampArgs({"--stamp-epoch-dates", "--overwrite", epoch}));
  EXPECT_NE(r.out.find("\tDate: 2070-01-01 at frame: 0"), std::string::npos) << r.out;
  r = runProcess({"--config", "/dev/null", "--info", epoch});
  EXPECT_NE(r.out.find("       dated 1 January 70: a muxer's default"), std::string::npos) << r.out;

  const std::string future = copySample("future.dv", "future.dv");
  r = runProcess(stampArgs({future}));
  EXPECT_NE(r.out.find("\twarning: the recording date 2067-05-03 lies in the future"), std::string::npos) << r.out;
  r = runProcess({"--config", "/dev/null", "--info", "--json", future});
  EXPECT_EQ(nlohmann::json::parse(r.out)["sessions"][0]["future"], true);
  r = runProcess({"--config", "/dev/null", "--info", "--adjust-years", "-60", future});
  EXPECT_NE(r.out.find("  Dates adjusted by: -60 y\n"), std::string::npos) << r.out;
  // 2067 - 60 = 2007. Day and time stay the same, as only the year is moved.
  EXPECT_NE(r.out.find("1. frame 0: 2007-05-03 10:20:30 to 2007-05-03 10:20:30"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("future"), r.out.find("future.dv"));  // only the file's name

  // An empty folder leaves one subtitle file to be found below, the one this run writes.
  fs::remove_all(out_);
  fs::create_directories(out_);
  r = runProcess(stampArgs({"--adjust-years", "-60", "--language", "1", "--date-format", "6", "--subtitles", "srt",
                            "--name", "{date} {stem}.dv", future}));
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  // The log shows the corrected date, and the warning about the future is judged by it too, so it
  // must be gone.
  EXPECT_NE(r.out.find("\tDate: 2007-05-03 at frame: 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("in the future"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(out_ / "2007-05-03 future.dv"));
  std::string subtitles;
  // The subtitle file is found by its extension, so the test does not depend on how the name
  // template shapes its name.
  for (const auto& entry : fs::directory_iterator(out_)) {
    if (entry.path().extension() == ".srt") subtitles = readAll(entry.path());
  }
  // The weekday is the one of the corrected date: 3 May 2007 was a Thursday, whereas 3 May 2067 is
  // a Tuesday.
  EXPECT_NE(subtitles.find("Thursday May 3, 2007"), std::string::npos) << subtitles;

  // One step beyond the limit of 99 years. The months below are tested the same way, with -12
  // against a limit of -11. Both are refused as usage errors, before anything is stamped.
  r = runProcess(stampArgs({"--adjust-years", "100", future}));
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("The valid range is [-99, +99] years"), std::string::npos) << r.err;
  r = runProcess(stampArgs({"--adjust-months", "-12", future}));
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("The valid range is [-11, +11] months"), std::string::npos) << r.err;
}

TEST_F(CliProcessTest, ALogReaderThatGoesAwayDoesNotCutTheFiles) {
  // stdout is a pipe whose reader has already gone (qav-cli ... | head -0).
  const std::string input = copySample("pal.avi", "clip.avi");
  int outPipe[2];
  ASSERT_EQ(pipe(outPipe), 0);
  // Closed before the fork, so the child does not inherit a read end either. With no reader left
  // at all, its first write to stdout fails.
  close(outPipe[0]);
  std::vector<std::string> args = {test::cliPath()};
  for (const auto& a : stampArgs({input})) args.push_back(a);
  // argv points into the strings of args, so args has to be complete before this and must stay
  // unchanged until execv. A later push_back could move the strings and leave the pointers behind.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    // An ignored signal stays ignored across execv. If the test program had been started with
    // SIGPIPE ignored, the child would get that too and the test would prove nothing.
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit ends the child without running the test program's own
    // exit handlers, and 127 is the shell's status for a command that cannot be run.
    _exit(127);
  }
  close(outPipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by SIGPIPE would show here as a signal rather than an exit status, and the message gives
  // its number.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(out_ / "clip.avi"), fs::file_size(input));
}

// True once a thread of pid sleeps in a pipe write; false when the kernel
// does not say (the caller skips).
bool blockedInPipeWrite(pid_t pid, bool* known) {
  *known = false;
  // The wchan file of a thread names the kernel function it sleeps in. All threads are looked at,
  // as the one that writes need not be the main one.
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  // With the error code a process that has already ended gives an empty loop instead of an
  // exception.
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "wchan");
    std::string wchan;
    in >> wchan;
    // A running thread, or a kernel that hides the name, gives "0" or nothing. One real name is
    // enough to show that the kernel does tell.
    if (!wchan.empty() && wchan != "0") *known = true;
    // A search within the name, because the kernel's function may carry a prefix before
    // pipe_write.
    if (wchan.find("pipe_write") != std::string::npos) return true;
  }
  return false;
}

// Whether `signal` was sent to the process and not yet taken by it (false
// too where the kernel does not show it).
bool signalPending(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // SigPnd holds the signals waiting for the thread, ShdPnd those waiting for the process as a
    // whole. kill() sends to the process, but either counts here.
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    // The label is 7 characters long and what follows is a hexadecimal mask; stoull skips the tab
    // in between.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // Signal n is bit n - 1, so SIGINT, number 2, is the mask value 2.
    if (mask & (1ull << (signal - 1))) return true;
  }
  return false;
}

// SIGTERM before the run's first file (here: while it writes a warning to a
// stderr no one reads) stops it as one during the frames does: exit 130,
// nothing written, the -o folder it made removed again. Before, the signal
// found no handler yet and killed the program.
TEST_F(CliProcessTest, ASignalBeforeTheFirstFileStopsTheRunCleanly) {
  const std::string input = copySample("pal.avi", "tape.avi");
  // Neither level exists yet. The run has to make both for -o, and has to take both away again
  // when it is stopped.
  const fs::path made = root_ / "made" / "here";
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  // The kernel may round the request up to its page size, so the size actually set is read back
  // and the test is skipped if it is not 4096.
  fcntl(errPipe[1], F_SETPIPE_SZ, 4096);
  const int capacity = fcntl(errPipe[1], F_GETPIPE_SZ);
  if (capacity != 4096) GTEST_SKIP() << "pipe capacity cannot be set to one page";
  // Leaves 8 bytes free, 4088 being filled. A write of up to PIPE_BUF bytes goes into a pipe whole
  // or not at all, so the longer warning has to wait and none of it gets in.
  const std::string fill(static_cast<size_t>(capacity) - 8, 'x');  // the warning cannot go through
  ASSERT_EQ(write(errPipe[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
  // --date-xy without a custom position is said on stderr before anything is planned.
  std::vector<std::string> args = {test::cliPath(), "--config", "/dev/null", "-q", "--date-xy", "10,10",
                                   "-o", made.string(), input};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errPipe[1], 2);
    // The child must not hold a read end of its own stderr, so that the parent's is the only one.
    close(errPipe[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent's copy of the write end has to go. While it is open, the read loop below would
  // never see the end of the data.
  close(errPipe[1]);
  bool known = false;
  bool blockedNow = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls until the child sleeps in its write, for at most 60 seconds. Sending the signal after a
  // fixed pause instead could reach the program before or after the point under test.
  while (!(blockedNow = blockedInPipeWrite(pid, &known)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The child is killed and reaped first, since both the skip and the failure leave the function.
  // Without any name from the kernel nothing can be said and the test is skipped; with one, the
  // child truly never blocked.
  if (!blockedNow) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(errPipe[0]);
    if (!known) GTEST_SKIP() << "the kernel does not show where a process waits";
    FAIL() << "the run never blocked on its warning";
  }
  kill(pid, SIGTERM);
  std::string err;
  char buffer[4096];
  // Reading makes room in the pipe, which lets the blocked warning through. The loop ends when the
  // child has closed its stderr by exiting.
  for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
  close(errPipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Drops the filler written before the start, so the messages below show just what the program
  // said.
  err.erase(0, fill.size());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // 130 is the shell's figure for SIGINT, 128 + 2. The program uses it for SIGTERM as well and not
  // 143, so a script has one status to look for.
  EXPECT_EQ(WEXITSTATUS(status), 130) << err;
  EXPECT_NE(err.find("--date-xy changes nothing"), std::string::npos) << err;
  EXPECT_NE(err.find("Interrupted: nothing was written"), std::string::npos) << err;
  // The upper of the two folders is checked, so removing just the inner one would not pass.
  EXPECT_FALSE(fs::exists(root_ / "made")) << "the -o folder made for the run stays";
}

TEST_F(CliProcessTest, CtrlCEndsTheCurrentFileBeforeTheInterruptedFrame) {
  // The child's stdout is a one-page pipe filled so far that the date line of
  // frame 25 cannot be written: the job sits in frame 25 until we read.
  // Ctrl-C arrives there, twice.
  const std::string input = copySample("sessions.avi", "sessions.avi");
  const std::string later = copySample("pal.avi", "later.avi");
  // What the job logs before frame 25, byte for byte. The filler is measured against its length,
  // so a change in the log's wording has to be made here too or the job would block somewhere
  // else.
  const std::string shown = "Validating input file " + input + " ...\n" +
                            "\ttype II DV AVI format\n"
                            "Start time stamping ...\n"
                            "\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]\n";
  const std::string blocked = "\tDate: 2005-03-10 at frame: 25 (33%) [00:00:01:00]\n";

  int outPipe[2], errPipe[2];
  ASSERT_EQ(pipe(outPipe), 0);
  ASSERT_EQ(pipe(errPipe), 0);
  fcntl(outPipe[1], F_SETPIPE_SZ, 4096);
  const int capacity = fcntl(outPipe[1], F_GETPIPE_SZ);
  if (capacity != 4096) GTEST_SKIP() << "pipe capacity cannot be set to one page";
  // The space left is shown plus blocked less one byte. Everything in shown fits, and the line for
  // frame 25 is one byte too long; as such a short write is not split, all of it waits.
  const std::string fill(static_cast<size_t>(capacity) - shown.size() - blocked.size() + 1, 'x');
  ASSERT_EQ(write(outPipe[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));

  std::vector<std::string> args = {test::cliPath()};
  for (const auto& a : stampArgs({input, later})) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Both write ends have to be closed in the parent, otherwise drain would wait forever for the
  // end of the data.
  close(outPipe[1]);
  close(errPipe[1]);

  bool known = false;
  bool blockedNow = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(blockedNow = blockedInPipeWrite(pid, &known)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int pending = 0;
  // Asks how many bytes lie unread in the pipe, without taking any out. It is read while the child
  // is still stopped, before anything makes room.
  ioctl(outPipe[0], FIONREAD, &pending);
  if (!blockedNow) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!known) GTEST_SKIP() << "the kernel does not show where a process waits";
    FAIL() << "the job never blocked on its log";
  }
  // Proves where the job stands: the filler and the lines up to frame 0 are in the pipe and
  // nothing of frame 25's line is. Had it blocked earlier or later, the count would differ.
  EXPECT_EQ(pending, static_cast<int>(fill.size() + shown.size()));
  kill(pid, SIGINT);
  // The second Ctrl-C is a second one only once the first has been taken:
  // two pending at once are one.
  const auto taken = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits until SIGINT has left the pending masks, for at most 60 seconds, so that the next kill
  // is delivered as a signal of its own.
  while (signalPending(pid, SIGINT) && std::chrono::steady_clock::now() < taken)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGINT);

  // Reads until the other side has closed, and then closes the descriptor itself. A read broken
  // off by a signal is tried again, so no text is lost; any other error ends the loop with what
  // has been read.
  auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
  };
  // stdout comes first because it is the pipe the job is blocked on. The child is waited for after
  // both: waiting before reading would never end, as the child cannot finish until there is room.
  std::string out = drain(outPipe[0]);
  const std::string err = drain(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);

  // An ASSERT, since cutting off the filler makes sense only if it really stands at the front.
  ASSERT_EQ(out.compare(0, fill.size(), fill), 0);
  out.erase(0, fill.size());
  const fs::path partial = out_ / "sessions.partial.avi";
  // The date line of frame 25 appears although the frame was not kept: it was already being
  // written when the signal came. Frames 0 to 24 make the 25 reported.
  EXPECT_EQ(out, shown + blocked + "Time stamping interrupted\n" + "Partial output kept: " + partial.string() +
                     " (25 frames)\n" + kSeparator + "\n");
  EXPECT_NE(err.find("Warning: File stamp interrupted!\nPartial output kept: " + partial.string() + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Information:"), std::string::npos) << err;

  // Frames 0..24 and every byte before frame 25's chunk, then an index of
  // them, in a file whose headers say 25 frames; nothing at the final name.
  const std::string original = readAll(input);
  // The place of frame 25's chunk header in the input. Everything before it is what the partial
  // file should still hold.
  const int64_t cut = videoChunkOffset(original, 25);
  ASSERT_GT(cut, 0);
  const std::string kept = readAll(partial);
  const std::vector<uint8_t> keptBytes(kept.begin(), kept.end());
  EXPECT_EQ(testing::partialAviFault(keptBytes, 25), "");
  EXPECT_EQ(kept.substr(0, 4), "RIFF");
  // The index has to begin exactly where frame 25's chunk stood, which means that frames 0 to 24
  // are whole and nothing of the next one was left behind.
  EXPECT_EQ(kept.find("idx1"), static_cast<size_t>(cut));
  EXPECT_FALSE(fs::exists(out_ / "sessions.avi"));
  // The second input must not have been started: the interrupt ends the whole run and not just the
  // current file.
  EXPECT_FALSE(fs::exists(out_ / "later.avi"));
}

// ---- Fault cases: what is on disk after each --------------------------------

// One run of qav-cli on files laid out beforehand, and what the rules say is
// on disk afterwards: the inputs unchanged, every file that was in the output
// folder unchanged unless the run was told to replace it, and exactly the
// listed final names.
struct FaultCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> existing;  // output-folder name, content
  std::vector<std::pair<std::string, std::string>> inputs;    // input name (may hold a folder), sample ("" undated)
  std::vector<std::string> args;
  int status;
  std::vector<std::string> errTexts;   // each within stderr
  std::vector<std::string> outTexts;   // each within stdout
  std::vector<std::string> replaced;   // names of `existing` the run may change
  std::vector<std::string> finalNames; // the output folder afterwards, sorted
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// pal.avi-like frames in which no frame has a recording date anywhere.
std::string undatedAvi() {
  std::vector<fixture::Bytes> frames = fixture::palFrames(6);
  for (fixture::Bytes& frame : frames) fixture::removeRecording(frame);
  const fixture::Bytes avi = fixture::buildAvi(fixture::interleavedPlan(6, 7680), frames);
  return std::string(avi.begin(), avi.end());
}

class CliFaultTest : public CliProcessTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CliFaultTest, FilesOnDiskAfterTheRunAreAsTheRulesSay) {
  const FaultCase& c = GetParam();
  // Gathers the existing outputs and the inputs under their full paths, so one loop after the run
  // can check both.
  std::map<std::string, std::string> before;  // every file present before, by path
  for (const auto& [name, content] : c.existing) {
    std::ofstream(out_ / name, std::ios::binary) << content;
    before[(out_ / name).string()] = content;
  }
  // Starts with the settings and the output folder alone. The inputs and then the row's own
  // options are added behind them.
  std::vector<std::string> args = stampArgs({});
  for (const auto& [name, source] : c.inputs) {
    const fs::path path = in_ / name;
    fs::create_directories(path.parent_path());
    if (std::string(source).empty()) {
      std::ofstream(path, std::ios::binary) << undatedAvi();
    } else {
      fs::copy_file(sample(source.c_str()), path);
    }
    // Read back from disk, so copied samples and generated files are treated alike.
    before[path.string()] = readAll(path);
    args.push_back(path.string());
  }
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult r = runProcess(args);
  EXPECT_EQ(r.exitStatus, c.status) << r.err;
  for (const std::string& text : c.errTexts) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  for (const std::string& text : c.outTexts) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  for (const auto& [path, content] : before) {
    // The names in replaced are relative to the output folder, so an input can never be excused by
    // this list even if it has the same name.
    const bool mayChange = std::any_of(c.replaced.begin(), c.replaced.end(),
                                       [&](const std::string& name) { return (out_ / name).string() == path; });
    if (mayChange) continue;
    EXPECT_EQ(readAll(path), content) << path << " changed";
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out_)) names.push_back(entry.path().filename().string());
  // The order of a directory listing is not defined, while finalNames is sorted.
  std::sort(names.begin(), names.end());
  // The entire list is compared, so a forgotten temporary or partial file fails the test as well.
  EXPECT_EQ(names, c.finalNames);
}

// The advice printed when existing files stop a run. It is kept in one place because several rows
// expect it word for word.
const std::string kBothOptions = "give --overwrite; to stamp only the inputs whose files are missing (resuming a run) give --skip-existing";

// In the rows ending with status 2 the final names equal the existing ones, as a refused run
// leaves the folder as it was. Only the --overwrite row fills the list of files that may change.
// Skipped files and files without a date are left out of the stamped count yet do not count as
// failures, so "0 out of 2" can go with status 0.
INSTANTIATE_TEST_SUITE_P(
    WhatIsOnDisk, CliFaultTest,
    ::testing::Values(
        // dvgrab names every tape's first file dvgrab-001.avi.
        FaultCase{"another tape's dvgrab file at the output name",
                  {{"dvgrab-001.avi", "tape 1's own capture"}},
                  {{"tape2/dvgrab-001.avi", "pal.avi"}},
                  {},
                  2,
                  {"dvgrab-001.avi\n", kBothOptions, "nothing was written"},
                  {},
                  {},
                  {"dvgrab-001.avi"}},
        FaultCase{"a numbered name template in a folder of numbered files",
                  {{"1.avi", "one"}, {"2.avi", "two"}},
                  {{"a.avi", "pal.avi"}, {"b.avi", "ntsc.avi"}},
                  {"--name", "{n}.avi"},
                  2,
                  {"2 files exist", "1.avi\n", "2.avi\n", kBothOptions},
                  {},
                  {},
                  {"1.avi", "2.avi"}},
        FaultCase{"an existing subtitle file beside a missing output",
                  {{"a.srt", "my own subtitles"}},
                  {{"a.avi", "pal.avi"}},
                  {"--subtitles", "srt"},
                  2,
                  {"a.srt\n", kBothOptions},
                  {},
                  {},
                  {"a.srt"}},
        FaultCase{"--skip-existing resumes an interrupted run",
                  {{"a.avi", "stamped in the first run"}},
                  {{"a.avi", "pal.avi"}, {"b.avi", "ntsc.avi"}},
                  {"--skip-existing"},
                  0,
                  {"1 out of 2 files stamped successfully, 1 skipped because their files exist."},
                  {"Skipped "},
                  {},
                  {"a.avi", "b.avi"}},
        FaultCase{"--overwrite replaces the earlier output",
                  {{"a.avi", "an earlier run"}},
                  {{"a.avi", "pal.avi"}},
                  {"--overwrite"},
                  0,
                  {"All files stamped successfully!"},
                  {},
                  {"a.avi"},
                  {"a.avi"}},
        FaultCase{"both options at once are a usage error",
                  {{"a.avi", "an earlier run"}},
                  {{"a.avi", "pal.avi"}},
                  {"--overwrite", "--skip-existing"},
                  2,
                  {"--overwrite and --skip-existing cannot be combined"},
                  {},
                  {},
                  {"a.avi"}},
        // Copied unchanged, still a success, but never passed off as stamped, also under -q.
        FaultCase{"no frame with a recording date, quiet",
                  {},
                  {{"undated.avi", ""}},
                  {"-q"},
                  0,
                  {"0 out of 1 files stamped successfully. No frame of these has a recording date"},
                  {"*** 0 frames stamped: no frame of "},
                  {},
                  {"undated.avi"}},
        // The undated file is named, and the skipped one still counted.
        FaultCase{"--skip-existing beside a file with no recording date",
                  {{"a.avi", "stamped in the first run"}},
                  {{"a.avi", "pal.avi"}, {"undated.avi", ""}},
                  {"--skip-existing"},
                  0,
                  {"0 out of 2 files stamped successfully, 1 skipped because their files exist. No frame of these has a "
                   "recording date, so they were copied without a stamp:\n  "},
                  {"Skipped "},
                  {},
                  {"a.avi", "undated.avi"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      std::string name;
      // googletest accepts letters, digits and underscores in test names, so each other character
      // becomes an underscore: "--overwrite replaces" turns into "__overwrite_replaces". Row names
      // must still differ after this. The cast is needed because isalnum is undefined for negative
      // values.
      for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// --json counts the stamped frames, so a file copied without any stamp shows.
TEST_F(CliProcessTest, JsonCountsTheStampedFrames) {
  std::ofstream(in_ / "undated.avi", std::ios::binary) << undatedAvi();
  std::vector<std::string> args = stampArgs({(in_ / "undated.avi").string(), copySample("pal.avi", "pal.avi")});
  // Put in front of the fixed options; the order in which options are given does not matter to the
  // program.
  args.insert(args.begin(), {"--json", "-q"});
  const ProcessResult r = runProcess(args);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(objects.size(), 2u) << r.out;
  // Both files succeed and the exit status is 0, so this count is what tells the plain copy from
  // the stamped file. The second has all 50 of its frames stamped.
  EXPECT_EQ(nlohmann::json::parse(objects[0])["stamped_frames"], 0);
  EXPECT_EQ(nlohmann::json::parse(objects[1])["stamped_frames"], 50);
  // The key is null for a file that was finished, since a partial output exists only after an
  // interrupted one.
  EXPECT_EQ(nlohmann::json::parse(objects[0])["partial_output"], nullptr);
}

}  // namespace
}  // namespace qav
