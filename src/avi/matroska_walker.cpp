// SPDX-License-Identifier: GPL-3.0-or-later
#include "avi/matroska_walker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "avi/avi_tags.h"

namespace qav {

namespace {

// EBML element IDs (with their length marker bits, as written).
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kCodecPrivate = 0x63A2;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kDuration = 0x4489;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kCrc32 = 0xBF;
constexpr uint32_t kVoid = 0xEC;

constexpr uint32_t kVideoTrackType = 1;
constexpr uint8_t kLacingBits = 0x06;

// The elements the walk goes into; every other one is passed over whole.
bool isWalkedInto(uint32_t id) { return id == kSegment || id == kCluster || id == kBlockGroup; }

// The elements read whole when the file is opened.
constexpr int64_t kLargestReadElement = int64_t(16) << 20;

// Four-character codes of the VfW-compatible codec private data (a
// BITMAPINFOHEADER, compression at byte 16), compared case folded.
constexpr const char* kDv25Codes[] = {"dvsd", "dv25", "cdvc", "dvc "};
constexpr const char* kDv50Codes[] = {"dv50", "dv5n", "dv5p"};
constexpr const char* kDvHdCodes[] = {"dvhd", "dvh1", "dvh5", "dvh6"};
constexpr int kBitmapCompression = 16;

const char kRewrapHint[] = "rewrap it first: ffmpeg -i INPUT -c copy OUTPUT.mov";

template <size_t N>
bool codeIn(const uint8_t* p, const char* const (&codes)[N]) {
  for (const char* code : codes) {
    if (tagMatches(p, code)) return true;
  }
  return false;
}

// An element header: ID, size (or unknown), where its data starts.
struct Element {
  int64_t at = 0;
  uint32_t id = 0;
  int64_t sizeAt = 0;    // the size field
  int sizeWidth = 0;
  bool unknownSize = false;
  int64_t data = 0;
  int64_t size = 0;      // of the data, when known
  int64_t end() const { return data + size; }
};

// Parses an element header from up to 12 bytes; false when they are none.
bool parseHeader(const uint8_t* p, int64_t n, int64_t at, Element* e) {
  if (n < 2 || p[0] == 0) return false;
  int idWidth = 1;
  while (idWidth <= 4 && !(p[0] & (0x80 >> (idWidth - 1)))) ++idWidth;
  if (idWidth > 4 || n < idWidth + 1) return false;
  uint32_t id = 0;
  for (int k = 0; k < idWidth; ++k) id = (id << 8) | p[k];
  const uint8_t first = p[idWidth];
  if (first == 0) return false;
  int width = 1;
  while (!(first & (0x80 >> (width - 1)))) ++width;
  if (n < idWidth + width) return false;
  uint64_t size = first & (0xFF >> width);
  bool allOnes = size == (0xFFu >> width);
  for (int k = 1; k < width; ++k) {
    size = (size << 8) | p[idWidth + k];
    allOnes = allOnes && p[idWidth + k] == 0xFF;
  }
  e->at = at;
  e->id = id;
  e->sizeAt = at + idWidth;
  e->sizeWidth = width;
  e->unknownSize = allOnes;
  e->data = at + idWidth + width;
  e->size = allOnes ? 0 : static_cast<int64_t>(std::min<uint64_t>(size, uint64_t(1) << 56));
  return true;
}

Status readHeader(ContainerInput& input, int64_t at, Element* e, bool* ok) {
  uint8_t h[12];
  const int64_t n = std::min<int64_t>(sizeof h, input.fileSize() - at);
  *ok = false;
  if (n < 2) return Status::success();
  QAV_RETURN_IF_ERROR(input.readExactly(at, h, n));
  *ok = parseHeader(h, n, at, e);
  return Status::success();
}

// An unsigned integer element's value.
uint64_t uintOf(const std::vector<uint8_t>& b, int64_t from, int64_t size) {
  uint64_t v = 0;
  for (int64_t k = 0; k < size && k < 8; ++k) v = (v << 8) | b[static_cast<size_t>(from + k)];
  return v;
}

// The children of bytes [from, to) of a buffer read whole.
template <typename Visit>
void forEachChild(const std::vector<uint8_t>& b, int64_t from, int64_t to, Visit visit) {
  Element e;
  for (int64_t at = from; at < to && parseHeader(&b[at], to - at, at, &e) && !e.unknownSize && e.end() <= to;
       at = e.end())
    visit(e);
}

// What the cut needs: the segment, the clusters, and the elements before
// the frames that point at or index what may lie after the cut.
struct Layout {
  Element segment;
  std::vector<Element> clusters;
  std::vector<Element> seeks;  // Seek entries, with where they point (in segment data)
  std::vector<int64_t> seekTargets;
  std::vector<Element> cues;
  // The CRC-32 elements of the elements read whole (SeekHead, Info), each
  // with the element it checks: a cut that writes into one makes it false.
  std::vector<std::pair<Element, Element>> checksums;  // checksum, element
  std::vector<Element> durations;  // the segment's Duration, of the whole file
  uint64_t timestampScale = 1000000;  // ns a tick
  uint64_t frameNanoseconds = 0;      // the DV track's DefaultDuration
  std::vector<int64_t> frameTicks;    // each DV frame's time
  // Where each DV frame's element (its block, or the block group around
  // it) starts: a cut before a frame drops the element's header too.
  std::vector<std::pair<int64_t, int64_t>> frameElements;  // frame data, element start
  // The block groups of known size around DV frames, with where their
  // Block ends: children after it (a BlockDuration) go with a cut there.
  std::vector<std::pair<Element, int64_t>> groups;
};

struct DvTrack {
  uint64_t number = 0;
  uint64_t defaultDuration = 0;  // ns
  bool found = false;
};

Status refuse(LogSink* sink, const std::string& text) { return refuseContainer(sink, fileErrorLine(text)); }

// The DV track of a Tracks element, or the reason there is none.
Status findDvTrack(const std::vector<uint8_t>& tracks, LogSink* sink, DvTrack* dv) {
  std::string otherVideo;
  Status refusal = Status::success();
  forEachChild(tracks, 0, static_cast<int64_t>(tracks.size()), [&](const Element& entry) {
    if (entry.id != kTrackEntry || dv->found || !refusal.ok()) return;
    uint64_t number = 0, type = 0, defaultDuration = 0;
    std::string codec;
    const uint8_t* compression = nullptr;
    forEachChild(tracks, entry.data, entry.end(), [&](const Element& e) {
      if (e.id == kTrackNumber) number = uintOf(tracks, e.data, e.size);
      if (e.id == kTrackType) type = uintOf(tracks, e.data, e.size);
      if (e.id == kDefaultDuration) defaultDuration = uintOf(tracks, e.data, e.size);
      if (e.id == kCodecId) codec.assign(reinterpret_cast<const char*>(tracks.data() + e.data), static_cast<size_t>(e.size));
      if (e.id == kCodecPrivate && e.size >= kBitmapCompression + 4) compression = &tracks[e.data + kBitmapCompression];
    });
    if (type != kVideoTrackType) return;
    codec = codec.c_str();  // a string element may end in zeros
    const bool vfw = codec == "V_MS/VFW/FOURCC" && compression != nullptr;
    if (vfw && codeIn(compression, kDv25Codes)) {
      dv->number = number;
      dv->defaultDuration = defaultDuration;
      dv->found = true;
    } else if (vfw && codeIn(compression, kDv50Codes)) {
      refusal = refuse(sink, "DVCPRO50 is not stamped: the Matroska video track is DV at 50 Mbit/s; only 25 Mbit/s DV is.");
    } else if (vfw && codeIn(compression, kDvHdCodes)) {
      refusal = refuse(sink, "DVCPRO HD is not stamped: the Matroska video track is DV HD; only 25 Mbit/s DV is.");
    } else if (otherVideo.empty()) {
      otherVideo = vfw ? codec + " '" + std::string(reinterpret_cast<const char*>(compression), 4) + "'" : codec;
    }
  });
  if (!refusal.ok() || dv->found) return refusal;
  if (!otherVideo.empty()) return refuse(sink, "the Matroska file holds no DV video: its video track is " + otherVideo + ".");
  return refuse(sink, "the Matroska file holds no video track.");
}

// The walk of the whole file when it is opened: the DV track's blocks and
// the layout a cut needs. Clusters of unknown size, as live capture writes
// them, need nothing of their own: the walk goes into every cluster and
// takes its children one after the other until the next cluster.
Status scanFile(ContainerInput& input, LogSink* sink, ListedFramesWalker::Places* places, Layout* layout) {
  const int64_t fileSize = input.fileSize();
  input.setReadAhead(false);  // a few header bytes per block
  DvTrack dv;
  bool haveSegment = false;
  Element group;  // the last block group gone into
  int64_t clusterTicks = 0;
  Element e;
  for (int64_t at = 0; at < fileSize;) {
    bool ok = false;
    QAV_RETURN_IF_ERROR(readHeader(input, at, &e, &ok));
    if (!ok) break;  // no element: the rest is copied as it is
    const int64_t end = e.unknownSize ? fileSize : std::min(e.end(), fileSize);
    if (e.id == kSegment && !haveSegment) {
      layout->segment = e;
      haveSegment = true;
    }
    if (e.id == kCluster) layout->clusters.push_back(e);
    if (e.id == kBlockGroup) group = e;
    if (isWalkedInto(e.id)) {
      at = e.data;
      continue;
    }
    if (e.unknownSize) break;
    if (e.id == kTracks || e.id == kSeekHead || e.id == kInfo) {
      if (e.size > kLargestReadElement || e.end() > fileSize) return refuse(sink, "the Matroska track list is damaged.");
      std::vector<uint8_t> bytes(static_cast<size_t>(e.size));
      QAV_RETURN_IF_ERROR(input.readExactly(e.data, bytes.data(), e.size));
      if (e.id == kTracks && !dv.found) QAV_RETURN_IF_ERROR(findDvTrack(bytes, sink, &dv));
      Element crc;
      if (e.size > 0 && parseHeader(bytes.data(), e.size, 0, &crc) && crc.id == kCrc32 && !crc.unknownSize &&
          crc.end() <= e.size) {
        crc.at += e.data;
        crc.data += e.data;
        crc.sizeAt += e.data;
        layout->checksums.emplace_back(crc, e);
      }
      if (e.id == kInfo) {
        forEachChild(bytes, 0, e.size, [&](const Element& f) {
          if (f.id == kTimestampScale && f.size > 0) layout->timestampScale = std::max<uint64_t>(1, uintOf(bytes, f.data, f.size));
          if (f.id != kDuration) return;
          Element inFile = f;
          inFile.at += e.data;
          inFile.data += e.data;
          layout->durations.push_back(inFile);
        });
      }
      if (e.id == kSeekHead) {
        forEachChild(bytes, 0, e.size, [&](const Element& seek) {
          if (seek.id != kSeek) return;
          int64_t target = -1;
          forEachChild(bytes, seek.data, seek.end(), [&](const Element& f) {
            if (f.id == kSeekPosition) target = static_cast<int64_t>(uintOf(bytes, f.data, f.size));
          });
          Element inFile = seek;
          inFile.at += e.data;
          inFile.data += e.data;
          inFile.sizeAt += e.data;
          layout->seeks.push_back(inFile);
          layout->seekTargets.push_back(target);
        });
      }
    }
    if (e.id == kCues) layout->cues.push_back(e);
    if (e.id == kClusterTimestamp && e.size <= 8 && e.end() <= fileSize) {
      uint8_t t[8] = {};
      QAV_RETURN_IF_ERROR(input.readExactly(e.data, t, e.size));
      clusterTicks = 0;
      for (int64_t k = 0; k < e.size; ++k) clusterTicks = (clusterTicks << 8) | t[k];
    }
    if ((e.id == kSimpleBlock || e.id == kBlock) && dv.found) {
      uint8_t h[12];
      const int64_t n = std::min<int64_t>(sizeof h, end - e.data);
      if (n >= 4) {
        QAV_RETURN_IF_ERROR(input.readExactly(e.data, h, n));
        int width = 1;
        while (width <= 8 && !(h[0] & (0x80 >> (width - 1)))) ++width;
        if (width <= 8 && width + 3 <= n) {
          uint64_t track = h[0] & (0xFF >> width);
          for (int k = 1; k < width; ++k) track = (track << 8) | h[k];
          if (track == dv.number) {
            if (h[width + 2] & kLacingBits) {
              return refuse(sink, std::string("the Matroska file holds its DV frames laced, several to a block, "
                                              "which are not stamped; ") + kRewrapHint);
            }
            const int64_t frameAt = e.data + width + 3;
            places->emplace_back(frameAt, end - frameAt);
            const bool grouped = e.id == kBlock && group.data <= e.at && (group.unknownSize || e.end() <= group.end());
            layout->frameElements.emplace_back(frameAt, grouped ? group.at : e.at);
            if (grouped && !group.unknownSize && end < group.end()) layout->groups.emplace_back(group, end);
            layout->frameTicks.push_back(clusterTicks + int16_t(uint16_t(h[width] << 8 | h[width + 1])));
          }
        }
      }
    }
    at = end;
  }
  input.setReadAhead(true);
  if (!dv.found) return refuse(sink, "the Matroska file has no track list.");
  layout->frameNanoseconds = dv.defaultDuration;
  return Status::success();
}

class MatroskaWalker final : public ListedFramesWalker {
 public:
  MatroskaWalker(std::shared_ptr<const Layout> layout, std::shared_ptr<const Places> places)
      : ListedFramesWalker(std::move(places)), layout_(std::move(layout)) {}

