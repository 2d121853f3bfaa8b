// SPDX-License-Identifier: GPL-3.0-or-later
#include "avi/quicktime_walker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>


namespace qav {

namespace {

// A box: 32-bit big-endian size (1: a 64-bit size follows the type; 0: to
// the end of the file), four-character type, payload.
constexpr int64_t kBoxHeaderBytes = 8;
constexpr int64_t kLargeBoxHeaderBytes = 16;

// The movie box is read whole; one this large is no DV file's.
constexpr int64_t kLargestMovieBox = int64_t(256) << 20;

// Top-level box types a QuickTime or MP4 file starts with.
constexpr const char* kLeadingBoxTypes[] = {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot", "junk"};

// Sample entries of the video track, by what they hold.
constexpr const char* kDv25Entries[] = {"dvc ", "dvcp", "dvpp"};
constexpr const char* kDv50Entries[] = {"dv5n", "dv5p"};
constexpr const char* kDvHdEntries[] = {"dvh1", "dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq"};

const char kRewrapHint[] = "rewrap it first: ffmpeg -i INPUT -c copy OUTPUT.mov";

uint32_t beU32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t beU64(const uint8_t* p) { return (uint64_t(beU32(p)) << 32) | beU32(p + 4); }
void putBeU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void putBeU64(uint8_t* p, uint64_t v) {
  putBeU32(p, uint32_t(v >> 32));
  putBeU32(p + 4, uint32_t(v));
}

bool typeIs(const uint8_t* p, const char* type) { return std::memcmp(p, type, 4) == 0; }

template <size_t N>
bool typeIn(const uint8_t* p, const char* const (&types)[N]) {
  for (const char* type : types) {
    if (typeIs(p, type)) return true;
  }
  return false;
}

std::string typeText(const uint8_t* p) {
  std::string text(reinterpret_cast<const char*>(p), 4);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return "'" + text + "'";
}

// A box of a buffer: where its payload starts and ends.
struct Box {
  int64_t at = -1;  // header
  int64_t payload = 0;
  int64_t end = 0;
  uint8_t type[4] = {};
  bool found() const { return at >= 0; }
};

// The boxes of bytes [from, to) of a buffer; false when one does not fit.
bool readBox(const std::vector<uint8_t>& b, int64_t at, int64_t to, Box* box) {
  if (at + kBoxHeaderBytes > to) return false;
  int64_t size = beU32(&b[at]);
  int64_t header = kBoxHeaderBytes;
  if (size == 1) {
    if (at + kLargeBoxHeaderBytes > to) return false;
    const uint64_t large = beU64(&b[at + 8]);
    if (large > uint64_t(to - at)) return false;
    size = static_cast<int64_t>(large);
    header = kLargeBoxHeaderBytes;
  } else if (size == 0) {
    size = to - at;
  }
  if (size < header || size > to - at) return false;
  box->at = at;
  box->payload = at + header;
  box->end = at + size;
  std::memcpy(box->type, &b[at + 4], 4);
  return true;
}

// The first child of parent of the given type.
Box childBox(const std::vector<uint8_t>& b, const Box& parent, const char* type, int64_t skip = 0) {
  Box box;
  for (int64_t at = parent.payload + skip; readBox(b, at, parent.end, &box); at = box.end) {
    if (typeIs(box.type, type)) return box;
  }
  return Box();
}

Box pathBox(const std::vector<uint8_t>& b, Box box, std::initializer_list<const char*> path) {
  for (const char* type : path) {
    if (!box.found()) return box;
    box = childBox(b, box, type);
  }
  return box;
}

// Payload bytes of a full box (version and flags first) hold `need` bytes from `from`.
bool holds(const Box& box, int64_t from, int64_t need) { return box.found() && box.payload + from + need <= box.end; }

// One track's sample table, as far as the places of its samples go, and
// where the fields a cut changes lie in the movie box.
struct Track {
  uint8_t handler[4] = {};
  uint8_t entry[4] = {};  // the first sample entry's format
  Box tkhd, mdhd, elst, stts, stsc, stsz, chunkOffsets, stss, ctts;
  bool largeOffsets = false;  // co64
  std::vector<int64_t> chunks;                               // file offset of each chunk
  std::vector<std::pair<uint32_t, uint32_t>> samplesPerChunk;  // stsc: first chunk (1-based), samples
  uint32_t fixedSize = 0;
  uint32_t sampleCount = 0;

  uint32_t sampleSize(const std::vector<uint8_t>& b, uint32_t sample) const {
    return fixedSize != 0 ? fixedSize : beU32(&b[stsz.payload + 12 + 4 * int64_t(sample)]);
  }
  // Samples of chunk k (0-based) by the stsc run it falls in.
  uint32_t samplesIn(size_t k) const {
    const auto after = std::upper_bound(samplesPerChunk.begin(), samplesPerChunk.end(), uint32_t(k + 1),
                                        [](uint32_t chunk, const auto& run) { return chunk < run.first; });
    return after == samplesPerChunk.begin() ? 0 : std::prev(after)->second;
  }
};

bool readTrack(const std::vector<uint8_t>& b, const Box& trak, Track* t) {
  t->tkhd = childBox(b, trak, "tkhd");
  t->elst = pathBox(b, trak, {"edts", "elst"});
  const Box mdia = childBox(b, trak, "mdia");
  t->mdhd = pathBox(b, mdia, {"mdhd"});
  const Box hdlr = pathBox(b, mdia, {"hdlr"});
  if (holds(hdlr, 8, 4)) std::memcpy(t->handler, &b[hdlr.payload + 8], 4);
  const Box stbl = pathBox(b, mdia, {"minf", "stbl"});
  const Box stsd = pathBox(b, stbl, {"stsd"});
  if (holds(stsd, 8, 8)) std::memcpy(t->entry, &b[stsd.payload + 12], 4);
  t->stts = pathBox(b, stbl, {"stts"});
  t->stsc = pathBox(b, stbl, {"stsc"});
  t->stsz = pathBox(b, stbl, {"stsz"});
  t->stss = pathBox(b, stbl, {"stss"});
  t->ctts = pathBox(b, stbl, {"ctts"});
  t->chunkOffsets = pathBox(b, stbl, {"stco"});
  if (!t->chunkOffsets.found()) {
    t->chunkOffsets = pathBox(b, stbl, {"co64"});
    t->largeOffsets = t->chunkOffsets.found();
  }
  if (!holds(t->stsz, 4, 8) || !holds(t->stsc, 4, 4) || !holds(t->chunkOffsets, 4, 4)) return true;  // no samples
  t->fixedSize = beU32(&b[t->stsz.payload + 4]);
  t->sampleCount = beU32(&b[t->stsz.payload + 8]);
  if (t->fixedSize == 0 && !holds(t->stsz, 12, 4 * int64_t(t->sampleCount))) return false;
  const int64_t chunkCount = beU32(&b[t->chunkOffsets.payload + 4]);
  const int64_t entryBytes = t->largeOffsets ? 8 : 4;
  if (!holds(t->chunkOffsets, 8, chunkCount * entryBytes)) return false;
  for (int64_t k = 0; k < chunkCount; ++k) {
    const uint8_t* p = &b[t->chunkOffsets.payload + 8 + k * entryBytes];
    t->chunks.push_back(t->largeOffsets ? static_cast<int64_t>(beU64(p) & 0x7FFFFFFFFFFFFFFF) : beU32(p));
  }
  const int64_t runs = beU32(&b[t->stsc.payload + 4]);
  if (!holds(t->stsc, 8, runs * 12)) return false;
  for (int64_t r = 0; r < runs; ++r) {
    const uint8_t* p = &b[t->stsc.payload + 8 + r * 12];
    t->samplesPerChunk.emplace_back(beU32(p), beU32(p + 4));
  }
  return true;
}

// A top-level box of the file.
struct FileBox {
  uint8_t type[4] = {};
  int64_t at = 0;
  int64_t header = 0;
  int64_t end = 0;
};

// What the walk and the cut both need, read once and shared by the copies.
struct Movie {
  std::vector<FileBox> boxes;
  int64_t moovAt = 0;
  std::vector<uint8_t> moov;  // the whole movie box
  std::vector<Track> tracks;
  size_t videoTrack = 0;
};

class QuickTimeWalker final : public ListedFramesWalker {
 public:
  QuickTimeWalker(std::shared_ptr<const Movie> movie, std::shared_ptr<const Places> samples)
      : ListedFramesWalker(std::move(samples)), movie_(std::move(movie)) {}

  std::unique_ptr<ContainerWalker> clone() const override { return std::make_unique<QuickTimeWalker>(*this); }
  std::string containerName() const override { return "QuickTime"; }
  std::string containerJsonName() const override { return "QuickTime"; }
  Status closeCutOutput(DataFile& file, int* frames) const override;

 private:
  std::shared_ptr<const Movie> movie_;
};

// --- the cut: a movie box that describes the chunks the file still holds ---

// Fields of a full box whose place depends on its version (0: 32-bit times, 1: 64-bit).
struct Duration {
  int64_t at = -1;  // the duration field in the movie box
  bool wide = false;
};

Duration durationField(const std::vector<uint8_t>& m, const Box& box, int64_t v0, int64_t v1) {
  Duration d;
  if (!holds(box, 0, 4)) return d;
  d.wide = m[box.payload] == 1;
  const int64_t at = d.wide ? v1 : v0;
  if (!holds(box, at, d.wide ? 8 : 4)) return d;
  d.at = box.payload + at;
  return d;
}

void setDuration(std::vector<uint8_t>& m, const Duration& d, uint64_t value) {
  if (d.at < 0) return;
  if (d.wide) {
    putBeU64(&m[d.at], value);
  } else {
    putBeU32(&m[d.at], static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFFu)));
  }
}

uint32_t timescaleOf(const std::vector<uint8_t>& m, const Box& box) {
  if (!holds(box, 0, 4)) return 0;
  const int64_t at = m[box.payload] == 1 ? 20 : 12;
  return holds(box, at, 4) ? beU32(&m[box.payload + at]) : 0;
}

// Entries of a table box (version and flags, count, entries) cut to those
// the first `samples` samples need; the media time the kept entries cover.
uint64_t cutTimeToSample(std::vector<uint8_t>& m, const Box& stts, uint32_t samples) {
  if (!holds(stts, 4, 4)) return 0;
  const int64_t entries = beU32(&m[stts.payload + 4]);
  uint64_t time = 0;
  uint32_t left = samples;
  int64_t kept = 0;
  for (int64_t e = 0; e < entries && left > 0 && holds(stts, 8 + e * 8, 8); ++e) {
    uint8_t* p = &m[stts.payload + 8 + e * 8];
    const uint32_t take = std::min(beU32(p), left);
    putBeU32(p, take);
    time += uint64_t(take) * beU32(p + 4);
    left -= take;
    kept = e + 1;
  }
  putBeU32(&m[stts.payload + 4], static_cast<uint32_t>(kept));
  return time;
}

class CutMovie {
 public:
  CutMovie(const Movie& movie, DataFile& file) : movie_(movie), file_(file), m_(movie.moov) {}

