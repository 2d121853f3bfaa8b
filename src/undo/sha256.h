// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 over a stream of bytes (OpenSSL's libcrypto does the work).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qav {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the hash starts afresh.
  std::string hexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace qav
