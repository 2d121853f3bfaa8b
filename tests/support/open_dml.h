// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// OpenDML AVI files in small, as a writer makes them past 1 GB, and an
// independent reading of one: does every size, count and index of it
// describe exactly the chunks it holds?
//
// Layout: RIFF AVI (hdrl with a super index per stream and dmlh; movi with
// the part's frames and audio, then ix00 and ix01; idx1), then RIFF AVIX
// parts (movi with frames, audio, ix00, ix01).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/dv_fixture.h"

namespace qav::fixture {

// Builds a multi-part AVI in memory and reads such a file back from its bytes, reporting the first
// mismatch as text. The builder reserves an empty super index per stream in the header, writes the
// parts while noting where each standard index lands, then patches those positions into the
// reserved room. The checker first collects the chunks of each part by walking its movi list, then
// compares idx1, the header counts and both levels of index with them. The two halves share small
// byte helpers but no layout data, so a file changed by other code can be checked as well.
constexpr uint32_t kOpenDmlAudioBytes = 7680;  // one PAL frame of 48 kHz stereo 16-bit sound
constexpr uint32_t kOpenDmlSampleBytes = 4;
// Each part that holds frames takes one 16-byte entry per stream, so a built file can have at most
// eight such parts. A ninth entry would be patched over whatever follows the indx chunk.
constexpr uint32_t kSuperIndexRoom = 8;

struct OpenDmlLayout {
  std::vector<size_t> frameChunks;  // offset of each frame chunk's tag, across the parts
};

namespace openDml {

// Writes the index at its full size with all entries zero, because the parts it will point to do
// not exist yet. The payload is 24 bytes of header plus 8 entries of 16, that is 152. Filling it
// in later therefore moves nothing, and the offsets already recorded stay right.
inline void superIndex(RiffWriter& w, const char* chunkId) {
  w.tag("indx");
  w.u32(24 + 16 * kSuperIndexRoom);
  w.u16(4);  // longs per entry
  w.bytes().push_back(0);
  w.bytes().push_back(0);  // index of indexes
  w.u32(0);                // entries in use: filled in at the end
  w.tag(chunkId);
  w.zeros(12 + 16 * kSuperIndexRoom);
}

// dataAt is the offset of the payload, 8 bytes after the chunk's tag; size leaves out header and
// pad byte.
struct IndexedChunk {
  size_t dataAt;
  uint32_t size;
};

// ix## for a stream's chunks of one part; returns its offset.
inline size_t standardIndex(RiffWriter& w, const char* tag, const char* chunkId, size_t moviTypeAt,
                            const std::vector<IndexedChunk>& chunks) {
  const size_t at = w.size();
  w.tag(tag);
  w.u32(static_cast<uint32_t>(24 + 8 * chunks.size()));
  w.u16(2);
  w.bytes().push_back(0);
  w.bytes().push_back(1);  // index of chunks
  w.u32(static_cast<uint32_t>(chunks.size()));
  w.tag(chunkId);
  // The base offset has 64 bits: this is its low half and the zero after it the high half. The
  // second zero is the reserved field.
  w.u32(static_cast<uint32_t>(moviTypeAt));
  w.u32(0);
  w.u32(0);
  for (const IndexedChunk& c : chunks) {
    // Entries count from the movi type tag to the chunk's payload, unlike idx1, which counts to
    // the chunk's tag. The first chunk of a part starts 4 bytes after the type tag, so its entry
    // here is 12 and its idx1 entry is 4.
    w.u32(static_cast<uint32_t>(c.dataAt - moviTypeAt));
    w.u32(c.size);
  }
  return at;
}

}  // namespace openDml

// framesPerPart[p] frames (each followed by its audio) in part p.
inline Bytes buildOpenDml(const std::vector<Bytes>& frames, const std::vector<int>& framesPerPart,
                          OpenDmlLayout* layout = nullptr) {
  // framesPerPart needs at least one element, since the first is read for avih. Its sum may not
  // exceed the number of frames, or frames.at throws.
  int total = 0;
  for (int n : framesPerPart) total += n;
  RiffWriter w;
  const size_t riff = w.begin("RIFF", "AVI ");
  const size_t hdrl = w.begin("LIST", "hdrl");
  w.tag("avih");
  w.u32(56);
  w.u32(40000);
  w.zeros(8);
  w.u32(0x10);
  w.u32(static_cast<uint32_t>(framesPerPart[0]));  // total frames: those of the first part
  w.u32(0);
  w.u32(2);
  w.u32(kPalFrameBytes);
  w.u32(720);
  w.u32(576);
  w.zeros(16);
  // Offsets of the two indx tags, kept until the parts are written and the entries can be patched
  // in.
  size_t superIndexAt[2];
  for (int s = 0; s < 2; ++s) {
    const size_t strl = w.begin("LIST", "strl");
    w.tag("strh");
    w.u32(56);
    w.tag(s == 0 ? "vids" : "auds");
    if (s == 0) w.tag("dvsd"); else w.u32(0);  // handler
    w.zeros(12);
    // Rate over scale gives units per second: 25 / 1 frames for video, 192000 / 4 = 48000 sample
    // groups for audio.
    w.u32(s == 0 ? 1 : kOpenDmlSampleBytes);  // scale
    w.u32(s == 0 ? 25 : 48000 * kOpenDmlSampleBytes);  // rate
    w.u32(0);
    // Lengths are in those same units and cover all parts. Three frames give 3 for video and 3 *
    // 7680 / 4 = 5760 for audio.
    w.u32(s == 0 ? total : total * kOpenDmlAudioBytes / kOpenDmlSampleBytes);  // length
    w.u32(s == 0 ? kPalFrameBytes : kOpenDmlAudioBytes);
    w.u32(0xFFFFFFFFu);
    w.u32(s == 0 ? 0 : kOpenDmlSampleBytes);  // sample size
    w.zeros(8);
    if (s == 0) {
      Bytes bih(40, 0);
      bih[0] = 40;
      std::memcpy(&bih[16], "dvsd", 4);
      w.chunk("strf", bih);
    } else {
      w.chunk("strf", Bytes{1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0});
    }
    superIndexAt[s] = w.size();
    openDml::superIndex(w, s == 0 ? "00dc" : "01wb");
    w.end(strl);
  }
  const size_t odml = w.begin("LIST", "odml");
  w.tag("dmlh");
  w.u32(248);
  // This total spans all parts, while avih above counts just the first.
  w.u32(static_cast<uint32_t>(total));
  w.zeros(244);
  w.end(odml);
  w.end(hdrl);

  std::vector<size_t> ixAt[2];
  std::vector<uint32_t> ixBytes[2], ixDuration[2];
  // The first RIFF is still open here, so that its size takes in the header lists, the first movi
  // and idx1. Later parts replace this with their own size field.
  size_t riffSize = riff;
  int frame = 0;
  for (size_t p = 0; p < framesPerPart.size(); ++p) {
    if (p > 0) riffSize = w.begin("RIFF", "AVIX");
    const size_t movi = w.begin("LIST", "movi");
    // begin() returns the place of the size field; the type tag comes 4 bytes later.
    const size_t moviTypeAt = movi + 4;
    std::vector<openDml::IndexedChunk> chunks[2];
    std::vector<size_t> idx1;  // chunk offsets
    for (int i = 0; i < framesPerPart[p]; ++i, ++frame) {
      if (layout) layout->frameChunks.push_back(w.size());
      idx1.push_back(w.size());
      // The position must be taken before the chunk is appended: its payload will begin 8 bytes
      // past the current end.
      chunks[0].push_back({w.size() + 8, static_cast<uint32_t>(frames.at(frame).size())});
      w.chunk("00dc", frames.at(frame));
      idx1.push_back(w.size());
      chunks[1].push_back({w.size() + 8, kOpenDmlAudioBytes});
      w.chunk("01wb", neutralBytes(kOpenDmlAudioBytes, static_cast<uint8_t>(frame)));
    }
    for (int s = 0; s < 2; ++s) {
      // A part without frames gets no standard index and no super index entry, so the entries in
      // use stay contiguous. The checker skips such parts in the same way.
      if (chunks[s].empty()) continue;
      const size_t at =
          openDml::standardIndex(w, s == 0 ? "ix00" : "ix01", s == 0 ? "00dc" : "01wb", moviTypeAt, chunks[s]);
      ixAt[s].push_back(at);
      // The super index wants the size of the whole ix chunk, header included, which is 8 more
      // than the chunk's own size field says.
      ixBytes[s].push_back(static_cast<uint32_t>(w.size() - at));
      // The duration uses the units of the strh length: two chunks count as 2 for video and 3840
      // for audio.
      const size_t duration = s == 0 ? chunks[s].size() : chunks[s].size() * kOpenDmlAudioBytes / kOpenDmlSampleBytes;
      ixDuration[s].push_back(static_cast<uint32_t>(duration));
    }
    w.end(movi);
    if (p == 0) {
      w.tag("idx1");
      w.u32(static_cast<uint32_t>(16 * idx1.size()));
      for (size_t at : idx1) {
        const auto tag = w.bytes().begin() + static_cast<std::ptrdiff_t>(at);
        // The tag is copied into its own buffer first, because appending can move the storage the
        // iterator points into.
        w.raw(Bytes(tag, tag + 4));
        w.u32(0x10);
        w.u32(static_cast<uint32_t>(at - moviTypeAt));
        w.u32(le32At(w.bytes(), at + 4));
      }
    }
    w.end(riffSize);
  }
  for (int s = 0; s < 2; ++s) {
    // Skips the 8-byte chunk header and the first 4 payload bytes to reach the count of entries in
    // use.
    w.patch32(superIndexAt[s] + 8 + 4, static_cast<uint32_t>(ixAt[s].size()));
    for (size_t e = 0; e < ixAt[s].size(); ++e) {
      // Entries begin after the chunk header and 24 payload bytes, so entry 1 lies 48 bytes past
      // the indx tag.
      const size_t entry = superIndexAt[s] + 8 + 24 + 16 * e;
      // Fills the low half of a 64-bit offset; the high half keeps the zero written when the room
      // was reserved.
      w.patch32(entry, static_cast<uint32_t>(ixAt[s][e]));
      w.patch32(entry + 8, ixBytes[s][e]);
      w.patch32(entry + 12, ixDuration[s][e]);
    }
  }
  return w.bytes();
}

namespace openDml {

// at is the offset of the chunk's tag, as idx1 needs it, and dataAt() that of the payload, as the
// standard indexes need it.
struct Chunk {
  size_t at;
  uint32_t size;
  size_t dataAt() const { return at + 8; }
};

// What the walk of one RIFF part found. Chunks are kept per stream (0 video, 1 audio) in file
// order, and both ends are exclusive offsets from the start of the file.
struct Part {
  std::vector<Chunk> streamChunks[2];
  std::vector<Chunk> standardIndexes;
  size_t moviTypeAt = 0;
  size_t moviEnd = 0;
  size_t end = 0;
};

inline uint64_t le64At(const Bytes& f, size_t at) { return le32At(f, at) | uint64_t(le32At(f, at + 4)) << 32; }

// Answers false when fewer than 4 bytes are left, so a truncated file reads as a missing tag.
inline bool tagAt(const Bytes& f, size_t at, const char* tag) {
  return at + 4 <= f.size() && std::memcmp(f.data() + at, tag, 4) == 0;
}

// Compares at each byte rather than walking chunks, so it would also match inside a payload.
// Callers keep it to ranges where the first match is the wanted tag.
inline size_t findTagIn(const Bytes& f, const char* tag, size_t from, size_t to) {
  for (size_t i = from; i + 4 <= to; ++i) {
    if (tagAt(f, i, tag)) return i;
  }
  return std::string::npos;
}

// What is wrong with a standard index at `at` for a stream's chunks of one part, or "".
inline std::string standardIndexFault(const Bytes& f, size_t at, uint32_t bytes, const char* tag,
                                      const std::vector<Chunk>& chunks) {
  if (at + bytes > f.size() || !tagAt(f, at, tag)) return "does not point at an " + std::string(tag);
  // The caller passes the size from the super index, which includes the 8-byte header. An index of
  // 3 chunks has 48 in its size field and 56 here.
  if (le32At(f, at + 4) + 8 != bytes) return "gives the wrong size";
  if (f[at + 8] != 2 || f[at + 11] != 1) return "points at no standard index";
  const uint32_t entries = le32At(f, at + 12);
  // The count is checked against the chunks found and the room in the payload before any entry is
  // read.
  if (entries != chunks.size() || 24 + 8 * entries > bytes - 8)
    return "has " + std::to_string(entries) + " entries for " + std::to_string(chunks.size()) + " chunks";
  const uint64_t base = le64At(f, at + 20);
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t entry = at + 32 + 8 * e;
    if (base + le32At(f, entry) != chunks[e].dataAt() || le32At(f, entry + 4) != chunks[e].size)
      return "entry " + std::to_string(e) + " points elsewhere";
  }
  return {};
}

}  // namespace openDml

