// SPDX-License-Identifier: GPL-3.0-or-later
// Output file times: the modification time from the last recording time as
// local wall-clock time of the recording date, the access time untouched.

#include "job/file_times.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace qav {
namespace {

// Central European time with its daylight-saving rule, spelled out so the
// test needs no time-zone database.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

RecordingDateTime recording(int year, int month, int day, int hour, int minute, int second) {
  RecordingDateTime r{};
  r.tm_year = year - 1900;
  r.tm_mon = month - 1;
  r.tm_mday = day;
  r.tm_hour = hour;
  r.tm_min = minute;
  r.tm_sec = second;
  r.tm_yday = -1;
  r.tm_isdst = -1;
  return r;
}

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = recording(year, month, day, hour, minute, second);
  t.tm_isdst = 0;
  return timegm(&t);
}

class OutputFileTimesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qav-times-XXXXXX").string();
    fd_ = mkstemp(pattern.data());
    ASSERT_GE(fd_, 0);
    path_ = pattern;
    ASSERT_EQ(write(fd_, "data", 4), 4);
    // Known old times, so any change shows.
    struct timespec old[2] = {{kOldAccess, 0}, {kOldModify, 0}};
    ASSERT_EQ(futimens(fd_, old), 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  struct stat times() const {
    struct stat st {};
    EXPECT_EQ(fstat(fd_, &st), 0);
    return st;
  }

  static constexpr std::time_t kOldAccess = 1000000000;  // 2001-09-09
  static constexpr std::time_t kOldModify = 1100000000;  // 2004-11-09
  int fd_ = -1;
  std::string path_;
  StampOptions options_;
};

TEST_F(OutputFileTimesTest, ModificationTimeIsLastRecordingInLocalTimeOfThatDate) {
  ScopedTimeZone tz(kBerlin);
  options_.lastTimecodeAsModification = 1;
  struct Case {
    RecordingDateTime last;
    std::time_t expected;
  } cases[] = {
      // Summer: CEST, two hours ahead of UTC, whatever the season today.
      {recording(2005, 7, 1, 12, 0, 0), utc(2005, 7, 1, 10, 0, 0)},
      // Winter: CET, one hour ahead.
      {recording(2005, 3, 9, 21, 50, 38), utc(2005, 3, 9, 20, 50, 38)},
      // The last hour before the spring change, and the first after it.
      {recording(2005, 3, 27, 1, 59, 59), utc(2005, 3, 27, 0, 59, 59)},
      {recording(2005, 3, 27, 3, 0, 0), utc(2005, 3, 27, 1, 0, 0)},
      // Two-digit years map into this century.
      {recording(2026, 12, 31, 23, 59, 59), utc(2026, 12, 31, 22, 59, 59)},
  };
  const RecordingDateTime first = recording(2005, 1, 1, 0, 0, 0);
  for (const auto& c : cases) {
    ASSERT_TRUE(setFileTimesFromRecording(fd_, options_, first, c.last));
    const struct stat st = times();
    EXPECT_EQ(st.st_mtim.tv_sec, c.expected) << c.last.tm_mon + 1 << "/" << c.last.tm_mday;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(st.st_atim.tv_sec, kOldAccess);
  }
}

TEST_F(OutputFileTimesTest, RecordingTimeFollowsTheZoneItIsConvertedIn) {
  options_.lastTimecodeAsModification = 1;
  const RecordingDateTime last = recording(2010, 8, 15, 18, 30, 0);
  {
    ScopedTimeZone tz("UTC0");
    ASSERT_TRUE(setFileTimesFromRecording(fd_, options_, last, last));
    EXPECT_EQ(times().st_mtim.tv_sec, utc(2010, 8, 15, 18, 30, 0));
  }
  {
    ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");
    ASSERT_TRUE(setFileTimesFromRecording(fd_, options_, last, last));
    EXPECT_EQ(times().st_mtim.tv_sec, utc(2010, 8, 15, 22, 30, 0));
  }
}

TEST_F(OutputFileTimesTest, NothingIsTouchedWithoutAValidRecording) {
  const RecordingDateTime none = recording(1900, 1, 0, 0, 0, 0);  // tm_year 0: no valid frame
  for (int first = 0; first < 2; ++first) {
    for (int last = 0; last < 2; ++last) {
      options_.firstTimecodeAsCreation = first;
      options_.lastTimecodeAsModification = last;
      EXPECT_FALSE(setFileTimesFromRecording(fd_, options_, none, none));
      const struct stat st = times();
      EXPECT_EQ(st.st_mtim.tv_sec, kOldModify);
      EXPECT_EQ(st.st_atim.tv_sec, kOldAccess);
    }
  }
}

std::time_t realtimeSeconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return now.tv_sec;
}

TEST_F(OutputFileTimesTest, ModificationTimeIsNowUnlessTheLastTimecodeIsAsked) {
  // Both boxes off, or only the creation box (which this system cannot
  // honour): the modification time is the moment the job finishes.
  const RecordingDateTime first = recording(2005, 3, 9, 21, 50, 38);
  const RecordingDateTime last = recording(2005, 3, 9, 21, 51, 0);
  for (int creation = 0; creation < 2; ++creation) {
    options_.firstTimecodeAsCreation = creation;
    options_.lastTimecodeAsModification = 0;
    // The kernel stamps "now" from its coarse clock or, on newer kernels,
    // from the fine one, which may have passed the next second already:
    // the bounds are the coarse clock before and the fine one after.
    const std::time_t before = realtimeSeconds(CLOCK_REALTIME_COARSE);
    ASSERT_TRUE(setFileTimesFromRecording(fd_, options_, first, last));
    const std::time_t after = realtimeSeconds(CLOCK_REALTIME);
    const struct stat st = times();
    EXPECT_GE(st.st_mtim.tv_sec, before);
    EXPECT_LE(st.st_mtim.tv_sec, after);
    EXPECT_EQ(st.st_atim.tv_sec, kOldAccess);
  }
}

TEST_F(OutputFileTimesTest, AdjustedRecordingMovesTheFileTime) {
  // The job hands over adjusted times; one hour later on the clock is one
  // hour later on the file, across a day boundary too.
  ScopedTimeZone tz(kBerlin);
  options_.lastTimecodeAsModification = 1;
  const RecordingDateTime first = recording(2005, 6, 1, 0, 0, 0);
  ASSERT_TRUE(setFileTimesFromRecording(fd_, options_, first, recording(2005, 6, 30, 23, 30, 0)));
  const std::time_t base = times().st_mtim.tv_sec;
  ASSERT_TRUE(setFileTimesFromRecording(fd_, options_, first, recording(2005, 7, 1, 0, 30, 0)));
  EXPECT_EQ(times().st_mtim.tv_sec - base, 3600);
}

TEST(RecordingToUtc, IgnoresStaleWeekdayAndDstFields) {
  ScopedTimeZone tz(kBerlin);
  RecordingDateTime r = recording(2005, 7, 1, 12, 0, 0);
  r.tm_wday = 6;
  r.tm_yday = 3;
  r.tm_isdst = 0;  // a stale flag must not shift the result by an hour
  EXPECT_EQ(recordingToUtc(r), utc(2005, 7, 1, 10, 0, 0));
}

}  // namespace
}  // namespace qav
