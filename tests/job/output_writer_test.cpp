// SPDX-License-Identifier: GPL-3.0-or-later
// The output path: long unstamped stretches copied by the system from the
// input, everything else written directly to the disk in aligned chunks.
// The file that comes out is the one written through the page cache, in
// every container, whether copies and direct writes go through, are refused
// at once or part way, or fill the disk; a stop keeps the frames before it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job_harness.h"

namespace qav {
namespace {

using fixture::Bytes;
using testing::JobHarness;

// The date shown for the first second only: the rest of each sample (about
// 3.5 MB) is a stretch the stamping leaves as it is.
struct BriefStampJob : JobHarness {
  explicit BriefStampJob(const std::string& name) {
    input = dir.file(name);
    output = dir.file("out") + "/" + name;
    options.stampDate = 1;
    options.stampMode = DateChange;
    options.dateChangeSeconds = 1;
  }
};

// Copies through the real call, counting them and the bytes they moved.
struct CopyLog {
  int calls = 0;
  int64_t bytes = 0;
};

ssize_t realCopy(int fdIn, off_t* offsetIn, int fdOut, size_t count) {
  return ::copy_file_range(fdIn, offsetIn, fdOut, nullptr, count, 0);
}

DataFile::CopyFunction countedCopy(CopyLog& log) {
  return [&log](int fdIn, off_t* offsetIn, int fdOut, size_t count) -> ssize_t {
    ++log.calls;
    const ssize_t put = realCopy(fdIn, offsetIn, fdOut, count);
    if (put > 0) log.bytes += put;
    return put;
  };
}

// The output of the sample written from memory throughout (no copy seam:
// the test folder's ext4 or tmpfs is no volume whose copies share blocks).
Bytes writtenOutput(const std::string& name) {
  BriefStampJob job(name);
  EXPECT_EQ(job.run(fixture::readFile(fixture::testdata(name))), 0) << name;
  return job.outputBytes();
}

const char* const kContainers[] = {"pal.avi", "ntsc.avi", "typei.avi", "pal.dv", "ntsc.dv", "pal.mov",
                                   "ntsc-co64.mov", "pal-chunks.mov", "pal.mkv", "ntsc-live.mkv",
                                   "pal-groups.mkv"};

TEST(OutputCopies, EveryContainerComesOutAsWrittenFromMemory) {
  for (const char* name : kContainers) {
    const Bytes expected = writtenOutput(name);
    BriefStampJob job(name);
    CopyLog log;
    job.seams.outputCopy = countedCopy(log);
    ASSERT_EQ(job.run(fixture::readFile(fixture::testdata(name))), 0) << name;
    EXPECT_GT(job.report.stampedFrames, 0) << name;
    // Most of the unstamped second went by copy, and the file is the same.
    EXPECT_GT(log.bytes, int64_t(2) << 20) << name;
    EXPECT_TRUE(job.outputBytes() == expected) << name;
  }
}

// Refusals the system gives where it cannot copy between two files.
struct Refusal {
  const char* what;
  int err;           // 0: copies nothing and says nothing (a short copy)
  int callsFirst;    // copies that go through first
  size_t partBytes;  // then: copied in part before the refusal
};

TEST(OutputCopies, ARefusedCopyIsWrittenInstead) {
  const Refusal kRefusals[] = {
      {"another file system", EXDEV, 0, 0},
      {"no such call", ENOSYS, 0, 0},
      {"not supported", EOPNOTSUPP, 0, 0},
      {"invalid for these files", EINVAL, 0, 0},
      {"a short copy at once", 0, 0, 0},
      {"refused after a copy", EXDEV, 1, 0},
      {"refused after part of a copy", EOPNOTSUPP, 1, 5000},
      {"short after part of a copy", 0, 1, 70001},
  };
  for (const char* name : {"pal.avi", "ntsc.mov", "pal.dv", "pal.mkv"}) {
    const Bytes expected = writtenOutput(name);
    for (const Refusal& r : kRefusals) {
      BriefStampJob job(name);
      int calls = 0;
      int afterRefusal = 0;
      bool refused = false;
      bool partDone = false;
      job.seams.outputCopy = [&](int fdIn, off_t* offsetIn, int fdOut, size_t count) -> ssize_t {
        if (refused) {
          ++afterRefusal;
          errno = EBADF;
          return -1;
        }
        if (calls < r.callsFirst) {
          ++calls;
          return realCopy(fdIn, offsetIn, fdOut, count);
        }
        if (r.partBytes > 0 && !partDone) {
          partDone = true;
          return realCopy(fdIn, offsetIn, fdOut, std::min(count, r.partBytes));
        }
        refused = true;
        if (r.err == 0) return 0;
        errno = r.err;
        return -1;
      };
      ASSERT_EQ(job.run(fixture::readFile(fixture::testdata(name))), 0) << name << ": " << r.what;
      EXPECT_TRUE(refused) << name << ": " << r.what;
      EXPECT_EQ(afterRefusal, 0) << name << ": " << r.what << " (copies tried after the refusal)";
      EXPECT_TRUE(job.outputBytes() == expected) << name << ": " << r.what;
    }
  }
}

using fixture::namesIn;

TEST(OutputCopies, ACopyThatFillsTheDiskFailsTheJobAndLeavesNoFile) {
  for (int err : {ENOSPC, EDQUOT, EIO}) {
    BriefStampJob job("pal.avi");
    job.seams.outputCopy = [&](int, off_t*, int, size_t) -> ssize_t {
      errno = err;
      return -1;
    };
    EXPECT_EQ(job.run(fixture::readFile(fixture::testdata("pal.avi"))), 1) << err;
    EXPECT_EQ(job.log().back(), writeFailedLine(std::strerror(err))) << err;
    EXPECT_FALSE(job.outputExists()) << err;
    EXPECT_TRUE(namesIn(job.dir.file("out")).empty()) << err;
  }
}

// A stop while the unstamped stretch is being copied keeps the frames
// before the frame at hand, as a stop while writing does: the copies due
// are in the file before it is cut.
TEST(OutputCopies, AStopDuringCopiesKeepsTheFramesBeforeIt) {
  for (const char* name : {"pal.avi", "pal.dv", "pal.mov", "pal.mkv"}) {
    const Bytes in = fixture::readFile(fixture::testdata(name));
    const Bytes whole = writtenOutput(name);
    BriefStampJob job(name);
    job.params.threads = 1;  // each record leaves before the next is read
    CopyLog log;
    job.seams.outputCopy = countedCopy(log);
    // Pressed as the walk reads the pack areas (and only those) of a frame
    // in the last sixth of the file: the records before it are copies, due
    // but not yet made.
    job.seams.inputRead = [&](int fd, void* p, size_t n, off_t at) -> ssize_t {
      const std::vector<std::string> lines = job.ui.logLines();
      const bool walking = std::find(lines.begin(), lines.end(), "Start time stamping ...") != lines.end();
      if (walking && n == 6 * 80 && at > static_cast<off_t>(in.size() * 5 / 6)) job.stop = 1;
      return ::pread(fd, p, n, at);
    };
    ASSERT_EQ(job.run(in), 1) << name;
    EXPECT_GT(log.bytes, 0) << name;
    const std::string line = job.log().back();
    ASSERT_EQ(line.rfind("Partial output kept: " + job.partial(), 0), 0u) << name << ": " << line;
    int kept = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.rfind('(') + 1, "%d", &kept), 1) << line;
    EXPECT_GT(kept, 32) << name;  // every stamped frame and copied ones after them
    EXPECT_LT(kept, 50) << name;
    // Raw DV has no container to close: the partial file is the whole
    // output's first frames, byte for byte.
    if (std::string(name) == "pal.dv") {
      const Bytes partial = fixture::readFile(job.partial());
      ASSERT_EQ(partial.size(), static_cast<size_t>(kept) * 144000u);
      EXPECT_TRUE(std::equal(partial.begin(), partial.end(), whole.begin())) << name;
    }
  }
}

