// SPDX-License-Identifier: GPL-3.0-or-later
// Output name templates, the whole-batch name checks and subtitle files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "job/batch.h"
#include "dv/video_system.h"
#include "job/subtitles.h"
#include "support/dv_fixture.h"

namespace qav {
namespace {

namespace fs = std::filesystem;

// Each field holds a different text, so an expansion that mixes two of them up gives a wrong name.
// The number is already padded text: {n} puts in "07" as it stands.
NameFields sampleFields() {
  NameFields f;
  f.name = "tape1.avi";
  f.stem = "tape1";
  f.ext = "avi";
  f.parent = "2004";
  f.date = "2004-07-03";
  f.time = "21-50-38";
  f.n = "07";
  return f;
}

// A field may appear more than once and next to another, and each occurrence is replaced. Text
// outside braces is kept, and that includes a '}' that closes nothing: "}{n}" gives "}07".
TEST(NameTemplate, EveryFieldExpands) {
  const struct {
    const char* nameTemplate;
    const char* name;
  } cases[] = {
      {"{name}", "tape1.avi"},
      {"{date} {stem}.avi", "2004-07-03 tape1.avi"},
      {"{stem}-stamped.{ext}", "tape1-stamped.avi"},
      {"{parent}_{n}_{time}.dv.avi", "2004_07_21-50-38.dv.avi"},
      {"{date}{date}", "2004-07-032004-07-03"},
      {"plain.avi", "plain.avi"},
      {"}{n}", "}07"},
  };
  for (const auto& c : cases) {
    // Both strings are fresh for each case, so a name left over from the case before cannot
    // satisfy the comparison.
    std::string name, error;
    EXPECT_TRUE(expandNameTemplate(c.nameTemplate, sampleFields(), name, error)) << c.nameTemplate << ": " << error;
    EXPECT_EQ(name, c.name) << c.nameTemplate;
  }
}

// Field names are matched with their case, so {Name} is as unknown as the empty {}. The last three
// cases have no bad field: they are refused for the whole name they give, because "", "." and ".."
// name no file.
TEST(NameTemplate, UnusableTemplatesAreRefusedWithTheReason) {
  const struct {
    const char* nameTemplate;
    const char* reason;
  } cases[] = {
      {"{stem", "has a '{' without its '}'"},
      {"{Name}", "names an unknown field {Name}"},
      {"{}", "names an unknown field {}"},
      {"out/{name}", "gives a name with '/'"},
      {"", "which names no file"},
      {".", "which names no file"},
      {"..", "which names no file"},
  };
  for (const auto& c : cases) {
    std::string name, error;
    EXPECT_FALSE(expandNameTemplate(c.nameTemplate, sampleFields(), name, error)) << c.nameTemplate;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.nameTemplate << ": " << error;
    // checkNameTemplate gets no field values, so it can judge a template before there is any
    // input. It must refuse each of the templates that expansion refuses here.
    std::string checkError;
    EXPECT_FALSE(checkNameTemplate(c.nameTemplate, checkError)) << c.nameTemplate;
  }
  // A field's value with '/' cannot come from a file name, but the result is checked all the same.
  NameFields odd = sampleFields();
  // The template "{stem}.avi" is well formed, so this refusal can only come from looking at the
  // expanded text, "a/b.avi".
  odd.stem = "a/b";
  std::string name, error;
  EXPECT_FALSE(expandNameTemplate("{stem}.avi", odd, name, error));
}

TEST(NameFields, FromTheInputPathItsPlaceAndItsRecording) {
  RecordingDateTime first{};
  // As in struct tm, years count from 1900 and months from 0: 104 and 6 are July 2004. The
  // one-digit month, day, hour, minute and second show that the names are padded with zeros.
  first.tm_year = 104;
  first.tm_mon = 6;
  first.tm_mday = 3;
  first.tm_hour = 9;
  first.tm_min = 5;
  first.tm_sec = 8;
  // The index counts from 0 and the name from 1: index 2 of 12 inputs becomes 3, padded to the two
  // digits of 12.
  const NameFields f = nameFieldsOf("/srv/tapes/tape 2/dvgrab-001.avi", 2, 12, &first);
  EXPECT_EQ(f.name, "dvgrab-001.avi");
  EXPECT_EQ(f.stem, "dvgrab-001");
  EXPECT_EQ(f.ext, "avi");
  EXPECT_EQ(f.parent, "tape 2");
  EXPECT_EQ(f.date, "2004-07-03");
  EXPECT_EQ(f.time, "09-05-08");
  EXPECT_EQ(f.n, "03");  // from 1, as wide as the count

  // A leading dot starts a hidden file's name and not an extension, so the whole of ".hidden" is
  // the stem. Without a recording the date and the time both take the placeholder, and 9 inputs
  // need only one digit.
  const NameFields bare = nameFieldsOf("/x/.hidden", 0, 9, nullptr);
  EXPECT_EQ(bare.stem, ".hidden");
  EXPECT_EQ(bare.ext, "");
  EXPECT_EQ(bare.date, kUndatedName);
  EXPECT_EQ(bare.time, kUndatedName);
  EXPECT_EQ(bare.n, "1");
  // Only the last dot separates the extension; earlier ones stay in the stem.
  EXPECT_EQ(nameFieldsOf("/x/a.b.c", 0, 1, nullptr).stem, "a.b");

  // A bare file name is in the current folder, whose own name is the parent.
  char cwd[4096];
  // This must be an assertion that stops the test: after a failed getcwd the buffer would hold no
  // usable text for the comparison below.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(nameFieldsOf("clip.avi", 0, 1, nullptr).parent, fs::path(cwd).filename().string());
}

// The other fields come from the path and the position alone. Only {date} and {time} need a frame
// of the input to be read, and one of them anywhere in the template is enough.
TEST(NameTemplate, DateAndTimeNeedTheRecording) {
  EXPECT_FALSE(nameTemplateNeedsRecording("{name}"));
  EXPECT_FALSE(nameTemplateNeedsRecording("{stem}-{n}.{ext}"));
  EXPECT_TRUE(nameTemplateNeedsRecording("{date}.avi"));
  EXPECT_TRUE(nameTemplateNeedsRecording("x {time}"));
}

TEST(FirstRecording, AQuickLookAtTheFirstFrames) {
  RecordingDateTime first{};
  ASSERT_TRUE(readFirstRecording(fixture::testdata("pal.avi"), {}, first));
  EXPECT_EQ(first.tm_year, 105);
  EXPECT_EQ(first.tm_mday, 9);
  EXPECT_EQ(first.tm_sec, 38);
  // The adjustment is applied before the date is handed back, so a caller must not apply it a
  // second time.
  ASSERT_TRUE(readFirstRecording(fixture::testdata("ntsc.avi"), {1, 0, 0, 0}, first));
  EXPECT_EQ(first.tm_mday, 10);  // adjusted as the stamp shows it

  // Undated frames first, then a dated one: the first valid date counts.
  std::vector<fixture::Bytes> frames = fixture::palFrames(4);
  // With frames 0 and 1 undated, a look at the very first frame alone would find nothing. The date
  // set on frame 2, year 4 or tm_year 104, must be the one returned.
  fixture::removeRecording(frames[0]);
  fixture::removeRecording(frames[1]);
  fixture::setRecording(frames[2], 4, 7, 3, 21, 50, 38);
  fixture::TempDir dir;
  fixture::writeFile(dir.file("late.avi"), fixture::buildAvi(fixture::interleavedPlan(4, 7680), frames));
  ASSERT_TRUE(readFirstRecording(dir.file("late.avi"), {}, first));
  EXPECT_EQ(first.tm_year, 104);

  // A DV file with no date in it, a file that is not DV and a file that does not exist all give
  // the same plain false.
  for (auto& f : frames) fixture::removeRecording(f);
  fixture::writeFile(dir.file("none.avi"), fixture::buildAvi(fixture::interleavedPlan(4, 7680), frames));
  EXPECT_FALSE(readFirstRecording(dir.file("none.avi"), {}, first));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next line reads it.
  std::ofstream(dir.file("text.avi")) << "not DV";
  EXPECT_FALSE(readFirstRecording(dir.file("text.avi"), {}, first));
  EXPECT_FALSE(readFirstRecording(dir.file("missing.avi"), {}, first));
}

// ---- The whole batch ------------------------------------------------------------------

class PlanTest : public ::testing::Test {
 protected:
  // The folders come first because copy_file creates none. The two clip.avi files share a name but
  // not a folder, so their default outputs collide, and as copies of one recording they share its
  // date too.
  void SetUp() override {
    for (const char* folder : {"t1", "t2", "out"}) fs::create_directories(fs::path(dir_.file(folder)));
    for (const char* file : {"t1/clip.avi", "t2/clip.avi", "t1/other.avi"}) {
      fs::copy_file(fixture::testdata("pal.avi"), dir_.file(file));
    }
    options_.outputFolder = dir_.file("out") + "/";
  }
  std::string path(const char* name) { return dir_.file(name); }

