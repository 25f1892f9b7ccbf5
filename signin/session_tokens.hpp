// Reading the Codex credential file (~/.codex/auth.json) into session tokens.
//
// Each check reads the file afresh: a file that a new `codex login` rewrote, or
// that the user repaired, counts at the next check. The reader only reads; it
// never creates, writes, moves or locks the file.
//
// Example:
//   SessionTokens t = read_session_tokens();                 // the real file
//   SessionTokens u = read_session_tokens(home / ".codex" / "auth.json");  // tests
//
// Thread-safety: keeps no state; codex_session_file() is formed once, before
// any worker starts, and never changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varnicle {

// The access token and the optional account id, each exactly as the file holds
// it (not trimmed). The access token is never blank; the account id, when
// present, is never blank.
struct SessionTokens {
  std::string access_token;
  std::optional<std::string> account_id;
};

// The user's home directory, then ".codex", then "auth.json"; formed at the
// first call and fixed for the rest of the run.
const std::filesystem::path& codex_session_file();

// Reads codex_session_file().
SessionTokens read_session_tokens();

// Returns the session tokens held in `session_file`. Throws CheckFailure when
// the file is missing, cannot be read, is not JSON, or lacks a usable tokens
// object or access token; lets every other error (invalid UTF-8, a top-level
// value that is not an object, a failed existence test) pass out unchanged.
SessionTokens read_session_tokens(const std::filesystem::path& session_file);

}  // namespace varnicle
