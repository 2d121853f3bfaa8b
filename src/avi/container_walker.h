// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every container a DV file comes in offers the frame reader: it
// recognises its files, names the place and size of each DV frame in file
// order, and makes a copy cut after a frame a valid file of its kind. The
// reader copies every byte the walker does not name as a frame, so a walker
// never copies or rewrites anything itself; frames keep their place and
// size, and the container's own tables stay true in the output.
//
// A new container is one walker file that defines its ContainerKind and a
// line in the registry (containers.cpp).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/data_file.h"
#include "base/log_sink.h"
#include "base/status.h"
#include "dv/dv_profile.h"

namespace qav {

// Positioned reads of the open input, with a small window read ahead: the
// small reads between frames (chunk headers, profile probes, the audio) come
// from the window, not each from a system call of its own. A plain object:
// a copy reads the same input with a window of its own.
class ContainerInput {
 public:
  void reset(DataFile* input);
  int64_t fileSize() const { return fileSize_; }
  // Exactly count bytes from offset; a read error, or an input that ends
  // before the size it had when opened, is a failure naming the file.
  Status readExactly(int64_t offset, uint8_t* into, int64_t count);
  // Off for the walk over packs, which reads little of each frame.
  void setReadAhead(bool on) { readAhead_ = on; }
  // The DV profile of the frame whose data starts at dvAt, from at most
  // `available` bytes there.
  Status probeProfile(int64_t dvAt, int64_t available, DvFrameProfile* profile);

 private:
  Status readFromFile(int64_t offset, uint8_t* into, int64_t count);
  DataFile* input_ = nullptr;
  int64_t fileSize_ = 0;
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  bool readAhead_ = true;
};

// One DV frame of the input: the bytes [offset, offset + bytes) go to the
// stamping as one record, the DV data starting dvOffset bytes in (after a
// chunk header in AVI).
struct FramePlace {
  int64_t offset = 0;
  int64_t bytes = 0;
  size_t dvOffset = 0;
  DvFrameProfile profile;
};

class ContainerWalker {
 public:
  virtual ~ContainerWalker() = default;
  // A second walk from where this one stands (the pre-scans walk a copy).
  virtual std::unique_ptr<ContainerWalker> clone() const = 0;
  // The next frame after the last one yielded; false in *found at the end.
  // Places come in file order and never overlap.
  virtual Status nextFrame(ContainerInput& input, FramePlace* place, bool* found) = 0;
  // The frame count the container's header claims less one, -1 when none.
  virtual int32_t lastFrameIndex() const = 0;
  // Frame places passed over: no DV header block, cut short, or not followed.
  virtual int framesPassedOver() const = 0;
  // A file that ends in the middle of a frame (raw DV): that frame's bytes,
  // copied as they are and among those passed over, and the size a whole
  // frame has; 0 where the container has no such thing.
  virtual int64_t partialFrameBytes() const { return 0; }
  virtual int64_t frameBytes() const { return 0; }
  // The container as --info names it ("type II DV AVI", "QuickTime") and as
  // --json does ("type II", "QuickTime").
  virtual std::string containerName() const = 0;
  virtual std::string containerJsonName() const = 0;
  // `file` is open for reading and writing and holds the input's bytes up
  // to the end of a frame (a stopped job's output, frames stamped), *frames
  // frames. Makes it a valid file of this kind describing the frames it
  // holds; a container that can only end on a whole chunk of several frames
  // drops the frames of the cut chunk and says how many are left in *frames.
  virtual Status closeCutOutput(DataFile& file, int* frames) const = 0;
};

// A walker over frame places the container lists in its own tables (a
// sample table, blocks found when the file was opened): each place in turn,
// passing over those outside the file, those that go back over the last
// frame, and those without a DV header block.
class ListedFramesWalker : public ContainerWalker {
 public:
  using Places = std::vector<std::pair<int64_t, int64_t>>;  // offset, size
  explicit ListedFramesWalker(std::shared_ptr<const Places> places) : places_(std::move(places)) {}
  Status nextFrame(ContainerInput& input, FramePlace* place, bool* found) override;
  int32_t lastFrameIndex() const override { return static_cast<int32_t>(places_->size()) - 1; }
  int framesPassedOver() const override { return passedOver_; }

 private:
  std::shared_ptr<const Places> places_;
  size_t next_ = 0;
  int64_t walkedTo_ = 0;
  int passedOver_ = 0;
};

// One registered container. `claims` looks at the first bytes of the file
// (at most kFrameBufferBytes, fewer when the file is shorter): true when the
// file is of this kind, which `open` then reads or refuses (logging the
// reason). The first kind to claim a file decides.
struct ContainerKind {
  const char* name;
  const char* extensions;  // space-separated, lower case: "mov qt"
  bool (*claims)(const uint8_t* start, int64_t count);
  Status (*open)(ContainerInput& input, const uint8_t* start, int64_t count, LogSink* log,
                 std::unique_ptr<ContainerWalker>* walker);
};

// Every container the reader knows, in the order they are tried.
const std::vector<const ContainerKind*>& containerKinds();

// The container whose files usually end in `extension` (lower case, no
// dot), or nullptr.
const ContainerKind* containerKindOfExtension(const std::string& extension);

// File name extensions of the containers ("avi", "dv", "dif", "mov", ...),
// lower case, for file dialogs and drop filters.
const std::vector<std::string>& containerFileExtensions();

// The refusal of a file no container claims: the containers read, and how a
// DV recording in another one can be brought to them.
std::string unknownContainerText();

// Logs line and returns it as a failure.
Status refuseContainer(LogSink* sink, const std::string& line);

// The failure line of a cut output that could not be closed, for what went wrong.
std::string cutOutputFault(const std::string& what);

}  // namespace qav
