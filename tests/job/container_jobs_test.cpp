// SPDX-License-Identifier: GPL-3.0-or-later
// Stamping DV in every container the reader knows, checked against ffmpeg:
// the output is the input with only DV frames changed, ffmpeg decodes it as
// it decodes the same clip stamped as raw DV, a stopped run keeps a file
// ffmpeg reads to its last frame, and the undo file gives the input back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "avi/frame_reader.h"
#include "base/data_file.h"
#include "undo/undo_file.h"
#include "undo/undo_restore.h"
#include "job_harness.h"

namespace qav {
namespace {

using fixture::Bytes;
using testing::JobHarness;

// What a shell command prints on its standard output (and its exit status).
std::string commandOutput(const std::string& command, int* status = nullptr) {
  std::string text;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return text;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The byte ranges of the video packets as ffmpeg's demuxer finds them.
std::vector<std::pair<int64_t, int64_t>> videoPackets(const std::string& path) {
  std::vector<std::pair<int64_t, int64_t>> packets;
  const std::string text = commandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 " +
                                         quoted(path) + " 2>/dev/null");
  long long pos = 0, size = 0;
  for (const char* p = text.c_str(); std::sscanf(p, "%lld,%lld", &size, &pos) == 2;) {
    packets.emplace_back(pos, size);
    p = std::strchr(p, '\n');
    if (p == nullptr) break;
    ++p;
  }
  return packets;
}

// ffprobe's streams: codec, tag and frames counted by decoding.
std::string probedStreams(const std::string& path) {
  return commandOutput("ffprobe -v error -count_frames -show_entries stream=codec_name,codec_tag_string,nb_read_frames "
                       "-of csv=p=0 " +
                       quoted(path) + " 2>/dev/null");
}

// One MD5 per decoded video frame, from ffmpeg.
std::vector<std::string> decodedFrames(const std::string& path) {
  const std::string text =
      commandOutput("ffmpeg -nostdin -v error -i " + quoted(path) + " -map 0:v:0 -f framemd5 - 2>/dev/null");
  std::vector<std::string> hashes;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return hashes;
}

// The duration ffprobe gives the file.
double probedSeconds(const std::string& path) {
  return std::atof(
      commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted(path) + " 2>/dev/null").c_str());
}

// What ffmpeg says when it decodes the whole file (nothing for a sound file).
std::string decodeErrors(const std::string& path, int* status) {
  return commandOutput("ffmpeg -nostdin -v error -i " + quoted(path) + " -f null - 2>&1", status);
}

struct Sample {
  const char* file;
  const char* raw;  // the raw DV clip it was made from
};

constexpr Sample kSamples[] = {
    {"pal.mov", "pal.dv"},         {"ntsc.mov", "ntsc.dv"},           {"pal-fast.mov", "pal.dv"},
    {"ntsc-fast.mov", "ntsc.dv"},  {"pal-co64.mov", "pal.dv"},        {"ntsc-co64.mov", "ntsc.dv"},
    {"pal-sizes.mov", "pal.dv"},   {"ntsc-sizes.mov", "ntsc.dv"},     {"pal.mkv", "pal.dv"},
    {"ntsc.mkv", "ntsc.dv"},       {"pal-stream.mkv", "pal.dv"},      {"ntsc-stream.mkv", "ntsc.dv"},
    {"pal-live.mkv", "pal.dv"},    {"ntsc-live.mkv", "ntsc.dv"},      {"pal-large.mov", "pal.dv"},
    {"ntsc-large.mov", "ntsc.dv"},     {"pal-groups.mkv", "pal.dv"},      {"ntsc-groups.mkv", "ntsc.dv"},
    {"pal-chunks.mov", "pal.dv"},   {"dvcpro25.mov", "dvcpro25.dv"},  {"dvcpro25.mkv", "dvcpro25.dv"},
    {"pal-cues-front.mkv", "pal.dv"}, {"ntsc-cues-front.mkv", "ntsc.dv"}, {"pal-durations.mkv", "pal.dv"},
    {"ntsc-durations.mkv", "ntsc.dv"},
};

// A job stamping date and time, under the sample's own name.
struct ContainerJob : JobHarness {
  explicit ContainerJob(const std::string& name) {
    input = dir.file(name);
    output = dir.file("out") + "/" + name;
    options.stampDate = 1;
    options.stampTime = 1;
  }
};

bool haveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1 && ffprobe -version > /dev/null 2>&1") == 0; }

TEST(ContainerJobs, OnlyTheDvFramesChangeAndFfmpegDecodesThemAsTheRawClipStamped) {
  ASSERT_TRUE(haveFfmpeg()) << "ffmpeg missing (apt-get install ffmpeg)";
  for (const Sample& s : kSamples) {
    const Bytes in = fixture::readFile(fixture::testdata(s.file));
    ContainerJob job(s.file);
    ASSERT_EQ(job.run(in), 0) << s.file;
    const Bytes out = job.outputBytes();
    ASSERT_EQ(out.size(), in.size()) << s.file;
    // Every byte that differs lies in a video packet ffmpeg finds.
    const auto packets = videoPackets(job.input);
    ASSERT_FALSE(packets.empty()) << s.file;
    std::vector<bool> inFrame(in.size(), false);
    for (const auto& [pos, size] : packets) std::fill(inFrame.begin() + pos, inFrame.begin() + pos + size, true);
    size_t outside = 0, changed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == out[i]) continue;
      ++changed;
      if (!inFrame[i]) ++outside;
    }
    EXPECT_GT(changed, 0u) << s.file;
    EXPECT_EQ(outside, 0u) << s.file;
    EXPECT_EQ(probedStreams(job.output), probedStreams(job.input)) << s.file;

