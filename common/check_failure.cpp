#include "common/check_failure.hpp"

#include <utility>

namespace varnicle {

CheckFailure::CheckFailure(std::string message, std::exception_ptr cause)
    // Keeping the cause is the point; clang-tidy takes the stored pointer for
    // an exception made and forgotten.
    : message_(std::move(message)),
      cause_(std::move(cause)) {}  // NOLINT(bugprone-throw-keyword-missing)

const std::string& CheckFailure::message() const noexcept { return message_; }

std::exception_ptr CheckFailure::cause() const noexcept { return cause_; }

const char* CheckFailure::what() const noexcept { return message_.c_str(); }

}  // namespace varnicle
