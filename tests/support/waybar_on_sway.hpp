// A status bar of a test's own: Debian's waybar as sway starts it for its bar,
// in a SwaySession (sway_session.hpp). The bar holds one custom module,
// configured by the test as a user would (`return-type: json`, `exec`,
// `interval`), and a style sheet that gives each of the module's classes a
// background colour of its own. The module's command runs as the session's
// user and trusts a LoopbackService that was made before start().
//
// What the module shows is read the way a screen reader reads it, through
// AT-SPI (waybar_module_reader.py): its text and its tooltip as text, which
// is what a test should compare. Its class shows only as a colour, read from
// grim's picture of the bar.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sway_session.hpp"

namespace varnicle::test {

class WaybarOnSway : public SwaySession {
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
  // Starts the session (SwaySession::start), whose bar is waybar with
  // `module` in it. `environment` ("NAME=value") is added to the session's, which the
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

 private:
  std::filesystem::path reader_;
};

}  // namespace varnicle::test