    ContainerJob raw(s.raw);
    ASSERT_EQ(raw.run(fixture::readFile(fixture::testdata(s.raw))), 0) << s.raw;
    const std::vector<std::string> frames = decodedFrames(job.output);
    EXPECT_EQ(frames.size(), packets.size()) << s.file;
    EXPECT_EQ(frames, decodedFrames(raw.output)) << s.file;
  }
}

TEST(ContainerJobs, AStoppedRunKeepsAFileFfmpegReadsToItsLastFrame) {
  ASSERT_TRUE(haveFfmpeg()) << "ffmpeg missing (apt-get install ffmpeg)";
  for (const Sample& s : kSamples) {
    ContainerJob whole(s.file);
    ASSERT_EQ(whole.run(fixture::readFile(fixture::testdata(s.file))), 0) << s.file;
    const std::vector<std::string> all = decodedFrames(whole.output);
    const size_t packets = videoPackets(whole.input).size();
    for (int k : {1, 17}) {
      ContainerJob job(s.file);
      int frames = 0;
      job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
        // Stop pressed as frame k is written.
        if ((n == 120000 || n == 144000) && ++frames == k + 1) job.stop = 1;
        return ::write(fd, p, n);
      };
      ASSERT_EQ(job.run(fixture::readFile(fixture::testdata(s.file))), 1) << s.file;
      const std::string log = job.log().back();
      // A sample table ends after a whole chunk: a stop within the first
      // chunk of seven frames keeps none of them.
      if (std::strstr(s.file, "chunks") && k < 7) {
        EXPECT_EQ(log, "No frame was written before the stop: nothing was kept") << s.file;
        EXPECT_FALSE(fixture::fileExists(job.partial())) << s.file;
        continue;
      }
      ASSERT_THAT(log, ::testing::StartsWith("Partial output kept: " + job.partial())) << s.file;
      int kept = 0;
      ASSERT_EQ(std::sscanf(log.c_str() + log.rfind('(') + 1, "%d", &kept), 1) << log;
      int status = -1;
      EXPECT_EQ(decodeErrors(job.partial(), &status), "") << s.file << " " << k;
      EXPECT_EQ(status, 0) << s.file << " " << k;
      // Every frame written is described, and decodes as the whole run's.
      const std::vector<std::string> partial = decodedFrames(job.partial());
      EXPECT_EQ(static_cast<int>(partial.size()), kept) << s.file << " " << k;
      // Its duration is that of the frames kept, not of the whole input
      // (where the input states its own: a stream written without going
      // back has none, and ffmpeg guesses one for it and its parts alike).
      const double frameSeconds = std::strstr(s.raw, "pal") ? 1 / 25.0 : 1001 / 30000.0;
      if (std::abs(probedSeconds(job.input) - packets * frameSeconds) < 1.5 * frameSeconds) {
        EXPECT_NEAR(probedSeconds(job.partial()), kept * frameSeconds, 1.5 * frameSeconds) << s.file << " " << k;
      }
      ASSERT_GE(all.size(), partial.size());
      EXPECT_TRUE(std::equal(partial.begin(), partial.end(), all.begin())) << s.file << " " << k;
    }
  }
}