  // GoogleTest builds a new fixture object for each test, so files and options added by one test
  // do not reach the next.
  fixture::TempDir dir_;
  StampOptions options_;
};

TEST_F(PlanTest, DefaultNamesOfDifferentFilesPass) {
  BatchPlan plan;
  std::string error;
  ASSERT_TRUE(planBatch(options_, {path("t1/clip.avi"), path("t1/other.avi")}, SubtitleFormat::None, false, plan,
                        error))
      << error;
  // With no template set, an output keeps its input's file name. The outputs stand in the order of
  // the inputs, which later tests rely on when they index them.
  EXPECT_EQ(plan.outputs, (std::vector<std::string>{path("out/clip.avi"), path("out/other.avi")}));
  EXPECT_TRUE(plan.subtitles.empty());
}

TEST_F(PlanTest, OneOutputForTwoInputsListsBoth) {
  BatchPlan plan;
  std::string error;
  EXPECT_FALSE(planBatch(options_, {path("t1/clip.avi"), path("t1/other.avi"), path("t2/clip.avi")},
                         SubtitleFormat::None, false, plan, error));
  // The message names the shared output once and then the inputs that lead to it, in input order
  // and separated by spaces.
  EXPECT_NE(error.find(path("out/clip.avi") + " would be written for each of " + path("t1/clip.avi") + " " +
                       path("t2/clip.avi")),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("other.avi"), std::string::npos) << error;  // only the clashing inputs
  // Planning only works out names: after a refusal the output folder must still be empty.
  EXPECT_TRUE(fs::is_empty(path("out")));
}

TEST_F(PlanTest, TemplatesTellThemApart) {
  BatchPlan plan;
  std::string error;
  const std::vector<std::string> inputs = {path("t1/clip.avi"), path("t2/clip.avi")};
  for (const char* nameTemplate : {"{parent}-{name}", "{n} {name}"}) {
    options_.nameTemplate = nameTemplate;
    EXPECT_TRUE(planBatch(options_, inputs, SubtitleFormat::None, false, plan, error)) << nameTemplate << error;
  }
  // The plan still holds the result of the last template in the loop, "{n} {name}", so the order
  // of the templates matters. It also shows that planBatch replaces old outputs: had it appended,
  // entry 1 would be the "t2-clip.avi" of the first round.
  EXPECT_EQ(plan.outputs[1], path("out/2 clip.avi"));
  // The same recording date in both: {date} alone still clashes.
  options_.nameTemplate = "{date}.avi";
  // Both inputs are copies of the same file, so both names expand to 2005-03-09.avi.
  EXPECT_FALSE(planBatch(options_, inputs, SubtitleFormat::None, false, plan, error));
  EXPECT_NE(error.find(path("out/2005-03-09.avi") + " would be written for each of"), std::string::npos) << error;
}

TEST_F(PlanTest, OutputsThatNameAnyInputAreRefused) {
  // -o t2 t1/clip.avi t2/clip.avi: the first output is the second input.
  options_.outputFolder = path("t2") + "/";
  BatchPlan plan;
  std::string error;
  // Both inputs lead to t2/clip.avi here, so the outputs also clash with each other. The error
  // must in any case carry the report that an output is an input, since that write would destroy a
  // source.
  EXPECT_FALSE(planBatch(options_, {path("t1/clip.avi"), path("t2/clip.avi")}, SubtitleFormat::None, false, plan,
                         error));
  EXPECT_NE(error.find(path("t2/clip.avi") + " (written for " + path("t1/clip.avi") + ") is the input " +
                       path("t2/clip.avi")),
            std::string::npos)
      << error;
  // Without video only the subtitle files are written: they must not be inputs.
  EXPECT_TRUE(planBatch(options_, {path("t2/clip.avi")}, SubtitleFormat::Srt, true, plan, error)) << error;
  // The video output would be t2/clip.avi, the input itself. It passes only because the flag
  // before the plan leaves the video out, and t2/clip.srt is no input yet.
  EXPECT_EQ(plan.subtitles, std::vector<std::string>{path("t2/clip.srt")});
  // The copy has DV content under a subtitle name, so it can be listed as an input. The subtitle
  // file planned for clip.avi would then overwrite it.
  fs::copy_file(fixture::testdata("pal.avi"), path("t2/clip.srt"));
  EXPECT_FALSE(planBatch(options_, {path("t2/clip.avi"), path("t2/clip.srt")}, SubtitleFormat::Srt, true, plan,
                         error));
  EXPECT_NE(error.find("(written for " + path("t2/clip.avi") + ") is the input " + path("t2/clip.srt")),
            std::string::npos)
      << error;
}

TEST_F(PlanTest, SubtitleFilesOfTwoOutputsClash) {
  fs::copy_file(fixture::testdata("pal.avi"), path("t1/clip.dv.avi"));
  options_.nameTemplate = "{stem}.{ext}";
  BatchPlan plan;
  std::string error;
  // clip.avi and clip.dv -> clip.srt twice (the second's name is clip.dv.avi -> clip.dv.srt: no clash).
  EXPECT_TRUE(planBatch(options_, {path("t1/clip.avi"), path("t1/clip.dv.avi")}, SubtitleFormat::Vtt, false, plan,
                        error))
      << error;
  // Only the last extension is replaced: out/clip.dv.avi gets clip.dv.vtt, which differs from the
  // clip.vtt of the first output.
  EXPECT_EQ(plan.subtitles[1], path("out/clip.dv.vtt"));
  // The video names differ, clip.1 and clip.2, but the number now stands where the extension was.
  // Replacing it gives clip.vtt for both, so subtitle paths need a clash check of their own.
  options_.nameTemplate = "{stem}.{n}";
  EXPECT_FALSE(planBatch(options_, {path("t1/clip.avi"), path("t2/clip.avi")}, SubtitleFormat::Vtt, false, plan,
                         error));
  EXPECT_NE(error.find(path("out/clip.vtt") + " would be written for each of"), std::string::npos) << error;
}

// An empty string means no clash; otherwise the text names the side file by the label passed in.
// The outputs and subtitle files are only planned at this point, so the comparison must work for
// files that do not exist yet.
TEST_F(PlanTest, SideFilesMayNameNoInputOutputOrSubtitleFile) {
  BatchPlan plan;
  std::string error;
  ASSERT_TRUE(planBatch(options_, {path("t1/clip.avi")}, SubtitleFormat::Srt, false, plan, error));
  EXPECT_EQ(sideFileClash("log file", path("run.log"), plan), "");
  EXPECT_EQ(sideFileClash("log file", path("t1/clip.avi"), plan),
            "the log file " + path("t1/clip.avi") + " is the input " + path("t1/clip.avi"));
  // The paths are compared by the file they lead to and not letter by letter, so "t1/./clip.avi"
  // is still found to be the input. The message keeps the spelling that was given.
  EXPECT_EQ(sideFileClash("log file", path("t1/./clip.avi"), plan),
            "the log file " + path("t1/./clip.avi") + " is the input " + path("t1/clip.avi"));
  EXPECT_EQ(sideFileClash("picture", path("out/clip.avi"), plan),
            "the picture " + path("out/clip.avi") + " is the output " + path("out/clip.avi"));
  EXPECT_EQ(sideFileClash("settings file", path("out/clip.srt"), plan),
            "the settings file " + path("out/clip.srt") + " is the subtitle file " + path("out/clip.srt"));
}

// ---- Subtitle files -----------------------------------------------------------------------

TEST(Subtitles, CueTimesFromFrameIndexAndRate) {
  const struct {
    int frame;
    const DvProfile& system;
    int64_t ms;
  } cases[] = {
      {0, kDv625, 0},          {1, kDv625, 40},         {25, kDv625, 1000},
      {90000, kDv625, 3600000}, {1, kDv525, 33},        {2, kDv525, 67},
      {30, kDv525, 1001},      {1798, kDv525, 59993},  {107892, kDv525, 3599996},
  };
  // The 625-line system has 25 frames a second, 40 ms each; the 525-line system has 30000/1001.
  // Times are worked out from the frame index and rounded to the nearest millisecond: frame 2
  // starts at 66.73 ms, hence 67. Adding up a rounded 33 ms instead would put frame 107892 about
  // 40 seconds too early.
  for (const auto& c : cases) EXPECT_EQ(frameStartMs(c.frame, c.system), c.ms) << c.frame << " " << c.system;
  // 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4. The formats differ in the mark before the
  // milliseconds, a comma in SRT and a dot in WebVTT.
  EXPECT_EQ(cueTime(3723004, SubtitleFormat::Srt), "01:02:03,004");
  EXPECT_EQ(cueTime(3723004, SubtitleFormat::Vtt), "01:02:03.004");
  EXPECT_EQ(cueTime(0, SubtitleFormat::Vtt), "00:00:00.000");
}

// A frame extends the last cue only if its text is the same and its index is that cue's endFrame;
// otherwise it starts a new cue. endFrame is the first frame after the cue: frames 0 to 2 give 0
// and 3. Frame 5 has the text of frame 3, but that cue ended at 4, so it opens a third one.
TEST(Subtitles, RunsOfFramesWithOneTextMakeOneCue) {
  std::vector<SubtitleCue> cues;
  for (int f = 0; f < 3; ++f) addStampedFrame(cues, f, "a");
  addStampedFrame(cues, 3, "b");  // new text
  addStampedFrame(cues, 5, "b");  // a frame left out in between
  addStampedFrame(cues, 6, "b");
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].firstFrame, 0);
  EXPECT_EQ(cues[0].endFrame, 3);
  EXPECT_EQ(cues[1].firstFrame, 3);
  EXPECT_EQ(cues[1].endFrame, 4);
  EXPECT_EQ(cues[2].firstFrame, 5);
  EXPECT_EQ(cues[2].endFrame, 7);
  // At 40 ms a frame, ends 3, 4 and 7 become 120, 160 and 280 ms. Because endFrame is exclusive,
  // adjoining cues share a time with no gap, while the missing frame 4 leaves one from 160 to 200
  // ms.
  EXPECT_EQ(formatSubtitles(cues, kDv625, SubtitleFormat::Srt),
            "1\n00:00:00,000 --> 00:00:00,120\na\n\n"
            "2\n00:00:00,120 --> 00:00:00,160\nb\n\n"
            "3\n00:00:00,200 --> 00:00:00,280\nb\n\n");
  // Frame 3 of the 525-line system starts at 100.1 ms, which rounds to 100. WebVTT has its header
  // and no cue numbers here.
  EXPECT_EQ(formatSubtitles({cues[0]}, kDv525, SubtitleFormat::Vtt),
            "WEBVTT\n\n00:00:00.000 --> 00:00:00.100\na\n\n");
  // Without cues the header is still written.
  EXPECT_EQ(formatSubtitles({}, kDv625, SubtitleFormat::Vtt), "WEBVTT\n\n");
}

