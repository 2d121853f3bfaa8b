// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result of a fallible core step: success, or a failure with the line
// that explains it. [[nodiscard]], and the build makes an ignored result an
// error (-Werror=unused-result), so an ignored failure does not compile.

#include <string>
#include <utility>

namespace qav {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace qav

// Passes a failure up to the caller in one line.
#define QAV_RETURN_IF_ERROR(expr)          \
  do {                                     \
    ::qav::Status qavStatus_ = (expr);     \
    if (!qavStatus_.ok()) return qavStatus_; \
  } while (0)
