// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "support/dv_fixture.h"
#include "support/small_volume.h"

namespace qav {
namespace {

using fixture::Bytes;
using fixture::TempDir;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Exercises DataFile on real files in a temporary folder: opening and locking, reading, writing,
// copying, flushing and temporary files. Where a failure or a short transfer is needed, a test
// swaps the system call behind one operation through a set...Function seam, then checks the return
// code, the stored error and what is left on disk. Flushes may run on a second thread, so FlushLog
// records them under a mutex and writeMebibytes supplies enough data to start them. The last tests
// cover the free functions for paths, free space and file identity.
TEST(DataFile, EmptyPathReturnsMinusOneSilentlyAndKeepsTheOpenFile) {
  TempDir dir;
  fixture::writeFile(dir.file("a"), Bytes{1, 2, 3});
  DataFile f;
  ASSERT_EQ(f.open(dir.file("a"), true), 0);
  CaptureStderr();
  EXPECT_EQ(f.open("", true), DataFile::kNotOpen);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_TRUE(f.isOpen());
  EXPECT_EQ(f.path(), dir.file("a"));
  uint8_t b[3];
  // All three bytes still arrive, so the refused open changed neither the descriptor nor its
  // position.
  EXPECT_EQ(f.read(b, 3), 3);
}

TEST(DataFile, MissingInputIsRefusedWithDiagnostic) {
  TempDir dir;
  DataFile f;
  CaptureStderr();
  EXPECT_EQ(f.open(dir.file("missing.avi"), true), DataFile::kPlatformFailure);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: can not open file.\n");
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.lastOpenError(), ENOENT);
  EXPECT_FALSE(f.lastOpenWasSharingViolation());
  // A failed open leaves no path behind, while a file that was open keeps its path after close.
  EXPECT_EQ(f.path(), "");
}

TEST(DataFile, OperationsOnAClosedFileReportNotOpen) {
  DataFile f;
  uint8_t b[4] = {};
  CaptureStderr();
  EXPECT_EQ(f.read(b, 4), DataFile::kNotOpen);
  EXPECT_EQ(f.write(b, 4), DataFile::kNotOpen);
  EXPECT_EQ(f.seek(0, SeekOrigin::Begin), DataFile::kNotOpen);
  // One line for each refused call, in contrast to the empty path, which is refused without a
  // word.
  EXPECT_EQ(GetCapturedStderr(), "ERROR: file is not valid.\nERROR: file is not valid.\nERROR: file is not valid.\n");
  f.close();  // harmless
}

TEST(DataFile, ZeroCountsTouchNothing) {
  TempDir dir;
  DataFile out;
  ASSERT_EQ(out.open(dir.file("o"), false), 0);
  int calls = 0;
  // Counts the system calls while still writing for real, so a zero count that reached the system
  // would show.
  out.setWriteFunction([&](int fd, const void* p, size_t n) {
    ++calls;
    return ::write(fd, p, n);
  });
  EXPECT_EQ(out.write("x", 0), 0);
  EXPECT_EQ(calls, 0);
  out.close();
  DataFile in;
  ASSERT_EQ(in.open(dir.file("o"), true), 0);
  uint8_t b;
  EXPECT_EQ(in.read(&b, 0), 0);
  EXPECT_EQ(in.tell(), 0);
}

TEST(DataFile, ReadSeekTellAndSize) {
  TempDir dir;
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  fixture::writeFile(dir.file("in"), data);
  DataFile f;
  ASSERT_EQ(f.open(dir.file("in"), true), 0);
  EXPECT_EQ(f.size(), 1000u);
  uint8_t b[600];
  EXPECT_EQ(f.read(b, 600), 600);
  EXPECT_EQ(f.tell(), 600);
  EXPECT_EQ(f.read(b, 600), 400);  // short read at the end
  // The pattern repeats every 256 bytes, so data[600] is 88 while data[0] is 0: the second read
  // went on from 600 and did not start over.
  EXPECT_EQ(b[0], data[600]);
  EXPECT_EQ(f.read(b, 600), 0);
  // The position was 1000 after the reads, so 100 back is 900. A seek returns the new position
  // counted from the start.
  EXPECT_EQ(f.seek(-100, SeekOrigin::Current), 900);
  EXPECT_EQ(f.seek(10, SeekOrigin::Begin), 10);
  EXPECT_EQ(f.read(b, 1), 1);
  EXPECT_EQ(b[0], 10);
  f.close();
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.path(), dir.file("in"));  // the path survives close
}

