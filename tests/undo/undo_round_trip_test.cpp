// SPDX-License-Identifier: GPL-3.0-or-later
// Undo files: the stamped file and its undo file give back the input bit for
// bit, and whatever does not fit together is refused before anything is written.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "job/batch.h"
#include "undo/sha256.h"
#include "job/job_harness.h"
#include "undo/undo_file.h"
#include "undo/undo_restore.h"
#include "support/dv_damage.h"

namespace qav {
namespace {

using fixture::Bytes;
using testing::JobHarness;
using ::testing::HasSubstr;

using fixture::namesIn;

// The header's checksum line made to match the bytes before it again.
Bytes resealHeader(Bytes b) {
  std::string text(b.begin(), b.end());
  const size_t line = text.find("header-sha256: ");
  Sha256 hash;
  hash.update(text.data(), line);
  const std::string digest = hash.hexDigest();
  std::copy(digest.begin(), digest.end(), b.begin() + static_cast<std::ptrdiff_t>(line + 15));
  return b;
}

// `from` in the undo file's header replaced by `to` of the same length.
void replaceInHeader(const std::string& path, const std::string& from, const std::string& to, bool resealed = false) {
  Bytes b = fixture::readFile(path);
  const size_t at = std::string(b.begin(), b.end()).find(from);
  ASSERT_NE(at, std::string::npos) << from;
  ASSERT_EQ(from.size(), to.size());
  std::copy(to.begin(), to.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  fixture::writeFile(path, resealed ? resealHeader(b) : b);
}

// The undo file as version 1 wrote it: the first line says 1 and the
// header has no checksum (its plain names are written alike in both).
void asVersion1(const std::string& path) {
  Bytes b = fixture::readFile(path);
  std::string text(b.begin(), b.end());
  text.replace(0, std::strlen(kUndoFormatLine), kUndoFormatLineV1);
  const size_t line = text.find("header-sha256: ");
  text.erase(line, text.find('\n', line) + 1 - line);
  fixture::writeFile(path, Bytes(text.begin(), text.end()));
}

// A job that stamps the date with an undo file; the input keeps the
// fixture's file name, so raw DV stays .dv.
struct UndoJob : JobHarness {
  explicit UndoJob(const std::string& name = "in.avi") {
    input = dir.file(name);
    output = dir.file("out") + "/" + name;
    options.stampDate = 1;
    options.keepUndoFile = 1;
    ::mkdir(restored().c_str(), 0755);
  }
  std::string undo() const { return undoPathFor(output); }
  std::string restored() const { return dir.file("restored"); }
  Status restore(bool overwrite = false) {
    RestoreRequest r{output, undo(), restored(), overwrite};
    return restoreFromUndoFile(r, restoredPath);
  }
  std::string restoredPath;
};

Bytes damagedPal(fixture::TapeDamage kind) {
  Bytes dv = fixture::readFile(fixture::testdata("pal.dv"));
  fixture::damageVideo(dv, fixture::kPalFrameBytes, kind, 0.05, 7);
  return dv;
}

// A type II file with a RIFF AVIX part after its first RIFF, as OpenDML
// writers make past 1 GB.
Bytes openDmlFile() {
  const std::vector<Bytes> frames = fixture::palFrames(6);
  Bytes file = fixture::buildAvi(fixture::interleavedPlan(3, 7680), {frames[0], frames[1], frames[2]});
  fixture::RiffWriter w;
  const size_t riff = w.begin("RIFF", "AVIX");
  const size_t movi = w.begin("LIST", "movi");
  for (int i = 3; i < 6; ++i) {
    w.chunk("00dc", frames[static_cast<size_t>(i)]);
    w.chunk("01wb", fixture::neutralBytes(7680, static_cast<uint8_t>(i)));
  }
  w.end(movi);
  w.chunk("ix00", fixture::neutralBytes(1000));
  w.end(riff);
  file.insert(file.end(), w.bytes().begin(), w.bytes().end());
  return file;
}

struct RoundTripCase {
  const char* name;
  const char* fileName;  // the input's name (raw DV as .dv)
  std::function<Bytes()> input;
  std::function<void(StampOptions&)> options = [](StampOptions&) {};
  int threads = 1;
};

Bytes sample(const char* name) { return fixture::readFile(fixture::testdata(name)); }

std::vector<RoundTripCase> roundTripCases() {
  using fixture::TapeDamage;
  std::vector<RoundTripCase> c = {
      {"type II PAL", "pal.avi", [] { return sample("pal.avi"); }},
      {"type II NTSC", "ntsc.avi", [] { return sample("ntsc.avi"); }},
      {"type I PAL", "pal-dv1.avi", [] { return sample("pal-dv1.avi"); }},
      {"type I NTSC", "ntsc-dv1.avi", [] { return sample("ntsc-dv1.avi"); }},
      {"type I from ffmpeg", "typei.avi", [] { return sample("typei.avi"); }},
      {"OpenDML (RIFF AVIX)", "odml.avi", openDmlFile},
      {"raw DV PAL", "pal.dv", [] { return sample("pal.dv"); }},
      {"raw DV NTSC", "ntsc.dv", [] { return sample("ntsc.dv"); }},
      {"16:9 PAL", "pal-wide.avi", [] { return sample("pal-wide.avi"); }},
      {"DVCPRO25 AVI", "dvcpro25.avi", [] { return sample("dvcpro25.avi"); },
       [](StampOptions& o) { o.stampTime = 1; }},
      {"DVCPRO25 raw DV", "dvcpro25.dv", [] { return sample("dvcpro25.dv"); },
       [](StampOptions& o) { o.stampTime = 1; o.neighbourPolicy = 2; }},
      {"16:9 NTSC", "ntsc-wide.avi", [] { return sample("ntsc-wide.avi"); }},
      {"neighbours keep, date and time", "pal.avi", [] { return sample("pal.avi"); },
       [](StampOptions& o) { o.stampTime = 1; o.neighbourPolicy = 0; }},
      {"neighbours requantise", "pal.avi", [] { return sample("pal.avi"); },
       [](StampOptions& o) { o.stampTime = 1; o.neighbourPolicy = 1; }},
      {"neighbours exact", "ntsc.avi", [] { return sample("ntsc.avi"); },
       [](StampOptions& o) { o.stampTime = 1; o.neighbourPolicy = 2; }},
      {"frame number in the time", "pal.avi", [] { return sample("pal.avi"); },
       [](StampOptions& o) { o.stampTime = 1; o.timeFormat = 8; }},
      {"fades in and out", "pal.avi", [] { return sample("pal.avi"); },
       [](StampOptions& o) {
         o.stampMode = Periodic;
         o.onSeconds = 1;
         o.periodSeconds = 2;
         o.fade = 1;
         o.fadeSeconds = 1;
       }},
      {"stamped by four threads", "pal.avi", [] { return sample("pal.avi"); },
       [](StampOptions& o) { o.stampTime = 1; }, 4},
      // Noise hardly compresses (zstd keeps 98 % of these records, well
      // above the 95 % that still pays): its records are kept as they are.
      {"noisy picture", "noise.dv", [] { return sample("codec-pal-noise.dv"); },
       [](StampOptions& o) { o.stampTime = 1; o.stampEpochDates = 1; }},
  };
  for (TapeDamage kind : {TapeDamage::ZeroedPayload, TapeDamage::FlippedBits, TapeDamage::RandomPayload,
                          TapeDamage::PreviousFrame, TapeDamage::HeadClog}) {
    c.push_back({fixture::tapeDamageName(kind), "damaged.dv", [kind] { return damagedPal(kind); },
                 [](StampOptions& o) { o.stampTime = 1; }});
  }
  return c;
}

TEST(UndoFile, RestoreGivesBackEveryFixtureBitForBit) {
  std::set<bool> compressedSeen;  // both forms of records are restored
  for (const RoundTripCase& c : roundTripCases()) {
    UndoJob job(c.fileName);
    c.options(job.options);
    job.params.threads = c.threads;
    const Bytes in = c.input();
    ASSERT_EQ(job.run(in), 0) << c.name << "\n" << ::testing::PrintToString(job.log());
    EXPECT_NE(job.outputBytes(), in) << c.name << ": nothing was stamped";
    ASSERT_TRUE(fixture::fileExists(job.undo())) << c.name;
    EXPECT_THAT(job.log().back(), HasSubstr("Undo file kept: " + job.undo())) << c.name;
    const Status s = job.restore();
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
    EXPECT_EQ(job.restoredPath, job.restored() + "/" + c.fileName) << c.name;
    EXPECT_TRUE(fixture::readFile(job.restoredPath) == in) << c.name;
    DataFile undo;
    ASSERT_EQ(undo.open(job.undo(), true), 0) << c.name;
    UndoHeader header;
    int64_t recordsAt = 0;
    ASSERT_TRUE(readUndoHeader(undo, header, recordsAt).ok()) << c.name;
    compressedSeen.insert(header.compressed);
  }
  EXPECT_EQ(compressedSeen.size(), 2u) << "the table no longer has records of both forms";
}

// The restored file is dated as the input was, to the nanosecond.
TEST(UndoFile, RestoredFileHasTheInputsModificationTime) {
  UndoJob job;
  const struct timespec when[2] = {{0, UTIME_OMIT}, {1100000000, 123456789}};
  fixture::writeFile(job.input, sample("pal.avi"));
  ASSERT_EQ(::utimensat(AT_FDCWD, job.input.c_str(), when, 0), 0);
  ASSERT_EQ(job.runOnly(), 0);
  ASSERT_TRUE(job.restore().ok());
  struct stat st {};
  ASSERT_EQ(::stat(job.restoredPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

// The header says what the file belongs to, and the records hold only what
// the stamp changed: whole DIF blocks of re-coded segments.
TEST(UndoFile, HeaderDescribesTheInputAndTheRecordsOnlyTheChange) {
  UndoJob job;
  const Bytes in = sample("pal.avi");
  ASSERT_EQ(job.run(in), 0);
  DataFile undo;
  ASSERT_EQ(undo.open(job.undo(), true), 0);
  UndoHeader header;
  int64_t recordsAt = 0;
  ASSERT_TRUE(readUndoHeader(undo, header, recordsAt).ok());
  EXPECT_EQ(header.inputName, "in.avi");
  EXPECT_EQ(header.inputSize, in.size());
  EXPECT_EQ(header.outputSize, in.size());
  EXPECT_THAT(header.options, HasSubstr("stampDate = 1"));
  UndoRecordReader reader;
  reader.open(undo, recordsAt, header.compressed);
  const Bytes out = job.outputBytes();
  uint64_t offset = 0, held = 0, ranges = 0;
  std::vector<uint8_t> bytes;
  for (bool end = false;;) {
    ASSERT_TRUE(reader.next(offset, bytes, end).ok());
    if (end) break;
    ASSERT_LE(offset + bytes.size(), in.size());
    EXPECT_EQ(bytes.size() % 80, 0u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), in.begin() + static_cast<std::ptrdiff_t>(offset)));
    // Each range starts and ends on a changed block: unchanged ones are not kept.
    EXPECT_FALSE(std::equal(bytes.begin(), bytes.begin() + 80, out.begin() + static_cast<std::ptrdiff_t>(offset)));
    EXPECT_FALSE(std::equal(bytes.end() - 80, bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset + bytes.size() - 80)));
    held += bytes.size();
    ++ranges;
  }
  EXPECT_EQ(held, header.heldBytes);
  EXPECT_EQ(ranges, header.ranges);
  EXPECT_LT(held, in.size() / 4);
}

// Byte edits of either file, and undo files cut anywhere: each refused with
// its reason, and the folder the original would go to stays empty.
TEST(UndoFile, TamperedOrCutFilesAreRefusedWithoutWritingAnything) {
  struct Case {
    const char* name;
    std::function<void(UndoJob&)> spoil;
    const char* reason;
  };
  auto flipByteAt = [](const std::string& path, std::function<size_t(size_t)> where) {
    Bytes b = fixture::readFile(path);
    b[where(b.size())] ^= 0x10;
    fixture::writeFile(path, b);
  };
  // The first digit of the header's value of `key` changed for another;
  // resealed, the header's checksum made to match again, as a hand edit
  // that knows the format would.
  auto changeHeaderValue = [](const std::string& path, const std::string& key, bool resealed = false) {
    Bytes b = fixture::readFile(path);
    const size_t at = std::string(b.begin(), b.end()).find(key + ": ") + key.size() + 2;
    b[at] = b[at] == '1' ? '2' : '1';
    fixture::writeFile(path, resealed ? resealHeader(b) : b);
  };
  auto cutTo = [](const std::string& path, std::function<size_t(size_t)> size) {
    Bytes b = fixture::readFile(path);
    b.resize(size(b.size()));
    fixture::writeFile(path, b);
  };
  const Case cases[] = {
      {"a byte of the stamped file changed",
       [&](UndoJob& j) { flipByteAt(j.output, [](size_t n) { return n / 2; }); }, "SHA-256 differs"},
      {"the stamped file cut short", [&](UndoJob& j) { cutTo(j.output, [](size_t n) { return n - 1; }); },
       "size differs"},
      {"a byte of the undo file's records changed",
       [&](UndoJob& j) { flipByteAt(j.undo(), [](size_t n) { return n - 100; }); }, "undo file"},
      {"the original's hash in the header changed",
       [&](UndoJob& j) { changeHeaderValue(j.undo(), "input-sha256"); }, "checksum"},
      {"the original's size in the header changed",
       [&](UndoJob& j) { changeHeaderValue(j.undo(), "input-size"); }, "checksum"},
      {"the original's hash changed, the header resealed",
       [&](UndoJob& j) { changeHeaderValue(j.undo(), "input-sha256", true); }, "do not give back the original"},
      {"the original's size changed, the header resealed",
       [&](UndoJob& j) { changeHeaderValue(j.undo(), "input-size", true); }, "sizes differ"},
      // Each byte of the header counts, also in the fields restore only
      // copies (the name, the time): they came back changed before.
      {"a byte of the original's name changed",
       [&](UndoJob& j) { replaceInHeader(j.undo(), "input-name: in.avi", "input-name: im.avi"); }, "checksum"},
      {"a letter of the time's key changed",
       [&](UndoJob& j) { replaceInHeader(j.undo(), "input-mtime-ns:", "input-mtime-nz:"); }, "checksum"},
      {"the time's key changed, the header resealed",
       [&](UndoJob& j) { replaceInHeader(j.undo(), "input-mtime-ns:", "input-mtime-nz:", true); },
       "without its input-mtime-ns line"},
      {"the time's key changed in a version 1 file",
       [&](UndoJob& j) {
         asVersion1(j.undo());
         replaceInHeader(j.undo(), "input-mtime-ns:", "input-mtime-nz:");
       },
       "without its input-mtime-ns line"},
      {"a key twice", [&](UndoJob& j) { replaceInHeader(j.undo(), "held-bytes:", "input-size:", true); }, "damaged header line"},
      {"the undo file's last byte cut", [&](UndoJob& j) { cutTo(j.undo(), [](size_t n) { return n - 1; }); },
       "undo file"},
      {"the undo file cut in half", [&](UndoJob& j) { cutTo(j.undo(), [](size_t n) { return n / 2; }); },
       "undo file"},
      {"the undo file cut inside its header", [&](UndoJob& j) { cutTo(j.undo(), [](size_t) { return 200; }); },
       "cut short"},
      {"the undo file's records cut away",
       [&](UndoJob& j) {
         const Bytes b = fixture::readFile(j.undo());
         const std::string text(b.begin(), b.end());
         cutTo(j.undo(), [&](size_t) { return text.find("\n\n") + 2; });
       },
       "cut short"},
      {"bytes after the records", [&](UndoJob& j) {
         Bytes b = fixture::readFile(j.undo());
         b.push_back(0);
         fixture::writeFile(j.undo(), b);
       },
       "bytes after its records"},
      {"no undo file at all", [&](UndoJob& j) { fixture::writeFile(j.undo(), Bytes(5000, 'x')); }, "no QAV undo file"},
  };
  for (const Case& c : cases) {
    UndoJob job;
    ASSERT_EQ(job.run(sample("pal.avi")), 0) << c.name;
    c.spoil(job);
    const Status s = job.restore();
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_THAT(s.message(), HasSubstr(c.reason)) << c.name;
    EXPECT_TRUE(namesIn(job.restored()).empty()) << c.name;
  }
}

// A stopped job keeps a partial output but no undo file; the full run's
// undo file does not restore the partial output, and says why.
TEST(UndoFile, PartialOutputHasNoUndoFileAndIsRefused) {
  UndoJob full;
  ASSERT_EQ(full.run(sample("pal.avi")), 0);
  UndoJob stopped;
  int writes = 0;
  stopped.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (++writes == 6) stopped.stop = 1;
    return ::write(fd, p, n);
  };
  ASSERT_EQ(stopped.run(sample("pal.avi")), 1);
  ASSERT_TRUE(fixture::fileExists(stopped.partial()));
  EXPECT_EQ(namesIn(stopped.dir.file("out")), std::vector<std::string>{fileNameOfPath(stopped.partial())});
  RestoreRequest r{stopped.partial(), full.undo(), stopped.restored(), false};
  std::string path;
  const Status s = restoreFromUndoFile(r, path);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("a partial output of a stopped run, which has no undo file"));
  EXPECT_TRUE(namesIn(stopped.restored()).empty());
}

// When the undo file cannot be written whole, the output is not kept
// either, and no temporary file stays.
TEST(UndoFile, FailedUndoFileLeavesNeitherFile) {
  UndoJob job;
  job.seams.undoWrite = testing::diskWithRoom(2000);  // the header and a little more
  EXPECT_EQ(job.run(sample("pal.avi")), 1);
  EXPECT_THAT(job.log().back(), HasSubstr("ERROR: can not write the undo file " + job.undo() + ": "));
  EXPECT_TRUE(namesIn(job.dir.file("out")).empty());
}

// The undo file takes its name first; when the output then cannot take its
// own (here a folder appeared at it during the run), the new undo file goes
// and the earlier one is back under its name.
TEST(UndoFile, EarlierUndoFileComesBackWhenTheOutputCannotTakeItsName) {
  UndoJob job;
  job.params.replaceExisting = true;
  const Bytes earlier(100, 'e');
  fixture::writeFile(job.undo(), earlier);
  bool blocked = false;
  job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (!blocked) {
      blocked = ::mkdir(job.output.c_str(), 0755) == 0;
      fixture::writeFile(job.output + "/keep", Bytes(1, 0));  // a folder that is not empty
    }
    return ::write(fd, p, n);
  };
  EXPECT_EQ(job.run(sample("pal.avi")), 1);
  ASSERT_TRUE(blocked);
  EXPECT_THAT(job.log().back(), HasSubstr("could not be put in place"));
  EXPECT_EQ(fixture::readFile(job.undo()), earlier);
  EXPECT_EQ(namesIn(job.dir.file("out")), (std::vector<std::string>{"in.avi", "in.avi.qav-undo"}));
}

