/*
 * Runs an accessibility client through the runner script with an environment built here, then
 * reads back the one JSON object the client wrote to a scratch file. The scratch path reaches the
 * client in VARNICLE_A11Y_OUT and is read only after the process has ended or hit its limit. The
 * accessors below share member's lookup: a missing key adds a test failure and yields a static
 * placeholder. Each typed accessor turns a value of the wrong kind into "<not a text>", -1 or an
 * empty container, so later assertions still run.
 */
#include "tests/accessibility/client_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/child_process.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {
namespace {

// A file the client never created leaves the stream unopened and the string empty, which
// run_client reports as the client writing nothing.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

JsonObject run_client(const char* client, std::string_view scenario,
                      const std::filesystem::path& home, const std::string& proxy_url,
                      std::chrono::seconds limit, const std::vector<std::string>& extra) {
  const TemporaryDirectory scratch;
  const std::filesystem::path seen = scratch.path() / "seen.json";
  // Both spellings of the proxy variable carry the same URL, since programs differ in which one
  // they read.
  std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",
      "HOME=" + home.string(),
      "LANG=C.UTF-8",
      "LC_ALL=C.UTF-8",
      "XDG_RUNTIME_DIR=" + home.string(),
      "https_proxy=" + proxy_url,
      "HTTPS_PROXY=" + proxy_url,
      std::string("VARNICLE_BINARY=") + VARNICLE_BINARY,
      std::string("VARNICLE_A11Y_PYTHON=") + VARNICLE_A11Y_PYTHON,
      std::string("VARNICLE_A11Y_CLIENT=") + client,
      "VARNICLE_A11Y_SCENARIO=" + std::string(scenario),
      "VARNICLE_A11Y_OUT=" + seen.string(),
  };
  if (const char* tz = std::getenv("TZ")) {
    env.push_back(std::string("TZ=") + tz);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  const std::vector<std::string> sanitizers = sanitizer_settings(/*on_an_x_server=*/true);
  env.insert(env.end(), sanitizers.begin(), sanitizers.end());
  const ProcessResult result = run_process(VARNICLE_A11Y_RUNNER, env, limit);
  // EXPECT rather than ASSERT, so that a timed-out or failing run still goes on to read whatever
  // the client wrote, with its standard error attached.
  EXPECT_FALSE(result.timed_out) << result.err;
  EXPECT_TRUE(result.exited && result.exit_status == 0) << result.err;
  const std::string bytes = read_file(seen);
  if (bytes.empty()) {
    ADD_FAILURE() << "the client wrote nothing:\n" << result.err;
    return {};
  }
  JsonValue parsed = parse_json(bytes);
  if (!parsed.is_object()) {
    ADD_FAILURE() << "the client wrote no object";
    return {};
  }
  JsonObject out = parsed.as_object();
  // An "error" member fails the test, but the object is still returned so that the caller's own
  // checks report what else was seen.
  if (out.contains("error")) {
    ADD_FAILURE() << "the client: " << text(out, "error");
  }
  return out;
}

const JsonValue& member(const JsonObject& object, std::string_view key) {
  static const JsonValue missing;
  const JsonValue* value = object.find(key);
  if (value == nullptr) {
    ADD_FAILURE() << "the client saw no " << key;
    return missing;
  }
  return *value;
}

std::string text(const JsonObject& object, std::string_view key) {
  const JsonValue& value = member(object, key);
  return value.is_string() ? value.as_string() : std::string("<not a text>");
}

long long integer(const JsonObject& object, std::string_view key) {
  const JsonValue& value = member(object, key);
  return value.is_integer() ? std::stoll(value.as_integer().decimal) : -1;
}

double number(const JsonObject& object, std::string_view key) {
  const JsonValue& value = member(object, key);
  if (value.is_double()) {
    return value.as_double();
  }
  // An integer is widened, so "3" read here gives 3.0; any other kind yields -1.
  return value.is_integer() ? std::stod(value.as_integer().decimal) : -1;
}

const JsonObject& object(const JsonObject& parent, std::string_view key) {
  static const JsonObject empty;
  const JsonValue& value = member(parent, key);
  return value.is_object() ? value.as_object() : empty;
}

std::vector<std::string> texts(const JsonObject& parent, std::string_view key) {
  std::vector<std::string> out;
  const JsonValue& value = member(parent, key);
  if (!value.is_array()) {
    return out;
  }
  for (const JsonValue& item : value.as_array()) {
    // Non-strings keep their place as "<not a text>", so indices still line up with the client's
    // array.
    out.push_back(item.is_string() ? item.as_string() : std::string("<not a text>"));
  }
  return out;
}

std::vector<long long> integers(const JsonObject& parent, std::string_view key) {
  std::vector<long long> out;
  const JsonValue& value = member(parent, key);
  if (!value.is_array()) {
    return out;
  }
  for (const JsonValue& item : value.as_array()) {
    out.push_back(item.is_integer() ? std::stoll(item.as_integer().decimal) : -1);
  }
  return out;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a character counts
    // once however many bytes it takes: "a" followed by a three-byte Hangul syllable is four bytes
    // but two code points.
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Empty lines are kept, and a trailing '\n' gives a final empty string: "a\n\nb\n" yields {"a",
  // "", "b", ""}, and "" yields one empty line.
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool is_status(const std::string& status, std::string_view word) {
  static const std::regex time(" · \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
  // The word must open the status, and the rest must be exactly " · " and a time in the YYYY-MM-DD
  // hh:mm:ss shape; trailing text or a different word fails.
  return status.rfind(word, 0) == 0 && std::regex_match(status.substr(word.size()), time);
}

}  // namespace varnicle::test
