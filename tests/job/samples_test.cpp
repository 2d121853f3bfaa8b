// SPDX-License-Identifier: GPL-3.0-or-later
// Whole jobs on files written by ffmpeg and by a capture program.
#include <gtest/gtest.h>

#include "job_harness.h"

namespace qav {
namespace {

using fixture::Bytes;
using testing::JobHarness;

// Runs a whole job with the harness's own options on each sample AVI and expects the output to
// equal the input byte for byte. One parameterised test body serves all the files; a case adds
// only the file name and the type line its log must show. Log, report and progress are then
// checked against the recording the samples share.
struct SampleCase {
  const char* file;
  const char* typeLine;
};

class SampleJob : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleJob, CopiesByteForByteWithTheExpectedLog) {
  const std::string path = fixture::testdata(GetParam().file);
  ASSERT_TRUE(fixture::fileExists(path)) << path << " was not made: the make_samples step needs dvgrab";
  const Bytes in = fixture::readFile(path);
  // Counted from the input bytes by walking the DV chunks, so the job's log and report are held
  // against the file itself.
  const int frames = static_cast<int>(fixture::walkDvFrameChunks(in).size());
  ASSERT_GT(frames, 40);
  JobHarness job;
  ASSERT_EQ(job.run(in), 0);
  EXPECT_EQ(job.log(),
            job.successLog(GetParam().typeLine, {"\tDate: 2005-03-09 at frame: 0 (0%) [00:00:00:00]"}, frames));
  EXPECT_TRUE(job.outputBytes() == in);
  EXPECT_EQ(job.report.framesProcessed, frames);
  // tm_year counts from 1900, so 105 is the 2005 of the date line above.
  EXPECT_EQ(job.report.firstRecording.tm_year, 105);
  EXPECT_EQ(job.report.firstRecording.tm_hour, 21);
  EXPECT_EQ(job.report.firstRecording.tm_min, 50);
  EXPECT_EQ(job.report.firstRecording.tm_sec, 38);
  EXPECT_EQ(job.report.lastRecording.tm_mday, 9);
  // The progress starts from zero and ends complete.
  const auto positions = job.ui.progressPositions();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0);
  // Positions are in thousandths: 1000 goes with the text 100.0%.
  EXPECT_EQ(positions.back(), 1000);
  EXPECT_EQ(job.ui.percentTexts().back(), "100.0%");
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_TRUE(job.ui.messageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, SampleJob,
                         ::testing::Values(SampleCase{"pal.avi", "\ttype II DV AVI format"},
                                           SampleCase{"ntsc.avi", "\ttype II DV AVI format"},
                                           SampleCase{"pal-dv1.avi", "\ttype I DV AVI format"},
                                           SampleCase{"ntsc-dv1.avi", "\ttype I DV AVI format"},
                                           SampleCase{"pal-dv2.avi", "\ttype II DV AVI format"}),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so pal-dv1.avi becomes pal_dv1_avi.
                           std::string name = info.param.file;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace qav