TEST(DataFile, SizeAboveFourGibIsReportedInFull) {
  TempDir dir;
  // 5368709127 bytes. Cut to 32 bits this would read 1073741831, so a narrow type anywhere on the
  // way shows in the comparison.
  const uint64_t big = (5ull << 30) + 7;
  int fd = ::open(dir.file("big").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Extending by truncation leaves a hole, so the file needs hardly any disk space. A file system
  // that refuses this skips the test.
  if (::ftruncate(fd, static_cast<off_t>(big)) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no sparse files here";
  }
  ::close(fd);
  DataFile f;
  ASSERT_EQ(f.open(dir.file("big"), true), 0);
  EXPECT_EQ(f.size(), big);
  EXPECT_EQ(f.seek(static_cast<int64_t>(big) - 1, SeekOrigin::Begin), static_cast<int64_t>(big) - 1);
}

TEST(DataFile, OutputReplacesAnExistingFileAndHasNoSize) {
  TempDir dir;
  fixture::writeFile(dir.file("o"), Bytes(5000, 9));
  DataFile f;
  ASSERT_EQ(f.open(dir.file("o"), false), 0);
  // The size stays 0 for an output, though 5000 bytes were at the name before it was opened.
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.write("abc", 3), 3);
  f.close();
  EXPECT_EQ(fixture::readFile(dir.file("o")), (Bytes{'a', 'b', 'c'}));
}

TEST(DataFile, OutputHeldElsewhereIsASharingViolationAndStaysIntact) {
  TempDir dir;
  fixture::writeFile(dir.file("o"), Bytes(100, 7));
  int other = ::open(dir.file("o").c_str(), O_RDONLY);
  // Locks taken with flock belong to the open file, not to the process, so a second descriptor
  // here conflicts just as another program's would.
  ASSERT_EQ(::flock(other, LOCK_SH), 0);  // another program reading it
  DataFile f;
  CaptureStderr();
  EXPECT_EQ(f.open(dir.file("o"), false), DataFile::kPlatformFailure);
  EXPECT_EQ(GetCapturedStderr(), "ERROR: can not open file.\n");
  EXPECT_TRUE(f.lastOpenWasSharingViolation());
  // The old content may go only once the lock is held. Truncating as part of the open call would
  // already have emptied the file by the time the lock is refused.
  EXPECT_EQ(fixture::readFile(dir.file("o")), Bytes(100, 7));  // not emptied
  ::close(other);
  // Closing the other descriptor released its lock, and the same object can open after an earlier
  // failure.
  EXPECT_EQ(f.open(dir.file("o"), false), 0);
}

TEST(DataFile, InputBeingWrittenElsewhereCannotBeOpened) {
  TempDir dir;
  fixture::writeFile(dir.file("in"), Bytes(10, 1));
  DataFile writer;
  // Opening for output also empties the file, so the later readers open one of zero bytes; only
  // their right to open it matters here.
  ASSERT_EQ(writer.open(dir.file("in"), false), 0);
  DataFile reader;
  CaptureStderr();
  EXPECT_EQ(reader.open(dir.file("in"), true), DataFile::kPlatformFailure);
  // Ends the capture even though the text is not compared: gtest allows one stderr capture at a
  // time, and the next CaptureStderr would abort.
  GetCapturedStderr();
  writer.close();
  EXPECT_EQ(reader.open(dir.file("in"), true), 0);
  // Two readers share the file.
  DataFile second;
  EXPECT_EQ(second.open(dir.file("in"), true), 0);
}

