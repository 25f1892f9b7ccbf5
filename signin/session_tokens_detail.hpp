// The session token reader's own failure kinds and its test seam.
//
// read_session_tokens() reports a file that is not UTF-8, and a file whose
// top-level value is not an object, as failures that are deliberately not a
// CheckFailure: the viewer shows its generic message for them. They get types
// of their own so that callers and tests can tell them from every other error.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "signin/session_tokens.hpp"

namespace varnicle::detail {

// The credential file's bytes are not strict UTF-8.
class SessionFileEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The credential file holds one JSON value, but it is not an object.
class SessionFileLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by read_session_tokens() when the platform reported no home
// directory, so there is no credential file to look for.
class NoHomeDirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Same promises as read_session_tokens(session_file); `between_test_and_read`
// runs once the existence test has passed and before the file is opened, so a
// test can change the file in exactly that window. Whatever it throws passes
// out unchanged.
SessionTokens read_session_tokens(const std::filesystem::path& session_file,
                                  const std::function<void()>& between_test_and_read);

}  // namespace varnicle::detail
