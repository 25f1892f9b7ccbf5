// A Wayland compositor of a test's own: weston on its headless backend, in a
// private XDG_RUNTIME_DIR (mode 0700, as a login session's) with a socket of
// its own, no X display and no window of its own but the desktop's
// background. It draws with the pixman renderer, so that there are pixels to
// take a picture of, and its debug protocol is on: weston 10 offers its
// screenshooter only then, and the scene graph it prints through that protocol
// tells which windows the compositor has mapped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {

class WestonCompositor {
 public:
  // Throws std::runtime_error saying what is missing when weston or its
  // tools are not installed, or why when it does not come up in time.
  WestonCompositor();
  // Ends weston (SIGTERM, then SIGKILL after 5 s) and removes its folder.
  ~WestonCompositor();
  WestonCompositor(const WestonCompositor&) = delete;
  WestonCompositor& operator=(const WestonCompositor&) = delete;

  // What a Qt program needs to show its windows here, as "NAME=value"
  // entries: XDG_RUNTIME_DIR, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
  std::vector<std::string> client_environment() const;

  // A top-level window the compositor shows: who drew it, its title and
  // application id, and where it is in the output, in pixels.
  struct Window {
    pid_t pid = 0;
    std::string title;
    std::string app_id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool on_an_output = false;
  };
  // The top-level windows of its scene graph, read through weston-debug.
  // Throws std::runtime_error when the compositor does not answer.
  std::vector<Window> windows() const;
  // The window drawn by a process that runs `program`, once it is on an
  // output; empty while there is none.
  std::optional<Window> window_of(const std::filesystem::path& program) const;

  // The whole output as a PNG file at `png`, taken by weston-screenshooter.
  // Throws std::runtime_error when no picture comes.
  void screenshot(const std::filesystem::path& png) const;

  // What weston has logged so far, for a failure message.
  std::string log() const;

 private:
  TemporaryDirectory runtime_dir_;
  std::string socket_;
  std::unique_ptr<BackgroundProcess> weston_;
};

}  // namespace varnicle::test
