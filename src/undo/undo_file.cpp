// SPDX-License-Identifier: GPL-3.0-or-later
#include "undo/undo_file.h"

#include <zstd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/log_sink.h"
#include "undo/sha256.h"
#include "undo/sha256_pair.h"
#include "settings/option_declarations.h"

namespace qav {

namespace {

constexpr size_t kWriteChunk = 1 << 20;       // records gathered before each write
// Records waiting for the recorder's thread. Few: each holds a frame, and
// a short queue keeps the buffers they cycle through warm in the cache (16
// measured slower).
constexpr size_t kQueueLength = 8;
// The recorder's thread sleeps until this many records wait, then takes
// them all at once: woken once per batch, not for each record (a wake-up
// costs more than hashing a frame on a virtual machine).
constexpr size_t kQueueBatch = kQueueLength / 2;
// Spare buffers kept of each kind: more than the records in flight with a
// few stamping threads, so a steady run allocates none.
constexpr size_t kSpareBuffers = 32;
constexpr int kZstdLevel = 3;
// The most of its size a trial chunk may keep for zstd to be used. The
// records of noisy footage come out 2 to 3 % smaller, at the cost of a
// quarter of the undo file's time: they are kept as they are.
constexpr double kWorthCompressing = 0.95;
constexpr size_t kMaxHeaderBytes = 64 << 10;  // a longer "header" is no undo file of ours
// A range never leaves its frame (at most 144000 bytes of DV): a longer
// length is damage, and is refused before it is read into memory.
constexpr size_t kMaxRangeBytes = 1 << 20;
constexpr char kNoHash[] = "0000000000000000000000000000000000000000000000000000000000000000";

// The header keeps one line per field: a name with a line break, or any
// byte a line cannot hold as it is, goes as %XX (two upper-case hex
// digits), and '%' itself too, so that every byte string comes back.
bool keptAsItIs(unsigned char c) { return c >= 0x20 && c != 0x7f && c != '%'; }

std::string encodedName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptAsItIs(c)) {
      text += ch;
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False when `text` is no name encodedName could have written.
bool decodeName(const std::string& text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (!keptAsItIs(static_cast<unsigned char>(text[i]))) return false;
      name += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0 || keptAsItIs(static_cast<unsigned char>(high * 16 + low))) return false;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Version 1 kept names on one line by turning line breaks into spaces.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string headerChecksum(const std::string& text) {
  Sha256 hash;
  hash.update(text.data(), text.size());
  return hash.hexDigest();
}

std::string fixedNumber(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%020" PRIu64, value);
  return text;
}

void putLe(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getLe(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

template <typename Buffer>
Buffer takeSpare(std::vector<Buffer>& spares) {
  if (spares.empty()) return {};
  Buffer buffer = std::move(spares.back());
  spares.pop_back();
  return buffer;
}

void keepSpare(std::vector<RecordBytes>& spares, RecordBytes& buffer) {
  if (buffer.capacity() > 0 && spares.size() < kSpareBuffers) spares.push_back(std::move(buffer));
}

void keepSpare(std::vector<RecodedSegments>& spares, RecodedSegments& segments) {
  if (segments.originals.capacity() > 0 && spares.size() < kSpareBuffers) {
    segments.clear();
    spares.push_back(std::move(segments));
  }
}

bool isHash(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool readNumber(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

bool readSigned(const std::string& text, int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint64_t magnitude = 0;
  if (!readNumber(negative ? text.substr(1) : text, magnitude) || magnitude > INT64_MAX) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

Status damaged(const std::string& path, const std::string& what) {
  return Status::failure(fileErrorLine("the undo file " + path + " " + what));
}

// The keys a header must have: without any of them the original cannot
// come back as it was (its name, its size, its time, what it and the
// stamped file hash to).
const char* const kRequiredKeys[] = {"records",     "input-name",  "input-size",   "input-mtime-ns",
                                     "input-sha256", "output-name", "output-size", "output-sha256"};
constexpr char kChecksumKey[] = "header-sha256";

// Puts one "key: value" line into the header; false for a value of the
// wrong form. Names are encoded from version 2 on.
bool readHeaderField(const std::string& key, const std::string& value, int version, UndoHeader& h) {
  if (key == "records") {
    if (value != "zstd" && value != "none") return false;
    h.compressed = value == "zstd";
    return true;
  }
  if (key == "input-name") return version >= 2 ? decodeName(value, h.inputName) : (h.inputName = value, true);
  if (key == "output-name") return version >= 2 ? decodeName(value, h.outputName) : (h.outputName = value, true);
  if (key == "options") return h.options = value, true;
  if (key == "input-sha256") return h.inputSha256 = value, isHash(value);
  if (key == "output-sha256") return h.outputSha256 = value, isHash(value);
  if (key == "input-size") return readNumber(value, h.inputSize);
  if (key == "output-size") return readNumber(value, h.outputSize);
  if (key == "held-bytes") return readNumber(value, h.heldBytes);
  if (key == "ranges") return readNumber(value, h.ranges);
  if (key == "input-mtime-ns") return readSigned(value, h.inputMtimeNs);
  if (key == "made") return readSigned(value, h.madeSeconds);
  return true;  // a later version's field: read, not needed
}

// The version of the format line that begins `text`: 1 or 2, 0 for no undo
// file, -1 for a later version.
int formatVersion(const std::string& text) {
  if (text.rfind(std::string(kUndoFormatLine) + "\n", 0) == 0) return 2;
  if (text.rfind(std::string(kUndoFormatLineV1) + "\n", 0) == 0) return 1;
  return text.rfind("QAV undo file ", 0) == 0 ? -1 : 0;
}

}  // namespace

std::string undoPathFor(const std::string& outputPath) { return outputPath + kUndoSuffix; }

std::string formatUndoHeader(const UndoHeader& h) {
  std::string text = std::string(kUndoFormatLine) + "\n";
  auto line = [&text](const char* key, const std::string& value) { text += std::string(key) + ": " + value + "\n"; };
  line("records", h.compressed ? "zstd" : "none");
  line("input-name", encodedName(h.inputName));
  line("input-size", std::to_string(h.inputSize));
  line("input-mtime-ns", std::to_string(h.inputMtimeNs));
  line("input-sha256", h.inputSha256.empty() ? kNoHash : h.inputSha256);
  line("output-name", encodedName(h.outputName));
  line("output-size", fixedNumber(h.outputSize));
  line("output-sha256", h.outputSha256.empty() ? kNoHash : h.outputSha256);
  line("held-bytes", fixedNumber(h.heldBytes));
  line("ranges", fixedNumber(h.ranges));
  line("made", std::to_string(h.madeSeconds));
  line("options", oneLine(h.options));
  // Last, the checksum of every byte before it: a damaged header is refused
  // whole, whichever of its bytes changed.
  line(kChecksumKey, headerChecksum(text));
  return text + "\n";
}

Status parseUndoHeader(const std::string& text, const std::string& path, UndoHeader& header, size_t& recordsAt) {
  header = UndoHeader{};
  const int version = formatVersion(text);
  if (version < 0) return damaged(path, "is of a later version of QAV");
  if (version == 0) return damaged(path, "is no QAV undo file");
  const size_t end = text.find("\n\n");
  if (end == std::string::npos) return damaged(path, "is cut short (its header does not end)");
  std::vector<std::string> keys;
  size_t checksumLine = std::string::npos;
  for (size_t at = text.find('\n') + 1; at < end + 1;) {
    const size_t eol = text.find('\n', at);
    const std::string line = text.substr(at, eol - at);
    const size_t colon = line.find(": ");
    const std::string key = colon == std::string::npos ? std::string() : line.substr(0, colon);
    if (colon == std::string::npos || std::find(keys.begin(), keys.end(), key) != keys.end() ||
        !readHeaderField(key, line.substr(colon + 2), version, header)) {
      return damaged(path, "has a damaged header line: " + encodedName(line));
    }
    keys.push_back(key);
    if (key == kChecksumKey) checksumLine = at;
    at = eol + 1;
  }
  if (version >= 2) {
    // The checksum is the last line and covers every byte before it.
    const std::string expected = std::string(kChecksumKey) + ": " + headerChecksum(text.substr(0, checksumLine)) + "\n";
    if (checksumLine == std::string::npos || text.compare(checksumLine, end + 1 - checksumLine, expected) != 0) {
      return damaged(path, "has a damaged header (its checksum does not match its bytes)");
    }
  }
  for (const char* key : kRequiredKeys) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      return damaged(path, std::string("has a header without its ") + key + " line");
    }
  }
  if (!isHash(header.inputSha256) || !isHash(header.outputSha256) || header.inputSha256 == kNoHash) {
    return damaged(path, "has a header without its hashes");
  }
  // Ranges are put back in place: the stamped file and the original have one size.
  if (header.inputSize != header.outputSize) return damaged(path, "is damaged (its sizes differ)");
  recordsAt = end + 2;
  return Status::success();
}

Status readUndoHeader(DataFile& file, UndoHeader& header, int64_t& recordsAt) {
  header = UndoHeader{};
  std::string text(std::min<uint64_t>(file.size(), kMaxHeaderBytes), '\0');
  const int64_t got = file.readAt(0, text.data(), static_cast<int64_t>(text.size()));
  if (got < 0) return Status::failure(systemErrorLine("can not read " + file.path() + ": " + file.lastErrorText()));
  text.resize(static_cast<size_t>(got));
  size_t at = 0;
  const Status s = parseUndoHeader(text, file.path(), header, at);
  recordsAt = static_cast<int64_t>(at);
  return s;
}

std::string undoOptionsText(const StampOptions& options) {
  std::string text;
  for (const OptionDeclaration& option : kOptionDeclarations) {
    if (!option.shown) continue;
    text += (text.empty() ? "" : "; ") + std::string(option.name) + " = " + optionValueText(option, options);
  }
  return text;
}

// ---- reading the records ----

struct UndoRecordReader::Decoder {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ~Decoder() { ZSTD_freeDCtx(context); }
};

UndoRecordReader::UndoRecordReader() = default;
UndoRecordReader::~UndoRecordReader() = default;

void UndoRecordReader::open(DataFile& file, int64_t recordsAt, bool compressed) {
  file_ = &file;
  filePos_ = recordsAt;
  compressed_ = compressed;
  fileEnded_ = frameEnded_ = false;
  raw_.clear();
  rawUsed_ = 0;
  decoded_.clear();
  decodedUsed_ = 0;
  decoder_ = compressed ? std::make_unique<Decoder>() : nullptr;
}

// More file bytes, decoded when compressed, onto decoded_.
Status UndoRecordReader::readMore() {
  if (rawUsed_ == raw_.size() && !fileEnded_) {
    raw_.resize(kWriteChunk);
    const int64_t got = file_->readAt(filePos_, raw_.data(), static_cast<int64_t>(raw_.size()));
    if (got < 0) return Status::failure(systemErrorLine("can not read " + file_->path() + ": " + file_->lastErrorText()));
    raw_.resize(static_cast<size_t>(got));
    rawUsed_ = 0;
    filePos_ += got;
    fileEnded_ = got == 0;
  }
  if (rawUsed_ == raw_.size() || frameEnded_) return damaged(file_->path(), "is cut short");
  if (decodedUsed_ > 0) {
    decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<std::ptrdiff_t>(decodedUsed_));
    decodedUsed_ = 0;
  }
  if (!compressed_) {
    decoded_.insert(decoded_.end(), raw_.begin() + static_cast<std::ptrdiff_t>(rawUsed_), raw_.end());
    rawUsed_ = raw_.size();
    return Status::success();
  }
  const size_t before = decoded_.size();
  decoded_.resize(before + ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{raw_.data(), raw_.size(), rawUsed_};
  ZSTD_outBuffer out{decoded_.data() + before, decoded_.size() - before, 0};
  const size_t result = ZSTD_decompressStream(decoder_->context, &out, &in);
  decoded_.resize(before + out.pos);
  rawUsed_ = in.pos;
  if (ZSTD_isError(result)) return damaged(file_->path(), "is damaged (" + std::string(ZSTD_getErrorName(result)) + ")");
  frameEnded_ = result == 0;
  return Status::success();
}

Status UndoRecordReader::fill(size_t count) {
  while (decoded_.size() - decodedUsed_ < count) {
    if (const Status s = readMore(); !s.ok()) return s;
  }
  return Status::success();
}

Status UndoRecordReader::checkNothingFollows() {
  const bool decodedLeft = decoded_.size() > decodedUsed_;
  if (compressed_) {
    // The end record must also be the end of the zstd frame, and of the file.
    while (!decodedLeft && !frameEnded_) {
      if (const Status s = readMore(); !s.ok()) return s;
      if (decoded_.size() > decodedUsed_) break;
    }
  }
  uint8_t extra = 0;
  const bool fileLeft = rawUsed_ < raw_.size() || file_->readAt(filePos_, &extra, 1) > 0;
  if (decoded_.size() > decodedUsed_ || fileLeft) return damaged(file_->path(), "has bytes after its records");
  return Status::success();
}

Status UndoRecordReader::next(uint64_t& offset, std::vector<uint8_t>& bytes, bool& end) {
  if (const Status s = fill(12); !s.ok()) return s;
  offset = getLe(decoded_.data() + decodedUsed_, 8);
  const size_t length = static_cast<size_t>(getLe(decoded_.data() + decodedUsed_ + 8, 4));
  decodedUsed_ += 12;
  end = length == 0;
  bytes.clear();
  if (length > kMaxRangeBytes) return damaged(file_->path(), "is damaged (a range longer than a frame)");
  if (end) return checkNothingFollows();
  if (const Status s = fill(length); !s.ok()) return s;
  const auto from = decoded_.begin() + static_cast<std::ptrdiff_t>(decodedUsed_);
  bytes.assign(from, from + static_cast<std::ptrdiff_t>(length));
  decodedUsed_ += length;
  return Status::success();
}

// ---- writing the records ----

// The record bytes on their way to the file, in chunks of kWriteChunk. The
// first chunk is compressed on trial: when zstd makes it clearly smaller,
// all of them go through zstd, else all go as they are. Two buffers, made once,
// carry every chunk (fresh memory for each costs page faults).
class UndoRecorder::RecordStream {
 public:
  explicit RecordStream(DataFile& file) : file_(file), context_(ZSTD_createCCtx()) {
    ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, kZstdLevel);
    pending_.reserve(kLargestChunk);
  }
  ~RecordStream() { ZSTD_freeCCtx(context_); }

  bool compressed() const { return compress_; }

  bool put(const uint8_t* data, size_t size) {
    pending_.insert(pending_.end(), data, data + size);
    return pending_.size() < kWriteChunk || flush(false);
  }

  // A record's head and bytes, flushed as one piece (as put() of the two
  // joined would be).
  bool put(const uint8_t* head, size_t headSize, const uint8_t* data, size_t size) {
    pending_.insert(pending_.end(), head, head + headSize);
    return put(data, size);
  }

  bool end() { return flush(true); }

 private:
  bool flush(bool last) {
    bool ok = true;
    if (!decided_) {
      // The trial: everything zstd holds of the chunk comes out, to be measured.
      size_t trialSize = 0;
      ok = compress(last ? ZSTD_e_end : ZSTD_e_flush, trialSize);
      decided_ = true;
      compress_ = ok && trialSize <= pending_.size() * kWorthCompressing;
      ok = ok && (compress_ ? write(out_.get(), trialSize) : write(pending_.data(), pending_.size()));
    } else if (compress_) {
      size_t size = 0;
      ok = compress(last ? ZSTD_e_end : ZSTD_e_continue, size) && write(out_.get(), size);
    } else {
      ok = write(pending_.data(), pending_.size());
    }
    pending_.clear();
    return ok;
  }

  // pending_ through zstd into out_ (large enough for all of it); size: the
  // bytes that came out.
  bool compress(ZSTD_EndDirective directive, size_t& size) {
    ZSTD_inBuffer in{pending_.data(), pending_.size(), 0};
    ZSTD_outBuffer o{out_.get(), kOutSize, 0};
    for (;;) {
      const size_t left = ZSTD_compressStream2(context_, &o, &in, directive);
      if (ZSTD_isError(left)) return false;
      const bool done = directive == ZSTD_e_continue ? in.pos == in.size : left == 0;
      if (done) break;
      if (o.pos == o.size) return false;  // no room: kOutSize leaves enough
    }
    size = o.pos;
    return true;
  }

  bool write(const uint8_t* data, size_t size) {
    return file_.write(data, static_cast<int64_t>(size)) == static_cast<int64_t>(size);
  }

  DataFile& file_;
  ZSTD_CCtx* context_;
  // A chunk ends with the record that passes kWriteChunk: never longer than
  // this. Reserved, not touched: pages come as the records fill them.
  static constexpr size_t kLargestChunk = kWriteChunk + 12 + kMaxRangeBytes;
  // zstd may still hold up to a block of the chunk before: room for it too.
  static constexpr size_t kOutSize = ZSTD_COMPRESSBOUND(kLargestChunk + ZSTD_BLOCKSIZE_MAX);
  std::vector<uint8_t> pending_;
  std::unique_ptr<uint8_t[]> out_{new uint8_t[kOutSize]};  // not zeroed, for the same reason
  bool decided_ = false;
  bool compress_ = false;
};

// The output first, the input second: they differ only in the segments re-coded.
struct UndoRecorder::Hashes {
  Sha256Pair outputAndInput;
};

UndoRecorder::UndoRecorder(const std::string& undoPath)
    : output_(undoPath, "undo file"), hashes_(std::make_unique<Hashes>()) {}

UndoRecorder::~UndoRecorder() { stopThread(); }

bool UndoRecorder::create(const UndoHeader& start, const DataFile::WriteFunction& writeSeam) {
  if (!output_.create(writeSeam)) return false;
  header_ = start;
  const std::string text = formatUndoHeader(header_);
  if (output_.file().write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size())) {
    failed_ = true;
  }
  stream_ = std::make_unique<RecordStream>(output_.file());
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the job's thread does the work as records come.
  }
  return true;
}

void UndoRecorder::add(RecordBytes bytes, RecodedSegments before, size_t dvOffset) {
  if (!thread_.joinable()) {
    std::deque<Work> works;
    works.push_back(Work{std::move(bytes), std::move(before), dvOffset, false});
    if (!failed_) take(works.front());
    giveBack(works);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kQueueLength; });
  queue_.push_back(Work{std::move(bytes), std::move(before), dvOffset, false});
  if (queue_.size() == kQueueBatch) changed_.notify_all();
}

