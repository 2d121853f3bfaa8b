// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder the test itself cannot write into, whoever runs it. The folder is
// made inside the test's own scratch folder and loses its write permission;
// for root, whom permissions do not stop, the calling thread (and every
// thread it starts afterwards) also lowers the capabilities that override
// them for as long as the folder lives. No system folder is borrowed, so
// the test does not depend on what is mounted where.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace qav::fixture {

class UnwritableFolder {
 public:
  // `path` names a folder that does not exist yet; its parent must. `fill`
  // may put files into it while it can still be written.
  explicit UnwritableFolder(std::string path, const std::function<void(const std::string&)>& fill = {})
      : path_(std::move(path)) {
    if (::mkdir(path_.c_str(), 0755) != 0) {
      unavailable_ = "cannot make " + path_ + ": " + std::strerror(errno);
      return;
    }
    made_ = true;
    if (fill) fill(path_);
    if (::chmod(path_.c_str(), 0555) != 0) {
      unavailable_ = "cannot take the write permission from " + path_ + ": " + std::strerror(errno);
      return;
    }
    if (!lowerOverrides()) return;
    // Whatever else lets a write through (a file system that ignores modes,
    // a security module) shows here, and the test says so instead of passing.
    const std::string probe = path_ + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      unavailable_ = "this machine lets the test write into a folder without write permission";
    }
  }
  ~UnwritableFolder() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
    if (made_) {
      ::chmod(path_.c_str(), 0755);
      ::rmdir(path_.c_str());  // left, with what `fill` put there, to the scratch folder that holds it
    }
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  const std::string& path() const { return path_; }
  // Empty when the folder refuses writes; otherwise one line saying why
  // this machine cannot give such a folder, for the test's skip message.
  const std::string& unavailable() const { return unavailable_; }

 private:
  // Lowers CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the effective set
  // only: they stay permitted, so the destructor can raise them again.
  bool lowerOverrides() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) {
      unavailable_ = std::string("cannot read this thread's capabilities: ") + std::strerror(errno);
      return false;
    }
    constexpr __u32 overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if ((saved_[0].effective & overrides) == 0) return true;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~overrides;
    if (::syscall(SYS_capset, &header_, lowered) != 0) {
      unavailable_ = std::string("cannot lower the capabilities that override permissions: ") + std::strerror(errno);
      return false;
    }
    lowered_ = true;
    return true;
  }

  std::string path_;
  std::string unavailable_;
  bool made_ = false;
  bool lowered_ = false;
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

}  // namespace qav::fixture