// Only a dot inside the file name counts as the start of an extension. The dot in the folder
// "/out.d" and the leading dot of ".hidden" do not, so in those cases the new extension is added
// instead of replacing something.
TEST(Subtitles, PathBesideTheOutput) {
  EXPECT_EQ(subtitlePathFor("/out/tape1.avi", SubtitleFormat::Srt), "/out/tape1.srt");
  EXPECT_EQ(subtitlePathFor("/out/a.b.avi", SubtitleFormat::Vtt), "/out/a.b.vtt");
  EXPECT_EQ(subtitlePathFor("/out.d/tape", SubtitleFormat::Srt), "/out.d/tape.srt");
  EXPECT_EQ(subtitlePathFor("/out/.hidden", SubtitleFormat::Srt), "/out/.hidden.srt");
}

TEST(Subtitles, TheScheduleDecidesWhichFramesHaveCues) {
  // 30 frames: seconds 38 (0..9), undated (10..11), 38 again (12..19), 39 (20..29).
  std::vector<fixture::Bytes> source = fixture::palFrames(8);
  std::vector<fixture::Bytes> frames;
  for (int i = 0; i < 30; ++i) {
    // This is a copy: the few source frames are used in turn, and changing one in place would
    // carry its date or its lack of one into later frames.
    fixture::Bytes f = source[i % source.size()];
    if (i == 10 || i == 11) fixture::removeRecording(f);
    else fixture::setRecording(f, 5, 3, 9, 21, 50, i < 20 ? 38 : 39);
    frames.push_back(f);
  }
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in.avi"), fixture::buildAvi(fixture::interleavedPlan(30, 7680), frames));
  StampOptions o;
  applyOptionDefaults(o);
  o.language = 0;  // numeric date
  // With the time in the text, the step from second 38 to 39 at frame 20 changes the text and so
  // starts a new cue, although the date stays the same.
  o.stampTime = 1;
  std::vector<SubtitleCue> cues;
  const DvProfile* system = nullptr;
  std::string error;
  ASSERT_TRUE(collectSubtitleCues(o, dir.file("in.avi"), cues, system, error)) << error;
  // The walk hands back a pointer to one of the shared profiles, so comparing addresses is enough.
  EXPECT_EQ(system, &kDv625);
  ASSERT_EQ(cues.size(), 3u);
  // The first two cues show the same text. They stay apart because the undated frames 10 and 11
  // are not stamped, which breaks the run.
  EXPECT_EQ(cues[0].firstFrame, 0);
  EXPECT_EQ(cues[0].endFrame, 10);
  EXPECT_EQ(cues[1].firstFrame, 12);
  EXPECT_EQ(cues[1].endFrame, 20);
  EXPECT_EQ(cues[2].firstFrame, 20);
  EXPECT_EQ(cues[2].endFrame, 30);
  EXPECT_NE(cues[2].text.find("21:50:39"), std::string::npos) << cues[2].text;

  // Periodic: on for 1 s of every 2 (fades asked for, and ignored).
  o.stampMode = Periodic;
  o.onSeconds = 1;
  o.periodSeconds = 2;
  o.fade = 1;
  o.fadeSeconds = 1;
  // The cues of the first walk are dropped so that the count below belongs to this walk alone.
  cues.clear();
  ASSERT_TRUE(collectSubtitleCues(o, dir.file("in.avi"), cues, system, error)) << error;
  // The window is frames 0..24; the undated frames split it.
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].endFrame, 10);
  EXPECT_EQ(cues[1].firstFrame, 12);
  EXPECT_EQ(cues[2].firstFrame, 20);
  // At 25 frames a second the window covers frames 0 to 24 and the next would open at 50, beyond
  // the 30 frames. The cue for second 39 is therefore cut from 30 to 25.
  EXPECT_EQ(cues[2].endFrame, 25);

  std::ofstream(dir.file("text.avi")) << "not DV";
  EXPECT_FALSE(collectSubtitleCues(o, dir.file("text.avi"), cues, system, error));
  EXPECT_NE(error.find("text.avi"), std::string::npos);

  // A stop request ends the walk and writes nothing.
  const std::atomic<int> stop{1};
  // The flag is set before the walk begins, so no subtitle file may appear. A null count pointer
  // is accepted when the caller does not need the number of cues.
  EXPECT_FALSE(writeSubtitleFile(o, dir.file("in.avi"), dir.file("in.srt"), SubtitleFormat::Srt, nullptr, error,
                                 &stop));
  EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
  EXPECT_FALSE(fixture::fileExists(dir.file("in.srt")));
  int cueCount = 0;
  // The options are still the periodic ones, so the count is again the three cues found above.
  EXPECT_TRUE(writeSubtitleFile(o, dir.file("in.avi"), dir.file("in.srt"), SubtitleFormat::Srt, &cueCount, error));
  EXPECT_EQ(cueCount, 3);
  EXPECT_TRUE(fixture::fileExists(dir.file("in.srt")));
}

