// A failed check's kind as the short forms show it: one lower-case English
// word for programs (--json's "error_kind", a --waybar class) and a few Korean
// words for people (--line).
//
//   failure_kind_name(FailureKind::kLogin);   // "login"
//   failure_kind_words(FailureKind::kLogin);  // "로그인 필요"
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "common/check_failure.hpp"

namespace varnicle {

// "credential", "login", "network", "proxy", "service", "response" or
// "unexpected".
std::string_view failure_kind_name(FailureKind kind);

// The Korean words --line shows in place of the credits (cli/messages.hpp).
std::string_view failure_kind_words(FailureKind kind);

}  // namespace varnicle