  Status close(int* frames) {
    struct stat st {};
    if (::fstat(file_.handle(), &st) != 0) return Status::failure(cutOutputFault(std::strerror(errno)));
    cut_ = st.st_size;
    QAV_RETURN_IF_ERROR(endOnWholeVideoChunk(frames));
    QAV_RETURN_IF_ERROR(closeCutBox());
    cutTables();
    // A movie box the file still holds whole is rewritten where it is (its
    // size unchanged: the tables only lose entries); one after the cut is
    // put at the end.
    const int64_t moovEnd = movie_.moovAt + static_cast<int64_t>(m_.size());
    return writeAt(moovEnd <= cut_ ? movie_.moovAt : cut_, m_.data(), m_.size());
  }

 private:
  Status writeAt(int64_t at, const void* bytes, size_t count) {
    if (file_.writeAt(at, bytes, static_cast<int64_t>(count)) != static_cast<int64_t>(count))
      return Status::failure(cutOutputFault(file_.lastErrorText()));
    return Status::success();
  }

  // The top-level box the cut goes through: a media data box ends at the
  // cut; anything else is dropped.
  Status closeCutBox() {
    for (const FileBox& box : movie_.boxes) {
      if (!(box.at < cut_ && cut_ < box.end)) continue;
      if (!typeIs(box.type, "mdat") || box.at + box.header > cut_) {
        if (::ftruncate(file_.handle(), box.at) != 0) return Status::failure(cutOutputFault(std::strerror(errno)));
        cut_ = box.at;
        return Status::success();
      }
      const int64_t size = cut_ - box.at;
      if (box.header == kLargeBoxHeaderBytes) {
        uint8_t bytes[8];
        putBeU64(bytes, static_cast<uint64_t>(size));
        return writeAt(box.at + 8, bytes, sizeof bytes);
      }
      uint8_t bytes[4];
      putBeU32(bytes, static_cast<uint32_t>(size));
      return writeAt(box.at, bytes, sizeof bytes);
    }
    return Status::success();
  }