std::string UndoRecorder::failure() {
  const std::string reason = output_.file().lastErrorText();
  return systemErrorLine("can not write the undo file " + output_.finalPath() + (reason.empty() ? "" : ": " + reason) +
                         "; the stamped file is not kept without it");
}

void UndoRecorder::run() {
  std::deque<Work> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return queue_.size() >= kQueueBatch || (!queue_.empty() && queue_.back().last); });
      batch.swap(queue_);
      changed_.notify_all();  // room in the queue again
    }
    for (Work& work : batch) {
      if (!work.last && !failed_) take(work);
    }
    const bool last = batch.back().last;
    giveBack(batch);
    if (last) return;
  }
}

RecodedSegments UndoRecorder::spareSegments() {
  std::lock_guard<std::mutex> lock(mutex_);
  return takeSpare(segmentSpares_);
}

RecordBytes UndoRecorder::spareRecordBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return takeSpare(recordSpares_);
}

void UndoRecorder::giveBack(std::deque<Work>& works) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Work& work : works) {
    keepSpare(segmentSpares_, work.before);
    keepSpare(recordSpares_, work.bytes);
  }
  works.clear();
}

// Both hashes, the input's from the record with its re-coded segments as
// they were, then the DIF blocks of those segments that differ.
void UndoRecorder::take(Work& work) {
  const uint8_t* stamped = work.bytes.data();
  const size_t size = work.bytes.size();
  Sha256Pair& hash = hashes_->outputAndInput;
  size_t at = 0;
  for (size_t i = 0; i < work.before.offsets.size(); ++i) {
    const size_t segmentAt = work.dvOffset + work.before.offsets[i];
    if (segmentAt < at || segmentAt + kSegmentBytes > size) {
      failed_ = true;  // segments out of order or outside the record: no undo file can be trusted
      return;
    }
    hash.update(stamped + at, segmentAt - at);
    hash.update(stamped + segmentAt, work.before.original(i), kSegmentBytes);
    at = segmentAt + kSegmentBytes;
  }
  hash.update(stamped + at, size - at);
  keepChangedRanges(work);
  outputPos_ += size;
}

