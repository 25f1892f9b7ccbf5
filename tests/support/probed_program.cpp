/*
 * Builds the environments the program is started with and reads back what the window probe wrote.
 * program_environment starts from a fixed list, adds this process's sanitizer settings and an
 * optional proxy. probed_environment adds Qt's offscreen platform, LD_PRELOAD of the probe and a
 * VARNICLE_PROBE_ variable for each set field of ProbeSettings; set_variable can override single
 * entries afterwards. read_probe_report parses the output file into fields, the trailing report
 * text and a timeout flag.
 */
#include "tests/support/probed_program.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace varnicle::test {

std::vector<std::string> sanitizer_settings(bool on_an_x_server) {
  std::vector<std::string> settings;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    // Only variables set in this process are passed on; unset ones add nothing.
    if (const char* value = std::getenv(name)) {
      std::string entry = std::string(name) + "=" + value;
      if (on_an_x_server && std::string_view(name) == "ASAN_OPTIONS") {
        // Qt's xcb platform has libxkbcommon-x11 strndup() keymap names that
        // are not NUL-terminated, which strndup allows and the strict string
        // checks report: those checks stay off for a program on an X server.
        entry += ":strict_string_checks=0";
      }
      settings.push_back(std::move(entry));
    }
  }
  return settings;
}

std::vector<std::string> program_environment(const std::filesystem::path& home,
                                             const std::string& https_proxy) {
  std::vector<std::string> env = {"HOME=" + home.string(), "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  "XDG_RUNTIME_DIR=" + home.string()};
  const std::vector<std::string> sanitizers = sanitizer_settings();
  env.insert(env.end(), sanitizers.begin(), sanitizers.end());
  if (!https_proxy.empty()) {
    // Both spellings, so that neither can send the program elsewhere.
    env.push_back("https_proxy=" + https_proxy);
    env.push_back("HTTPS_PROXY=" + https_proxy);
  }
  return env;
}

void set_variable(std::vector<std::string>& environment, const std::string& entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string::npos) {
    throw std::invalid_argument("not NAME=value: " + entry);
  }
  // The name keeps its '=' so that a prefix match cannot hit a longer name: with "HOME=x", an
  // entry "HOMEDIR=y" is kept.
  const std::string_view name(entry.data(), equals + 1);
  const auto named = [&](const std::string& e) { return e.rfind(name, 0) == 0; };
  environment.erase(std::remove_if(environment.begin(), environment.end(), named),
                    environment.end());
  // Appended last, after every entry of that name is gone, so it is the only one.
  environment.push_back(entry);
}

std::vector<std::string> probed_environment(std::string_view probe_library,
                                            const std::filesystem::path& home,
                                            const ProbeSettings& probe,
                                            const std::string& https_proxy) {
  std::vector<std::string> env = program_environment(home, https_proxy);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("LD_PRELOAD=" + std::string(probe_library));
  env.push_back("VARNICLE_PROBE_OUT=" + probe.out.string());
  env.push_back("VARNICLE_PROBE_SECONDS=" + std::to_string(probe.seconds));
  // Zero checks, and an empty go_file or rss_at, leave their variables unset.
  if (probe.checks > 0) {
    env.push_back("VARNICLE_PROBE_CHECKS=" + std::to_string(probe.checks));
  }
  if (probe.until) {
    env.push_back("VARNICLE_PROBE_UNTIL=" + *probe.until);
  }
  if (!probe.go_file.empty()) {
    env.push_back("VARNICLE_PROBE_GO_FILE=" + probe.go_file.string());
  }
  if (!probe.rss_at.empty()) {
    std::string list;
    // Each number gets a trailing comma: {1, 5} becomes "1,5,".
    for (int n : probe.rss_at) {
      list += std::to_string(n) + ",";
    }
    env.push_back("VARNICLE_PROBE_RSS_AT=" + list);
  }
  if (probe.close_button) {
    env.push_back("VARNICLE_PROBE_ACTION=close-button");
  }
  return env;
}

std::string ProbeReport::field(std::string_view name) const {
  const auto found = fields.find(name);
  return found == fields.end() ? std::string() : found->second;
}

ProbeReport read_probe_report(const std::filesystem::path& out) {
  std::ifstream in(out, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  ProbeReport report;
  std::size_t start = 0;
  while (start < text.size()) {
    // Everything after "report=" to the end of the file is the report, newlines included, so no
    // later line is parsed.
    if (text.compare(start, 7, "report=") == 0) {
      report.report = text.substr(start + 7);
      break;
    }
    // Without a final newline find gives npos, and min clamps the line's end to the text's end.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      // Splits at the first '=', so values may hold '='; a later line with the same name
      // overwrites the earlier value.
      report.fields[line.substr(0, equals)] = line.substr(equals + 1);
    } else if (line == "timeout") {
      report.timed_out = true;
    }
    start = end + 1;
  }
  return report;
}

}  // namespace varnicle::test
