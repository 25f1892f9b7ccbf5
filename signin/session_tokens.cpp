/*
 * Reads the Codex credential file into session tokens. The path comes from the home directory. The
 * file must pass a regular-file test, is read up to the size limit, is checked as UTF-8 and is
 * then parsed as JSON. The access token is taken from "tokens", and an account id is picked from
 * three sources in a fixed order. Faults the user should see become CheckFailure; bad encoding, a
 * non-object top level and filesystem_error from the test leave as their own types. The public
 * overload calls the hooked one with a no-op.
 */
#include "signin/session_tokens.hpp"

#include <exception>
#include <string_view>
#include <system_error>
#include <variant>

#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "common/unicode.hpp"
#include "signin/internal/messages.hpp"
#include "signin/internal/platform_files.hpp"
#include "signin/internal/session_tokens_detail.hpp"

namespace varnicle {
namespace {

namespace fs = std::filesystem;

namespace messages = signin_messages;

// The path as the user would type it: native separators, UTF-8 text.
std::string path_text(const fs::path& path) {
#ifdef _WIN32
  // u8string yields char8_t, copied byte for byte so the text stays UTF-8 rather than the narrow
  // code page.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

// The file treats an absent member and a null one alike.
const JsonValue* member(const JsonObject& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  // Absent and null both give nullptr, so callers test one case.
  return value != nullptr && !value->is_null() ? value : nullptr;
}

bool is_usable_text(const JsonValue* value) {
  // Blank text counts as unusable, just as missing or non-text values do.
  return value != nullptr && value->is_string() && !is_blank(value->as_string());
}

// Whether a value counts as given for the account-id sources: anything but
// null, false, zero, empty text and empty containers. Blank text is given.
bool is_filled(const JsonValue& value) {
  struct Visitor {
    bool operator()(std::nullptr_t) const { return false; }
    bool operator()(bool b) const { return b; }
    bool operator()(const JsonInteger& i) const {
      // The integer is kept as decimal text: "0" and "-0" hold only '-' and '0', so they are not
      // filled; "10" holds a '1', so it is filled.
      return i.decimal.find_first_not_of("-0") != std::string::npos;
    }
    bool operator()(double d) const { return d != 0.0; }
    bool operator()(const std::string& s) const { return !s.empty(); }
    bool operator()(const JsonArray& a) const { return !a.empty(); }
    bool operator()(const JsonObject& o) const { return !o.empty(); }
  };
  return std::visit(Visitor{}, value.storage());
}

// The first filled source decides, even when what it holds is unusable: a
// later source is a fallback for a missing id, not for a malformed one.
std::optional<std::string> choose_account_id(const JsonObject& session_data,
                                             const JsonObject& token_bundle) {
  // Checked in this order: the bundle's "account_id", then the top-level "account_id", then
  // "chatgpt_account_id".
  const JsonValue* sources[] = {
      member(token_bundle, "account_id"),
      member(session_data, "account_id"),
      member(session_data, "chatgpt_account_id"),
  };
  for (const JsonValue* source : sources) {
    if (source == nullptr || !is_filled(*source)) {
      continue;
    }
    if (is_usable_text(source)) {
      return source->as_string();
    }
    // A filled but unusable source ends the search: if "tokens"."account_id" is 42, the result is
    // nullopt even when a later source holds good text.
    return std::nullopt;
  }
  return std::nullopt;
}

JsonValue parse_session_file(const std::string& bytes) {
  // Encoding is checked first, so an invalid byte raises SessionFileEncodingError and never a JSON
  // syntax failure.
  if (!is_valid_utf8(bytes)) {
    throw SessionFileEncodingError("the credential file is not valid UTF-8");
  }
  try {
    return parse_json(bytes);
  } catch (const JsonSyntaxError&) {
    // The JsonSyntaxError is kept as the failure's cause.
    throw CheckFailure(FailureKind::kCredential, std::string(messages::SYNTAX_FAILURE),
                       std::current_exception());
  }
}

}  // namespace

fs::path default_codex_home() {
  const fs::path home = signin_internal::user_home_directory();
  return home.empty() ? fs::path() : home / ".codex";
}

fs::path session_file_in(const fs::path& codex_home) {
  return codex_home.empty() ? fs::path() : codex_home / "auth.json";
}

const fs::path& codex_session_file() {
  // A function-local static is formed once at the first call; later changes to the home directory
  // are not seen.
  static const fs::path file = session_file_in(default_codex_home());
  return file;
}

SessionTokens read_session_tokens() { return read_session_tokens(codex_session_file()); }

SessionTokens read_session_tokens(const fs::path& session_file) {
  if (session_file.empty()) {
    // An empty path is how default_codex_home and session_file_in report that there is no home
    // directory.
    throw NoHomeDirectoryError("the platform reported no home directory");
  }
  return signin_internal::read_session_tokens(session_file, [] {});
}

SessionTokens signin_internal::read_session_tokens(
    const fs::path& session_file, const std::function<void()>& between_test_and_read) {
  // A filesystem_error from the test is not caught, so it passes out unchanged.
  if (!names_regular_file(session_file)) {
    throw CheckFailure(FailureKind::kCredential,
                       std::string(messages::NOT_FOUND) + path_text(session_file));
  }
  between_test_and_read();

  std::string bytes;
  try {
    // A file that is replaced, grows past the limit or vanishes after the test fails here as a
    // system_error, which becomes READ_FAILURE with that error as its cause.
    bytes = read_whole_file(session_file, SESSION_FILE_SIZE_LIMIT);
  } catch (const std::system_error&) {
    throw CheckFailure(FailureKind::kCredential, std::string(messages::READ_FAILURE),
                       std::current_exception());
  }

  const JsonValue parsed = parse_session_file(bytes);
  // A top-level value that is not an object is deliberately not a CheckFailure.
  if (!parsed.is_object()) {
    throw SessionFileLayoutError("the credential file's top-level value is not an object");
  }
  const JsonObject& session_data = parsed.as_object();

  const JsonValue* tokens = member(session_data, "tokens");
  if (tokens == nullptr || !tokens->is_object()) {
    throw CheckFailure(FailureKind::kCredential, std::string(messages::NO_TOKENS));
  }
  const JsonObject& token_bundle = tokens->as_object();

  const JsonValue* access_token = member(token_bundle, "access_token");
  if (!is_usable_text(access_token)) {
    throw CheckFailure(FailureKind::kCredential, std::string(messages::NO_ACCESS_TOKEN));
  }

  return SessionTokens{access_token->as_string(), choose_account_id(session_data, token_bundle)};
}

}  // namespace varnicle
