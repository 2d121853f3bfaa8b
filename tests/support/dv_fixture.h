// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds DV AVI files that ffmpeg and capture programs do not write: type I
// with or without 512-byte padding, tags in any case, index chunks, audio of
// any size, frames followed by LIST or RIFF, rewritten date/time packs, odd
// header sizes. Frames come from the raw DV samples made by ffmpeg.
// Also an independent RIFF walker, so tests do not check the scanner with itself.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qav::fixture {

using Bytes = std::vector<uint8_t>;

constexpr int kPalFrameBytes = 144000;
constexpr int kNtscFrameBytes = 120000;
constexpr int kDifSequenceBytes = 12000;

inline std::string testdata(const std::string& name) { return std::string(QAV_TESTDATA) + "/" + name; }

// A calendar day as a tm (midnight), for a job's or a reader's "today".
inline std::tm dayOf(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

inline bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
// The names in a folder, "." and ".." left out, sorted; none for a folder
// that cannot be read.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Frames of a raw DV file (each frameBytes long), at most maxFrames.
inline std::vector<Bytes> loadDvFrames(const std::string& path, int frameBytes, int maxFrames) {
  Bytes all = readFile(path);
  std::vector<Bytes> frames;
  for (size_t off = 0; off + frameBytes <= all.size() && static_cast<int>(frames.size()) < maxFrames;
       off += frameBytes) {
    frames.emplace_back(all.begin() + off, all.begin() + off + frameBytes);
  }
  return frames;
}
inline std::vector<Bytes> palFrames(int count) { return loadDvFrames(testdata("pal.dv"), kPalFrameBytes, count); }
inline std::vector<Bytes> ntscFrames(int count) { return loadDvFrames(testdata("ntsc.dv"), kNtscFrameBytes, count); }

// ---------------------------------------------------------------- packs

using Pack = std::array<uint8_t, 5>;

inline uint8_t toBcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// Recording date pack; yy is the two-digit year. The unused high bits are set
// as camcorders set them.
inline Pack datePack(int yy, int month, int day) {
  return {0x62, 0xFF, static_cast<uint8_t>(0xC0 | toBcd(day)), static_cast<uint8_t>(0xE0 | toBcd(month)), toBcd(yy)};
}
inline Pack timePack(int hours, int minutes, int seconds) {
  return {0x63, 0xFF, static_cast<uint8_t>(0x80 | toBcd(seconds)), static_cast<uint8_t>(0x80 | toBcd(minutes)),
          static_cast<uint8_t>(0xC0 | toBcd(hours))};
}
inline const Pack kEmptyPack = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Pack k (0..5) of subcode block b (0 = SC0, 1 = SC1) of DIF sequence seq.
inline uint8_t* subcodePack(Bytes& frame, int seq, int b, int k) {
  return frame.data() + seq * kDifSequenceBytes + (1 + b) * 80 + 6 + 8 * k;
}
inline void putPack(Bytes& frame, int seq, int b, int k, const Pack& pack) {
  std::memcpy(subcodePack(frame, seq, b, k), pack.data(), pack.size());
}
inline int difSequences(const Bytes& frame) { return static_cast<int>(frame.size()) / kDifSequenceBytes; }

// Pack k (0..14) of VAUX block b (0..2) of DIF sequence seq.
inline uint8_t* vauxPack(Bytes& frame, int seq, int b, int k) {
  return frame.data() + seq * kDifSequenceBytes + (3 + b) * 80 + 3 + 5 * k;
}

// Replaces every subcode pack whose header is `header` (in every DIF sequence).
inline void replacePacks(Bytes& frame, uint8_t header, const Pack& with) {
  for (int seq = 0; seq < difSequences(frame); ++seq)
    for (int b = 0; b < 2; ++b)
      for (int k = 0; k < 6; ++k)
        if (*subcodePack(frame, seq, b, k) == header) putPack(frame, seq, b, k, with);
}
// The same for every VAUX pack whose header is `header`.
inline void replaceVauxPacks(Bytes& frame, uint8_t header, const Pack& with) {
  for (int seq = 0; seq < difSequences(frame); ++seq)
    for (int b = 0; b < 3; ++b)
      for (int k = 0; k < 15; ++k)
        if (*vauxPack(frame, seq, b, k) == header) std::memcpy(vauxPack(frame, seq, b, k), with.data(), with.size());
}
// Rewrites the recording date and time in the subcode only.
inline void setSubcodeRecording(Bytes& frame, int yy, int month, int day, int hours, int minutes, int seconds) {
  replacePacks(frame, 0x62, datePack(yy, month, day));
  replacePacks(frame, 0x63, timePack(hours, minutes, seconds));
}
// Rewrites the recording date and time in the VAUX area only.
inline void setVauxRecording(Bytes& frame, int yy, int month, int day, int hours, int minutes, int seconds) {
  replaceVauxPacks(frame, 0x62, datePack(yy, month, day));
  replaceVauxPacks(frame, 0x63, timePack(hours, minutes, seconds));
}
// Rewrites the recording date and time wherever the frame carries them
// (subcode and VAUX, as a camcorder writes both).
inline void setRecording(Bytes& frame, int yy, int month, int day, int hours, int minutes, int seconds) {
  setSubcodeRecording(frame, yy, month, day, hours, minutes, seconds);
  setVauxRecording(frame, yy, month, day, hours, minutes, seconds);
}
// Both packs gone from the subcode; the VAUX copies stay.
inline void removeSubcodeRecording(Bytes& frame) {
  replacePacks(frame, 0x62, kEmptyPack);
  replacePacks(frame, 0x63, kEmptyPack);
}
// Both packs gone, from the subcode and the VAUX area.
inline void removeRecording(Bytes& frame) {
  removeSubcodeRecording(frame);
  replaceVauxPacks(frame, 0x62, kEmptyPack);
  replaceVauxPacks(frame, 0x63, kEmptyPack);
}
// Marks the packs as unset (PC4 = 0xFF), as camcorders without a set clock
// write them, in the subcode and the VAUX area.
inline void unsetPacks(Bytes& frame, uint8_t header) {
  for (int seq = 0; seq < difSequences(frame); ++seq) {
    for (int b = 0; b < 2; ++b)
      for (int k = 0; k < 6; ++k)
        if (*subcodePack(frame, seq, b, k) == header) subcodePack(frame, seq, b, k)[4] = 0xFF;
    for (int b = 0; b < 3; ++b)
      for (int k = 0; k < 15; ++k)
        if (*vauxPack(frame, seq, b, k) == header) vauxPack(frame, seq, b, k)[4] = 0xFF;
  }
}
// The display aspect of the VAUX video control pack (0x61): 16:9 or 4:3.
inline void setWidescreen(Bytes& frame, bool wide) {
  for (int seq = 0; seq < difSequences(frame); ++seq)
    for (int b = 0; b < 3; ++b)
      for (int k = 0; k < 15; ++k) {
        uint8_t* pack = vauxPack(frame, seq, b, k);
        if (pack[0] == 0x61) pack[2] = static_cast<uint8_t>((pack[2] & ~0x07) | (wide ? 0x02 : 0x00));
      }
}

// Header block fields and the VAUX source pack's 50/60 flag.
inline void setHeaderSct(Bytes& frame, int sct) { frame[0] = static_cast<uint8_t>((frame[0] & 0x1F) | (sct << 5)); }
inline void setDsf(Bytes& frame, bool pal) { frame[3] = static_cast<uint8_t>(pal ? frame[3] | 0x80 : frame[3] & 0x7F); }
inline void setSourcePack5060(Bytes& frame, bool fifty) {
  for (int block : {240, 320, 400})
    for (int k = 0; k < 15; ++k) {
      uint8_t* pack = frame.data() + block + 3 + 5 * k;
      if (pack[0] == 0x60) pack[3] = static_cast<uint8_t>(fifty ? pack[3] | 0x20 : pack[3] & ~0x20);
    }
}

// APT of the header block: 0 for IEC 61834 DV, 1 for SMPTE 314M (DVCPRO25 at 625/50).
inline void setApt(Bytes& frame, int apt) { frame[4] = static_cast<uint8_t>((frame[4] & ~7) | apt); }
// STYPE of the VAUX source packs: 0 for 25 Mbit/s, 4 for 50, 0x14 for 1080-line 100 Mbit/s.
inline void setSourcePackStype(Bytes& frame, int stype) {
  for (int block : {240, 320, 400})
    for (int k = 0; k < 15; ++k) {
      uint8_t* pack = frame.data() + block + 3 + 5 * k;
      if (pack[0] == 0x60) pack[3] = static_cast<uint8_t>((pack[3] & ~0x1F) | stype);
    }
}

// ---------------------------------------------------------------- RIFF writing

enum class TagCase { AsIs, Upper, Lower };

class RiffWriter {
 public:
  explicit RiffWriter(TagCase tagCase = TagCase::AsIs) : case_(tagCase) {}
  Bytes& bytes() { return out_; }
  size_t size() const { return out_.size(); }

  void tag(const std::string& t) {
    for (char c : t.substr(0, 4)) {
      if (case_ == TagCase::Upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (case_ == TagCase::Lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out_.push_back(static_cast<uint8_t>(c));
    }
  }
  void u16(uint32_t v) { for (int k = 0; k < 2; ++k) out_.push_back(static_cast<uint8_t>(v >> (8 * k))); }
  void u32(uint32_t v) { for (int k = 0; k < 4; ++k) out_.push_back(static_cast<uint8_t>(v >> (8 * k))); }
  void raw(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }

  // Opens a RIFF or LIST; returns the place of its size field for end().
  size_t begin(const std::string& kind, const std::string& type) {
    tag(kind);
    size_t at = out_.size();
    u32(0);
    tag(type);
    return at;
  }
  void end(size_t sizeField) { patch32(sizeField, static_cast<uint32_t>(out_.size() - sizeField - 4)); }
  // A chunk with its payload; odd sizes get the RIFF pad byte.
  void chunk(const std::string& t, const Bytes& payload) {
    tag(t);
    u32(static_cast<uint32_t>(payload.size()));
    raw(payload);
    if (payload.size() & 1) out_.push_back(0);
  }
  void patch32(size_t at, uint32_t v) { for (int k = 0; k < 4; ++k) out_[at + k] = static_cast<uint8_t>(v >> (8 * k)); }

 private:
  TagCase case_;
  Bytes out_;
};

// Bytes that hold no letters, so no tag can appear inside them by chance.
inline Bytes neutralBytes(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(0x80 | ((i * 7 + seed) & 0x7F));
  return b;
}

// ---------------------------------------------------------------- DV AVI layout

struct MoviItem {
  enum Kind { Frame, Audio, Junk, Index, Raw } kind = Frame;
  int frame = 0;          // Frame: index into the frame list
  size_t size = 0;        // Audio, Junk, Index: payload bytes
  std::string tag;        // overrides the default tag (Frame "00dc"/"00__", Audio "01wb", Index "ix00")
  std::string indexedId;  // Index: the chunk id it indexes ("00dc", "01wb")
  Bytes raw;              // Raw: bytes written as they are
  bool pad = true;        // Frame, type I: pad with JUNK to the next multiple of 512
};

inline MoviItem frameItem(int i, bool pad = true) {
  MoviItem m;
  m.kind = MoviItem::Frame;
  m.frame = i;
  m.pad = pad;
  return m;
}
inline MoviItem audioItem(size_t size, const std::string& tag = "01wb") {
  MoviItem m;
  m.kind = MoviItem::Audio;
  m.size = size;
  m.tag = tag;
  return m;
}
inline MoviItem junkItem(size_t size) {
  MoviItem m;
  m.kind = MoviItem::Junk;
  m.size = size;
  return m;
}
inline MoviItem indexItem(const std::string& tag, const std::string& indexedId, size_t size) {
  MoviItem m;
  m.kind = MoviItem::Index;
  m.tag = tag;
  m.indexedId = indexedId;
  m.size = size;
  return m;
}
inline MoviItem rawItem(Bytes raw) {
  MoviItem m;
  m.kind = MoviItem::Raw;
  m.raw = std::move(raw);
  return m;
}

struct AviPlan {
  bool typeI = false;
  TagCase tagCase = TagCase::AsIs;
  std::string handler = "dvsd";
  std::string frameTag;          // default "00__" (type I) or "00dc" (type II)
  int64_t streamLength = -1;     // strh length; -1 = the number of frame items
  size_t headerJunk = 0;         // payload of a JUNK chunk before movi (moves the movi tag)
  std::vector<MoviItem> movi;
  bool idx1 = false;             // an idx1 chunk after the movi list
  Bytes trailer;                 // bytes after everything else (e.g. a LIST or RIFF)
};

struct AviLayout {
  size_t moviTagOffset = 0;           // offset of the "movi" tag
  std::vector<size_t> frameChunks;    // offset of each frame chunk's tag
};

inline AviPlan interleavedPlan(int frames, size_t audioBytes) {
  AviPlan plan;
  for (int i = 0; i < frames; ++i) {
    plan.movi.push_back(frameItem(i));
    if (audioBytes) plan.movi.push_back(audioItem(audioBytes));
  }
  return plan;
}

inline Bytes buildAvi(const AviPlan& plan, const std::vector<Bytes>& frames, AviLayout* layout = nullptr) {
  RiffWriter w(plan.tagCase);
  const std::string frameTag = !plan.frameTag.empty() ? plan.frameTag : (plan.typeI ? "00__" : "00dc");
  int frameItems = 0;
  for (const MoviItem& m : plan.movi) frameItems += m.kind == MoviItem::Frame;
  const uint32_t frameBytes = frames.empty() ? kPalFrameBytes : static_cast<uint32_t>(frames[0].size());
  const bool pal = frameBytes == kPalFrameBytes;

  size_t riff = w.begin("RIFF", "AVI ");
  size_t hdrl = w.begin("LIST", "hdrl");
  w.tag("avih");
  w.u32(56);
  w.u32(pal ? 40000 : 33367);  // microseconds per frame
  w.u32(0);
  w.u32(0);
  w.u32(0x10);  // has index
  w.u32(static_cast<uint32_t>(frameItems));
  w.u32(0);
  w.u32(plan.typeI ? 1 : 2);
  w.u32(0);
  w.u32(720);
  w.u32(pal ? 576 : 480);
  w.zeros(16);

  size_t strl = w.begin("LIST", "strl");
  w.tag("strh");
  w.u32(56);
  w.tag(plan.typeI ? "iavs" : "vids");
  w.tag(plan.handler);
  w.u32(0);  // flags
  w.u16(0);  // priority
  w.u16(0);  // language
  w.u32(0);  // initial frames
  w.u32(pal ? 1 : 1001);
  w.u32(pal ? 25 : 30000);
  w.u32(0);  // start
  w.u32(static_cast<uint32_t>(plan.streamLength >= 0 ? plan.streamLength : frameItems));
  w.u32(frameBytes);  // suggested buffer size
  w.u32(0xFFFFFFFFu); // quality
  w.u32(0);           // sample size
  w.zeros(8);         // frame rectangle
  if (plan.typeI) {
    w.chunk("strf", Bytes(32, 0));  // DV info
  } else {
    Bytes bih(40, 0);
    bih[0] = 40;
    std::memcpy(&bih[16], "dvsd", 4);
    w.chunk("strf", bih);
  }
  w.end(strl);
  if (!plan.typeI) {
    size_t auds = w.begin("LIST", "strl");
    w.tag("strh");
    w.u32(56);
    w.tag("auds");
    w.zeros(52);
    w.chunk("strf", Bytes(18, 0));
    w.end(auds);
  }
  w.end(hdrl);
  if (plan.headerJunk) w.chunk("JUNK", Bytes(plan.headerJunk, 0));

  size_t movi = w.begin("LIST", "movi");
  if (layout) layout->moviTagOffset = movi + 4;
  std::vector<std::array<uint32_t, 3>> index;  // offset from movi tag, size, frame or not
  for (const MoviItem& m : plan.movi) {
    const size_t at = w.size();
    switch (m.kind) {
      case MoviItem::Frame: {
        if (layout) layout->frameChunks.push_back(at);
        const Bytes& f = frames.at(m.frame);
        w.chunk(m.tag.empty() ? frameTag : m.tag, f);
        if (plan.typeI && m.pad) {
          const size_t used = w.size() - at;
          const size_t padded = (used + 8 + 511) / 512 * 512;  // room for the JUNK header
          w.chunk("JUNK", Bytes(padded - used - 8, 0));
        }
        index.push_back({static_cast<uint32_t>(at - movi - 4), static_cast<uint32_t>(f.size()), 1});
        break;
      }
      case MoviItem::Audio:
        w.chunk(m.tag.empty() ? "01wb" : m.tag, neutralBytes(m.size, static_cast<uint8_t>(at)));
        index.push_back({static_cast<uint32_t>(at - movi - 4), static_cast<uint32_t>(m.size), 0});
        break;
      case MoviItem::Junk:
        w.chunk("JUNK", Bytes(m.size, 0));
        break;
      case MoviItem::Index: {
        // AVI standard index: longs per entry, sub type, type, entries in use, chunk id, base offset, reserved.
        Bytes payload = neutralBytes(m.size);
        if (payload.size() >= 12) {
          payload[0] = 2;
          payload[1] = 0;
          payload[2] = 0;
          payload[3] = 1;
          std::memcpy(&payload[8], m.indexedId.c_str(), 4);
        }
        w.chunk(m.tag.empty() ? "ix00" : m.tag, payload);
        break;
      }
      case MoviItem::Raw:
        w.raw(m.raw);
        break;
    }
  }
  w.end(movi);
  if (plan.idx1) {
    Bytes entries;
    RiffWriter e;
    for (auto& x : index) {
      e.tag(x[2] ? frameTag : "01wb");
      e.u32(0x10);
      e.u32(x[0]);
      e.u32(x[1]);
    }
    w.chunk("idx1", e.bytes());
  }
  w.end(riff);
  w.raw(plan.trailer);
  return std::move(w.bytes());
}

// ---------------------------------------------------------------- RIFF reading

// DV frame chunks (tag offset) found by walking the RIFF tree properly: every
// chunk inside a movi list (also in RIFF AVIX) whose tag is 00dc/00db/00__.
inline std::string lowerTagAt(const Bytes& b, size_t p) {
  std::string t(reinterpret_cast<const char*>(&b[p]), 4);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}
inline uint32_t le32At(const Bytes& b, size_t p) {
  return uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24;
}
inline void walkRiff(const Bytes& b, size_t start, size_t end, bool inMovi, std::vector<size_t>& out) {
  size_t pos = start;
  while (pos + 8 <= end) {
    const std::string t = lowerTagAt(b, pos);
    const uint32_t size = le32At(b, pos + 4);
    if ((t == "riff" || t == "list") && pos + 12 <= end) {
      walkRiff(b, pos + 12, std::min<size_t>(end, pos + 8 + size), lowerTagAt(b, pos + 8) == "movi", out);
    } else if (inMovi && (t == "00dc" || t == "00db" || t == "00__")) {
      out.push_back(pos);
    }
    pos += 8 + size + (size & 1);
  }
}
inline std::vector<size_t> walkDvFrameChunks(const Bytes& b) {
  std::vector<size_t> out;
  walkRiff(b, 0, b.size(), false, out);
  return out;
}

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::error_code ignored;
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / "qav-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    path_ = ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
  }
  // A folder that cannot be removed is left behind, said on stderr; the
  // test's verdict stands.
  ~TempDir() {
    std::error_code failed;
    if (!path_.empty() && (std::filesystem::remove_all(path_, failed), failed))
      std::fprintf(stderr, "could not remove %s: %s\n", path_.c_str(), failed.message().c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qav::fixture