  // The sample table can only end after a whole chunk: a video chunk the
  // cut goes through (several frames, the last ones not written) goes, and
  // with it the frames of it that were.
  Status endOnWholeVideoChunk(int* frames) {
    const Track& video = movie_.tracks[movie_.videoTrack];
    uint32_t sample = 0;
    for (size_t k = 0; k < video.chunks.size() && sample < video.sampleCount; ++k) {
      const uint32_t samples = std::min(video.samplesIn(k), video.sampleCount - sample);
      int64_t end = video.chunks[k];
      // Summed only up to the cut: an offset and sizes from the file may
      // add up past 2^63.
      for (uint32_t s = 0; s < samples && end <= cut_; ++s) end += video.sampleSize(movie_.moov, sample + s);
      if (video.chunks[k] < cut_ && cut_ < end) {
        if (::ftruncate(file_.handle(), video.chunks[k]) != 0)
          return Status::failure(cutOutputFault(std::strerror(errno)));
        cut_ = video.chunks[k];
        *frames = static_cast<int>(sample);
        return Status::success();
      }
      sample += samples;
    }
    return Status::success();
  }

  // Where the chunk at `offset` ends at the latest: at the next chunk of any
  // track, or at the end of its media data box.
  int64_t chunkEnd(int64_t offset) const {
    auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    int64_t end = next == starts_.end() ? INT64_MAX : *next;
    for (const FileBox& box : movie_.boxes) {
      if (box.at <= offset && offset < box.end) end = std::min(end, box.end);
    }
    return end;
  }

