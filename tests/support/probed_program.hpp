// The shipped program, unchanged, run with the window probe loaded into it
// (window_probe.cpp, through LD_PRELOAD): what the probe waits for, the
// environment that sets it up, and what it wrote.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnicle::test {

// How the program's status line opens while a check is under way.
inline constexpr char CHECKING_STATUS[] = "Codex 계정 정보를 확인하고 있습니다";

// What the probe waits for before it writes what it saw and closes the window.
// With `checks`, it sees that many checks through (clicking 다시 확인 after
// each result) and stops early at a failed one; otherwise, with `until`, it
// waits until the status line starts with that text (and `go_file` exists);
// with neither, it closes the window at its first paint.
struct ProbeSettings {
  explicit ProbeSettings(std::filesystem::path out_file) : out(std::move(out_file)) {}

  std::filesystem::path out;         // the file the probe writes
  int checks = 0;                    // results to see through
  std::optional<std::string> until;  // the status line's opening
  std::filesystem::path go_file;     // also wait until this file exists
  std::vector<int> rss_at;           // results after which VmRSS is written
  bool close_button = false;         // click 닫기 instead of the window manager's close
  int seconds = 20;                  // then the probe writes "timeout" and exits 97
};

// This process's sanitizer settings as "NAME=value" entries, for a sanitizer
// build of the program, which needs the same as the tests; `on_an_x_server`
// for a program on Qt's xcb platform.
std::vector<std::string> sanitizer_settings(bool on_an_x_server = false);

// The environment the program is run in: HOME and XDG_RUNTIME_DIR in `home`,
// a UTF-8 locale, this process's sanitizer settings (a sanitizer build of the
// program needs the same as the tests), and, unless empty, `https_proxy`.
std::vector<std::string> program_environment(const std::filesystem::path& home,
                                             const std::string& https_proxy = {});

// Drops every entry named NAME from `environment` (the first of two would
// win) and adds the "NAME=value" `entry`.
void set_variable(std::vector<std::string>& environment, const std::string& entry);

// The same on Qt's offscreen platform, with `probe_library` preloaded and set
// up by `probe`.
std::vector<std::string> probed_environment(std::string_view probe_library,
                                            const std::filesystem::path& home,
                                            const ProbeSettings& probe,
                                            const std::string& https_proxy = {});

// What the probe wrote: "name=value" lines, the last of them "report=" with
// the report text (which may span lines) to the end of the file. Fields:
// shown_ns (CLOCK_MONOTONIC ns of the window's first paint), checks (results
// seen), rss_<n> and hwm (KiB), failed (the status line of a failed check),
// status, report; "timeout" alone on a line when the probe gave up.
struct ProbeReport {
  std::map<std::string, std::string, std::less<>> fields;
  std::string report;
  bool timed_out = false;
  // The field's value; empty when the probe did not write it.
  std::string field(std::string_view name) const;
};

ProbeReport read_probe_report(const std::filesystem::path& out);

}  // namespace varnicle::test