// What a Matroska reader may check beyond what ffmpeg does by default:
// the CRC-32 of each element before the first cluster, and each SeekHead
// entry naming the element that lies where it points. One line a fault.
struct Ebml {
  const Bytes& b;
  bool vint(size_t at, bool keepMarker, uint64_t* value, int* width) const {
    if (at >= b.size() || b[at] == 0) return false;
    *width = 1;
    while (!(b[at] & (0x80 >> (*width - 1)))) ++*width;
    if (at + *width > b.size()) return false;
    *value = keepMarker ? b[at] : b[at] & (0xFF >> *width);
    for (int k = 1; k < *width; ++k) *value = (*value << 8) | b[at + k];
    return true;
  }
  // An element at `at`: its ID, where its data starts and its size.
  bool element(size_t at, uint64_t* id, size_t* data, uint64_t* size) const {
    int idWidth = 0, sizeWidth = 0;
    if (!vint(at, true, id, &idWidth) || !vint(at + idWidth, false, size, &sizeWidth)) return false;
    *data = at + idWidth + sizeWidth;
    return true;
  }
  uint64_t number(size_t at, uint64_t size) const {
    uint64_t v = 0;
    for (uint64_t k = 0; k < size; ++k) v = (v << 8) | b[at + k];
    return v;
  }
};