  void cutTables() {
    for (const Track& t : movie_.tracks) starts_.insert(starts_.end(), t.chunks.begin(), t.chunks.end());
    std::sort(starts_.begin(), starts_.end());
    Box moov;
    if (!readBox(m_, 0, static_cast<int64_t>(m_.size()), &moov)) return;
    const Box mvhd = childBox(m_, moov, "mvhd");
    const uint32_t movieScale = timescaleOf(m_, mvhd);
    uint64_t movieDuration = 0;
    std::vector<std::pair<const Track*, uint64_t>> timecodes;
    for (const Track& t : movie_.tracks) {
      const uint64_t duration = cutTrack(t, movieScale);
      if (typeIs(t.handler, "tmcd")) {
        timecodes.emplace_back(&t, duration);
      } else {
        movieDuration = std::max(movieDuration, duration);
      }
    }
    // A timecode track's one sample spans the whole movie: it ends with the rest.
    for (const auto& [t, duration] : timecodes) {
      if (duration > movieDuration) setTrackDuration(*t, movieDuration, movieScale);
    }
    setDuration(m_, durationField(m_, mvhd, 16, 24), movieDuration);
  }

  // Cuts one track's tables to its chunks that end before the cut; its
  // duration in movie time units.
  uint64_t cutTrack(const Track& t, uint32_t movieScale) {
    uint32_t chunks = 0, samples = 0;
    while (chunks < t.chunks.size() && chunkEnd(t.chunks[chunks]) <= cut_) samples += t.samplesIn(chunks++);
    samples = std::min(samples, t.sampleCount);
    if (holds(t.chunkOffsets, 4, 4)) putBeU32(&m_[t.chunkOffsets.payload + 4], chunks);
    if (holds(t.stsz, 8, 4)) putBeU32(&m_[t.stsz.payload + 8], samples);
    uint32_t runs = 0;
    while (runs < t.samplesPerChunk.size() && t.samplesPerChunk[runs].first <= chunks) ++runs;
    if (holds(t.stsc, 4, 4)) putBeU32(&m_[t.stsc.payload + 4], runs);
    if (holds(t.stss, 4, 4)) {
      uint32_t sync = 0;
      const uint32_t entries = beU32(&m_[t.stss.payload + 4]);
      while (sync < entries && holds(t.stss, 8 + 4 * int64_t(sync), 4) &&
             beU32(&m_[t.stss.payload + 8 + 4 * int64_t(sync)]) <= samples)
        ++sync;
      putBeU32(&m_[t.stss.payload + 4], sync);
    }
    if (t.ctts.found()) cutTimeToSample(m_, t.ctts, samples);
    const uint64_t mediaDuration = cutTimeToSample(m_, t.stts, samples);
    setDuration(m_, durationField(m_, t.mdhd, 16, 24), mediaDuration);
    const uint32_t mediaScale = timescaleOf(m_, t.mdhd);
    const uint64_t duration = mediaScale == 0 ? 0 : mediaDuration * movieScale / mediaScale;
    setTrackDuration(t, duration, movieScale);
    return duration;
  }