// An earlier original at the restored name is replaced only with consent.
TEST(UndoFile, RestoreReplacesAnExistingFileOnlyWhenAllowed) {
  UndoJob job;
  const Bytes in = sample("pal.avi");
  ASSERT_EQ(job.run(in), 0);
  fixture::writeFile(job.restored() + "/in.avi", Bytes(100, 1));
  const Status refused = job.restore(false);
  EXPECT_FALSE(refused.ok());
  EXPECT_THAT(refused.message(), HasSubstr("--overwrite"));
  EXPECT_EQ(fixture::readFile(job.restored() + "/in.avi"), Bytes(100, 1));
  ASSERT_TRUE(job.restore(true).ok());
  EXPECT_TRUE(fixture::readFile(job.restored() + "/in.avi") == in);
  EXPECT_EQ(namesIn(job.restored()), std::vector<std::string>{"in.avi"});
}

// The restored file may not land on the stamped file it is made from.
TEST(UndoFile, RestoreOntoTheStampedFileIsRefused) {
  UndoJob job;
  ASSERT_EQ(job.run(sample("pal.avi")), 0);
  const Bytes stamped = job.outputBytes();
  RestoreRequest r{job.output, job.undo(), job.dir.file("out"), true};
  std::string path;
  EXPECT_FALSE(restoreFromUndoFile(r, path).ok());
  EXPECT_TRUE(job.outputBytes() == stamped);
}