// A window opens where the date (or the scene) changes, and a later frame
// of the same date or scene opens none: the cue ends when the window does,
// as the stamped video's text does.
TEST(Subtitles, DateAndSceneWindowsOpenOnlyAtAChange) {
  // 50 PAL frames (2 s) of one date, their clock running on by the second.
  std::vector<fixture::Bytes> source = fixture::palFrames(8);
  // The loop takes indexes modulo source.size(), so an empty list would mean a division by zero.
  ASSERT_FALSE(source.empty());
  std::vector<fixture::Bytes> frames;
  for (int i = 0; i < 50; ++i) {
    fixture::Bytes f = source[i % source.size()];
    // Frames 0 to 24 get second 38 and frames 25 to 49 second 39. The clock moves on while the
    // date stays, and that alone must open no window.
    fixture::setRecording(f, 5, 3, 9, 21, 50, 38 + i / 25);
    frames.push_back(f);
  }
  fixture::TempDir dir;
  fixture::writeFile(dir.file("in.avi"), fixture::buildAvi(fixture::interleavedPlan(50, 7680), frames));
  const struct {
    const char* name;
    int mode;
    // A pointer to member lets one loop set the duration option that belongs to each mode.
    uint32_t StampOptions::*seconds;
  } cases[] = {{"date change", DateChange, &StampOptions::dateChangeSeconds},
               {"scene change", SceneChange, &StampOptions::sceneSeconds}};
  for (const auto& c : cases) {
    // New options for each case keep the duration set for one mode out of the other.
    StampOptions o;
    applyOptionDefaults(o);
    o.language = 0;
    o.stampMode = c.mode;
    o.*c.seconds = 1;
    std::vector<SubtitleCue> cues;
    const DvProfile* system = nullptr;
    std::string error;
    ASSERT_TRUE(collectSubtitleCues(o, dir.file("in.avi"), cues, system, error)) << c.name << ": " << error;
    ASSERT_EQ(cues.size(), 1u) << c.name;
    // The first frame counts as a change, so the one window opens at 0.
    EXPECT_EQ(cues[0].firstFrame, 0) << c.name;
    EXPECT_EQ(cues[0].endFrame, 25) << c.name;  // 1 s, not the whole file
  }
}

