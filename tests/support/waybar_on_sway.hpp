// A status bar of a test's own: Debian's waybar as sway starts it for its bar,
// on a headless sway (wlroots' headless backend, pixman renderer, so that
// there are pixels to take a picture of) in a private XDG_RUNTIME_DIR with a
// session bus of its own at $XDG_RUNTIME_DIR/bus, as a login session has it.
// The bar holds one custom module, configured by the test as a user would
// (`return-type: json`, `exec`, `interval`), and a style sheet that gives
// each of the module's classes a background colour of its own.
//
// sway refuses to run as root, so for a root test everything of the bar runs
// as the unprivileged user 65534 (nobody), from folders given to that user;
// otherwise as the test's own user. Every program of it is started by this
// process and so shares its mount namespace: the module's command trusts a
// LoopbackService that was made before start().
//
// What the module shows is read the way a screen reader reads it, through
// AT-SPI (waybar_module_reader.py): its text and its tooltip as text, which
// is what a test should compare. Its class shows only as a colour, read from
// grim's picture of the bar.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {

class WaybarOnSway {
 public:
  // A class the module's command may give it, and the background it then has.
  struct ClassColour {
    std::string_view css_class;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
  };
  static constexpr std::array<ClassColour, 3> CLASS_COLOURS{{
      {"available", 0x2e, 0x7d, 0x32},
      {"none", 0x61, 0x61, 0x61},
      {"error", 0xc6, 0x28, 0x28},
  }};
  // The colour of `css_class` in CLASS_COLOURS; throws std::out_of_range.
  static const ClassColour& colour_of(std::string_view css_class);

  // Makes the bar user's folders. Throws std::runtime_error saying what to
  // install when sway, waybar, grim, dbus-daemon or pyatspi is missing.
  WaybarOnSway();
  // Ends sway (and with it waybar), then the session bus, and removes the folders.
  ~WaybarOnSway();
  WaybarOnSway(const WaybarOnSway&) = delete;
  WaybarOnSway& operator=(const WaybarOnSway&) = delete;

  // The bar user's home, its HOME, owned by that user.
  const std::filesystem::path& home() const { return home_; }
  // Copies `file` to the bar's own folder, readable and runnable by the bar's
  // user wherever the original lies (a checkout may sit below a folder only
  // its owner can enter); returns the copy's path.
  std::filesystem::path install(const std::filesystem::path& file) const;
  // Gives home()/<relative> and everything below it to the bar's user, as
  // the user's own private files (folders 0700, files 0600, as a credential
  // file is kept), so that the module's command can read what a test wrote.
  void hand_over(const std::filesystem::path& relative) const;

  struct Module {
    std::string exec;  // run by waybar with /bin/sh -c, as the bar's user
    int interval_seconds = 300;
    // Or, when not empty, the module's member and its style rules exactly as
    // a user pastes them (the README's docs/bars/ files), in place of the
    // member made from exec and interval_seconds and of the rules for
    // CLASS_COLOURS, which must then be the pasted rules' colours.
    std::string pasted_member;
    std::string pasted_style;
  };
  // Starts the session bus and sway, whose bar is waybar with `module` in
  // it. `environment` ("NAME=value") is added to the session's, which the
  // module's command inherits. Returns once sway has made its Wayland
  // socket; throws std::runtime_error, with sway's log, when it does not.
  void start(const Module& module, const std::vector<std::string>& environment = {});

  // What the module shows: its text, its tooltip as text (markup parsed),
  // and whether it is on the bar at all (waybar hides a module but keeps it).
  struct Shown {
    std::string text;
    std::string tooltip;
    bool showing = false;
  };
  // Empty while waybar is not on the accessibility bus yet. Throws
  // std::runtime_error when the reader fails or the bar has no single module.
  // The text and whether it shows are current; the tooltip is the one the
  // module had at the bar's first reading: GTK 3 copies a widget's tooltip
  // into its accessible object when it makes it (at the first look) and
  // afterwards only when the tooltip is set as plain text, which waybar never
  // does. Wait for the module's class first (shows_class) to read a tooltip.
  std::optional<Shown> module() const;

  // Whether the bar shows the background colour of `css_class`: a block of
  // its pixels, as a module of that class paints it.
  bool shows_class(std::string_view css_class) const;
  // The bar alone (the top rows of the output) as a PNG file, taken by grim.
  void screenshot(const std::filesystem::path& png) const;

  // What sway and waybar have logged so far, for a failure message.
  std::string log() const;

  // The bar's height and the output's width, in pixels.
  static constexpr int BAR_HEIGHT = 32;
  static constexpr int OUTPUT_WIDTH = 480;

 private:
  // `arguments` as the bar's user, with the session's environment.
  std::vector<std::string> as_user(std::vector<std::string> arguments) const;
  std::vector<std::string> session_environment() const;
  // grim's picture of the bar, as `type` ("png" or "ppm"), in the runtime
  // folder: its path relative to root_.
  std::filesystem::path grab(const std::string& type) const;

  TemporaryDirectory root_;
  std::filesystem::path home_;
  std::filesystem::path runtime_;
  std::filesystem::path config_;
  std::filesystem::path programs_;
  std::string wayland_display_;
  std::vector<std::string> extra_environment_;
  std::unique_ptr<BackgroundProcess> bus_;
  std::unique_ptr<BackgroundProcess> sway_;
};

}  // namespace varnicle::test
