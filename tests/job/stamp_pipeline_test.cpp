// SPDX-License-Identifier: GPL-3.0-or-later
// The stamping pipeline: whatever the thread count, a job writes the same
// bytes, shows the same log and report, and a Stop cuts the output just
// before the frame being handled, as with one thread.

#include "job/stamp_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.h"
#include "support/partial_avi_check.h"

namespace qav {
namespace {

using fixture::Bytes;
using testing::JobHarness;
using testing::findTag;
using testing::partialAviFault;

// Builds short AVI files with known dates, runs whole jobs on them and holds runs with several
// threads against a run with one. Most inputs come from sampleFile; stampWith runs a job in a
// harness of its own and hands back what it left in a form that can be compared between runs. The
// stop and failure tests drive the harness directly, because they need its log callback, its
// partial file or its missing output.
constexpr int kFrames = 16;

// PAL frames whose date changes at `change` and with one frame (`invalid`)
// whose date pack is unset, in a type II file with audio between frames.
Bytes sampleFile(int change, int invalid, fixture::AviLayout* layout = nullptr) {
  std::vector<Bytes> f = fixture::palFrames(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // The seconds step every five frames: frames 0 to 4 read 38, frames 5 to 9 read 39 and frame
    // 15 reads 41. With change at 0 the whole clip is dated the 10th.
    fixture::setRecording(f[i], 5, 3, i >= change ? 10 : 9, 21, 50, 38 + i / 5);
  }
  // A negative index leaves every frame its date.
  if (invalid >= 0) fixture::unsetPacks(f[invalid], 0x62);
  fixture::AviPlan plan = fixture::interleavedPlan(kFrames, 7680);
  plan.idx1 = true;
  // A caller that passes a layout learns where each frame's chunk starts, which the stop test
  // needs to find the cut.
  return fixture::buildAvi(plan, f, layout);
}

// Held by value, so a run can still be compared after its harness is gone.
struct JobRun {
  int result;
  Bytes output;
  std::vector<std::string> log;
  JobReport report;
};

// The defaults go in before configure runs, so a case sets only what it changes. A plain function
// pointer is enough because the cases' lambdas capture nothing.
JobRun stampWith(int threads, const Bytes& in, void (*configure)(StampOptions&)) {
  JobHarness job;
  applyOptionDefaults(job.options);
  configure(job.options);
  job.params.threads = threads;
  JobRun r;
  r.result = job.run(in);
  r.output = job.outputBytes();
  // The log with the run's own folder names taken out.
  for (std::string line : job.log()) {
    for (const auto& [path, name] : {std::pair{job.output, "OUT"}, std::pair{job.input, "IN"}}) {
      // Replaces the first occurrence of each path, so a line naming both files has both swapped.
      if (const size_t at = line.find(path); at != std::string::npos) line.replace(at, path.size(), name);
    }
    r.log.push_back(line);
  }
  r.report = job.report;
  return r;
}

TEST(StampPipeline, ThreadCountsFollowTheRequest) {
  EXPECT_GE(availableProcessors(), 1);
  // Zero or a negative request means one thread per available processor, up to kMaxStampThreads;
  // the same ceiling holds for a positive request such as 1000.
  EXPECT_EQ(stampThreadsFor(0), std::min(availableProcessors(), kMaxStampThreads));
  EXPECT_EQ(stampThreadsFor(-3), stampThreadsFor(0));
  EXPECT_EQ(stampThreadsFor(1), 1);
  EXPECT_EQ(stampThreadsFor(3), 3);
  EXPECT_EQ(stampThreadsFor(1000), kMaxStampThreads);
}

TEST(StampPipeline, EveryThreadCountWritesTheSameFileLogAndReport) {
  // Checked first because sampleFile indexes the frames without looking at how many it got.
  if (fixture::palFrames(1).empty()) GTEST_SKIP() << "sample files missing";
  const struct {
    const char* name;
    void (*configure)(StampOptions&);
  } cases[] = {
      {"date", [](StampOptions&) {}},
      {"date and time with frame numbers", [](StampOptions& o) { o.stampTime = 1; o.timeFormat = 8; }},
      {"after a date change, fading", [](StampOptions& o) {
         o.stampMode = DateChange;
         o.dateChangeSeconds = 1;
         o.fade = 1;
         o.fadeSeconds = 1;
       }},
  };
  // The day changes at frame 7 and frame 3 has no date, so both fall inside the clip and must come
  // out alike in log, report and picture.
  const Bytes in = sampleFile(7, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobRun one = stampWith(1, in, c.configure);
    ASSERT_EQ(one.result, 0);
    // Stamping changes frames in place, so the file keeps its length.
    ASSERT_EQ(one.output.size(), in.size());
    // Without this, runs that all stamped nothing would agree and the comparisons below would
    // prove nothing.
    EXPECT_NE(one.output, in) << "nothing was stamped";
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      const JobRun many = stampWith(threads, in, c.configure);
      EXPECT_EQ(many.result, 0);
      EXPECT_TRUE(many.output == one.output);
      EXPECT_EQ(many.log, one.log);
      EXPECT_EQ(many.report.framesProcessed, one.report.framesProcessed);
      EXPECT_EQ(many.report.invalidDateCount, one.report.invalidDateCount);
      EXPECT_EQ(many.report.lastRecording.tm_mday, one.report.lastRecording.tm_mday);
      EXPECT_EQ(many.report.lastRecording.tm_sec, one.report.lastRecording.tm_sec);
    }
  }
}

TEST(StampPipeline, StopInAMultiThreadedRunCutsJustBeforeTheFrameBeingHandled) {
  if (fixture::palFrames(1).empty()) GTEST_SKIP() << "sample files missing";
  for (int k : {0, 5, 11}) {
    fixture::AviLayout layout;
    // The day changes at frame k itself, which ties the log line that triggers the stop to that
    // frame.
    const Bytes in = sampleFile(k, -1, &layout);
    JobHarness whole;
    applyOptionDefaults(whole.options);
    whole.params.threads = 1;
    ASSERT_EQ(whole.run(in), 0);
    const Bytes stamped = whole.outputBytes();
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(::testing::Message() << "stop at frame " << k << ", " << threads << " threads");
      JobHarness job;
      applyOptionDefaults(job.options);
      job.params.threads = threads;
      // The date line of frame k is logged while frame k is handled; Stop is pressed then.
      job.ui.onLogLine([&](const std::string& line) {
        if (line.find("2005-03-10") != std::string::npos) job.stop = 1;
      });
      EXPECT_EQ(job.run(in), 1);
      const auto log = job.log();
      ASSERT_GE(log.size(), 2u);
      // One more line about the output follows the interruption, also when k is 0.
      EXPECT_EQ(log[log.size() - 2], "Time stamping interrupted");
      // The frame at hand counts as processed though it is not kept: a stop at frame 5 gives 6
      // processed and 5 in the partial file.
      EXPECT_EQ(job.report.framesProcessed, k + 1);
      EXPECT_FALSE(job.outputExists());
      // No frame comes before frame 0, so there is nothing to keep and no partial file may remain.
      if (k == 0) {
        EXPECT_FALSE(fixture::fileExists(job.partial()));
        continue;
      }
      EXPECT_EQ(log.back(), "Partial output kept: " + job.partial() + " (" + std::to_string(k) + " frames)");
      const Bytes out = fixture::readFile(job.partial());
      EXPECT_EQ(partialAviFault(out, static_cast<uint32_t>(k)), "");
      const size_t movi = findTag(stamped, "movi");
      // Must hold before std::equal, which reads the partial file up to this offset without
      // checking its end.
      ASSERT_GE(out.size(), layout.frameChunks[k]);
      // Compares from the movi tag to the start of frame k's chunk, leaving out the headers before
      // it. The input's offsets fit the stamped file because stamping moves no chunk.
      EXPECT_TRUE(std::equal(stamped.begin() + movi, stamped.begin() + layout.frameChunks[k], out.begin() + movi))
          << "the frames before differ";
    }
  }
}