// The frames of another video system in a file are copied unstamped by the
// job, so they have no cue either, whatever date they hold.
TEST(Subtitles, FramesOfAnotherVideoSystemHaveNoCue) {
  std::vector<fixture::Bytes> pal = fixture::palFrames(4);
  std::vector<fixture::Bytes> ntsc = fixture::ntscFrames(4);
  // The expected cue ends at frame 4, so the exact number of frames matters and not only that
  // there are some.
  ASSERT_EQ(pal.size(), 4u);
  ASSERT_EQ(ntsc.size(), 4u);
  fixture::Bytes raw;
  for (auto& f : pal) {
    fixture::setRecording(f, 5, 3, 9, 21, 50, 38);
    raw.insert(raw.end(), f.begin(), f.end());
  }
  for (auto& f : ntsc) {
    fixture::setRecording(f, 6, 7, 1, 8, 0, 0);  // another date: a cue of its own if it had one
    raw.insert(raw.end(), f.begin(), f.end());
  }
  fixture::TempDir dir;
  fixture::writeFile(dir.file("mixed.dv"), raw);
  StampOptions o;
  applyOptionDefaults(o);
  o.language = 0;
  std::vector<SubtitleCue> cues;
  const DvProfile* system = nullptr;
  std::string error;
  ASSERT_TRUE(collectSubtitleCues(o, dir.file("mixed.dv"), cues, system, error)) << error;
  // The PAL frames come first in the file and decide its system; the NTSC frames after them are
  // the foreign ones.
  EXPECT_EQ(system, &kDv625);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].firstFrame, 0);
  EXPECT_EQ(cues[0].endFrame, 4);
  EXPECT_NE(cues[0].text.find("2005"), std::string::npos) << cues[0].text;
}

