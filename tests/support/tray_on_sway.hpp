// A tray of a test's own, as a sway user has one: Debian's waybar with its
// tray module (the StatusNotifierItem watcher and host) as the bar of a
// headless sway, and mako as the notification daemon, on a session bus of
// its own at $XDG_RUNTIME_DIR/bus, in a private runtime folder.
//
// sway refuses to run as root, so for a root test everything of the session
// (and the program under test, through as_user) runs as the unprivileged user
// 65534 (nobody); otherwise as the test's own user. Every program is started
// by this process and so shares its mount namespace: a LoopbackService made
// before start() is what the program under test reaches.
//
// What a test reads goes through the session's own clients: gdbus for the
// tray's items and menus, makoctl for the notifications mako holds, swaymsg
// for sway's windows, grim for a picture of the bar.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {

class TrayOnSway {
 public:
  // Makes the session user's folders. Throws std::runtime_error saying what
  // to install when sway, waybar, mako, grim, gdbus or dbus-daemon is missing.
  TrayOnSway();
  ~TrayOnSway();
  TrayOnSway(const TrayOnSway&) = delete;
  TrayOnSway& operator=(const TrayOnSway&) = delete;

  const std::filesystem::path& home() const { return home_; }
  // Copies `file` where the session's user can run it; returns the copy.
  std::filesystem::path install(const std::filesystem::path& file) const;
  // Gives home()/<relative> and all below it to the session's user, private.
  void hand_over(const std::filesystem::path& relative) const;

  // Starts the bus, sway with waybar's tray, and mako; `environment` is added
  // to the session's. Throws std::runtime_error with the logs when any fails.
  void start(const std::vector<std::string>& environment = {});

  // The session's environment, with WAYLAND_DISPLAY, for a program of the test's.
  std::vector<std::string> environment() const;
  // `arguments` as the session's user.
  std::vector<std::string> as_user(std::vector<std::string> arguments) const;
  // Runs a command of the session (gdbus, makoctl, swaymsg) as its user.
  ProcessResult run(const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // The bar alone, as grim takes it, into `png`.
  void screenshot(const std::filesystem::path& png) const;
  // What sway, waybar and mako have logged.
  std::string log() const;

  static constexpr int BAR_HEIGHT = 32;
  static constexpr int OUTPUT_WIDTH = 480;

 private:
  TemporaryDirectory root_;
  std::filesystem::path home_;
  std::filesystem::path runtime_;
  std::filesystem::path config_;
  std::filesystem::path programs_;
  std::string wayland_display_;
  std::vector<std::string> extra_environment_;
  std::unique_ptr<BackgroundProcess> bus_;
  std::unique_ptr<BackgroundProcess> sway_;
  std::unique_ptr<BackgroundProcess> mako_;
};

}  // namespace varnicle::test
