// SPDX-License-Identifier: GPL-3.0-or-later
// The registry of containers, and the reads every walker goes through.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "avi/avi_walker.h"
#include "avi/container_walker.h"
#include "avi/matroska_walker.h"
#include "avi/quicktime_walker.h"
#include "avi/raw_dv_walker.h"
#include "dv/video_system.h"

namespace qav {

namespace {

// Reads smaller than this fill the read-ahead window from their offset: it
// holds the audio after a frame and the next frame's chunk header and
// profile probe, so a frame and its audio take two reads instead of five.
constexpr int64_t kReadAheadBytes = int64_t(16) << 10;

}  // namespace

// Tried in this order; raw DV, which has no container signature but the
// frame's own header block, comes last.
const ContainerKind* containerKindOfExtension(const std::string& extension) {
  for (const ContainerKind* kind : containerKinds()) {
    std::istringstream words(kind->extensions);
    for (std::string word; words >> word;) {
      if (word == extension) return kind;
    }
  }
  return nullptr;
}

const std::vector<const ContainerKind*>& containerKinds() {
  static const std::vector<const ContainerKind*> kinds{&kAviContainer, &kQuickTimeContainer, &kMatroskaContainer, &kRawDvContainer};
  return kinds;
}

const std::vector<std::string>& containerFileExtensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> all;
    for (const ContainerKind* kind : containerKinds()) {
      std::istringstream words(kind->extensions);
      for (std::string word; words >> word;) all.push_back(word);
    }
    return all;
  }();
  return extensions;
}

std::string unknownContainerText() {
  std::string names;
  for (const ContainerKind* kind : containerKinds()) names += std::string(names.empty() ? "" : ", ") + kind->name;
  return "the file is in no container the program reads (" + names +
         "); DV video in another container can be rewrapped first: ffmpeg -i INPUT -c copy OUTPUT.mov";
}

Status refuseContainer(LogSink* sink, const std::string& line) {
  if (sink) sink->appendLogLine(line);
  return Status::failure(line);
}

std::string cutOutputFault(const std::string& what) {
  return fileErrorLine("the partial output could not be closed: " + what);
}

void ContainerInput::reset(DataFile* input) {
  *this = ContainerInput();
  input_ = input;
  fileSize_ = static_cast<int64_t>(input->size());
}

Status ContainerInput::readExactly(int64_t offset, uint8_t* into, int64_t count) {
  if (count <= 0) return Status::success();  // an empty element: into may be null
  const int64_t windowEnd = windowStart_ + static_cast<int64_t>(window_.size());
  if (offset >= windowStart_ && offset < windowEnd) {
    const int64_t have = std::min(count, windowEnd - offset);
    std::memcpy(into, window_.data() + (offset - windowStart_), static_cast<size_t>(have));
    offset += have;
    into += have;
    count -= have;
  }
  if (count == 0) return Status::success();
  if (count >= kReadAheadBytes || !readAhead_) return readFromFile(offset, into, count);
  const int64_t ahead = std::max(count, std::min(kReadAheadBytes, fileSize_ - offset));
  window_.resize(static_cast<size_t>(ahead));
  if (!readFromFile(offset, window_.data(), ahead).ok()) {
    // The bytes read ahead are not needed: only a failure within the range
    // asked for counts.
    window_.clear();
    return readFromFile(offset, into, count);
  }
  windowStart_ = offset;
  std::memcpy(into, window_.data(), static_cast<size_t>(count));
  return Status::success();
}

Status ContainerInput::readFromFile(int64_t offset, uint8_t* into, int64_t count) {
  const int64_t got = input_->readAt(offset, into, count);
  if (got < 0) {
    return Status::failure(systemErrorLine("cannot read " + input_->path() + ": " + input_->lastErrorText()));
  }
  if (got < count) {
    return Status::failure(systemErrorLine(input_->path() + " ended before the size it had when it was opened"));
  }
  return Status::success();
}

Status ListedFramesWalker::nextFrame(ContainerInput& input, FramePlace* place, bool* found) {
  *found = false;
  while (next_ < places_->size()) {
    const auto [offset, bytes] = (*places_)[next_++];
    // A frame outside the file, or one that goes back over the last frame,
    // cannot be written back in file order.
    if (offset < walkedTo_ || bytes <= 0 || bytes > input.fileSize() - offset) {
      ++passedOver_;
      continue;
    }
    DvFrameProfile profile;
    QAV_RETURN_IF_ERROR(input.probeProfile(offset, bytes, &profile));
    if (!profile.headerBlock || bytes < profile.channelBytes()) {
      ++passedOver_;
      continue;
    }
    walkedTo_ = offset + bytes;
    place->offset = offset;
    place->bytes = bytes;
    place->dvOffset = 0;
    place->profile = profile;
    *found = true;
    return Status::success();
  }
  return Status::success();
}

Status ContainerInput::probeProfile(int64_t dvAt, int64_t available, DvFrameProfile* profile) {
  uint8_t probe[kDvHeaderProbeBytes];
  const int64_t count = std::min<int64_t>(available, kDvHeaderProbeBytes);
  QAV_RETURN_IF_ERROR(readExactly(dvAt, probe, count));
  *profile = dvFrameProfileOf(probe, static_cast<size_t>(count));
  return Status::success();
}

}  // namespace qav
