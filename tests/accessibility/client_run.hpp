// Running a screen reader's stand-in (atspi_client.py) or a screen reader
// itself (orca_client.py) against the real program, and reading what it wrote.
//
// Each client runs in a D-Bus session of its own (run_in_session.sh), starts
// its own X server and the program, and writes one JSON object of what it saw
// or heard. The accessors below fail the calling test (not crash it) on a
// member that is missing or of another kind.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace varnicle::test {

// Runs `client` with `scenario` against the program in `home`, reaching the
// service through `proxy_url`; what the client wrote. `extra` adds NAME=VALUE
// entries to the client's environment.
JsonObject run_client(const char* client, std::string_view scenario,
                      const std::filesystem::path& home, const std::string& proxy_url,
                      std::chrono::seconds limit, const std::vector<std::string>& extra = {});

const JsonValue& member(const JsonObject& object, std::string_view key);
std::string text(const JsonObject& object, std::string_view key);
long long integer(const JsonObject& object, std::string_view key);
double number(const JsonObject& object, std::string_view key);
const JsonObject& object(const JsonObject& parent, std::string_view key);
std::vector<std::string> texts(const JsonObject& parent, std::string_view key);
std::vector<long long> integers(const JsonObject& parent, std::string_view key);

// Code points of UTF-8 `text`, as AT-SPI counts offsets.
std::size_t code_points(std::string_view text);
std::vector<std::string> lines_of(const std::string& text);

// The status line after a check: its word, " · " and the local time.
bool is_status(const std::string& status, std::string_view word);
inline bool done(const std::string& status) { return is_status(status, "확인 완료"); }
inline bool failed(const std::string& status) { return is_status(status, "확인 실패"); }

}  // namespace varnicle::test