// Undo files made by hand, with records as they are (not compressed): a
// good one restores, and ranges that are too long, past the end or out of
// order are refused before anything is written.
TEST(UndoFile, HandMadeRecordsAreCheckedBeforeUse) {
  struct Range {
    uint64_t offset;
    uint32_t length;
  };
  struct Case {
    const char* name;
    std::vector<Range> ranges;  // each filled with 'O'; the end record follows
    const char* refusal;        // nullptr: restores
  } cases[] = {
      {"two ranges", {{100, 80}, {400, 160}}, nullptr},
      {"a range to the very end", {{920, 80}}, nullptr},
      {"a length longer than a frame", {{100, 0x7FFFFFFF}}, "longer than a frame"},
      {"a range past the end", {{960, 80}}, "out of place"},
      {"ranges out of order", {{400, 80}, {100, 80}}, "out of place"},
      {"overlapping ranges", {{100, 80}, {160, 80}}, "out of place"},
  };
  for (const Case& c : cases) {
    fixture::TempDir dir;
    const Bytes stamped(1000, 'S');
    Bytes original = stamped;
    for (const Range& r : c.ranges) {
      for (uint64_t i = r.offset; i < std::min<uint64_t>(r.offset + r.length, original.size()); ++i) original[i] = 'O';
    }
    Sha256 hash;
    UndoHeader h;
    h.inputName = "tape.avi";
    h.inputSize = h.outputSize = stamped.size();
    hash.update(original.data(), original.size());
    h.inputSha256 = hash.hexDigest();
    hash.update(stamped.data(), stamped.size());
    h.outputSha256 = hash.hexDigest();
    const std::string text = formatUndoHeader(h);
    Bytes undo(text.begin(), text.end());
    auto put = [&undo](uint64_t v, int n) {
      for (int i = 0; i < n; ++i) undo.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (const Range& r : c.ranges) {
      put(r.offset, 8);
      put(r.length, 4);
      undo.insert(undo.end(), std::min<size_t>(r.length, 4096), 'O');
    }
    put(stamped.size(), 8);
    put(0, 4);
    fixture::writeFile(dir.file("stamped.avi"), stamped);
    fixture::writeFile(dir.file("stamped.avi.qav-undo"), undo);
    ::mkdir(dir.file("restored").c_str(), 0755);
    RestoreRequest r{dir.file("stamped.avi"), dir.file("stamped.avi.qav-undo"), dir.file("restored"), false};
    std::string path;
    const Status s = restoreFromUndoFile(r, path);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
      EXPECT_TRUE(fixture::readFile(dir.file("restored/tape.avi")) == original) << c.name;
    } else {
      EXPECT_FALSE(s.ok()) << c.name;
      EXPECT_THAT(s.message(), HasSubstr(c.refusal)) << c.name;
      EXPECT_TRUE(namesIn(dir.file("restored")).empty()) << c.name;
    }
  }
}

