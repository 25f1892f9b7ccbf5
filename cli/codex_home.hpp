// Which Codex folder varnicle-cli reads its credential file from, by the
// Codex tools' own convention: the folder given on the command line, else
// CODEX_HOME when it is set and not blank, else ~/.codex. (The window always
// reads ~/.codex/auth.json.)
//
// Example:
//   session_file_in(choose_codex_home(options.codex_home));
//   // CODEX_HOME=/srv/codex: "/srv/codex/auth.json"
//
// Thread-safety: reads the environment; must not run while another thread
// changes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varnicle {

// The folder to read: `given` (an argument's text) when present, else
// CODEX_HOME when set and not blank (white space alone counts as blank), else
// default_codex_home(). An empty path when none of them names a folder (no
// home directory). Never throws but std::bad_alloc.
std::filesystem::path choose_codex_home(const std::optional<std::string>& given);

// The path an argument's text names. On Windows the program's arguments are
// UTF-8 text; elsewhere they are the platform's bytes, taken as they are.
std::filesystem::path path_from_argument(const std::string& argument);

}  // namespace varnicle