TEST(DataFile, UnwritablePlaceIsNotASharingViolation) {
  TempDir dir;
  DataFile f;
  CaptureStderr();
  EXPECT_EQ(f.open(dir.file("no-such-dir/o.avi"), false), DataFile::kPlatformFailure);
  GetCapturedStderr();
  // The missing folder makes this open fail too, but only a lock held elsewhere may count as a
  // sharing violation.
  EXPECT_FALSE(f.lastOpenWasSharingViolation());
}

TEST(DataFile, OnlyRegularFilesOpenAndAFifoDoesNotBlock) {
  TempDir dir;
  // A plain open of a FIFO waits until the other end is opened. Nobody does that here, so a
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ::mkdir(dir.file("folder").c_str(), 0755);
  for (const std::string name : {"fifo", "folder"}) {
    for (bool reading : {true, false}) {
      DataFile f;
      CaptureStderr();
      EXPECT_EQ(f.open(dir.file(name), reading), DataFile::kPlatformFailure) << name << reading;
      GetCapturedStderr();
      // The system opens a folder for reading but refuses it for writing with EISDIR. Both ways
      // must lead to the same answer.
      EXPECT_TRUE(f.lastOpenWasNotRegular()) << name << reading;
    }
  }
  DataFile device;
  CaptureStderr();
  EXPECT_EQ(device.open("/dev/null", true), DataFile::kPlatformFailure);
  GetCapturedStderr();
  EXPECT_TRUE(device.lastOpenWasNotRegular());
}

TEST(DataFile, ReadErrorsAreErrorsNotTheEndOfTheFile) {
  TempDir dir;
  fixture::writeFile(dir.file("in"), Bytes(1000, 4));
  DataFile f;
  ASSERT_EQ(f.open(dir.file("in"), true), 0);
  // A disk that is readable up to byte 600 and fails from there on. Reads that start earlier are
  // cut at 600, so the error comes only with the following call.
  f.setReadFunction([](int fd, void* p, size_t n, off_t at) -> ssize_t {
    if (at >= 600) {
      errno = EIO;
      return -1;
    }
    return ::pread(fd, p, std::min<size_t>(n, 600 - static_cast<size_t>(at)), at);
  });
  Bytes buffer(1000);
  EXPECT_EQ(f.readAt(0, buffer.data(), 500), 500);
  // The first call yields bytes 500 to 599 and the next one fails. Returning the 100 bytes as a
  // short count would look like the end of the file, so the error takes precedence.
  EXPECT_EQ(f.readAt(500, buffer.data(), 500), DataFile::kPlatformFailure);
  EXPECT_EQ(f.lastError(), EIO);
  EXPECT_EQ(f.lastErrorText(), std::strerror(EIO));
  ASSERT_EQ(f.seek(0, SeekOrigin::Begin), 0);
  EXPECT_EQ(f.read(buffer.data(), 1000), DataFile::kPlatformFailure);
  // readAt leaves the position where read() goes on.
  f.setReadFunction(nullptr);
  ASSERT_EQ(f.seek(10, SeekOrigin::Begin), 10);
  EXPECT_EQ(f.readAt(900, buffer.data(), 200), 100);  // the end of the file
  EXPECT_EQ(f.tell(), 10);
  EXPECT_EQ(f.read(buffer.data(), 5), 5);
  EXPECT_EQ(f.tell(), 15);
}