// The undo files are files of the batch: listed among existing files, and
// checked against the inputs and the other outputs.
TEST(UndoFile, BatchPlanCountsTheUndoFiles) {
  fixture::TempDir dir;
  StampOptions options;
  options.keepUndoFile = 1;
  options.outputFolder = dir.path() + "/";
  const std::string input = dir.file("in/tape.avi");
  BatchPlan plan;
  std::string error;
  ASSERT_TRUE(planBatch(options, {input}, SubtitleFormat::None, false, plan, error)) << error;
  EXPECT_EQ(plan.undoFiles, std::vector<std::string>{dir.file("tape.avi.qav-undo")});
  fixture::writeFile(dir.file("tape.avi.qav-undo"), Bytes(1, 0));
  EXPECT_EQ(existingPlannedFiles(plan, false), std::vector<std::string>{dir.file("tape.avi.qav-undo")});
  EXPECT_THAT(sideFileClash("log file", dir.file("tape.avi.qav-undo"), plan), HasSubstr("undo file"));
  // An input named like another input's undo file.
  EXPECT_FALSE(planBatch(options, {dir.file("a/x.avi"), dir.file("x.avi.qav-undo")}, SubtitleFormat::None, false,
                         plan, error));
  EXPECT_THAT(error, HasSubstr("is the input"));
  // A run that writes subtitles alone writes no undo file: an old one
  // beside the output is none of its business.
  ASSERT_TRUE(planBatch(options, {input}, SubtitleFormat::Srt, true, plan, error)) << error;
  EXPECT_TRUE(plan.undoFiles.empty());
  EXPECT_TRUE(existingPlannedFiles(plan, true).empty());
}