uint32_t crc32Of(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::vector<std::string> matroskaHeaderFaults(const Bytes& b) {
  std::vector<std::string> faults;
  const Ebml e{b};
  uint64_t id = 0, size = 0;
  size_t data = 0;
  if (!e.element(0, &id, &data, &size) || !e.element(data + size, &id, &data, &size) || id != 0x18538067)
    return {"no segment"};
  const size_t segment = data;
  for (size_t at = segment; e.element(at, &id, &data, &size) && id != 0x1F43B675 && data + size <= b.size();
       at = data + size) {
    const size_t end = data + size;
    uint64_t childId = 0, childSize = 0;
    size_t child = 0;
    if (e.element(data, &childId, &child, &childSize) && childId == 0xBF && childSize == 4) {
      const uint32_t stored = b[child] | b[child + 1] << 8 | b[child + 2] << 16 | uint32_t(b[child + 3]) << 24;
      if (crc32Of(&b[child + 4], end - child - 4) != stored) faults.push_back("CRC-32 of element at " + std::to_string(at));
    }
    if (id != 0x114D9B74) continue;
    for (size_t s = data; e.element(s, &childId, &child, &childSize) && s < end; s = child + childSize) {
      if (childId != 0x4DBB) continue;
      uint64_t target = 0, named = 0, fId = 0, fSize = 0;
      size_t f = 0;
      for (size_t g = child; g < child + childSize && e.element(g, &fId, &f, &fSize); g = f + fSize) {
        if (fId == 0x53AB) named = e.number(f, fSize);
        if (fId == 0x53AC) target = e.number(f, fSize);
      }
      uint64_t there = 0;
      if (segment + target < b.size() && (!e.element(segment + target, &there, &f, &fSize) || there != named))
        faults.push_back("seek entry at " + std::to_string(s) + " to " + std::to_string(segment + target));
    }
  }
  return faults;
}

// The cut rewrites the segment's Duration and drops seek entries and the
// index: the checksums over them and the entries that pointed at them go too.
TEST(ContainerJobs, AStoppedMatroskaRunLeavesNoChecksumOrSeekEntryUntrue) {
  for (const char* file : {"pal.mkv", "ntsc-cues-front.mkv", "pal-cues-front.mkv", "pal-groups.mkv"}) {
    const Bytes in = fixture::readFile(fixture::testdata(file));
    EXPECT_THAT(matroskaHeaderFaults(in), ::testing::IsEmpty()) << file;
    ContainerJob job(file);
    int frames = 0;
    job.seams.outputWrite = [&](int fd, const void* p, size_t n) -> ssize_t {
      if ((n == 120000 || n == 144000) && ++frames == 18) job.stop = 1;
      return ::write(fd, p, n);
    };
    ASSERT_EQ(job.run(in), 1) << file;
    EXPECT_THAT(matroskaHeaderFaults(fixture::readFile(job.partial())), ::testing::IsEmpty()) << file;
  }
}

uint32_t beU32At(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A chunk offset outside the file (a damaged table; in a 64-bit table it
// may be anything below 2^63) passes over the one frame of that chunk: the
// frames after it keep their own sizes and are stamped, and the offset is
// never added to, which overflowed.
TEST(ContainerJobs, AChunkOutsideTheFilePassesOverItsFrameOnly) {
  const struct {
    const char* file;
    const char* table;
    uint64_t offset;    // of the video track's second chunk; 0: the file size
    uint32_t sizeThen;  // the per-sample size of its frame, 0 as it is
  } cases[] = {
      {"pal-co64.mov", "co64", 0x7FFFFFFFFFFFFFF0, 0},
      {"pal-sizes.mov", "stco", 0, 999},
  };
  for (const auto& c : cases) {
    Bytes in = fixture::readFile(fixture::testdata(c.file));
    const size_t table = std::search(in.begin(), in.end(), c.table, c.table + 4) - in.begin();
    ASSERT_LT(table, in.size()) << c.file;
    const bool wide = c.table[0] == 'c';
    auto chunkAt = [&](size_t k) { return table + 12 + k * (wide ? 8 : 4); };
    auto chunkOffset = [&](size_t k) {
      return wide ? uint64_t(beU32At(in, chunkAt(k))) << 32 | beU32At(in, chunkAt(k) + 4) : beU32At(in, chunkAt(k));
    };
    const size_t chunks = beU32At(in, table + 8);
    const uint64_t second = chunkOffset(1), third = chunkOffset(2), last = chunkOffset(chunks - 1);
    const uint64_t offset = c.offset != 0 ? c.offset : in.size();
    for (int byte = wide ? 7 : 3; byte >= 0; --byte) in[chunkAt(1) + (wide ? 7 : 3) - byte] = uint8_t(offset >> (8 * byte));
    if (c.sizeThen != 0) {
      const char stsz[] = "stsz";
      size_t at = 0;
      while ((at = std::search(in.begin() + at + 1, in.end(), stsz, stsz + 4) - in.begin()) < in.size() &&
             beU32At(in, at + 8) != 0) {
      }
      ASSERT_LT(at, in.size()) << c.file;
      for (int byte = 0; byte < 4; ++byte) in[at + 16 + 4 + byte] = uint8_t(c.sizeThen >> (8 * (3 - byte)));
    }
    ContainerJob job(c.file);
    EXPECT_EQ(job.run(in), 0) << c.file;
    const Bytes out = job.outputBytes();
    EXPECT_EQ(out.size(), in.size()) << c.file;
    if (out.size() != in.size()) continue;
    auto stamped = [&](uint64_t at) { return !std::equal(in.begin() + at, in.begin() + at + 120000, out.begin() + at); };
    EXPECT_FALSE(stamped(second)) << c.file;  // the frame the table no longer finds
    EXPECT_TRUE(stamped(third)) << c.file;
    EXPECT_TRUE(stamped(last)) << c.file;
  }
}

// The input's records, as they are, into output until `frames` frames are
// in it: what a stopped job has written when its cut output is closed.
void writeRecordsThroughFrame(FrameReader& reader, DataFile& output, int frames, const char* file) {
  FrameRecord record;
  for (int written = 0; written < frames;) {
    ASSERT_TRUE(reader.next(record).ok()) << file;
    ASSERT_NE(record.kind, FrameRecord::Kind::End) << file;
    const int64_t size = static_cast<int64_t>(record.bytes.size());
    ASSERT_EQ(output.write(record.bytes.data(), size), size) << file;
    if (record.isFrame()) ++written;
  }
}

// A copy that ends with a frame's Block, inside its BlockGroup, is closed
// with the group ending there: the BlockDuration after the Block, not
// written, is no longer claimed (ffmpeg: "File ended prematurely").
TEST(ContainerJobs, ACutAtAFramesEndInsideItsBlockGroupEndsTheGroupThere) {
  ASSERT_TRUE(haveFfmpeg()) << "ffmpeg missing (apt-get install ffmpeg)";
  for (const char* file : {"pal-durations.mkv", "ntsc-durations.mkv"}) {
    fixture::TempDir dir;
    DataFile input;
    ASSERT_EQ(input.open(fixture::testdata(file), true), 0) << file;
    FrameReader reader;
    ASSERT_TRUE(reader.open(input, nullptr).ok()) << file;
    const std::string cut = dir.file("cut.mkv");
    fixture::writeFile(cut, Bytes());
    DataFile output;
    ASSERT_EQ(output.open(cut, false), 0) << file;
    ASSERT_NO_FATAL_FAILURE(writeRecordsThroughFrame(reader, output, 18, file));
    int frames = 18;
    ASSERT_TRUE(reader.closeCutOutput(output, &frames).ok()) << file;
    output.close();
    int status = -1;
    EXPECT_EQ(decodeErrors(cut, &status), "") << file;
    EXPECT_EQ(decodedFrames(cut).size(), 18u) << file;
  }
}

// Closing a cut output mends what the container says of its length in the
// bytes already written. A mend the system cuts short and then refuses is a
// failure with the system's own reason, not whatever error came before.
TEST(ContainerJobs, ACutOutputWhoseMendFailsSaysTheSystemsReason) {
  for (const char* file : {"pal.avi", "pal.mov", "pal-fast.mov", "pal.mkv"}) {
    fixture::TempDir dir;
    DataFile input;
    ASSERT_EQ(input.open(fixture::testdata(file), true), 0) << file;
    FrameReader reader;
    ASSERT_TRUE(reader.open(input, nullptr).ok()) << file;
    // Open for reading too, as a job's output is: the AVI cut reads its chunks.
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    DataFile output;
    ASSERT_EQ(output.createTemporary(folder, dir.path()), 0) << file;
    ASSERT_NO_FATAL_FAILURE(writeRecordsThroughFrame(reader, output, 4, file));
    int calls = 0;
    output.setPositionedWriteFunction([&calls](int fd, const void* data, size_t count, off_t at) -> ssize_t {
      if (++calls == 1 && count > 1) return ::pwrite(fd, data, 1, at);  // cut short, errno untouched
      errno = EIO;
      return -1;
    });
    errno = EACCES;  // what an earlier call left behind
    int frames = 4;
    const Status s = reader.closeCutOutput(output, &frames);
    EXPECT_FALSE(s.ok()) << file;
    EXPECT_NE(s.message().find(std::strerror(EIO)), std::string::npos) << file << ": " << s.message();
    EXPECT_EQ(s.message().find(std::strerror(EACCES)), std::string::npos) << file << ": " << s.message();
    EXPECT_GE(calls, 1) << file;
    output.close();
    ::close(folder);
  }
}

TEST(ContainerJobs, TheUndoFileGivesTheInputBackBitForBit) {
  for (const Sample& s : kSamples) {
    const Bytes in = fixture::readFile(fixture::testdata(s.file));
    ContainerJob job(s.file);
    job.options.keepUndoFile = 1;
    ASSERT_EQ(job.run(in), 0) << s.file;
    const std::string restored = job.dir.file("restored");
    ::mkdir(restored.c_str(), 0755);
    std::string path;
    ASSERT_TRUE(restoreFromUndoFile(RestoreRequest{job.output, undoPathFor(job.output), restored, false}, path).ok())
        << s.file;
    EXPECT_TRUE(fixture::readFile(path) == in) << s.file;
  }
}

// Files of a known container that hold no stampable DV say what they hold
// and, where rewrapping helps, how.
TEST(ContainerJobs, RefusalsNameWhatTheFileHolds) {
  const struct {
    const char* file;
    const char* line;
  } cases[] = {
      {"dv50.mov", "***Error: DVCPRO50 is not stamped: the QuickTime video track is 'dv5p'; only 25 Mbit/s DV is."},
      {"mjpeg.mov", "***Error: the QuickTime file holds no DV video: its video track is 'jpeg'."},
      {"laced.mkv",
       "***Error: the Matroska file holds its DV frames laced, several to a block, which are not stamped; rewrap it "
       "first: ffmpeg -i INPUT -c copy OUTPUT.mov"},
      {"dv50.mkv", "***Error: DVCPRO50 625/50 is not stamped: only 25 Mbit/s DV is (525/60 4:1:1, 625/50 4:2:0 and DVCPRO25 625/50 4:1:1)."},
      {"fragmented.mov",
       "***Error: the file is a fragmented QuickTime/MP4 file, whose frames are not stamped; rewrap it first: "
       "ffmpeg -i INPUT -c copy OUTPUT.mov"},
  };
  for (const auto& c : cases) {
    ContainerJob job(c.file);
    EXPECT_EQ(job.run(fixture::readFile(fixture::testdata(c.file))), 1) << c.file;
    EXPECT_EQ(job.log().back(), c.line) << c.file;
    EXPECT_FALSE(job.outputExists()) << c.file;
  }
}

}  // namespace
}  // namespace qav
