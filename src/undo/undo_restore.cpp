// SPDX-License-Identifier: GPL-3.0-or-later
#include "undo/undo_restore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "base/data_file.h"
#include "base/log_sink.h"
#include "undo/sha256.h"
#include "base/temporary_output.h"
#include "undo/undo_file.h"

namespace qav {

namespace {

constexpr int64_t kChunk = 1 << 20;

using ChunkSink = std::function<bool(const uint8_t* data, size_t size)>;

// The stamped file read through once, with the undo file's ranges put back:
// what comes out is the original, chunk by chunk, into `sink`; the stamped
// bytes as read go into `stampedHash`. A failure when the records do not fit
// the file (out of order, overlapping, past its end) or are damaged.
Status mergeRecords(DataFile& stamped, DataFile& undo, const UndoHeader& header, int64_t recordsAt,
                    const std::atomic<int>* stop, Sha256* stampedHash, const ChunkSink& sink) {
  UndoRecordReader reader;
  reader.open(undo, recordsAt, header.compressed);
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
  bool end = false;
  size_t used = 0;  // bytes of the current record already put back
  auto nextRecord = [&]() -> Status {
    const uint64_t previousEnd = offset + bytes.size();
    if (const Status s = reader.next(offset, bytes, end); !s.ok()) return s;
    used = 0;
    const bool fits = end ? offset == header.outputSize
                          : offset >= previousEnd && offset + bytes.size() <= header.outputSize;
    if (!fits) return Status::failure(fileErrorLine("the undo file " + undo.path() + " is damaged (a range out of place)"));
    return Status::success();
  };
  if (const Status s = nextRecord(); !s.ok()) return s;
  std::vector<uint8_t> chunk(static_cast<size_t>(kChunk));
  for (uint64_t pos = 0; pos < header.outputSize;) {
    if (stop && stop->load() != 0) return Status::failure(kRestoreInterruptedLine);
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>(kChunk, header.outputSize - pos));
    if (stamped.readAt(static_cast<int64_t>(pos), chunk.data(), want) != want) {
      return Status::failure(systemErrorLine("can not read " + stamped.path() + ": " + stamped.lastErrorText()));
    }
    if (stampedHash) stampedHash->update(chunk.data(), static_cast<size_t>(want));
    const uint64_t chunkEnd = pos + static_cast<uint64_t>(want);
    while (!end && offset + used < chunkEnd) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(bytes.size() - used, chunkEnd - (offset + used)));
      std::copy_n(bytes.data() + used, take, chunk.data() + (offset + used - pos));
      used += take;
      if (used == bytes.size()) {
        if (const Status s = nextRecord(); !s.ok()) return s;
      }
    }
    if (sink && !sink(chunk.data(), static_cast<size_t>(want))) return Status::failure(std::string());
    pos = chunkEnd;
  }
  if (!end) return Status::failure(fileErrorLine("the undo file " + undo.path() + " is damaged (a range out of place)"));
  return Status::success();
}

// The stamped file must be the very file the undo file was made for.
Status checkStampedFile(DataFile& stamped, DataFile& undo, const UndoHeader& header, int64_t recordsAt,
                        const std::atomic<int>* stop) {
  const std::string notOurs =
      "the stamped file " + stamped.path() + " is not the file the undo file " + undo.path() + " was made for";
  const std::string why =
      " (edited since it was stamped, or a partial output of a stopped run, which has no undo file); nothing was written";
  if (stamped.size() != header.outputSize) {
    return Status::failure(fileErrorLine(notOurs + ": its size differs" + why));
  }
  Sha256 stampedHash, restoredHash;
  const Status merged = mergeRecords(stamped, undo, header, recordsAt, stop, &stampedHash,
                                     [&restoredHash](const uint8_t* data, size_t size) {
                                       restoredHash.update(data, size);
                                       return true;
                                     });
  // A damaged undo file ends the pass early: then the stamped file's hash is
  // of a part of it and says nothing.
  if (!merged.ok()) {
    return merged.message() == kRestoreInterruptedLine ? merged : Status::failure(merged.message() + "; nothing was written");
  }
  if (stampedHash.hexDigest() != header.outputSha256) {
    return Status::failure(fileErrorLine(notOurs + ": its SHA-256 differs" + why));
  }
  if (restoredHash.hexDigest() != header.inputSha256) {
    return Status::failure(fileErrorLine("the undo file " + undo.path() +
                                         " is damaged: its ranges do not give back the original; nothing was written"));
  }
  return Status::success();
}

// The same file, whatever the spelling (./a, a symlink, a hard link), or
// one that would be once written.
bool isSameFile(const std::string& a, const std::string& b) {
  return a == b || sameExistingFile(a, b) || sameFolderAndName(a, b);
}