// Any byte string a folder allows as a name comes back exactly: line
// breaks, '%', control and non-UTF-8 bytes, spaces at either end.
TEST(UndoFile, EveryNameComesBackExactly) {
  for (const std::string name : {std::string("a\nb.avi"), std::string("50% off\r.avi"), std::string(" \x01\xff.avi "),
                                 std::string("%0A.avi")}) {
    UndoJob job(name);
    ASSERT_EQ(job.run(sample("pal.avi")), 0) << name;
    const Status s = job.restore();
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(job.restoredPath, job.restored() + "/" + name);
    EXPECT_EQ(namesIn(job.restored()), std::vector<std::string>{name});
  }
}

// Undo files of the first version (no checksum, plain names) still restore.
TEST(UndoFile, Version1FilesStillRestore) {
  UndoJob job;
  const Bytes in = sample("pal.avi");
  ASSERT_EQ(job.run(in), 0);
  asVersion1(job.undo());
  const Status s = job.restore();
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(fixture::readFile(job.restoredPath) == in);
}

// A name the header gives that reaches out of the -o folder ("../x" or a
// "/" anywhere) is not used: the original takes the stamped file's name.
TEST(UndoFile, AHeaderNameWithASlashStaysInTheFolder) {
  for (const std::string bad : {"../x.a", "a/b.cd", "/srv/x"}) {
    UndoJob job;
    ASSERT_EQ(job.run(sample("pal.avi")), 0);
    replaceInHeader(job.undo(), "input-name: in.avi", "input-name: " + bad, true);
    const Status s = job.restore();
    ASSERT_TRUE(s.ok()) << bad << ": " << s.message();
    EXPECT_EQ(job.restoredPath, job.restored() + "/in.avi") << bad;
    EXPECT_EQ(namesIn(job.restored()), std::vector<std::string>{"in.avi"}) << bad;
    EXPECT_EQ(namesIn(job.dir.path()), (std::vector<std::string>{"in.avi", "out", "restored"})) << bad;
  }
}

