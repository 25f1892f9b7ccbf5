#include "tests/support/weston_compositor.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Debian's weston package puts them all here.
constexpr const char* WESTON = "/usr/bin/weston";
constexpr const char* WESTON_DEBUG = "/usr/bin/weston-debug";
constexpr const char* SCREENSHOOTER = "/usr/bin/weston-screenshooter";

// No panel, no on-screen keyboard, no animations, never idle: nothing on the
// output but the background and the windows of the test, drawn at once.
constexpr const char* CONFIGURATION =
    "[core]\n"
    "idle-time=0\n"
    "[shell]\n"
    "panel-position=none\n"
    "background-color=0xff404040\n"
    "locking=false\n"
    "animation=none\n"
    "close-animation=none\n"
    "startup-animation=none\n"
    "focus-animation=none\n"
    "[input-method]\n"
    "path=\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

WestonCompositor::WestonCompositor() : socket_("varnicle-test-" + std::to_string(getpid())) {
  for (const char* tool : {WESTON, WESTON_DEBUG, SCREENSHOOTER}) {
    if (access(tool, X_OK) != 0) {
      throw std::runtime_error(std::string(tool) +
                               " is missing: install Debian's weston (scripts/install-deps test)");
    }
  }
  // Clients and libwayland refuse a runtime folder others can enter.
  fs::permissions(runtime_dir_.path(), fs::perms::owner_all);
  runtime_dir_.write("weston.ini", CONFIGURATION);
  const std::string runtime = runtime_dir_.path().string();
  // Not the test's environment: no DISPLAY (weston would not care, but what it
  // starts might), no WAYLAND_DISPLAY of a session around the test. Root may
  // run the headless backend; only the DRM backend wants a seat.
  weston_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{WESTON, "--backend=headless-backend.so", "--socket=" + socket_,
                               "--use-pixman", "--width=1024", "--height=768", "--debug",
                               "--config=" + runtime + "/weston.ini",
                               "--log=" + runtime + "/weston.log"},
      std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + runtime, "LANG=C.UTF-8",
                               "XDG_RUNTIME_DIR=" + runtime});
  // The socket is made once the backend and the shell are loaded; a client
  // that connects then is answered when weston's event loop starts.
  const fs::path socket = runtime_dir_.path() / socket_;
  if (!wait_until(20s, [&] { return fs::exists(socket) || !weston_->running(); }) ||
      !weston_->running()) {
    throw std::runtime_error("weston did not start; its log:\n" + log());
  }
}

WestonCompositor::~WestonCompositor() = default;

std::vector<std::string> WestonCompositor::client_environment() const {
  return {"XDG_RUNTIME_DIR=" + runtime_dir_.path().string(), "WAYLAND_DISPLAY=" + socket_,
          "QT_QPA_PLATFORM=wayland"};
}

std::vector<WestonCompositor::Window> WestonCompositor::windows() const {
  const ProcessResult result =
      run_command({WESTON_DEBUG, "scene-graph"}, client_environment(), 10s);
  if (!result.exited || result.exit_status != 0) {
    throw std::runtime_error("weston-debug scene-graph failed: " + result.err);
  }
  // A view's heading, then its properties, one a line, indented further:
  //   View 0 (role xdg_toplevel, PID 12, surface ID 7, top-level window 'T' of app, 0x55..):
  //           position: (163, 186) -> (789, 679)
  //           outputs: 0 (headless) (primary)
  std::vector<Window> found;
  bool in_window = false;
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t indent = line.find_first_not_of(" \t");
    const std::string_view text =
        std::string_view(line).substr(indent == std::string::npos ? line.size() : indent);
    if (text.rfind("View ", 0) == 0 || text.rfind("Layer ", 0) == 0) {
      in_window = false;
      constexpr std::string_view PID = "(role xdg_toplevel, PID ";
      constexpr std::string_view LABEL = "top-level window '";
      const std::size_t pid = text.find(PID);
      const std::size_t label = text.find(LABEL);
      const std::size_t of = text.rfind("' of ");
      const std::size_t end = text.rfind(", 0x");
      if (pid == std::string_view::npos || label == std::string_view::npos ||
          of == std::string_view::npos || end == std::string_view::npos || of < label || end < of) {
        continue;
      }
      Window window;
      window.pid =
          static_cast<pid_t>(std::atol(std::string(text.substr(pid + PID.size())).c_str()));
      window.title = std::string(text.substr(label + LABEL.size(), of - label - LABEL.size()));
      window.app_id = std::string(text.substr(of + 5, end - of - 5));
      found.push_back(std::move(window));
      in_window = true;
    } else if (in_window && text.rfind("position: ", 0) == 0) {
      Window& window = found.back();
      int right = 0;
      int bottom = 0;
      if (std::sscanf(line.c_str() + indent, "position: (%d, %d) -> (%d, %d)", &window.x, &window.y,
                      &right, &bottom) == 4) {
        window.width = right - window.x;
        window.height = bottom - window.y;
      }
    } else if (in_window && text.rfind("outputs: ", 0) == 0 && text.size() > 9 &&
               std::isdigit(static_cast<unsigned char>(text[9])) != 0) {
      found.back().on_an_output = true;
    }
  }
  return found;
}

std::optional<WestonCompositor::Window> WestonCompositor::window_of(const fs::path& program) const {
  const fs::path wanted = fs::canonical(program);
  for (const Window& window : windows()) {
    std::error_code gone;
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(window.pid) + "/exe", gone);
    if (!gone && running == wanted && window.on_an_output) {
      return window;
    }
  }
  return std::nullopt;
}

void WestonCompositor::screenshot(const fs::path& png) const {
  // It names its picture after the time, in the folder it runs in.
  const TemporaryDirectory shots;
  const ProcessResult result =
      run_command({SCREENSHOOTER}, client_environment(), 20s, shots.path());
  std::vector<fs::path> taken;
  for (const auto& entry : fs::directory_iterator(shots.path())) {
    if (entry.path().extension() == ".png") {
      taken.push_back(entry.path());
    }
  }
  if (!result.exited || result.exit_status != 0 || taken.size() != 1) {
    throw std::runtime_error("weston-screenshooter took no picture: " + result.err);
  }
  fs::copy_file(taken.front(), png, fs::copy_options::overwrite_existing);
}

std::string WestonCompositor::log() const { return read_file(runtime_dir_.path() / "weston.log"); }

}  // namespace varnicle::test