// Neighbouring DIF blocks that differ become one range (across segments too,
// where one follows the other).
void UndoRecorder::keepChangedRanges(const Work& work) {
  const uint8_t* stamped = work.bytes.data();
  size_t runStart = 0;
  size_t runEnd = 0;
  const uint8_t* runOriginal = nullptr;
  auto keep = [&] {
    if (runOriginal == nullptr) return;
    uint8_t head[12];
    putLe(head, outputPos_ + runStart, 8);
    putLe(head + 8, runEnd - runStart, 4);
    header_.heldBytes += runEnd - runStart;
    ++header_.ranges;
    if (!stream_->put(head, sizeof head, runOriginal, runEnd - runStart)) failed_ = true;
  };
  for (size_t i = 0; i < work.before.offsets.size(); ++i) {
    for (int b = 0; b < kMacroblocksPerSegment; ++b) {
      const size_t at = work.dvOffset + work.before.offsets[i] + b * kDifBlockBytes;
      const uint8_t* original = work.before.original(i) + b * kDifBlockBytes;
      if (std::memcmp(stamped + at, original, kDifBlockBytes) == 0) continue;
      if (runOriginal != nullptr && at == runEnd && original == runOriginal + (runEnd - runStart)) {
        runEnd += kDifBlockBytes;
        continue;
      }
      keep();
      runStart = at;
      runEnd = at + kDifBlockBytes;
      runOriginal = original;
    }
  }
  keep();
}

