// SPDX-License-Identifier: GPL-3.0-or-later
#include "avi/partial_avi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "avi/avi_tags.h"
#include "avi/log_sink.h"

namespace qav {

namespace {

constexpr uint32_t kKeyFrameFlag = 0x10;  // AVIIF_KEYFRAME: every DV frame stands alone
constexpr int kMaxStreams = 100;          // stream numbers are two digits

// Field offsets within the data of the header chunks.
constexpr int64_t kAvihTotalFrames = 16;
constexpr int64_t kStrhType = 0;
constexpr int64_t kStrhLength = 32;
constexpr int64_t kStrhSampleSize = 44;

struct ChunkHeader {
  int64_t at = 0;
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

std::string fault(const std::string& what) { return fileErrorLine("the partial output could not be closed: " + what); }

class CutAvi {
 public:
  explicit CutAvi(DataFile& file) : file_(file) {}

  Status close() {
    QAV_RETURN_IF_ERROR(measure());
    QAV_RETURN_IF_ERROR(findParts());
    QAV_RETURN_IF_ERROR(readHeaderList());
    ChunkCounts total;
    std::vector<uint8_t> index;
    int64_t firstPartFrames = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
      const bool last = i + 1 == parts_.size();
      QAV_RETURN_IF_ERROR(walkMovi(parts_[i], last, total, last && i == 0 ? &index : nullptr));
      if (i == 0) firstPartFrames = videoFrames(total);
    }
    QAV_RETURN_IF_ERROR(closeLastPart(index));
    QAV_RETURN_IF_ERROR(fixCounts(total, firstPartFrames));
    return Status::success();
  }

 private:
  Status measure() {
    struct stat st {};
    if (::fstat(file_.handle(), &st) != 0) return Status::failure(fault(std::strerror(errno)));
    size_ = st.st_size;
    return Status::success();
  }

  Status readHeader(int64_t at, ChunkHeader& c) {
    uint8_t bytes[kListHeaderBytes] = {};
    const int64_t want = at + kListHeaderBytes <= size_ ? kListHeaderBytes : kChunkHeaderBytes;
    if (at + kChunkHeaderBytes > size_ || file_.readAt(at, bytes, want) != want)
      return Status::failure(fault("a chunk header could not be read"));
    c.at = at;
    std::memcpy(c.tag, bytes, 4);
    c.size = readLeU32(bytes + 4);
    std::memcpy(c.type, bytes + 8, 4);
    return Status::success();
  }

  Status writeU32(int64_t at, uint32_t value) {
    uint8_t bytes[4];
    putLeU32(bytes, value);
    if (::pwrite(file_.handle(), bytes, 4, at) != 4) return Status::failure(fault(std::strerror(errno)));
    return Status::success();
  }

  // The RIFF parts the file starts; the last one is the one cut.
  Status findParts() {
    ChunkHeader part;
    QAV_RETURN_IF_ERROR(readHeader(0, part));
    if (!part.isList("avi ")) return Status::failure(fault("it is no AVI file"));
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

  // avih, each stream's strh (and indx, which is retired), and dmlh.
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
    if (avihAt_ < 0 || streams_.empty()) return Status::failure(fault("its header has no avih or no stream"));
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
          return Status::failure(fault("a stream header could not be read"));
        stream.strhAt = dataAt;
        stream.video = tagMatches(fields + kStrhType, "vids") || tagMatches(fields + kStrhType, "iavs");
        stream.sampleSize = readLeU32(fields + kStrhSampleSize);
      }
      // The super index describes the whole input: retired, the idx1 takes over.
      if (c.is("indx") && ::pwrite(file_.handle(), "JUNK", 4, c.at) != 4)
        return Status::failure(fault(std::strerror(errno)));
    }
    streams_.push_back(stream);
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

  // Counts the chunks of a part's movi list; for the part that is cut,
  // notes where the list and the file end, and collects its idx1 entries.
  Status walkMovi(const ChunkHeader& part, bool cut, ChunkCounts& counts, std::vector<uint8_t>* index) {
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
        if (stream < 0 || stream >= kMaxStreams) continue;  // ix## and JUNK are not indexed
        ++counts.chunks[stream];
        counts.bytes[stream] += c.size;
        if (index) appendIndexEntry(*index, c, list.at + kChunkHeaderBytes);
      }
      if (cut) {
        moviAt_ = list.at;
        cutEnd_ = end;
      }
      return Status::success();
    }
    return Status::failure(fault("a RIFF part has no movi list"));
  }

  static void appendIndexEntry(std::vector<uint8_t>& index, const ChunkHeader& c, int64_t moviTypeAt) {
    uint8_t entry[16];
    std::memcpy(entry, c.tag, 4);
    putLeU32(entry + 4, kKeyFrameFlag);
    putLeU32(entry + 8, static_cast<uint32_t>(c.at - moviTypeAt));
    putLeU32(entry + 12, c.size);
    index.insert(index.end(), entry, entry + sizeof entry);
  }

  // The cut part ends after its last whole chunk: the movi list and the
  // part say so, and the first part gets its idx1.
  Status closeLastPart(const std::vector<uint8_t>& index) {
    if (::ftruncate(file_.handle(), cutEnd_) != 0) return Status::failure(fault(std::strerror(errno)));
    int64_t end = cutEnd_;
    if (parts_.size() == 1) {
      std::vector<uint8_t> idx1(kChunkHeaderBytes);
      std::memcpy(idx1.data(), "idx1", 4);
      putLeU32(idx1.data() + 4, static_cast<uint32_t>(index.size()));
      idx1.insert(idx1.end(), index.begin(), index.end());
      if (::pwrite(file_.handle(), idx1.data(), idx1.size(), end) != static_cast<ssize_t>(idx1.size()))
        return Status::failure(fault(std::strerror(errno)));
      end += static_cast<int64_t>(idx1.size());
    }
    QAV_RETURN_IF_ERROR(writeU32(moviAt_ + 4, static_cast<uint32_t>(cutEnd_ - moviAt_ - kChunkHeaderBytes)));
    const ChunkHeader& part = parts_.back();
    return writeU32(part.at + 4, static_cast<uint32_t>(end - part.at - kChunkHeaderBytes));
  }

  int64_t videoFrames(const ChunkCounts& counts) const {
    for (size_t s = 0; s < streams_.size(); ++s) {
      if (streams_[s].video) return counts.chunks[s];
    }
    return counts.chunks[0];
  }

  // Every header that counts frames or samples counts those the file holds.
  Status fixCounts(const ChunkCounts& total, int64_t firstPartFrames) {
    QAV_RETURN_IF_ERROR(writeU32(avihAt_ + kAvihTotalFrames, static_cast<uint32_t>(firstPartFrames)));
    if (dmlhAt_ >= 0) QAV_RETURN_IF_ERROR(writeU32(dmlhAt_, static_cast<uint32_t>(videoFrames(total))));
    for (size_t s = 0; s < streams_.size() && s < kMaxStreams; ++s) {
      const StreamHeader& stream = streams_[s];
      if (stream.strhAt < 0) continue;
      const int64_t length = stream.sampleSize > 0 ? total.bytes[s] / stream.sampleSize : total.chunks[s];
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
};

}  // namespace

Status closeCutAvi(DataFile& file) { return CutAvi(file).close(); }

std::string partialOutputPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // A leading dot starts the name, not an extension.
  if (dot == std::string::npos || dot <= nameStart) return path + ".partial";
  return path.substr(0, dot) + ".partial" + path.substr(dot);
}

}  // namespace qav