// "" when the OpenDML file holds `frames` video frames and says so in every
// header and index, else what is wrong.
inline std::string openDmlFault(const Bytes& f, uint32_t frames) {
  using namespace openDml;
  std::vector<Part> parts;
  for (size_t at = 0; at < f.size();) {
    if (at + 12 > f.size() || !tagAt(f, at, "RIFF")) return "bytes after the last RIFF part";
    // The first part must be an AVI and each later one an AVIX; parts is still empty while the
    // first is being read.
    if (!tagAt(f, at + 8, parts.empty() ? "AVI " : "AVIX")) return "a RIFF part of the wrong type";
    Part part;
    part.end = at + 8 + le32At(f, at + 4);
    if (part.end > f.size()) return "a RIFF part reaches past the end of the file";
    const size_t movi = findTagIn(f, "movi", at + 12, part.end);
    if (movi == std::string::npos || !tagAt(f, movi - 8, "LIST")) return "a RIFF part has no movi list";
    part.moviTypeAt = movi;
    // A list's size counts from its type tag, which is where movi points.
    part.moviEnd = movi + le32At(f, movi - 4);
    if (part.moviEnd > part.end) return "a movi list reaches past its part";
    // Steps over header and payload, plus the pad byte that follows an odd size.
    for (size_t c = movi + 4; c < part.moviEnd; c += 8 + le32At(f, c + 4) + (le32At(f, c + 4) & 1)) {
      if (c + 8 > part.moviEnd) return "a movi list ends inside a chunk header";
      const Chunk chunk{c, le32At(f, c + 4)};
      if (tagAt(f, c, "00dc")) {
        part.streamChunks[0].push_back(chunk);
      } else if (tagAt(f, c, "01wb")) {
        part.streamChunks[1].push_back(chunk);
      } else if (tagAt(f, c, "ix00") || tagAt(f, c, "ix01")) {
        part.standardIndexes.push_back(chunk);
      } else if (!tagAt(f, c, "JUNK")) {
        return "unexpected chunk in movi";
      }
    }
    // An empty first part is let through, but an AVIX part has to carry video or audio.
    if (!parts.empty() && part.streamChunks[0].empty() && part.streamChunks[1].empty())
      return "a RIFF AVIX part holds no chunk";
    parts.push_back(part);
    at = part.end + (part.end & 1);
  }
  if (parts.empty()) return "no RIFF part";

  // The first part's idx1 lists its chunks, in order.
  const Part& first = parts[0];
  if (!tagAt(f, first.moviEnd, "idx1")) return "no idx1 after the first movi";
  std::vector<Chunk> firstChunks;
  {
    // The walk split the chunks by stream, but idx1 lists them in file order, so the two lists are
    // merged by offset. Video at 100 and 300 with audio at 200 gives 100, 200, 300.
    size_t v = 0, a = 0;
    const auto& video = first.streamChunks[0];
    const auto& audio = first.streamChunks[1];
    while (v < video.size() || a < audio.size()) {
      // The test for exhausted audio comes first, so audio[a] is not read past its end.
      const bool takeVideo = a == audio.size() || (v < video.size() && video[v].at < audio[a].at);
      firstChunks.push_back(takeVideo ? video[v++] : audio[a++]);
    }
  }
  const uint32_t idx1Entries = le32At(f, first.moviEnd + 4) / 16;
  if (first.moviEnd + 8 + 16 * idx1Entries > first.end) return "idx1 reaches past the first part";
  if (idx1Entries != firstChunks.size())
    return "idx1 has " + std::to_string(idx1Entries) + " entries for " + std::to_string(firstChunks.size()) + " chunks";
  for (uint32_t e = 0; e < idx1Entries; ++e) {
    const size_t entry = first.moviEnd + 8 + 16 * e;
    if (first.moviTypeAt + le32At(f, entry + 8) != firstChunks[e].at || le32At(f, entry + 12) != firstChunks[e].size)
      return "idx1 entry " + std::to_string(e) + " points elsewhere";
  }

  // Counts of the headers.
  uint32_t videoFrames = 0, audioBytes = 0;
  for (const Part& p : parts) {
    videoFrames += static_cast<uint32_t>(p.streamChunks[0].size());
    for (const Chunk& c : p.streamChunks[1]) audioBytes += c.size;
  }
  if (videoFrames != frames) return "the file holds " + std::to_string(videoFrames) + " frames";
  // Header tags are searched for only up to the first movi tag, so bytes in frame or sound data
  // cannot pass for one.
  const size_t hdrlEnd = first.moviTypeAt;
  const size_t avih = findTagIn(f, "avih", 0, hdrlEnd);
  if (avih == std::string::npos) return "the avih header is gone";
  // Total frames is the fifth 32-bit field of avih, 16 bytes into its payload.
  if (le32At(f, avih + 8 + 16) != first.streamChunks[0].size()) return "avih total frames is not the first part's";
  const size_t dmlh = findTagIn(f, "dmlh", 0, hdrlEnd);
  if (dmlh == std::string::npos || le32At(f, dmlh + 8) != frames) return "dmlh total frames is wrong";

  // Each stream's header and super index.
  size_t strh = 0;
  std::vector<size_t> listed;  // standard indexes a super index lists
  for (int s = 0; s < 2; ++s) {
    // Starting one byte past the previous match makes the second round find the second stream's
    // header. Video must therefore come before audio in the file.
    strh = findTagIn(f, "strh", strh + 1, hdrlEnd);
    if (strh == std::string::npos) return "a strh header is gone";
    const uint32_t sampleSize = le32At(f, strh + 8 + 44);
    // Expected duration in the stream's own units: bytes over the sample size, or the number of
    // chunks when the sample size is 0. With a sample size of 4, one chunk of 7680 bytes gives
    // 1920.
    const auto duration = [&](const std::vector<Chunk>& chunks) {
      uint32_t bytes = 0;
      for (const Chunk& c : chunks) bytes += c.size;
      return sampleSize > 0 ? bytes / sampleSize : static_cast<uint32_t>(chunks.size());
    };
    std::vector<Chunk> all;
    for (const Part& p : parts) all.insert(all.end(), p.streamChunks[s].begin(), p.streamChunks[s].end());
    if (le32At(f, strh + 8 + 32) != duration(all)) return "a strh length is wrong";
    const size_t indx = findTagIn(f, "indx", strh, hdrlEnd);
    if (indx == std::string::npos) return "a super index is gone";
    const char* tag = s == 0 ? "ix00" : "ix01";
    size_t used = 0;
    // Adds 1 for each part that has chunks of this stream, the number of entries the super index
    // should have in use.
    for (const Part& p : parts) used += !p.streamChunks[s].empty();
    const uint32_t inUse = le32At(f, indx + 12);
    if (inUse != used) return std::string(tag) + ": the super index lists " + std::to_string(inUse) + " indexes for " +
                              std::to_string(used) + " parts";
    size_t e = 0;
    for (const Part& p : parts) {
      if (p.streamChunks[s].empty()) continue;
      // e moves on only for parts with chunks, so it pairs the n-th entry with the n-th such part.
      const size_t entry = indx + 8 + 24 + 16 * e++;
      const uint64_t at = le64At(f, entry);
      // An index must lie in the movi list of the part it describes; this also catches an offset
      // beyond the file before it is read.
      if (at < p.moviTypeAt || at >= p.moviEnd)
        return std::string(tag) + ": a super index entry points outside its part";
      const std::string fault = standardIndexFault(f, at, le32At(f, entry + 8), tag, p.streamChunks[s]);
      if (!fault.empty()) return std::string(tag) + ": a super index entry " + fault;
      if (le32At(f, entry + 12) != duration(p.streamChunks[s]))
        return std::string(tag) + ": a super index duration is wrong";
      listed.push_back(at);
    }
  }
  // The reverse check: an ix chunk in a movi list that neither super index points to, such as one
  // left over after the indexes were rewritten, is an error too.
  for (const Part& p : parts) {
    for (const Chunk& ix : p.standardIndexes) {
      if (std::find(listed.begin(), listed.end(), ix.at) == listed.end())
        return "a standard index no super index lists";
    }
  }
  return {};
}

}  // namespace qav::fixture
