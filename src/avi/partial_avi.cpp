// SPDX-License-Identifier: GPL-3.0-or-later
#include "avi/partial_avi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "avi/avi_tags.h"
#include "avi/container_walker.h"
#include "base/log_sink.h"

namespace qav {

namespace {

constexpr uint32_t kKeyFrameFlag = 0x10;  // AVIIF_KEYFRAME: every DV frame stands alone
constexpr int kMaxStreams = 100;          // stream numbers are two digits

// Field offsets within the data of the header chunks.
constexpr int64_t kAvihTotalFrames = 16;
constexpr int64_t kStrhType = 0;
constexpr int64_t kStrhLength = 32;
constexpr int64_t kStrhSampleSize = 44;

// OpenDML indexes: a super index (indx, in a stream's strl) lists standard
// indexes (ix##, in the movi lists), each of which lists a stream's chunks
// in one RIFF part. Both start with the same 24-byte header.
constexpr int64_t kIndexHeaderBytes = 24;
constexpr int64_t kIndexEntriesInUse = 4;
constexpr int64_t kIndexChunkId = 8;
constexpr uint16_t kSuperIndexLongsPerEntry = 4;  // offset (8 bytes), size, duration
constexpr uint8_t kIndexOfIndexes = 0;
constexpr uint8_t kIndexOfChunks = 1;
constexpr int64_t kSuperIndexEntryBytes = 16;
constexpr int64_t kStandardIndexEntryBytes = 8;

struct ChunkHeader {
  int64_t at = -1;
  uint8_t tag[4] = {};
  uint32_t size = 0;
  uint8_t type[4] = {};  // RIFF and LIST only

  int64_t end() const { return at + kChunkHeaderBytes + size + (size & 1); }
  bool is(const char* lowerTag) const { return tagMatches(tag, lowerTag); }
  bool isList(const char* lowerType) const { return (is("list") || is("riff")) && tagMatches(type, lowerType); }
};

struct StreamHeader {
  int64_t strhAt = -1;  // data of the strh chunk
  bool video = false;   // vids or iavs
  uint32_t sampleSize = 0;
  ChunkHeader indx;     // its super index; indx.at < 0: none
  uint8_t indexedId[4] = {};  // the chunk id its indexes list ("00dc")
};

// A standard index written for the stream's chunks in the cut part.
struct FreshIndex {
  int64_t at = -1;     // chunk header; -1: the stream has no chunk there
  uint32_t bytes = 0;  // with its header
  uint32_t duration = 0;
};

// What one walk over the movi lists found, per stream.
struct ChunkCounts {
  int64_t chunks[kMaxStreams] = {};
  int64_t bytes[kMaxStreams] = {};
};

// The stream number of a movi chunk ("01wb" is 1), or -1.
int streamOf(const uint8_t* tag) {
  if (tag[0] < '0' || tag[0] > '9' || tag[1] < '0' || tag[1] > '9') return -1;
  return (tag[0] - '0') * 10 + (tag[1] - '0');
}

void putLeU32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

void appendLeU32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[4];
  putLeU32(bytes, v);
  out.insert(out.end(), bytes, bytes + 4);
}

void appendLeU64(std::vector<uint8_t>& out, uint64_t v) {
  appendLeU32(out, static_cast<uint32_t>(v));
  appendLeU32(out, static_cast<uint32_t>(v >> 32));
}

uint64_t readLeU64(const uint8_t* p) { return readLeU32(p) | (uint64_t(readLeU32(p + 4)) << 32); }

// "ix07" for stream 7.
void standardIndexTag(int stream, uint8_t* tag) {
  tag[0] = 'i';
  tag[1] = 'x';
  tag[2] = static_cast<uint8_t>('0' + stream / 10);
  tag[3] = static_cast<uint8_t>('0' + stream % 10);
}

class CutAvi {
 public:
  explicit CutAvi(DataFile& file) : file_(file) {}