TEST(DataFile, TemporaryFileIsNewPrivateAndLocked) {
  TempDir dir;
  const int folderFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folderFd, 0);
  DataFile a, b;
  ASSERT_EQ(a.createTemporary(folderFd, dir.path()), 0);
  ASSERT_EQ(b.createTemporary(folderFd, dir.path()), 0);
  EXPECT_NE(a.path(), b.path());
  // A short fixed pattern, whatever the final name: ".qav-" and six characters.
  EXPECT_EQ(a.path().rfind(dir.path() + "/.qav-", 0), 0u) << a.path();
  EXPECT_EQ(a.path().size(), dir.path().size() + 1 + 11) << a.path();
  EXPECT_TRUE(isTemporaryName(fileNameOfPath(a.path())));
  struct stat st {};
  ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const int other = ::open(a.path().c_str(), O_RDONLY);
  // LOCK_NB makes the refusal return at once. Without it the call would wait for a lock that this
  // very thread holds through `a`.
  EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);  // held exclusively
  ::close(other);
  a.close();
  b.close();
  ::close(folderFd);
  DataFile missing;
  EXPECT_EQ(missing.createTemporary(-1, dir.file("no-such-dir")), DataFile::kPlatformFailure);
  // EBADF comes from the invalid folder descriptor; the path, which does not exist either, would
  // have given ENOENT. The file is thus created relative to the descriptor.
  EXPECT_EQ(missing.lastOpenError(), EBADF);
}

TEST(DataFile, TemporaryNamesOfThisProgramAndItsEarlierVersions) {
  struct Case {
    const char* name;
    bool temporary;
  };
  // A temporary name starts with a dot, may carry a file name and another dot, and ends in "qav-"
  // and six letters or digits. The refused ones lack the leading dot, have five characters, have a
  // dash as the sixth, lack the mark altogether, or have nothing between two leading dots.
  for (const Case& c : {Case{".qav-Ab12xZ", true}, Case{".pal.avi.qav-Ab12xZ", true}, Case{".a.qav-000000", true},
                        Case{"qav-Ab12xZ", false}, Case{".qav-Ab12x", false}, Case{".qav-Ab12x-", false},
                        Case{"pal.avi", false}, Case{"..qav-Ab12xZ", false}}) {
    EXPECT_EQ(isTemporaryName(c.name), c.temporary) << c.name;
  }
}

struct WriteFailureCase {
  int err;
  bool deleted;
};

class DataFileWriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

// Ten bytes are written before the seam starts to fail, so there is a real partial file to delete
// or to keep.
TEST_P(DataFileWriteFailure, FullDiskDeletesTheFileOtherFailuresKeepIt) {
  TempDir dir;
  DataFile f;
  ASSERT_EQ(f.open(dir.file("o"), false), 0);
  ASSERT_EQ(f.write("0123456789", 10), 10);
  const int err = GetParam().err;
  f.setWriteFunction([err](int, const void*, size_t) -> ssize_t {
    errno = err;
    return -1;
  });
  EXPECT_EQ(f.write("abc", 3), DataFile::kPlatformFailure);
  EXPECT_EQ(fixture::fileExists(dir.file("o")), !GetParam().deleted);
  // Deleting goes with closing: after a full disk the object is no longer open, after other errors
  // it still is.
  EXPECT_EQ(f.isOpen(), !GetParam().deleted);
  f.close();  // harmless afterwards
}

// An exhausted quota counts as a full disk. EFBIG, a limit on the size of one file, does not, and
// the file stays.
INSTANTIATE_TEST_SUITE_P(Errors, DataFileWriteFailure,
                         ::testing::Values(WriteFailureCase{ENOSPC, true}, WriteFailureCase{EDQUOT, true},
                                           WriteFailureCase{EIO, false}, WriteFailureCase{EFBIG, false}));

TEST(DataFile, ShortWritesAreContinuedUntilAllBytesAreOut) {
  TempDir dir;
  DataFile f;
  ASSERT_EQ(f.open(dir.file("o"), false), 0);
  // At most seven bytes a call, so 100 bytes take fifteen calls, the last one for two bytes. Each
  // has to start where the one before it stopped.
  f.setWriteFunction([](int fd, const void* p, size_t n) { return ::write(fd, p, std::min<size_t>(n, 7)); });
  Bytes data = fixture::neutralBytes(100);
  EXPECT_EQ(f.write(data.data(), 100), 100);
  f.close();
  EXPECT_EQ(fixture::readFile(dir.file("o")), data);
}