  std::unique_ptr<ContainerWalker> clone() const override { return std::make_unique<MatroskaWalker>(*this); }
  std::string containerName() const override { return "Matroska"; }
  std::string containerJsonName() const override { return "Matroska"; }
  Status closeCutOutput(DataFile& file, int* frames) const override;

 private:
  std::shared_ptr<const Layout> layout_;
};

// --- the cut: sizes that end at the cut, nothing that points past it ---

class CutMatroska {
 public:
  CutMatroska(const Layout& layout, DataFile& file) : layout_(layout), file_(file) {}

  Status close() {
    struct stat st {};
    if (::fstat(file_.handle(), &st) != 0) return Status::failure(cutOutputFault(std::strerror(errno)));
    cut_ = st.st_size;
    if (layout_.segment.data == 0) return Status::success();
    QAV_RETURN_IF_ERROR(dropCutFrameHeader());
    QAV_RETURN_IF_ERROR(endCutGroupAtItsBlock());
    // The cluster the cut goes through ends there; its checksum, of bytes
    // it no longer holds, goes.
    for (const Element& cluster : layout_.clusters) {
      if (cluster.data > cut_ || (!cluster.unknownSize && cluster.end() <= cut_)) continue;
      if (!cluster.unknownSize) QAV_RETURN_IF_ERROR(writeSize(cluster, cut_ - cluster.data));
      uint8_t h[12];
      if (cluster.data + 6 <= cut_ && file_.readAt(cluster.data, h, 6) == 6 && h[0] == kCrc32 && h[1] == 0x84) {
        QAV_RETURN_IF_ERROR(writeVoid(cluster.data, 6));
      }
    }
    if (!layout_.segment.unknownSize) QAV_RETURN_IF_ERROR(writeSize(layout_.segment, cut_ - layout_.segment.data));
    // The index and the seek entries of what was cut off go, and those of
    // the index (which goes wherever it lies); the reader finds the
    // clusters by walking them.
    for (size_t i = 0; i < layout_.seeks.size(); ++i) {
      const int64_t target = layout_.segment.data + layout_.seekTargets[i];
      const bool toCues = std::any_of(layout_.cues.begin(), layout_.cues.end(),
                                      [&](const Element& cues) { return cues.at == target; });
      if (layout_.seekTargets[i] >= 0 && target < cut_ && !toCues) continue;
      QAV_RETURN_IF_ERROR(writeVoid(layout_.seeks[i].at, layout_.seeks[i].end() - layout_.seeks[i].at));
    }
    for (const Element& duration : layout_.durations) {
      if (duration.end() <= cut_) QAV_RETURN_IF_ERROR(writeDuration(duration));
    }
    for (const Element& cues : layout_.cues) {
      if (cues.end() <= cut_) QAV_RETURN_IF_ERROR(writeVoid(cues.at, cues.end() - cues.at));
    }
    // A checksum of bytes the cut rewrote goes, as the cut cluster's does.
    const std::vector<std::pair<int64_t, int64_t>> written = written_;
    for (const auto& checksum : layout_.checksums) {
      const Element& crc = checksum.first;
      const Element& element = checksum.second;
      if (element.end() > cut_) continue;
      const bool rewritten = std::any_of(written.begin(), written.end(), [&](const auto& w) {
        return w.first < element.end() && w.second > crc.end();
      });
      if (rewritten) QAV_RETURN_IF_ERROR(writeVoid(crc.at, crc.end() - crc.at));
    }
    return Status::success();
  }

