// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The undo file beside a stamped output (NAME.qav-undo): the original bytes
// of every byte range the stamping changed, so that the stamped file and its
// undo file together give back the input bit for bit.
//
// Layout (the README's "Undo files" section is the reader's description):
// a text header of "key: value" lines after the line "QAV undo file 2",
// the last of them "header-sha256" over every byte before it, ended by an
// empty line; names %XX-encoded where a byte cannot stand in a line as it
// is (version 1 had neither, and is still read); then the records, raw or as one zstd frame: each
// an 8-byte offset into the output and a 4-byte length (little-endian),
// then that many original bytes; a record of length 0 ends them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "base/status.h"
#include "base/temporary_output.h"
#include "settings/stamp_options.h"
#include "stamp/recoded_segments.h"

namespace qav {

inline constexpr char kUndoSuffix[] = ".qav-undo";
inline constexpr char kUndoFormatLine[] = "QAV undo file 2";
inline constexpr char kUndoFormatLineV1[] = "QAV undo file 1";  // still read

// OUTPUT.qav-undo.
std::string undoPathFor(const std::string& outputPath);

struct UndoHeader {
  bool compressed = false;    // the records are one zstd frame
  std::string inputName;      // the input's file name
  uint64_t inputSize = 0;
  int64_t inputMtimeNs = 0;   // the input's modification time, ns since 1970 (UTC)
  std::string inputSha256;    // 64 hex digits
  std::string outputName;     // the stamped file's name
  uint64_t outputSize = 0;
  std::string outputSha256;
  uint64_t heldBytes = 0;     // original bytes held by the records
  uint64_t ranges = 0;        // records, the end record not counted
  int64_t madeSeconds = 0;    // when the undo file was made, s since 1970 (UTC)
  std::string options;        // the stamping options, "name = value; ..."
};

// The header's text, ending with its empty line. Fields learnt only at the
// end (hashes, counts, the compression flag) have fixed widths, so the
// header rewritten then has the length it had at the start.
std::string formatUndoHeader(const UndoHeader& header);

// Reads the header from the start of `file`; recordsAt is where the records
// begin. A failure says what is wrong with the file. Version 2 headers
// are checked whole against their checksum; both versions must hold every
// key the original needs.
Status readUndoHeader(DataFile& file, UndoHeader& header, int64_t& recordsAt);
// The same from the file's first bytes, `path` naming it in the failure.
Status parseUndoHeader(const std::string& text, const std::string& path, UndoHeader& header, size_t& recordsAt);

// The options as the header keeps them: one "name = value" for each option
// --show-settings lists, joined by "; ".
std::string undoOptionsText(const StampOptions& options);

// Reads the records of an undo file, in order, checking that they are whole.
class UndoRecordReader {
 public:
  UndoRecordReader();
  ~UndoRecordReader();
  UndoRecordReader(const UndoRecordReader&) = delete;
  UndoRecordReader& operator=(const UndoRecordReader&) = delete;

  void open(DataFile& file, int64_t recordsAt, bool compressed);
  // The next range into offset and bytes; `end` set (bytes empty) after the
  // last. A failure when the records are cut short, damaged, or followed by
  // anything.
  Status next(uint64_t& offset, std::vector<uint8_t>& bytes, bool& end);

 private:
  Status fill(size_t count);  // at least count decoded bytes, or a failure
  Status readMore();
  Status checkNothingFollows();

  struct Decoder;
  DataFile* file_ = nullptr;
  int64_t filePos_ = 0;
  bool compressed_ = false;
  bool fileEnded_ = false;
  bool frameEnded_ = false;
  std::vector<uint8_t> raw_;      // file bytes not yet decoded
  size_t rawUsed_ = 0;
  std::vector<uint8_t> decoded_;  // record bytes not yet consumed
  size_t decodedUsed_ = 0;
  std::unique_ptr<Decoder> decoder_;
};

// Writes the undo file of one job while its output is written. Records
// come in output order from the job's thread; hashing, comparing,
// compressing and writing happen on a thread of the recorder's own, with a
// bounded queue between them so memory stays small for any length of file.
class UndoRecorder {
 public:
  explicit UndoRecorder(const std::string& undoPath);
  ~UndoRecorder();
  UndoRecorder(const UndoRecorder&) = delete;
  UndoRecorder& operator=(const UndoRecorder&) = delete;

  // The temporary file, with the header's first form. False with the
  // system's error in file().createError().
  bool create(const UndoHeader& start, const DataFile::WriteFunction& writeSeam = {});

  // One record as it went to the output. before: for a frame whose video
  // was re-coded, the segments stamping coded again, as they were (offsets
  // from dvOffset on); else empty. Nothing else of a record may differ from
  // the input: the input's hash is taken from the record with them put back.
  void add(RecordBytes bytes, RecodedSegments before, size_t dvOffset);
  // Buffers add() is done with, when there are some: for the next
  // segments kept, and for the next record to be read into. Records in flight
  // reuse a few buffers instead of fresh memory (and its page faults) each.
  RecodedSegments spareSegments();
  RecordBytes spareRecordBytes();

  // A write of the undo file failed: the job gives up early.
  bool failed() const { return failed_.load(); }
  // Why (a log line).
  std::string failure();

  // Every record is in: the records end, the header is completed and the
  // file flushed, ready to take its name. A failure as a log line.
  Status finish(mode_t mode);
  const UndoHeader& header() const { return header_; }
  // The undo file's size once finished.
  uint64_t fileSize() const { return fileSize_; }

  TemporaryOutput& file() { return output_; }
  // Stops the thread and removes the temporary file.
  void discard();

 private:
  struct Work {
    RecordBytes bytes;
    RecodedSegments before;
    size_t dvOffset = 0;
    bool last = false;
  };
  class RecordStream;

  void run();
  void take(Work& work);
  void keepChangedRanges(const Work& work);
  void giveBack(std::deque<Work>& works);  // their buffers become spares; emptied
  void stopThread();

  TemporaryOutput output_;
  UndoHeader header_;
  std::unique_ptr<RecordStream> stream_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Work> queue_;  // guarded by mutex_
  std::vector<RecodedSegments> segmentSpares_;  // guarded by mutex_
  std::vector<RecordBytes> recordSpares_;       // guarded by mutex_
  std::atomic<bool> failed_{false};
  uint64_t outputPos_ = 0;  // the recorder's thread only
  uint64_t fileSize_ = 0;
  struct Hashes;
  std::unique_ptr<Hashes> hashes_;
};

}  // namespace qav
