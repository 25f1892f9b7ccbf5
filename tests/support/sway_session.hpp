// A desktop session of a test's own, as a sway user has one: a headless sway
// (wlroots' headless backend, pixman renderer, so that there are pixels to
// take a picture of) whose bar is Debian's waybar, in a private
// XDG_RUNTIME_DIR with a session bus of its own at $XDG_RUNTIME_DIR/bus, as
// a login session has it. WaybarOnSway and TrayOnSway are such sessions, each
// with its own bar configuration and clients.
//
// sway refuses to run as root, so for a root test everything of the session
// runs as the unprivileged user 65534 (nobody), from folders given to that
// user; otherwise as the test's own user. Every program of it is started by
// this process and so shares its mount namespace: a LoopbackService made
// before start() is what the session's programs reach.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {

class SwaySession {
 public:
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // The session user's home, its HOME, owned by that user.
  const std::filesystem::path& home() const { return home_; }
  // Copies `file` to the session's own folder, readable and runnable by the
  // session's user wherever the original lies (a checkout may sit below a
  // folder only its owner can enter); returns the copy's path.
  std::filesystem::path install(const std::filesystem::path& file) const;
  // Gives home()/<relative> and everything below it to the session's user,
  // as the user's own private files (folders 0700, files 0600, as a
  // credential file is kept), so that its programs can read what a test wrote.
  void hand_over(const std::filesystem::path& relative) const;

  // `arguments` as the session's user.
  std::vector<std::string> as_user(std::vector<std::string> arguments) const;
  // The session's environment, with WAYLAND_DISPLAY and SWAYSOCK once sway
  // runs, for a program of the test's.
  std::vector<std::string> environment() const;
  // Runs a command of the session as its user, in its environment.
  ProcessResult run(const std::vector<std::string>& arguments,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // What sway and waybar have logged so far, for a failure message.
  std::string log() const;

  // Called before start(): the bar waits to start until release_bar(), as a
  // panel comes up after the programs a login starts (for at most 2 minutes).
  void hold_bar() { bar_held_ = true; }
  void release_bar() const;

  // The bar's height and the output's width, in pixels.
  static constexpr int BAR_HEIGHT = 32;
  static constexpr int OUTPUT_WIDTH = 480;

 protected:
  // Makes the session user's folders. Throws std::runtime_error saying what
  // to install when sway, waybar, grim or dbus-daemon is missing.
  SwaySession();
  // Ends sway (and with it waybar), then the session bus, and removes the folders.
  ~SwaySession();

  // Writes `text` to $XDG_CONFIG_HOME/<relative>, readable by the session's user.
  void configure(const std::filesystem::path& relative, std::string_view text) const;
  // Starts the session bus and sway, on an output OUTPUT_WIDTH wide and
  // `output_height` high, whose bar is waybar as configure() set it up.
  // `environment` ("NAME=value") is added to the session's, which sway's
  // children inherit. Returns once sway has made its Wayland socket; throws
  // std::runtime_error, with sway's log, when it does not.
  void start(int output_height, const std::vector<std::string>& environment);
  bool started() const { return sway_ != nullptr; }
  bool bar_held() const { return bar_held_; }

  // grim's picture of the bar (or of the whole output), as `type` ("png" or
  // "ppm"), in the runtime folder: its path. Throws std::runtime_error when
  // grim takes none.
  std::filesystem::path grab(const std::string& type, bool whole_output = false) const;
  // A file below the session's runtime folder, as a file a program of it
  // writes its complaints to: made empty, and the session user's.
  std::filesystem::path runtime_file(const std::filesystem::path& relative) const;
  // The bytes of a file below the runtime folder; empty when there is none.
  std::string read(const std::filesystem::path& relative) const;

 private:
  TemporaryDirectory root_;
  std::filesystem::path home_;
  std::filesystem::path runtime_;
  std::filesystem::path config_;
  std::filesystem::path programs_;
  std::string wayland_display_;
  std::vector<std::string> extra_environment_;
  bool bar_held_ = false;
  int output_height_ = 0;
  std::unique_ptr<BackgroundProcess> bus_;
  std::unique_ptr<BackgroundProcess> sway_;
};

}  // namespace varnicle::test