  Status close() {
    QAV_RETURN_IF_ERROR(measure());
    QAV_RETURN_IF_ERROR(findParts());
    QAV_RETURN_IF_ERROR(readHeaderList());
    ChunkCounts total;
    int64_t firstPartFrames = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
      QAV_RETURN_IF_ERROR(walkMovi(parts_[i], i + 1 == parts_.size(), total));
      if (i == 0) firstPartFrames = videoFrames(total);
    }
    QAV_RETURN_IF_ERROR(closeLastPart());
    QAV_RETURN_IF_ERROR(fixSuperIndexes());
    QAV_RETURN_IF_ERROR(fixCounts(total, firstPartFrames));
    return Status::success();
  }

 private:
  Status measure() {
    struct stat st {};
    if (::fstat(file_.handle(), &st) != 0) return Status::failure(cutOutputFault(std::strerror(errno)));
    size_ = st.st_size;
    return Status::success();
  }

  Status readHeader(int64_t at, ChunkHeader& c) {
    uint8_t bytes[kListHeaderBytes] = {};
    const int64_t want = at + kListHeaderBytes <= size_ ? kListHeaderBytes : kChunkHeaderBytes;
    if (at + kChunkHeaderBytes > size_ || file_.readAt(at, bytes, want) != want)
      return Status::failure(cutOutputFault("a chunk header could not be read"));
    c.at = at;
    std::memcpy(c.tag, bytes, 4);
    c.size = readLeU32(bytes + 4);
    std::memcpy(c.type, bytes + 8, 4);
    return Status::success();
  }

  Status writeAt(int64_t at, const void* bytes, size_t count) {
    if (file_.writeAt(at, bytes, static_cast<int64_t>(count)) != static_cast<int64_t>(count))
      return Status::failure(cutOutputFault(file_.lastErrorText()));
    return Status::success();
  }

  Status writeU32(int64_t at, uint32_t value) {
    uint8_t bytes[4];
    putLeU32(bytes, value);
    return writeAt(at, bytes, sizeof bytes);
  }

  // A chunk that no longer says anything true becomes padding.
  Status retire(const ChunkHeader& c) { return writeAt(c.at, "JUNK", 4); }

  // The RIFF parts the file starts; the last one is the one cut.
  Status findParts() {
    ChunkHeader part;
    QAV_RETURN_IF_ERROR(readHeader(0, part));
    if (!part.isList("avi ")) return Status::failure(cutOutputFault("it is no AVI file"));
    parts_.push_back(part);
    while (part.end() + kListHeaderBytes <= size_) {
      QAV_RETURN_IF_ERROR(readHeader(part.end(), part));
      if (!part.is("riff")) break;
      parts_.push_back(part);
    }
    return Status::success();
  }

  // The chunks of a list, from its first to the one that ends it or the end of the file.
  Status childrenOf(const ChunkHeader& list, std::vector<ChunkHeader>& children) {
    const int64_t end = std::min<int64_t>(list.at + kChunkHeaderBytes + list.size, size_);
    for (int64_t at = list.at + kListHeaderBytes; at + kChunkHeaderBytes <= end;) {
      ChunkHeader c;
      QAV_RETURN_IF_ERROR(readHeader(at, c));
      children.push_back(c);
      at = c.end();
    }
    return Status::success();
  }

  // avih, each stream's strh and indx, and dmlh.
  Status readHeaderList() {
    std::vector<ChunkHeader> top;
    QAV_RETURN_IF_ERROR(childrenOf(parts_[0], top));
    for (const ChunkHeader& c : top) {
      if (!c.isList("hdrl")) continue;
      std::vector<ChunkHeader> hdrl;
      QAV_RETURN_IF_ERROR(childrenOf(c, hdrl));
      for (const ChunkHeader& h : hdrl) {
        if (h.is("avih")) avihAt_ = h.at + kChunkHeaderBytes;
        if (h.isList("strl")) QAV_RETURN_IF_ERROR(readStreamList(h));
        if (h.isList("odml")) QAV_RETURN_IF_ERROR(readOdmlList(h));
      }
    }
    if (avihAt_ < 0 || streams_.empty()) return Status::failure(cutOutputFault("its header has no avih or no stream"));
    return Status::success();
  }