// The original would take the undo file's own name (a copy of the undo
// file named as the original): refused even with --overwrite, and the
// undo file stays as it was.
TEST(UndoFile, RestoreOntoItsOwnUndoFileIsRefused) {
  UndoJob job;
  ASSERT_EQ(job.run(sample("pal.avi")), 0);
  const std::string copy = job.restored() + "/in.avi";
  const Bytes undo = fixture::readFile(job.undo());
  fixture::writeFile(copy, undo);
  RestoreRequest r{job.output, copy, job.restored(), true};
  std::string path;
  const Status s = restoreFromUndoFile(r, path);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("would replace the stamped file or the undo file"));
  EXPECT_TRUE(fixture::readFile(copy) == undo);
}

// A restore stopped (Ctrl-C, SIGTERM) while it checks the stamped file or
// while it writes the original ends as interrupted, with no temporary file
// left and nothing at the restored name.
TEST(UndoFile, AStoppedRestoreLeavesNothing) {
  for (const bool whileWriting : {false, true}) {
    UndoJob job;
    ASSERT_EQ(job.run(sample("pal.avi")), 0);
    std::atomic<int> stop{whileWriting ? 0 : 1};
    RestoreRequest r{job.output, job.undo(), job.restored(), false};
    r.stop = &stop;
    bool tempSeen = false;
    r.chunkWritten = [&] {
      tempSeen = !namesIn(job.restored()).empty();
      stop = 1;
    };
    std::string path;
    bool interrupted = false;
    const Status s = restoreFromUndoFile(r, path, &interrupted);
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(interrupted);
    EXPECT_THAT(s.message(), HasSubstr("interrupted"));
    EXPECT_EQ(tempSeen, whileWriting);
    EXPECT_TRUE(namesIn(job.restored()).empty()) << whileWriting;
  }
}