TEST(FrameWalks, RawDvWithDatesInTheVauxAreaOnly) {
  // Raw DV (frames back to back, no container) whose subcode has no date:
  // the name probe and the subtitle walk read the VAUX pair.
  std::vector<fixture::Bytes> frames = fixture::palFrames(6);
  ASSERT_FALSE(frames.empty());
  fixture::Bytes raw;
  for (auto& f : frames) {
    // The VAUX date is written to every frame before its subcode date is removed, which leaves the
    // VAUX copy as the only source for both readers below.
    fixture::setVauxRecording(f, 4, 7, 3, 21, 50, 38);
    fixture::removeSubcodeRecording(f);
    raw.insert(raw.end(), f.begin(), f.end());
  }
  fixture::TempDir dir;
  fixture::writeFile(dir.file("tape.dv"), raw);

  RecordingDateTime first{};
  ASSERT_TRUE(readFirstRecording(dir.file("tape.dv"), {}, first));
  EXPECT_EQ(first.tm_year, 104);
  EXPECT_EQ(first.tm_mon, 6);
  EXPECT_EQ(first.tm_mday, 3);
  EXPECT_EQ(first.tm_hour, 21);

  StampOptions o;
  applyOptionDefaults(o);
  o.language = 0;
  o.stampTime = 1;
  std::vector<SubtitleCue> cues;
  const DvProfile* system = nullptr;
  std::string error;
  ASSERT_TRUE(collectSubtitleCues(o, dir.file("tape.dv"), cues, system, error)) << error;
  EXPECT_EQ(system, &kDv625);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].firstFrame, 0);
  // All six frames hold the same second, so they form a single cue even though the time is shown.
  EXPECT_EQ(cues[0].endFrame, 6);
  EXPECT_NE(cues[0].text.find("21:50:38"), std::string::npos) << cues[0].text;

  // Without the VAUX copies the frames have no date at all.
  for (auto& f : frames) fixture::removeRecording(f);
  // raw holds copies of the frame bytes, so it must be built again after the frames have changed.
  raw.clear();
  for (const auto& f : frames) raw.insert(raw.end(), f.begin(), f.end());
  fixture::writeFile(dir.file("undated.dv"), raw);
  EXPECT_FALSE(readFirstRecording(dir.file("undated.dv"), {}, first));
  cues.clear();
  // An undated file is no error for the subtitle walk: it succeeds with an empty list, whereas
  // readFirstRecording reports false for the same file.
  ASSERT_TRUE(collectSubtitleCues(o, dir.file("undated.dv"), cues, system, error)) << error;
  EXPECT_TRUE(cues.empty());
}

}  // namespace
}  // namespace qav