// A positioned write mends bytes in place: cut short by the system, it goes
// on from where it stopped, and the file's position stays where it was.
TEST(DataFile, PositionedWritesAreContinuedInPlaceAndLeaveThePosition) {
  TempDir dir;
  DataFile f;
  ASSERT_EQ(f.open(dir.file("o"), false), 0);
  const Bytes zeros(64, 0);
  ASSERT_EQ(f.write(zeros.data(), 64), 64);
  // Three bytes a call: the 20 bytes go out in seven calls at 10, 13, 16 and so on up to 28. An
  // offset that did not advance would overwrite the same three bytes.
  f.setPositionedWriteFunction(
      [](int fd, const void* p, size_t n, off_t at) { return ::pwrite(fd, p, std::min<size_t>(n, 3), at); });
  const Bytes data = fixture::neutralBytes(20);
  EXPECT_EQ(f.writeAt(10, data.data(), 20), 20);
  // Still behind the 64 zeros, so a plain write after the mending would append as before.
  EXPECT_EQ(f.tell(), 64);
  f.close();
  Bytes want = zeros;
  std::copy(data.begin(), data.end(), want.begin() + 10);
  EXPECT_EQ(fixture::readFile(dir.file("o")), want);
}

// A copy goes to the output's position from the source's offset; what the
// system refuses is said once and never tried again; a short copy goes on.
TEST(DataFile, CopiesAppendAtThePositionAndStopAtTheFirstRefusal) {
  struct Case {
    const char* what;
    size_t piece;  // bytes the system copies a call (0: all asked for)
    int refuseAfter;  // calls that go through (-1: all of them)
    int err;          // the refusal's errno, 0 for a call that copies nothing
    int64_t copied;   // what copyFrom returns for 100 bytes
  };
  const Case kCases[] = {
      {"all at once", 0, -1, 0, 100},
      {"seven bytes a call", 7, -1, 0, 100},
      {"another file system", 0, 0, EXDEV, 0},
      {"no such call", 0, 0, ENOSYS, 0},
      {"not supported", 0, 0, EOPNOTSUPP, 0},
      {"not for these files", 0, 0, EINVAL, 0},
      {"nothing copied", 0, 0, 0, 0},
      {"refused part way", 30, 2, EXDEV, 60},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    const Bytes source = fixture::neutralBytes(300);
    fixture::writeFile(dir.file("in"), source);
    DataFile in, out;
    ASSERT_EQ(in.open(dir.file("in"), true), 0);
    ASSERT_EQ(out.open(dir.file("o"), false), 0);
    ASSERT_EQ(out.write("head", 4), 4);
    int calls = 0;
    out.setCopyFunction([&](int fdIn, off_t* offsetIn, int fdOut, size_t n) -> ssize_t {
      // Lets `refuseAfter` calls through and refuses from then on. With 30 bytes a call and two
      // calls allowed, 60 bytes are copied and the third call is refused: copyFrom returns 60 and
      // not an error, so the caller knows where to go on.
      if (c.refuseAfter >= 0 && calls >= c.refuseAfter) {
        ++calls;
        errno = c.err;
        // A call that copies nothing and reports no error is also taken as a refusal; repeating it
        // could go on for ever.
        return c.err == 0 ? 0 : -1;
      }
      ++calls;
      // The source offset is passed by pointer and moved on by the system, so the input's own
      // position plays no part. The null output offset means the output's current position, which
      // is why the copy lands behind "head".
      return ::copy_file_range(fdIn, offsetIn, fdOut, nullptr, c.piece == 0 ? n : std::min(n, c.piece), 0);
    });
    EXPECT_EQ(out.copyFrom(in, 50, 100), c.copied) << c.what;
    EXPECT_EQ(out.copyRefused(), c.refuseAfter >= 0) << c.what;
    // Refused calls are counted as well, so an unchanged count proves that the second copyFrom did
    // not reach the system at all.
    const int callsBefore = calls;
    if (out.copyRefused()) {
      EXPECT_EQ(out.copyFrom(in, 150, 10), 0) << c.what;
      EXPECT_EQ(calls, callsBefore) << c.what << ": tried again after a refusal";
    }
    out.close();
    Bytes expected{'h', 'e', 'a', 'd'};
    expected.insert(expected.end(), source.begin() + 50, source.begin() + 50 + c.copied);
    EXPECT_EQ(fixture::readFile(dir.file("o")), expected) << c.what;
  }
}