  // The track header's duration, and its edits cut to it.
  void setTrackDuration(const Track& t, uint64_t duration, uint32_t movieScale) {
    setDuration(m_, durationField(m_, t.tkhd, 20, 28), duration);
    const uint32_t mediaScale = timescaleOf(m_, t.mdhd);
    if (movieScale != 0 && mediaScale != 0) {
      const uint64_t mediaDuration = duration * mediaScale / movieScale;
      const Duration mdhdDuration = durationField(m_, t.mdhd, 16, 24);
      if (mdhdDuration.at >= 0) {
        const uint64_t now = mdhdDuration.wide ? beU64(&m_[mdhdDuration.at]) : beU32(&m_[mdhdDuration.at]);
        if (now > mediaDuration) setDuration(m_, mdhdDuration, mediaDuration);
      }
    }
    if (!holds(t.elst, 4, 4)) return;
    const bool wide = m_[t.elst.payload] == 1;
    const int64_t entryBytes = wide ? 20 : 12;
    const int64_t entries = beU32(&m_[t.elst.payload + 4]);
    uint64_t left = duration;
    int64_t kept = 0;
    for (int64_t e = 0; e < entries && holds(t.elst, 8 + e * entryBytes, entryBytes); ++e) {
      uint8_t* p = &m_[t.elst.payload + 8 + e * entryBytes];
      const uint64_t segment = std::min<uint64_t>(wide ? beU64(p) : beU32(p), left);
      if (wide) {
        putBeU64(p, segment);
      } else {
        putBeU32(p, static_cast<uint32_t>(segment));
      }
      left -= segment;
      kept = e + 1;
      if (left == 0) break;
    }
    putBeU32(&m_[t.elst.payload + 4], static_cast<uint32_t>(kept));
  }

