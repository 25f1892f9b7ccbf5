// A tray of a test's own, as a sway user has one: Debian's waybar with its
// tray module (the StatusNotifierItem watcher and host) as the bar of a
// headless sway, and mako as the notification daemon, on a session bus of
// its own at $XDG_RUNTIME_DIR/bus, in a private runtime folder.
//
// It is a SwaySession (sway_session.hpp): for a root test everything of it,
// and the program under test through as_user, runs as the user nobody, and a
// LoopbackService made before start() is what the program under test reaches.
//
// What a test reads goes through the session's own clients: gdbus for the
// tray's items and menus, makoctl for the notifications mako holds, swaymsg
// for sway's windows, grim for a picture of the bar.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/sway_session.hpp"

namespace varnicle::test {

class TrayOnSway : public SwaySession {
 public:
  // Makes the session user's folders. Throws std::runtime_error saying what
  // to install when sway, waybar, mako, grim, gdbus or dbus-daemon is missing.
  TrayOnSway();

  // Starts the bus, sway with waybar's tray, and mako; `environment` is added
  // to the session's. Throws std::runtime_error with the logs when any fails.
  void start(const std::vector<std::string>& environment = {});

  // After start() with hold_bar(): lets the bar start, and returns once its
  // tray has registered its host. Throws std::runtime_error when it does not.
  void release_bar() const;

  // The bar alone, as grim takes it, into `png`.
  void screenshot(const std::filesystem::path& png) const;
  // The whole output, the bar and what mako shows below it, into `png`, once
  // two pictures in a row are the same (mako draws after it has told makoctl).
  void screenshot_output(const std::filesystem::path& png) const;
  // What sway, waybar and mako have logged.
  std::string log() const;

 private:
  void wait_for_host() const;

  std::unique_ptr<BackgroundProcess> mako_;
};

}  // namespace varnicle::test