namespace qav {
namespace {

// What a file's dates become outside the picture: its {date} name and the
// texts of its subtitle cues.
struct DatesShown {
  // The file name only, without the folder. It stays empty if planning gives no output.
  std::string name;
  std::vector<std::string> cues;
};

// The options are taken by value, so setting the folder and template here leaves the caller's
// untouched and the same options can be used for another call.
DatesShown datesShown(StampOptions o, const std::string& input, const char* nameTemplate) {
  fixture::TempDir dir;
  o.outputFolder = dir.file("");
  o.nameTemplate = nameTemplate;
  DatesShown shown;
  BatchPlan plan;
  std::string error;
  // The ASSERT macros need a function that returns void, so EXPECT is used here. It carries on
  // after a failure, which is why the outputs are checked for being empty before the first is
  // read.
  EXPECT_TRUE(planBatch(o, {input}, SubtitleFormat::None, false, plan, error)) << error;
  if (!plan.outputs.empty()) shown.name = fs::path(plan.outputs[0]).filename().string();
  std::vector<SubtitleCue> cues;
  const DvProfile* system = nullptr;
  EXPECT_TRUE(collectSubtitleCues(o, input, cues, system, error)) << error;
  for (const SubtitleCue& cue : cues) shown.cues.push_back(cue.text);
  return shown;
}

// Every place that shows a date uses the adjusted one: a clock 60 years
// ahead, corrected, names and subtitles the files 2007 with its weekday;
// ffmpeg's 70-01-01 is no date for either unless asked.
TEST(ClockDates, NamesAndSubtitlesUseTheCorrectedDate) {
  StampOptions o;
  applyOptionDefaults(o);
  o.language = 1;    // English
  o.dateFormat = 6;  // "Thursday May 3, 2007"
  // The recorded date is May 3, 2067, a Tuesday. The expected Thursday appears only if the weekday
  // is worked out after the years are taken off.
  o.adjustYears = -60;
  const DatesShown shown = datesShown(o, fixture::testdata("future.dv"), "{date} {stem}.dv");
  EXPECT_EQ(shown.name, "2007-05-03 future.dv");
  EXPECT_EQ(shown.cues, std::vector<std::string>{"Thursday May 3, 2007"});
}

TEST(ClockDates, EpochDefaultDatesNameAndSubtitleNothingUnlessAsked) {
  StampOptions o;
  applyOptionDefaults(o);
  o.language = 0;  // numeric
  const std::string input = fixture::testdata("epoch.avi");
  DatesShown shown = datesShown(o, input, "{date} {stem}.avi");
  // The template asks for a date, and the placeholder fills it just as for a file with no
  // recording at all. The name is still usable, so planning does not fail.
  EXPECT_EQ(shown.name, "undated epoch.avi");
  EXPECT_TRUE(shown.cues.empty());
  // Only this option changes between the two calls. The two-digit year 70 is then read as 2070 and
  // not 1970, in the name and in the cue alike.
  o.stampEpochDates = 1;
  shown = datesShown(o, input, "{date} {stem}.avi");
  EXPECT_EQ(shown.name, "2070-01-01 epoch.avi");
  EXPECT_EQ(shown.cues, std::vector<std::string>{"2070-01-01"});
}

}  // namespace
}  // namespace qav