 private:
  Status writeAt(int64_t at, const void* bytes, size_t count) {
    if (file_.writeAt(at, bytes, static_cast<int64_t>(count)) != static_cast<int64_t>(count))
      return Status::failure(cutOutputFault(file_.lastErrorText()));
    written_.emplace_back(at, at + static_cast<int64_t>(count));
    return Status::success();
  }

  // The cut lies just before a frame, after its element's header: the
  // header goes with the frame.
  Status dropCutFrameHeader() {
    const auto& frames = layout_.frameElements;
    auto at = std::lower_bound(frames.begin(), frames.end(), std::make_pair(cut_, int64_t(-1)));
    if (at == frames.end() || at->first != cut_) return Status::success();
    if (::ftruncate(file_.handle(), at->second) != 0) return Status::failure(cutOutputFault(std::strerror(errno)));
    cut_ = at->second;
    return Status::success();
  }

  // The cut lies after a frame's Block, inside its group: the group ends
  // with the Block, without the children the cut goes through or before.
  Status endCutGroupAtItsBlock() {
    for (const auto& [group, blockEnd] : layout_.groups) {
      if (!(blockEnd <= cut_ && cut_ < group.end())) continue;
      if (::ftruncate(file_.handle(), blockEnd) != 0) return Status::failure(cutOutputFault(std::strerror(errno)));
      cut_ = blockEnd;
      return writeSize(group, blockEnd - group.data);
    }
    return Status::success();
  }

