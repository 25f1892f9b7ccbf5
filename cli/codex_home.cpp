#include "cli/codex_home.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/unicode.hpp"
#include "signin/session_tokens.hpp"

namespace varnicle {
namespace {

namespace fs = std::filesystem;

// CODEX_HOME as a path, when it is set and not blank.
std::optional<fs::path> codex_home_variable() {
#ifdef _WIN32
  // Wide, so that a profile path with Hangul in it survives any code page.
  const wchar_t* value = _wgetenv(L"CODEX_HOME");
  if (value == nullptr) {
    return std::nullopt;
  }
  fs::path folder(value);
  const std::u8string text = folder.u8string();
  if (is_blank(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))) {
    return std::nullopt;
  }
  return folder;
#else
  const char* value = std::getenv("CODEX_HOME");
  if (value == nullptr || is_blank(value)) {
    return std::nullopt;
  }
  return fs::path(value);
#endif
}

}  // namespace

fs::path path_from_argument(const std::string& argument) {
#ifdef _WIN32
  return fs::path(std::u8string(argument.begin(), argument.end()));
#else
  return fs::path(argument);
#endif
}

fs::path choose_codex_home(const std::optional<std::string>& given) {
  if (given) {
    return path_from_argument(*given);
  }
  if (std::optional<fs::path> variable = codex_home_variable()) {
    return *std::move(variable);
  }
  return default_codex_home();
}

}  // namespace varnicle