// A full disk met by a copy deletes the file as one met by a write does;
// a file whose writes go through a test's seam copies nothing, so that
// seam sees every byte.
TEST(DataFile, CopiesMeetAFullDiskAsWritesDoAndDeferToAWriteSeam) {
  TempDir dir;
  fixture::writeFile(dir.file("in"), fixture::neutralBytes(100));
  DataFile in;
  ASSERT_EQ(in.open(dir.file("in"), true), 0);
  for (const int err : {ENOSPC, EIO}) {
    DataFile out;
    ASSERT_EQ(out.open(dir.file("o"), false), 0);
    out.setCopyFunction([err](int, off_t*, int, size_t) -> ssize_t {
      errno = err;
      return -1;
    });
    EXPECT_EQ(out.copyFrom(in, 0, 10), DataFile::kPlatformFailure) << err;
    EXPECT_EQ(out.lastError(), err);
    // Neither error is a refusal. A refusal means the bytes can still be written in another way;
    // these errors mean the output itself has failed.
    EXPECT_FALSE(out.copyRefused());
    EXPECT_EQ(fixture::fileExists(dir.file("o")), err != ENOSPC) << err;
  }
  DataFile out;
  ASSERT_EQ(out.open(dir.file("o"), false), 0);
  // This seam only passes the bytes on, yet its presence alone must turn copying off.
  out.setWriteFunction([](int fd, const void* p, size_t n) { return ::write(fd, p, n); });
  EXPECT_FALSE(out.copiesShareBlocks(in));
  // 0 and not a failure code: nothing was copied, and the caller has to write the bytes itself.
  EXPECT_EQ(out.copyFrom(in, 0, 10), 0);
  EXPECT_TRUE(out.copyRefused());
}

// Flushes seen by a fake disk: which kind, from which thread, on a
// descriptor that was still open.
struct FlushLog {
  // What one flush looked like: whether it covered the data only, which thread ran it, and whether
  // its descriptor was still valid once the wait was over.
  struct Call {
    bool dataOnly;
    bool onWritingThread;
    bool openAfterwards;
  };
  std::mutex mutex;
  std::vector<Call> calls;
  // Taken when the log is constructed, so the log has to be created on the thread that does the
  // writing.
  std::thread::id writer = std::this_thread::get_id();