void UndoRecorder::stopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Work{{}, {}, 0, true});
    changed_.notify_all();
  }
  thread_.join();
}

Status UndoRecorder::finish(mode_t mode) {
  stopThread();
  if (header_.inputSize != outputPos_) {
    return Status::failure(fileErrorLine("the undo file was not kept: the stamped file's size (" +
                                         std::to_string(outputPos_) + " bytes) differs from the input's"));
  }
  uint8_t endRecord[12];
  putLe(endRecord, outputPos_, 8);
  putLe(endRecord + 8, 0, 4);
  if (failed_ || !stream_->put(endRecord, sizeof endRecord) || !stream_->end()) return Status::failure(failure());
  fileSize_ = static_cast<uint64_t>(output_.file().tell());
  header_.compressed = stream_->compressed();
  header_.outputSize = outputPos_;
  Sha256Pair::HexDigests digests = hashes_->outputAndInput.hexDigests();
  header_.outputSha256 = std::move(digests.first);
  header_.inputSha256 = std::move(digests.second);
  const std::string text = formatUndoHeader(header_);
  DataFile& file = output_.file();
  if (file.seek(0, SeekOrigin::Begin) != 0 ||
      file.write(text.data(), static_cast<int64_t>(text.size())) != static_cast<int64_t>(text.size())) {
    return Status::failure(failure());
  }
  return output_.prepare(mode);
}

void UndoRecorder::discard() {
  stopThread();
  output_.discard();
}

}  // namespace qav