  Status readStreamList(const ChunkHeader& strl) {
    std::vector<ChunkHeader> children;
    QAV_RETURN_IF_ERROR(childrenOf(strl, children));
    StreamHeader stream;
    for (const ChunkHeader& c : children) {
      if (c.is("strh") && c.size >= kStrhSampleSize + 4) {
        uint8_t fields[kStrhSampleSize + 4];
        const int64_t dataAt = c.at + kChunkHeaderBytes;
        if (file_.readAt(dataAt, fields, sizeof fields) != static_cast<int64_t>(sizeof fields))
          return Status::failure(cutOutputFault("a stream header could not be read"));
        stream.strhAt = dataAt;
        stream.video = tagMatches(fields + kStrhType, "vids") || tagMatches(fields + kStrhType, "iavs");
        stream.sampleSize = readLeU32(fields + kStrhSampleSize);
      }
      if (c.is("indx")) QAV_RETURN_IF_ERROR(readSuperIndex(c, stream));
    }
    streams_.push_back(stream);
    return Status::success();
  }

  // A super index as this code knows it is kept up to date; any other indx
  // is retired (the idx1 still lists the first part).
  Status readSuperIndex(const ChunkHeader& indx, StreamHeader& stream) {
    uint8_t header[kIndexHeaderBytes];
    if (indx.size < kIndexHeaderBytes ||
        file_.readAt(indx.at + kChunkHeaderBytes, header, kIndexHeaderBytes) != kIndexHeaderBytes ||
        header[0] != kSuperIndexLongsPerEntry || header[1] != 0 || header[3] != kIndexOfIndexes)
      return retire(indx);
    stream.indx = indx;
    std::memcpy(stream.indexedId, header + kIndexChunkId, 4);
    return Status::success();
  }

  Status readOdmlList(const ChunkHeader& odml) {
    std::vector<ChunkHeader> children;
    QAV_RETURN_IF_ERROR(childrenOf(odml, children));
    for (const ChunkHeader& c : children) {
      if (c.is("dmlh")) dmlhAt_ = c.at + kChunkHeaderBytes;
    }
    return Status::success();
  }

  // Counts the chunks of a part's movi list. For the part that is cut, notes
  // where the list and the file end and which chunks it keeps, and retires
  // its standard indexes: they describe the part as it was in the input.
  Status walkMovi(const ChunkHeader& part, bool cut, ChunkCounts& counts) {
    std::vector<ChunkHeader> top;
    QAV_RETURN_IF_ERROR(childrenOf(part, top));
    for (const ChunkHeader& list : top) {
      if (!list.isList("movi")) continue;
      int64_t end = list.at + kListHeaderBytes;
      std::vector<ChunkHeader> chunks;
      QAV_RETURN_IF_ERROR(childrenOf(list, chunks));
      for (const ChunkHeader& c : chunks) {
        if (c.end() > size_) break;  // only whole chunks stay
        end = c.end();
        const int stream = streamOf(c.tag);
        if (stream < 0 || stream >= kMaxStreams) {
          if (cut && isStandardIndex(c)) QAV_RETURN_IF_ERROR(retire(c));
          continue;  // ix## and JUNK are not indexed
        }
        ++counts.chunks[stream];
        counts.bytes[stream] += c.size;
        if (cut) cutChunks_.push_back(c);
      }
      if (cut) {
        moviAt_ = list.at;
        cutEnd_ = end;
      }
      return Status::success();
    }
    return Status::failure(cutOutputFault("a RIFF part has no movi list"));
  }

  static bool isStandardIndex(const ChunkHeader& c) {
    return foldTagByte(c.tag[0]) == 'i' && foldTagByte(c.tag[1]) == 'x' && streamOf(c.tag + 2) >= 0;
  }