// NAME in `folder`, whether or not the folder was given with its '/'.
std::string pathInFolder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The original's own name, when the header keeps a usable one.
std::string restoredNameOf(const UndoHeader& header, const std::string& stampedPath) {
  const std::string& name = header.inputName;
  const bool usable = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  return usable ? name : fileNameOfPath(stampedPath);
}

// Where the restored file may not go: onto either of its sources, or over a
// file without consent.
Status checkRestoredName(const RestoreRequest& request, const std::string& path) {
  if (isSameFile(request.stampedPath, path) || isSameFile(request.undoPath, path)) {
    return Status::failure(fileErrorLine("the restored file " + path +
                                         " would replace the stamped file or the undo file; choose another -o folder"));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Status::success();
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return Status::failure(fileErrorLine(path + " is not a regular file (a pipe, a device or a folder)."));
  }
  if (!request.overwrite) {
    return Status::failure(fileErrorLine(path + " exists; nothing was written. To replace it give --overwrite."));
  }
  return Status::success();
}

// "Failed to write the restored file PATH: REASON".
Status restoredWriteFailure(const std::string& path, const DataFile& file) {
  return Status::failure(systemErrorLine("Failed to write the restored file " + path + ": " + file.lastErrorText()));
}

// Writes the original into the temporary file and reads it back.
Status writeRestored(DataFile& stamped, DataFile& undo, const UndoHeader& header, int64_t recordsAt,
                     const RestoreRequest& request, TemporaryOutput& out) {
  DataFile& file = out.file();
  auto sink = [&file, &request](const uint8_t* data, size_t size) {
    const bool written = file.write(data, static_cast<int64_t>(size)) == static_cast<int64_t>(size);
    if (written && request.chunkWritten) request.chunkWritten();
    return written;
  };
  const Status merged = mergeRecords(stamped, undo, header, recordsAt, request.stop, nullptr, sink);
  if (!merged.ok()) return merged.message().empty() ? restoredWriteFailure(out.finalPath(), file) : merged;
  if (file.flushToDisk() != 0) return restoredWriteFailure(out.finalPath(), file);
  Sha256 written;
  std::vector<uint8_t> chunk(static_cast<size_t>(kChunk));
  for (uint64_t pos = 0; pos < header.inputSize;) {
    const int64_t got = file.readAt(static_cast<int64_t>(pos), chunk.data(), kChunk);
    if (got <= 0) {
      return Status::failure(systemErrorLine("can not read back " + file.path() + ": " +
                                             (got < 0 ? file.lastErrorText() : std::string("it ends early"))));
    }
    written.update(chunk.data(), static_cast<size_t>(got));
    pos += static_cast<uint64_t>(got);
  }
  if (written.hexDigest() != header.inputSha256) {
    return Status::failure(fileErrorLine("the restored file read back differs from the original; nothing was kept"));
  }
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {header.inputMtimeNs / 1000000000, header.inputMtimeNs % 1000000000}};
  ::futimens(file.handle(), times);
  return Status::success();
}

// Why `file` could not be opened at `path`, as "can not open the KIND PATH: REASON".
Status openFailure(const char* kind, const std::string& path, const DataFile& file) {
  const std::string reason = file.lastOpenWasNotRegular() ? "not a regular file (a pipe, a device or a folder)"
                                                          : std::strerror(file.lastOpenError());
  return Status::failure(systemErrorLine(std::string("can not open the ") + kind + " " + path + ": " + reason));
}

Status restoreOnce(const RestoreRequest& request, std::string& restoredPath) {
  DataFile undo, stamped;
  if (undo.open(request.undoPath, true) != 0) return openFailure("undo file", request.undoPath, undo);
  UndoHeader header;
  int64_t recordsAt = 0;
  if (const Status s = readUndoHeader(undo, header, recordsAt); !s.ok()) return s;
  if (stamped.open(request.stampedPath, true) != 0) return openFailure("stamped file", request.stampedPath, stamped);
  restoredPath = pathInFolder(request.outputFolder, restoredNameOf(header, request.stampedPath));
  if (const Status s = checkRestoredName(request, restoredPath); !s.ok()) return s;
  if (const Status s = checkStampedFile(stamped, undo, header, recordsAt, request.stop); !s.ok()) return s;

  TemporaryOutput out(restoredPath, "restored file");
  if (!out.create()) {
    return Status::failure(systemErrorLine("Failed to open " + restoredPath + " for writing: " +
                                           std::strerror(out.createError())));
  }
  if (const Status s = writeRestored(stamped, undo, header, recordsAt, request, out); !s.ok()) return s;
  return out.commit(stamped.mode(), request.overwrite);
}

}  // namespace

Status restoreFromUndoFile(const RestoreRequest& request, std::string& restoredPath, bool* interrupted) {
  if (interrupted) *interrupted = false;
  const Status s = restoreOnce(request, restoredPath);
  if (interrupted) *interrupted = !s.ok() && s.message() == kRestoreInterruptedLine;
  return s;
}

}  // namespace qav
