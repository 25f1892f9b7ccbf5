// Reading the Codex credential file (~/.codex/auth.json) into session tokens.
//
// Each check reads the file afresh: a file that a new `codex login` rewrote, or
// that the user repaired, counts at the next check. The reader only reads; it
// never creates, writes, moves or locks the file.
//
// Example:
//   SessionTokens t = read_session_tokens();                 // the real file
//   SessionTokens u = read_session_tokens(home / ".codex" / "auth.json");  // tests
//   SessionTokens v = read_session_tokens(session_file_in(default_codex_home()));
//
// Thread-safety: keeps no state; codex_session_file() is formed once, before
// any worker starts, and never changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace varnicle {

// The access token and the optional account id, each exactly as the file holds
// it (not trimmed). The access token is never blank; the account id, when
// present, is never blank.
struct SessionTokens {
  std::string access_token;
  std::optional<std::string> account_id;
};

// The reader's failures that are deliberately not a CheckFailure, so that the
// viewer shows its generic message for them. They get types of their own so
// that callers and tests can tell them from every other error.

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

// The platform reported no home directory, so there is no credential file to
// look for.
class NoHomeDirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Files larger than this are refused as unreadable: far above any real
// credential file (a few kilobytes), and a bound on what a mistaken path (a
// link to a disk image, a log) can make the reader take into memory.
inline constexpr std::uintmax_t SESSION_FILE_SIZE_LIMIT = std::uintmax_t{1} << 20;

// Returns the Codex tools' default folder: the user's home directory as the
// platform reports it (as for codex_session_file) followed by ".codex"; an
// empty path when the platform reports no home directory. Read afresh at each
// call. Never throws but std::bad_alloc.
std::filesystem::path default_codex_home();

// Returns the credential file in the Codex folder `codex_home`: its
// "auth.json". An empty path for an empty folder path. Never throws but
// std::bad_alloc.
std::filesystem::path session_file_in(const std::filesystem::path& codex_home);

// Returns the path of the Codex credential file: the user's home directory as
// the platform reports it (HOME, else the password database, on POSIX; the
// user profile folder on Windows), then ".codex", then "auth.json". Formed at
// the first call, which the program makes before its window exists, and fixed
// for the rest of the run. Returns an empty path when the platform reports no
// home directory. Never throws but std::bad_alloc.
const std::filesystem::path& codex_session_file();

// Reads codex_session_file(), with the promises of the overload below.
SessionTokens read_session_tokens();

// Returns the session tokens held in `session_file`, read afresh: the access
// token ("tokens"."access_token", text that is not blank) and the account id
// (the first filled one of "tokens"."account_id", "account_id" and
// "chatgpt_account_id"; kept only when it is text that is not blank).
//
// Throws NoHomeDirectoryError for an empty path, which is how
// codex_session_file() and session_file_in() say that the platform reported no
// home directory. Throws CheckFailure, with its message for the user, when:
//   - no regular file is there (links followed; a broken or looping link and
//     an invalid name count as missing): the message ends with the path;
//   - the file cannot be opened or read, or vanished after it was found, or
//     it is larger than SESSION_FILE_SIZE_LIMIT (before or while reading);
//   - the text is not exactly one JSON value (the cause is the JsonSyntaxError);
//   - "tokens" is absent or not an object;
//   - "access_token" is absent, not text, or blank.
// Lets every other error pass out unchanged and never as a CheckFailure:
// std::filesystem::filesystem_error when the existence test itself fails
// (search permission denied on a folder), SessionFileEncodingError when the
// bytes are not strict UTF-8 (checked before any JSON fault), and
// SessionFileLayoutError when the top-level value is not an object.
// Never creates, writes, moves or locks the file.
SessionTokens read_session_tokens(const std::filesystem::path& session_file);

}  // namespace varnicle
