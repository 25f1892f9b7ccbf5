// The proxy settings of a desktop, written where its own tools keep them, in a
// folder of the test's: GNOME's in a private GSettings keyfile store, KDE's in
// its kioslaverc. With the session environment below, libproxy reads these
// and nothing of the machine's, and no session bus or running desktop is
// needed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnicle::test {

struct GnomeProxySettings {
  std::string mode;                       // "none", "manual" or "auto"
  std::string https_host;                 // manual: the HTTPS proxy's host ...
  int https_port = 0;                     // ... and port
  std::vector<std::string> ignore_hosts;  // manual: the hosts that go around it
  std::string autoconfig_url;             // auto: the PAC script's URL
};

// Writes `settings` into the keyfile store under `config_home`
// ($XDG_CONFIG_HOME/glib-2.0/settings/keyfile).
void write_gnome_proxy_settings(const std::filesystem::path& config_home,
                                const GnomeProxySettings& settings);

// A Debian GNOME session's variables, with the keyfile store under
// `config_home`: DESKTOP_SESSION=gnome (without which libproxy does not ask
// GNOME's settings), XDG_CURRENT_DESKTOP=GNOME, GSETTINGS_BACKEND=keyfile,
// XDG_CONFIG_HOME. "NAME=value" entries.
std::vector<std::string> gnome_session_environment(const std::filesystem::path& config_home);

// KDE's manual proxy: the HTTPS proxy http://`host`:`port` in
// `config_home`/kioslaverc, as Plasma's settings write it.
void write_kde_proxy_settings(const std::filesystem::path& config_home, const std::string& host,
                              int port);

// A Plasma session's variables: KDE_FULL_SESSION (which libproxy's KDE plugin
// looks for), XDG_CURRENT_DESKTOP=KDE, XDG_CONFIG_HOME.
std::vector<std::string> kde_session_environment(const std::filesystem::path& config_home);

}  // namespace varnicle::test
