#include "common/check_failure.hpp"

#include <utility>

namespace varnicle {

CheckFailure::CheckFailure(std::string message, std::exception_ptr cause)
    : CheckFailure(FailureKind::kUnexpected, std::move(message), std::move(cause)) {}

CheckFailure::CheckFailure(FailureKind kind, std::string message, std::exception_ptr cause)
    // Keeping the cause is the point; clang-tidy takes the stored pointer for
    // an exception made and forgotten.
    : kind_(kind),
      message_(std::move(message)),
      cause_(std::move(cause)) {}  // NOLINT(bugprone-throw-keyword-missing)

FailureKind CheckFailure::kind() const noexcept { return kind_; }

const std::string& CheckFailure::message() const noexcept { return message_; }

std::exception_ptr CheckFailure::cause() const noexcept { return cause_; }

const char* CheckFailure::what() const noexcept { return message_.c_str(); }

}  // namespace varnicle