  // With `closing`, a flush lasts until the writer says it is closing the
  // file, then a moment more in which a close that did not wait would run.
  DataFile::SyncFunction disk(int failDataOnlyWith = 0, const std::atomic<bool>* closing = nullptr) {
    // The function keeps a pointer to this log and may run on another thread. The log must
    // therefore outlive the DataFile, which the tests ensure by declaring it first.
    return [this, failDataOnlyWith, closing](int fd, bool dataOnly) {
      if (closing != nullptr) {
        // Ends the wait after a minute, so a writer that never sets the flag makes a check fail
        // and does not hang the run.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!closing->load() && std::chrono::steady_clock::now() < bound)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // Asking for the descriptor's flags fails once it is closed, and changes nothing while it is
      // open.
      const bool open = ::fcntl(fd, F_GETFD) != -1;
      // Locked only after the wait, so a slow flush does not keep others from recording theirs.
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back({dataOnly, std::this_thread::get_id() == writer, open});
      // Fails only the data-only flushes; the full flush at the end succeeds on its own account.
      if (dataOnly && failDataOnlyWith != 0) {
        errno = failDataOnlyWith;
        return -1;
      }
      return 0;
    };
  }
};

// Writes `mebibytes` MiB in 1 MiB pieces.
void writeMebibytes(DataFile& f, int mebibytes) {
  // One buffer serves all the pieces. A failed ASSERT leaves only this helper, and the calling
  // test runs on.
  const Bytes piece(1 << 20, 3);
  for (int i = 0; i < mebibytes; ++i) ASSERT_EQ(f.write(piece.data(), static_cast<int64_t>(piece.size())), 1 << 20);
}

TEST(DataFile, LongOutputsAreFlushedWhileWritingAndOnceMoreAtTheEnd) {
  TempDir dir;
  FlushLog log;
  DataFile f;
  ASSERT_EQ(f.open(dir.file("o"), false), 0);
  f.setSyncFunction(log.disk());
  writeMebibytes(f, 20);
  EXPECT_EQ(f.flushToDisk(), 0);
  // One background flush and the final one are the least; how many more there are depends on
  // timing. Reading the log without its mutex relies on no flush still running once flushToDisk
  // has returned.
  ASSERT_GE(log.calls.size(), 2u);
  // Stops before the last entry, which is the final flush. Writing `i + 1` avoids subtracting from
  // an unsigned size.
  for (size_t i = 0; i + 1 < log.calls.size(); ++i) {
    EXPECT_TRUE(log.calls[i].dataOnly) << i;
    EXPECT_FALSE(log.calls[i].onWritingThread) << i;  // the writing never waits for them
  }
  EXPECT_FALSE(log.calls.back().dataOnly);  // the last one also covers the file's metadata
  EXPECT_TRUE(log.calls.back().onWritingThread);
  f.close();
  EXPECT_EQ(fixture::readFile(dir.file("o")).size(), size_t{20} << 20);
}

TEST(DataFile, AFailedBackgroundFlushFailsTheFinalOne) {
  // The system reports a failed writeback to one flush only: the background
  // one that saw it must not let the final one succeed.
  TempDir dir;
  FlushLog log;
  DataFile f;
  ASSERT_EQ(f.open(dir.file("o"), false), 0);
  f.setSyncFunction(log.disk(EIO));
  // Enough for a background flush to start, which 8 MiB already does in
  // ClosingWaitsForAFlushUnderWay.
  writeMebibytes(f, 9);
  EXPECT_EQ(f.flushToDisk(), DataFile::kPlatformFailure);
  // errno belongs to one thread, so the background flush has to hand its error over for it to be
  // known here.
  EXPECT_EQ(f.lastError(), EIO);
  EXPECT_EQ(f.flushToDisk(), 0);  // reported once, as the system does
}

TEST(DataFile, AFailedFinalFlushIsAFailure) {
  // Whether or not background flushes went before it, the final full flush
  // is what says the file reached the disk.
  for (int mebibytes : {1, 9}) {
    TempDir dir;
    DataFile f;
    ASSERT_EQ(f.open(dir.file("o"), false), 0);
    int finalFlushes = 0;
    // Background flushes are real and succeed; only the full one fails. The counter can be a plain
    // int because full flushes run on the writing thread.
    f.setSyncFunction([&finalFlushes](int fd, bool dataOnly) {
      if (dataOnly) return ::fdatasync(fd);
      ++finalFlushes;
      errno = EIO;
      return -1;
    });
    writeMebibytes(f, mebibytes);
    EXPECT_EQ(f.flushToDisk(), DataFile::kPlatformFailure) << mebibytes;
    EXPECT_EQ(f.lastError(), EIO) << mebibytes;
    // A failed flush is not tried again: the system may report a lost write only once, and a
    // second attempt could then seem to succeed.
    EXPECT_EQ(finalFlushes, 1) << mebibytes;
  }
}

TEST(DataFile, ClosingWaitsForAFlushUnderWay) {
  TempDir dir;
  FlushLog log;
  std::atomic<bool> closing{false};
  {
    DataFile f;
    ASSERT_EQ(f.open(dir.file("o"), false), 0);
    f.setSyncFunction(log.disk(0, &closing));
    writeMebibytes(f, 8);  // a flush starts in the background, and lasts
    // Must come before close(). Closing waits for the flush and the flush waits for this flag, so
    // in the other order both would stand still until the bound of a minute runs out.
    closing = true;
    f.close();
  }
  std::lock_guard<std::mutex> lock(log.mutex);
  // Exactly one flush, so closing adds none of its own; asking for the final one is left to
  // flushToDisk.
  ASSERT_EQ(log.calls.size(), 1u);
  for (const FlushLog::Call& call : log.calls) EXPECT_TRUE(call.openAfterwards);
}

TEST(DataFile, FullDiskOnARealSmallVolume) {
  TempDir dir;
  const std::string mountPoint = dir.file("vol");
  const fixture::SmallVolume volume(mountPoint);
  if (!volume.mounted()) GTEST_SKIP() << volume.unavailable();
  {
    DataFile f;
    ASSERT_EQ(f.open(mountPoint + "/o", false), 0);
    Bytes block(64 * 1024, 1);
    int64_t r = 0;
    // Ten blocks make 640 KiB, more than the volume is expected to hold. The loop ends at the
    // first failure, so `r` keeps that result.
    for (int i = 0; i < 10 && r >= 0; ++i) r = f.write(block.data(), static_cast<int64_t>(block.size()));
    EXPECT_EQ(r, DataFile::kPlatformFailure);
    // The same outcome as with the simulated ENOSPC: the partial file is gone, and its space is
    // free again.
    EXPECT_FALSE(fixture::fileExists(mountPoint + "/o"));
  }
}

TEST(DataFile, FolderOfPath) {
  // The folder is what stands before the last slash. A file in the root gives "/" and not an empty
  // text, a bare name gives ".", and a path that ends in a slash loses only that slash.
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {{"/out/dir/a.avi", "/out/dir"}, {"/a.avi", "/"}, {"a.avi", "."}, {"rel/a.avi", "rel"},
               {"/out/dir/", "/out/dir"}};
  for (const Case& c : cases) EXPECT_EQ(folderOfPath(c.path), c.folder) << c.path;
}

TEST(DataFile, FreeBytesOfAnExistingFolder) {
  uint64_t freeBytes = 0;
  EXPECT_TRUE(freeBytesAvailable(std::filesystem::temp_directory_path().string(), &freeBytes));
  // The variable started at 0, so a larger value shows that the call filled it in.
  EXPECT_GT(freeBytes, 0u);
  EXPECT_FALSE(freeBytesAvailable("/no/such/folder/anywhere", &freeBytes));
}

TEST(DataFile, SameFileComparesIdentityNotSpelling) {
  TempDir dir;
  fixture::writeFile(dir.file("a.avi"), Bytes{1});
  // The same single byte as a.avi, so comparing size or content would wrongly call the two the
  // same file.
  fixture::writeFile(dir.file("b.avi"), Bytes{1});
  // A hard link is a second name for the same inode, while the symbolic link is a file of its own
  // that has to be followed to reach it.
  ASSERT_EQ(::link(dir.file("a.avi").c_str(), dir.file("hard.avi").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("a.avi").c_str(), dir.file("sym.avi").c_str()), 0);
  EXPECT_TRUE(sameExistingFile(dir.file("a.avi"), dir.file("a.avi")));
  EXPECT_TRUE(sameExistingFile(dir.file("a.avi"), dir.path() + "/./a.avi"));
  EXPECT_TRUE(sameExistingFile(dir.file("a.avi"), dir.file("hard.avi")));
  EXPECT_TRUE(sameExistingFile(dir.file("a.avi"), dir.file("sym.avi")));
  EXPECT_FALSE(sameExistingFile(dir.file("a.avi"), dir.file("b.avi")));
  // A name with no file behind it matches nothing, and the answer is a plain false.
  EXPECT_FALSE(sameExistingFile(dir.file("a.avi"), dir.file("missing.avi")));
}

}  // namespace
}  // namespace qav