  // The cut part ends after its last whole chunk, then a fresh standard
  // index for each stream that has a super index; the movi list and the part
  // say so, and when the cut part is the first, its idx1 follows.
  Status closeLastPart() {
    // A later part cut before its first chunk holds nothing: it goes whole.
    if (parts_.size() > 1 && cutChunks_.empty()) {
      if (::ftruncate(file_.handle(), parts_.back().at) != 0)
        return Status::failure(cutOutputFault(std::strerror(errno)));
      return Status::success();
    }
    if (::ftruncate(file_.handle(), cutEnd_) != 0) return Status::failure(cutOutputFault(std::strerror(errno)));
    std::vector<uint8_t> tail;
    for (size_t s = 0; s < streams_.size() && s < kMaxStreams; ++s) {
      if (streams_[s].indx.at >= 0) appendStandardIndex(static_cast<int>(s), tail);
    }
    const int64_t moviEnd = cutEnd_ + static_cast<int64_t>(tail.size());
    if (parts_.size() == 1) appendIdx1(tail);
    QAV_RETURN_IF_ERROR(writeAt(cutEnd_, tail.data(), tail.size()));
    QAV_RETURN_IF_ERROR(writeU32(moviAt_ + 4, static_cast<uint32_t>(moviEnd - moviAt_ - kChunkHeaderBytes)));
    const ChunkHeader& part = parts_.back();
    const int64_t end = cutEnd_ + static_cast<int64_t>(tail.size());
    return writeU32(part.at + 4, static_cast<uint32_t>(end - part.at - kChunkHeaderBytes));
  }

  // ix## listing the stream's chunks of the cut part, as offsets of their
  // data from the movi list's type field; every DV frame is a key frame.
  void appendStandardIndex(int stream, std::vector<uint8_t>& tail) {
    std::vector<const ChunkHeader*> chunks;
    int64_t bytes = 0;
    for (const ChunkHeader& c : cutChunks_) {
      if (streamOf(c.tag) != stream) continue;
      chunks.push_back(&c);
      bytes += c.size;
    }
    if (chunks.empty()) return;
    const int64_t base = moviAt_ + kChunkHeaderBytes;
    const size_t start = tail.size();
    uint8_t tag[4];
    standardIndexTag(stream, tag);
    tail.insert(tail.end(), tag, tag + 4);
    appendLeU32(tail, static_cast<uint32_t>(kIndexHeaderBytes + kStandardIndexEntryBytes * chunks.size()));
    tail.push_back(2);  // longs per entry: offset, size
    tail.push_back(0);
    tail.push_back(0);  // sub type
    tail.push_back(kIndexOfChunks);
    appendLeU32(tail, static_cast<uint32_t>(chunks.size()));
    tail.insert(tail.end(), streams_[stream].indexedId, streams_[stream].indexedId + 4);
    appendLeU64(tail, static_cast<uint64_t>(base));
    appendLeU32(tail, 0);
    for (const ChunkHeader* c : chunks) {
      appendLeU32(tail, static_cast<uint32_t>(c->at + kChunkHeaderBytes - base));
      appendLeU32(tail, c->size);
    }
    FreshIndex& fresh = freshIndexes_[stream];
    fresh.at = cutEnd_ + static_cast<int64_t>(start);
    fresh.bytes = static_cast<uint32_t>(tail.size() - start);
    fresh.duration = static_cast<uint32_t>(lengthOf(streams_[stream], static_cast<int64_t>(chunks.size()), bytes));
  }

  void appendIdx1(std::vector<uint8_t>& tail) const {
    const uint8_t tag[4] = {'i', 'd', 'x', '1'};
    tail.insert(tail.end(), tag, tag + 4);
    appendLeU32(tail, static_cast<uint32_t>(16 * cutChunks_.size()));
    const int64_t moviTypeAt = moviAt_ + kChunkHeaderBytes;
    for (const ChunkHeader& c : cutChunks_) {
      tail.insert(tail.end(), c.tag, c.tag + 4);
      appendLeU32(tail, kKeyFrameFlag);
      appendLeU32(tail, static_cast<uint32_t>(c.at - moviTypeAt));
      appendLeU32(tail, c.size);
    }
  }

  // Each super index keeps its entries for the whole parts before the cut
  // one and lists the fresh standard index of the cut part; the entries
  // beyond are cleared. One without room for that is retired.
  Status fixSuperIndexes() {
    for (size_t s = 0; s < streams_.size() && s < kMaxStreams; ++s) {
      if (streams_[s].indx.at >= 0) QAV_RETURN_IF_ERROR(fixSuperIndex(static_cast<int>(s)));
    }
    return Status::success();
  }