  // The segment's duration: to the end of the last frame kept. Without a
  // frame duration it goes (a Void), and readers take it from the frames.
  Status writeDuration(const Element& duration) {
    const auto& frames = layout_.frameElements;
    const size_t kept = static_cast<size_t>(
        std::lower_bound(frames.begin(), frames.end(), std::make_pair(cut_, int64_t(-1))) - frames.begin());
    if (kept == 0 || layout_.frameNanoseconds == 0 || (duration.size != 4 && duration.size != 8)) {
      return writeVoid(duration.at, duration.end() - duration.at);
    }
    const double ticks = double(layout_.frameTicks[kept - 1]) +
                         double(layout_.frameNanoseconds) / double(layout_.timestampScale);
    uint8_t bytes[8];
    if (duration.size == 4) {
      const float value = static_cast<float>(ticks);
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      for (int k = 3; k >= 0; --k, bits >>= 8) bytes[k] = static_cast<uint8_t>(bits);
    } else {
      uint64_t bits;
      std::memcpy(&bits, &ticks, 8);
      for (int k = 7; k >= 0; --k, bits >>= 8) bytes[k] = static_cast<uint8_t>(bits);
    }
    return writeAt(duration.data, bytes, static_cast<size_t>(duration.size));
  }

  // A size in the element's own field width.
  Status writeSize(const Element& e, int64_t size) {
    const int width = e.sizeWidth;
    if (width < 8 && uint64_t(size) >= (uint64_t(1) << (7 * width)) - 1) return Status::success();
    uint8_t bytes[8];
    for (int k = width - 1; k >= 0; --k, size >>= 8) bytes[k] = static_cast<uint8_t>(size);
    bytes[0] |= static_cast<uint8_t>(0x80 >> (width - 1));
    return writeAt(e.sizeAt, bytes, static_cast<size_t>(width));
  }