  const Movie& movie_;
  DataFile& file_;
  std::vector<uint8_t> m_;  // the movie box being cut
  int64_t cut_ = 0;
  std::vector<int64_t> starts_;  // every chunk of every track, in file order
};

Status QuickTimeWalker::closeCutOutput(DataFile& file, int* frames) const {
  return CutMovie(*movie_, file).close(frames);
}

// --- recognising and reading the file ---

bool claimsQuickTime(const uint8_t* start, int64_t n) {
  if (n < kBoxHeaderBytes) return false;
  const uint32_t size = beU32(start);
  return (size == 0 || size == 1 || size >= kBoxHeaderBytes) && typeIn(start + 4, kLeadingBoxTypes);
}

Status refuse(LogSink* sink, const std::string& text) { return refuseContainer(sink, fileErrorLine(text)); }

// The top-level boxes; the movie box read whole.
Status readTopLevel(ContainerInput& input, LogSink* sink, Movie* movie) {
  const int64_t fileSize = input.fileSize();
  bool haveMovie = false;
  for (int64_t at = 0; at + kBoxHeaderBytes <= fileSize;) {
    uint8_t h[kLargeBoxHeaderBytes] = {};
    const int64_t want = std::min<int64_t>(kLargeBoxHeaderBytes, fileSize - at);
    QAV_RETURN_IF_ERROR(input.readExactly(at, h, want));
    FileBox box;
    std::memcpy(box.type, h + 4, 4);
    box.at = at;
    box.header = kBoxHeaderBytes;
    int64_t size = beU32(h);
    if (size == 1) {
      if (want < kLargeBoxHeaderBytes) break;
      size = static_cast<int64_t>(std::min<uint64_t>(beU64(h + 8), uint64_t(INT64_MAX)));
      box.header = kLargeBoxHeaderBytes;
    } else if (size == 0) {
      size = fileSize - at;
    }
    if (size < box.header) break;  // no box: what follows is copied as it is
    // A box that runs past the end is a file cut short; it ends with the file.
    box.end = size > fileSize - at ? fileSize : at + size;
    if (typeIs(box.type, "moof")) {
      return refuse(sink, std::string("the file is a fragmented QuickTime/MP4 file, whose frames are not stamped; ") +
                              kRewrapHint);
    }
    if (typeIs(box.type, "moov") && !haveMovie) {
      if (box.end - box.at > kLargestMovieBox) return refuse(sink, "the QuickTime movie box is too large.");
      movie->moovAt = box.at;
      movie->moov.resize(static_cast<size_t>(box.end - box.at));
      QAV_RETURN_IF_ERROR(input.readExactly(box.at, movie->moov.data(), box.end - box.at));
      haveMovie = true;
    }
    movie->boxes.push_back(box);
    at = box.end;
  }
  if (!haveMovie) {
    return refuse(sink, "the QuickTime file has no movie box (moov), which a recording stopped before its end "
                        "lacks: the frames cannot be found.");
  }
  return Status::success();
}

// The DV video track, or the reason there is none.
Status findVideoTrack(Movie* movie, LogSink* sink) {
  const std::vector<uint8_t>& m = movie->moov;
  Box moov;
  if (!readBox(m, 0, static_cast<int64_t>(m.size()), &moov)) return refuse(sink, "the QuickTime movie box is damaged.");
  if (childBox(m, moov, "mvex").found()) {
    return refuse(sink, std::string("the file is a fragmented QuickTime/MP4 file, whose frames are not stamped; ") +
                            kRewrapHint);
  }
  Box trak;
  for (int64_t at = moov.payload; readBox(m, at, moov.end, &trak); at = trak.end) {
    if (!typeIs(trak.type, "trak")) continue;
    Track t;
    if (!readTrack(m, trak, &t)) return refuse(sink, "the QuickTime sample tables are damaged.");
    movie->tracks.push_back(t);
  }
  const uint8_t* otherVideo = nullptr;
  for (size_t i = 0; i < movie->tracks.size(); ++i) {
    const Track& t = movie->tracks[i];
    if (!typeIs(t.handler, "vide")) continue;
    if (typeIn(t.entry, kDv25Entries)) {
      movie->videoTrack = i;
      return Status::success();
    }
    if (typeIn(t.entry, kDv50Entries)) {
      return refuse(sink, "DVCPRO50 is not stamped: the QuickTime video track is " + typeText(t.entry) +
                              "; only 25 Mbit/s DV is.");
    }
    if (typeIn(t.entry, kDvHdEntries)) {
      return refuse(sink, "DVCPRO HD is not stamped: the QuickTime video track is " + typeText(t.entry) +
                              "; only 25 Mbit/s DV is.");
    }
    if (otherVideo == nullptr) otherVideo = t.entry;
  }
  if (otherVideo != nullptr) {
    return refuse(sink, "the QuickTime file holds no DV video: its video track is " + typeText(otherVideo) + ".");
  }
  return refuse(sink, "the QuickTime file holds no video track.");
}

// The video track's samples in file order of their chunks.
// Samples past the end of the file are not listed: a table that claims
// more than the file holds costs no memory.
std::vector<std::pair<int64_t, int64_t>> samplePlaces(const Movie& movie, int64_t fileSize) {
  const Track& t = movie.tracks[movie.videoTrack];
  std::vector<std::pair<int64_t, int64_t>> places;
  uint32_t sample = 0;
  for (size_t k = 0; k < t.chunks.size() && sample < t.sampleCount; ++k) {
    // A chunk's samples each have their own number, listed or not: those
    // after one past the end keep theirs (and their sizes).
    const uint32_t samples = std::min(t.samplesIn(k), t.sampleCount - sample);
    int64_t offset = t.chunks[k];
    for (uint32_t s = 0; s < samples; ++s) {
      const int64_t size = t.sampleSize(movie.moov, sample + s);
      if (offset > fileSize || size > fileSize - offset) break;  // an offset may be anything up to 2^63
      places.emplace_back(offset, size);
      offset += size;
    }
    sample += samples;
  }
  return places;
}

Status openQuickTime(ContainerInput& input, const uint8_t*, int64_t, LogSink* sink,
                     std::unique_ptr<ContainerWalker>* walker) {
  auto movie = std::make_shared<Movie>();
  QAV_RETURN_IF_ERROR(readTopLevel(input, sink, movie.get()));
  QAV_RETURN_IF_ERROR(findVideoTrack(movie.get(), sink));
  if (sink) sink->appendLogLine("\tQuickTime format");
  auto places = std::make_shared<const ListedFramesWalker::Places>(samplePlaces(*movie, input.fileSize()));
  *walker = std::make_unique<QuickTimeWalker>(std::move(movie), std::move(places));
  return Status::success();
}

}  // namespace

const ContainerKind kQuickTimeContainer{"QuickTime", "mov qt mp4 m4v", claimsQuickTime, openQuickTime};

}  // namespace qav