// A restore that cannot write says so of the restored file, by its name,
// with the system's reason (here the file size limit, as ulimit -f sets it).
TEST(UndoFile, ARestoreWriteFailureNamesTheRestoredFile) {
  UndoJob job;
  ASSERT_EQ(job.run(sample("pal.avi")), 0);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 1 << 20;
  std::string path;
  ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status s = restoreFromUndoFile(RestoreRequest{job.output, job.undo(), job.restored(), false}, path);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("Failed to write the restored file " + job.restored() + "/in.avi: File too large"));
  EXPECT_TRUE(namesIn(job.restored()).empty());
}

// With no earlier undo file, an output that cannot take its name leaves
// no undo file either: never an undo file without its stamped file.
TEST(UndoFile, NoUndoFileIsLeftWhenTheOutputCannotTakeItsName) {
  for (const bool consent : {false, true}) {
    UndoJob job;
    job.params.replaceExisting = consent;
    job.seams.beforeRename = [&](const std::string& path) {
      if (path != job.output) return;
      ::mkdir(job.output.c_str(), 0755);
      fixture::writeFile(job.output + "/keep", Bytes(1, 0));  // a folder that is not empty
    };
    EXPECT_EQ(job.run(sample("pal.avi")), 1);
    EXPECT_EQ(namesIn(job.dir.file("out")), std::vector<std::string>{"in.avi"}) << consent;
    EXPECT_EQ(namesIn(job.output), std::vector<std::string>{"keep"});
  }
}

}  // namespace
}  // namespace qav