  Status fixSuperIndex(int stream) {
    const ChunkHeader& indx = streams_[stream].indx;
    std::vector<uint8_t> data(indx.size);
    if (file_.readAt(indx.at + kChunkHeaderBytes, data.data(), indx.size) != static_cast<int64_t>(indx.size))
      return Status::failure(cutOutputFault("a super index could not be read"));
    const size_t room = (data.size() - kIndexHeaderBytes) / kSuperIndexEntryBytes;
    const size_t inUse = std::min<size_t>(readLeU32(&data[kIndexEntriesInUse]), room);
    std::vector<uint8_t> entries;
    size_t kept = 0;
    for (size_t e = 0; e < inUse; ++e) {
      const uint8_t* entry = &data[kIndexHeaderBytes + e * kSuperIndexEntryBytes];
      const uint64_t at = readLeU64(entry);
      if (at + readLeU32(entry + 8) > static_cast<uint64_t>(parts_.back().at)) continue;
      entries.insert(entries.end(), entry, entry + kSuperIndexEntryBytes);
      ++kept;
    }
    const FreshIndex& fresh = freshIndexes_[stream];
    if (fresh.at >= 0) {
      appendLeU64(entries, static_cast<uint64_t>(fresh.at));
      appendLeU32(entries, fresh.bytes);
      appendLeU32(entries, fresh.duration);
      ++kept;
    }
    if (kept > room) return retire(indx);
    entries.resize(room * kSuperIndexEntryBytes, 0);
    QAV_RETURN_IF_ERROR(writeU32(indx.at + kChunkHeaderBytes + kIndexEntriesInUse, static_cast<uint32_t>(kept)));
    return writeAt(indx.at + kChunkHeaderBytes + kIndexHeaderBytes, entries.data(), entries.size());
  }

  int64_t videoFrames(const ChunkCounts& counts) const {
    for (size_t s = 0; s < streams_.size(); ++s) {
      if (streams_[s].video) return counts.chunks[s];
    }
    return counts.chunks[0];
  }

  // A stream's length in its own units: samples for audio of a fixed sample
  // size, else chunks (frames).
  static int64_t lengthOf(const StreamHeader& stream, int64_t chunks, int64_t bytes) {
    return stream.sampleSize > 0 ? bytes / stream.sampleSize : chunks;
  }

  // Every header that counts frames or samples counts those the file holds.
  Status fixCounts(const ChunkCounts& total, int64_t firstPartFrames) {
    QAV_RETURN_IF_ERROR(writeU32(avihAt_ + kAvihTotalFrames, static_cast<uint32_t>(firstPartFrames)));
    if (dmlhAt_ >= 0) QAV_RETURN_IF_ERROR(writeU32(dmlhAt_, static_cast<uint32_t>(videoFrames(total))));
    for (size_t s = 0; s < streams_.size() && s < kMaxStreams; ++s) {
      const StreamHeader& stream = streams_[s];
      if (stream.strhAt < 0) continue;
      const int64_t length = lengthOf(stream, total.chunks[s], total.bytes[s]);
      QAV_RETURN_IF_ERROR(writeU32(stream.strhAt + kStrhLength, static_cast<uint32_t>(length)));
    }
    return Status::success();
  }

  DataFile& file_;
  int64_t size_ = 0;
  std::vector<ChunkHeader> parts_;
  std::vector<StreamHeader> streams_;
  int64_t avihAt_ = -1;
  int64_t dmlhAt_ = -1;
  int64_t moviAt_ = 0;
  int64_t cutEnd_ = 0;
  std::vector<ChunkHeader> cutChunks_;  // the stream chunks the cut part keeps
  FreshIndex freshIndexes_[kMaxStreams];
};

}  // namespace

Status closeCutAvi(DataFile& file) { return CutAvi(file).close(); }

std::string partialOutputPath(const std::string& path, int number) {
  const std::string partial = number > 1 ? ".partial-" + std::to_string(number) : std::string(".partial");
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // A leading dot starts the name, not an extension.
  if (dot == std::string::npos || dot <= nameStart) return path + partial;
  return path.substr(0, dot) + partial + path.substr(dot);
}

}  // namespace qav