TEST(StampPipeline, VauxDatesWidescreenFramesAndPlacementNotesAreTheSameOnEveryThreadCount) {
  if (fixture::palFrames(1).empty()) GTEST_SKIP() << "sample files missing";
  // The first frames carry their date in the VAUX area only; every third
  // frame says 16:9, so the masks swap between the two widths while workers
  // stamp earlier frames with the masks they were planned with.
  std::vector<Bytes> f = fixture::palFrames(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    fixture::setRecording(f[i], 5, 3, 9, 21, 50, 38 + i / 5);
    // Frames 0 to 5 lose their subcode date and fall back to VAUX; from frame 6 on the subcode has
    // it again.
    if (i < 6) fixture::removeSubcodeRecording(f[i]);
    fixture::setWidescreen(f[i], i % 3 == 1);
  }
  fixture::AviPlan plan = fixture::interleavedPlan(kFrames, 7680);
  plan.idx1 = true;
  const Bytes in = fixture::buildAvi(plan, f);
  const struct {
    const char* name;
    void (*configure)(StampOptions&);
    const char* note;  // a line the log holds exactly once
  } cases[] = {
      {"date and time", [](StampOptions& o) { o.stampTime = 1; },
       "\trecording date/time read from the VAUX packs (the subcode has none)"},
      {"too wide, shifted", [](StampOptions& o) {
         // An oversized stamp at a preset corner is moved and the job succeeds, unlike the Custom
         // position in the last test, which fails.
         o.position = BottomLeft;
         o.fontPointSize = 390;
       },
       "\tthe stamp is too wide for its place and was moved to stay inside the picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobRun one = stampWith(1, in, c.configure);
    ASSERT_EQ(one.result, 0) << ::testing::PrintToString(one.log);
    EXPECT_NE(one.output, in) << "nothing was stamped";
    // Six frames take their date from VAUX, yet the note may appear only once per job.
    EXPECT_EQ(std::count(one.log.begin(), one.log.end(), std::string(c.note)), 1);
    // A date found in VAUX keeps a frame from being counted as having none.
    EXPECT_EQ(one.report.noCodeCount, 0);
    for (int threads : {2, 4}) {
      SCOPED_TRACE(threads);
      const JobRun many = stampWith(threads, in, c.configure);
      EXPECT_EQ(many.result, 0);
      EXPECT_TRUE(many.output == one.output);
      EXPECT_EQ(many.log, one.log);
    }
  }
}

TEST(StampPipeline, StampOutsideThePictureFailsOnEveryThreadCountWithoutOutput) {
  if (fixture::palFrames(1).empty()) GTEST_SKIP() << "sample files missing";
  const Bytes in = sampleFile(7, 3);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    JobHarness job;
    applyOptionDefaults(job.options);
    job.options.position = Custom;
    job.options.dateX = 650;  // stored, so not checked when given
    job.options.dateY = 100;
    job.params.threads = threads;
    EXPECT_EQ(job.run(in), 1);
    EXPECT_FALSE(job.outputExists());
    const std::vector<std::string> log = job.log();
    // Looks for the error anywhere in the log and matches only its beginning, so neither its place
    // nor the rest of its text is fixed here.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.rfind("***Error: The stamp does not fit inside the picture", 0) == 0;
    })) << ::testing::PrintToString(log);
  }
}

}  // namespace
}  // namespace qav
