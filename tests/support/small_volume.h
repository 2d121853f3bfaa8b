// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real, tiny volume (a 256 KiB tmpfs) on a folder of the test's own, for
// tests of a full disk. It is mounted in a mount namespace of the test
// process's own, so no one else on the machine sees it and it goes with the
// process however the test ends. Needs the right to mount (root);
// unavailable() says why not for the skip message.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qav::fixture {

class SmallVolume {
 public:
  // `folder` is made when missing.
  explicit SmallVolume(std::string folder) : folder_(std::move(folder)) {
    ::mkdir(folder_.c_str(), 0755);
    if (!ownMountNamespace(unavailable_)) return;
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      unavailable_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallVolume() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& unavailable() const { return unavailable_; }

 private:
  // The calling thread, and the threads it starts later, leave the
  // machine's mount namespace once per process; nothing mounted here
  // propagates back.
  static bool ownMountNamespace(std::string& why) {
    static const std::string failed = [] {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of the test's own: ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the test's mounts private: ") + std::strerror(errno);
      return std::string();
    }();
    why = failed;
    return failed.empty();
  }

  std::string folder_;
  std::string unavailable_;
  bool mounted_ = false;
};

}  // namespace qav::fixture
