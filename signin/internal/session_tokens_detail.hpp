// The session token reader's test seam: the reader tests a name and then opens
// it, and only a hook between the two lets a test reach that window reliably.
#pragma once

#include <filesystem>
#include <functional>

#include "signin/session_tokens.hpp"

namespace varnicle::signin_internal {

// Same promises as read_session_tokens(session_file); `between_test_and_read`
// runs once the existence test has passed and before the file is opened, so a
// test can change the file in exactly that window. Whatever it throws passes
// out unchanged.
SessionTokens read_session_tokens(const std::filesystem::path& session_file,
                                  const std::function<void()>& between_test_and_read);

}  // namespace varnicle::signin_internal