  // A Void element over `count` bytes (at least 2).
  Status writeVoid(int64_t at, int64_t count) {
    if (count < 2) return Status::success();
    const int width = count - 1 >= 9 ? 8 : 1;
    const int64_t size = count - 1 - width;
    uint8_t head[9] = {static_cast<uint8_t>(kVoid)};
    int64_t v = size;
    for (int k = width; k >= 1; --k, v >>= 8) head[k] = static_cast<uint8_t>(v);
    head[1] |= static_cast<uint8_t>(0x80 >> (width - 1));
    QAV_RETURN_IF_ERROR(writeAt(at, head, static_cast<size_t>(1 + width)));
    std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(size, int64_t(1) << 20)), 0);
    for (int64_t done = 0; done < size;) {
      const int64_t n = std::min<int64_t>(size - done, static_cast<int64_t>(zeros.size()));
      QAV_RETURN_IF_ERROR(writeAt(at + 1 + width + done, zeros.data(), static_cast<size_t>(n)));
      done += n;
    }
    return Status::success();
  }

  const Layout& layout_;
  DataFile& file_;
  int64_t cut_ = 0;
  std::vector<std::pair<int64_t, int64_t>> written_;  // byte ranges the cut rewrote
};

Status MatroskaWalker::closeCutOutput(DataFile& file, int*) const { return CutMatroska(*layout_, file).close(); }

bool claimsMatroska(const uint8_t* start, int64_t n) {
  return n >= 4 && start[0] == 0x1A && start[1] == 0x45 && start[2] == 0xDF && start[3] == 0xA3;
}

Status openMatroska(ContainerInput& input, const uint8_t*, int64_t, LogSink* sink,
                    std::unique_ptr<ContainerWalker>* walker) {
  auto places = std::make_shared<ListedFramesWalker::Places>();
  auto layout = std::make_shared<Layout>();
  const Status s = scanFile(input, sink, places.get(), layout.get());
  input.setReadAhead(true);
  QAV_RETURN_IF_ERROR(s);
  if (sink) sink->appendLogLine("\tMatroska format");
  *walker = std::make_unique<MatroskaWalker>(std::move(layout), std::move(places));
  return Status::success();
}

}  // namespace

const ContainerKind kMatroskaContainer{"Matroska", "mkv webm", claimsMatroska, openMatroska};

}  // namespace qav