// Direct writes as a disk takes them: every one aligned, counted.
struct DirectLog {
  int calls = 0;
  int unaligned = 0;
};

DataFile::PositionedWriteFunction countedDirectWrite(DirectLog& log) {
  return [&log](int fd, const void* p, size_t n, off_t at) -> ssize_t {
    ++log.calls;
    const int64_t a = DataFile::kDirectAlignment;
    if (at % a != 0 || static_cast<int64_t>(n) % a != 0 || reinterpret_cast<uintptr_t>(p) % a != 0) ++log.unaligned;
    return ::pwrite(fd, p, n, at);
  };
}

// The output of the sample, date and time on every frame, written through
// the page cache (a write seam keeps every byte there).
Bytes pageCacheOutput(const std::string& name) {
  BriefStampJob job(name);
  job.options.stampMode = AllFrames;
  job.options.stampTime = 1;
  job.seams.outputWrite = [](int fd, const void* p, size_t n) { return ::write(fd, p, n); };
  EXPECT_EQ(job.run(fixture::readFile(fixture::testdata(name))), 0) << name;
  return job.outputBytes();
}

struct EveryFrameJob : BriefStampJob {
  explicit EveryFrameJob(const std::string& name) : BriefStampJob(name) {
    options.stampMode = AllFrames;
    options.stampTime = 1;
  }
};

TEST(OutputDirectWrites, EveryContainerComesOutAsThroughThePageCache) {
  for (const char* name : kContainers) {
    const Bytes expected = pageCacheOutput(name);
    for (const bool undoFile : {false, true}) {
      EveryFrameJob job(name);
      job.options.keepUndoFile = undoFile ? 1 : 0;
      DirectLog log;
      job.seams.outputDirectWrite = countedDirectWrite(log);
      ASSERT_EQ(job.run(fixture::readFile(fixture::testdata(name))), 0) << name;
      // Whole chunks went directly, the end through the page cache.
      EXPECT_GE(log.calls, 2) << name;
      EXPECT_EQ(log.unaligned, 0) << name;
      EXPECT_TRUE(job.outputBytes() == expected) << name << (undoFile ? " with an undo file" : "");
    }
  }
}

