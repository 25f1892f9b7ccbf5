// The session token reader's texts for the user: the finished Korean messages
// of its CheckFailures. No other file of signin/ holds a text for the user.
//
// Kept in one place so that no message can pick up a byte of the credential
// file: the only outside text any of them takes is the file's path, which the
// not-found message ends with.
#pragma once

#include <string_view>

namespace varnicle::signin_messages {

// No regular file at the credential file's path; the path follows.
inline constexpr std::string_view NOT_FOUND = "Codex 자격 증명 파일을 찾을 수 없습니다: ";
// The file was found but could not be opened or read.
inline constexpr std::string_view READ_FAILURE = "auth.json을 읽을 수 없습니다.";
// The text is not exactly one JSON value.
inline constexpr std::string_view SYNTAX_FAILURE = "auth.json이 올바른 JSON 형식이 아닙니다.";
// "tokens" is absent or not an object.
inline constexpr std::string_view NO_TOKENS = "auth.json에서 tokens 객체를 찾을 수 없습니다.";
// "tokens"."access_token" is absent, not text, or blank.
inline constexpr std::string_view NO_ACCESS_TOKEN =
    "auth.json에서 유효한 tokens.access_token을 찾을 수 없습니다.";

}  // namespace varnicle::signin_messages