// A short clip's few chunks would not pay for the writer's thread.
TEST(OutputDirectWrites, AShortInputGoesThroughThePageCache) {
  const Bytes whole = fixture::readFile(fixture::testdata("pal.dv"));
  const Bytes shortClip(whole.begin(), whole.begin() + 20 * 144000);
  EveryFrameJob written("short.dv");
  written.seams.outputWrite = [](int fd, const void* p, size_t n) { return ::write(fd, p, n); };
  ASSERT_EQ(written.run(shortClip), 0);
  EveryFrameJob job("short.dv");
  DirectLog log;
  job.seams.outputDirectWrite = countedDirectWrite(log);
  ASSERT_EQ(job.run(shortClip), 0);
  EXPECT_EQ(log.calls, 0);
  EXPECT_TRUE(job.outputBytes() == written.outputBytes());
}

TEST(OutputDirectWrites, ARefusedDirectWriteGoesThroughThePageCache) {
  for (const char* name : {"pal.avi", "ntsc.mov", "pal.dv", "pal.mkv"}) {
    const Bytes expected = pageCacheOutput(name);
    for (const int refuseAt : {1, 2, 3}) {
      EveryFrameJob job(name);
      int calls = 0;
      int afterRefusal = 0;
      job.seams.outputDirectWrite = [&](int fd, const void* p, size_t n, off_t at) -> ssize_t {
        if (calls >= refuseAt) ++afterRefusal;
        if (++calls == refuseAt) {
          errno = EINVAL;
          return -1;
        }
        return ::pwrite(fd, p, n, at);
      };
      ASSERT_EQ(job.run(fixture::readFile(fixture::testdata(name))), 0) << name << " " << refuseAt;
      EXPECT_EQ(calls, refuseAt) << name << " " << refuseAt;
      EXPECT_EQ(afterRefusal, 0) << name << " " << refuseAt;
      EXPECT_TRUE(job.outputBytes() == expected) << name << " " << refuseAt;
    }
  }
}

TEST(OutputDirectWrites, AFailedDirectWriteFailsTheJobAndLeavesNoFile) {
  for (const int err : {ENOSPC, EIO}) {
    for (const int failAt : {1, 2}) {
      EveryFrameJob job("pal.avi");
      int calls = 0;
      job.seams.outputDirectWrite = [&](int fd, const void* p, size_t n, off_t at) -> ssize_t {
        if (++calls == failAt) {
          errno = err;
          return -1;
        }
        return ::pwrite(fd, p, n, at);
      };
      EXPECT_EQ(job.run(fixture::readFile(fixture::testdata("pal.avi"))), 1) << err << " " << failAt;
      EXPECT_EQ(job.log().back(), writeFailedLine(std::strerror(err))) << err << " " << failAt;
      EXPECT_FALSE(job.outputExists()) << err;
      EXPECT_TRUE(namesIn(job.dir.file("out")).empty()) << err << " " << failAt;
    }
  }
}

// A stop while chunks are on their way keeps the frames before the frame at
// hand: every chunk handed over, and the part filled, are in the file
// before it is cut.
TEST(OutputDirectWrites, AStopKeepsTheFramesBeforeIt) {
  for (const char* name : {"pal.avi", "pal.dv", "pal.mov", "pal.mkv"}) {
    const Bytes whole = pageCacheOutput(name);
    EveryFrameJob job(name);
    job.params.threads = 1;
    DirectLog log;
    const DataFile::PositionedWriteFunction write = countedDirectWrite(log);
    job.seams.outputDirectWrite = [&](int fd, const void* p, size_t n, off_t at) -> ssize_t {
      if (log.calls == 1) job.stop = 1;  // pressed as the second chunk goes out
      return write(fd, p, n, at);
    };
    ASSERT_EQ(job.run(fixture::readFile(fixture::testdata(name))), 1) << name;
    const std::string line = job.log().back();
    ASSERT_EQ(line.rfind("Partial output kept: " + job.partial(), 0), 0u) << name << ": " << line;
    int kept = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.rfind('(') + 1, "%d", &kept), 1) << line;
    EXPECT_GT(kept, 4 * 1048576 / 144000 - 2) << name;
    EXPECT_LT(kept, 50) << name;
    if (std::string(name) == "pal.dv") {
      const Bytes partial = fixture::readFile(job.partial());
      ASSERT_EQ(partial.size(), static_cast<size_t>(kept) * 144000u);
      EXPECT_TRUE(std::equal(partial.begin(), partial.end(), whole.begin())) << name;
    }
  }
}

}  // namespace
}  // namespace qav
