#include "tests/support/sway_session.hpp"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/probed_program.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Debian's packages put them all here.
constexpr const char* SWAY = "/usr/bin/sway";
constexpr const char* WAYBAR = "/usr/bin/waybar";
constexpr const char* GRIM = "/usr/bin/grim";
constexpr const char* BUS_DAEMON = "/usr/bin/dbus-daemon";
constexpr const char* SETPRIV = "/usr/bin/setpriv";
// The file in the runtime folder a held bar waits for.
constexpr const char* BAR_GATE = "bar-go";

// The user a root test runs the session as.
constexpr uid_t NOBODY = 65534;

constexpr fs::perms READABLE = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;

bool as_root() { return geteuid() == 0; }

// Gives `path` to the session's user, when that is another user.
void give_to_user(const fs::path& path) {
  if (as_root() && ::chown(path.c_str(), NOBODY, NOBODY) != 0) {
    throw std::system_error(errno, std::generic_category(), "chown " + path.string());
  }
}

// The first entry of `folder` whose name starts with `prefix` and that
// `wanted` accepts; empty while there is none.
fs::path entry_in(const fs::path& folder, std::string_view prefix,
                  bool (*wanted)(fs::file_status)) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0 && wanted(it->symlink_status(ec))) {
      return it->path();
    }
  }
  return {};
}

bool a_socket(fs::file_status status) { return fs::is_socket(status); }
bool any_entry(fs::file_status /*status*/) { return true; }

}  // namespace

SwaySession::SwaySession()
    : home_(root_.path() / "home"),
      runtime_(root_.path() / "runtime"),
      config_(root_.path() / "config"),
      programs_(root_.path() / "programs") {
  for (const char* tool : {SWAY, WAYBAR, GRIM, BUS_DAEMON}) {
    if (access(tool, X_OK) != 0) {
      throw std::runtime_error(std::string(tool) +
                               " is missing: install sway, waybar, grim and dbus-daemon "
                               "(scripts/install-deps test)");
    }
  }
  if (as_root() && access(SETPRIV, X_OK) != 0) {
    throw std::runtime_error(std::string(SETPRIV) + " is missing: install util-linux");
  }
  // Its own folders the user's alone, as a login session's are: clients and
  // libwayland refuse a runtime folder others can enter.
  for (const fs::path& own : {home_, runtime_}) {
    fs::create_directory(own);
    fs::permissions(own, fs::perms::owner_all);
    give_to_user(own);
  }
  for (const fs::path& shared : {config_, programs_}) {
    fs::create_directory(shared);
    fs::permissions(shared, READABLE);
  }
}

SwaySession::~SwaySession() = default;

fs::path SwaySession::install(const fs::path& file) const {
  fs::path copy = programs_ / file.filename();
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, READABLE);
  return copy;
}

void SwaySession::hand_over(const fs::path& relative) const {
  const fs::path top = home_ / relative;
  const auto make_private = [](const fs::path& path) {
    fs::permissions(path, fs::is_directory(fs::symlink_status(path))
                              ? fs::perms::owner_all
                              : fs::perms::owner_read | fs::perms::owner_write);
    give_to_user(path);
  };
  make_private(top);
  if (fs::is_directory(fs::symlink_status(top))) {
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      make_private(entry.path());
    }
  }
}

std::vector<std::string> SwaySession::as_user(std::vector<std::string> arguments) const {
  if (as_root()) {
    const std::string id = std::to_string(NOBODY);
    arguments.insert(arguments.begin(),
                     {SETPRIV, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  return arguments;
}

std::vector<std::string> SwaySession::environment() const {
  // Built from nothing: no display, bus or settings of a session around the
  // test. LANG=C.UTF-8, else gdbus writes Hangul as "??". Errors about a
  // missing DRM device and Xwayland are sway's way of saying it runs headless.
  std::vector<std::string> env{"PATH=/usr/bin:/bin",
                               "HOME=" + home_.string(),
                               "LANG=C.UTF-8",
                               "XDG_RUNTIME_DIR=" + runtime_.string(),
                               "XDG_CONFIG_HOME=" + config_.string(),
                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_ / "bus").string(),
                               "WLR_BACKENDS=headless",
                               "WLR_LIBINPUT_NO_DEVICES=1",
                               "WLR_RENDERER=pixman"};
  if (!wayland_display_.empty()) {
    env.push_back("WAYLAND_DISPLAY=" + wayland_display_);
  }
  for (const std::string& entry : extra_environment_) {
    set_variable(env, entry);
  }
  return env;
}

ProcessResult SwaySession::run(const std::vector<std::string>& arguments,
                               std::chrono::milliseconds timeout) const {
  return run_command(as_user(arguments), environment(), timeout);
}

void SwaySession::configure(const fs::path& relative, std::string_view text) const {
  const fs::path file = config_ / relative;
  for (fs::path folder = file.parent_path(); folder != config_; folder = folder.parent_path()) {
    fs::create_directories(folder);
    fs::permissions(folder, READABLE);
  }
  root_.write(fs::path("config") / relative, text);
}

void SwaySession::start(int output_height, const std::vector<std::string>& environment) {
  if (sway_) {
    throw std::logic_error("the session has started already");
  }
  extra_environment_ = environment;
  output_height_ = output_height;
  // sway's bar is waybar, found by its path rather than on the session's PATH.
  // sway runs the bar's command as one program, with the bar's id after it.
  std::string bar = WAYBAR;
  if (bar_held_) {
    bar = (programs_ / "held-bar").string();
    root_.write("programs/held-bar",
                std::string("#!/bin/sh\ni=0\nwhile [ ! -e \"$XDG_RUNTIME_DIR/") + BAR_GATE +
                    "\" ]; do\n  i=$((i + 1)); [ \"$i\" -le 1200 ] || exit 1\n  sleep 0.1\n"
                    "done\nexec " +
                    WAYBAR + " \"$@\"\n");
    fs::permissions(bar, READABLE);
  }
  configure("sway/config", "output HEADLESS-1 resolution " + std::to_string(OUTPUT_WIDTH) + "x" +
                               std::to_string(output_height) + "\nbar swaybar_command " + bar +
                               "\n");
  // GTK's accessibility bridge finds the accessibility bus through the
  // session bus, which starts it on demand.
  const fs::path bus = runtime_ / "bus";
  bus_ = std::make_unique<BackgroundProcess>(
      as_user({BUS_DAEMON, "--session", "--nofork", "--address=unix:path=" + bus.string()}),
      this->environment());
  if (!wait_until(10s, [&] { return fs::exists(bus) || !bus_->running(); }) || !bus_->running()) {
    throw std::runtime_error("the session bus did not start");
  }
  // sway and waybar write their complaints to standard error, kept in a file.
  const fs::path log = runtime_file("sway.log");
  sway_ = std::make_unique<BackgroundProcess>(
      as_user({"/bin/sh", "-c", "exec \"$0\" -c \"$1\" 2>\"$2\"", SWAY,
               (config_ / "sway" / "config").string(), log.string()}),
      this->environment());
  if (!wait_until(20s,
                  [&] {
                    wayland_display_ = entry_in(runtime_, "wayland-", a_socket).filename().string();
                    return !wayland_display_.empty() || !sway_->running();
                  }) ||
      !sway_->running()) {
    throw std::runtime_error("sway did not start; its log:\n" + this->log());
  }
  // swaymsg finds sway by the socket sway names in its children's SWAYSOCK.
  const fs::path ipc = entry_in(runtime_, "sway-ipc.", any_entry);
  if (!ipc.empty()) {
    extra_environment_.push_back("SWAYSOCK=" + ipc.string());
  }
}

void SwaySession::release_bar() const {
  if (!bar_held_) {
    throw std::logic_error("the bar was not held");
  }
  std::ofstream(runtime_ / BAR_GATE).close();
}

fs::path SwaySession::grab(const std::string& type, bool whole_output) const {
  if (wayland_display_.empty()) {
    throw std::logic_error("the session has not started");
  }
  fs::path picture = runtime_ / ((whole_output ? "output." : "bar.") + type);
  const std::string geometry = "0,0 " + std::to_string(OUTPUT_WIDTH) + "x" +
                               std::to_string(whole_output ? output_height_ : BAR_HEIGHT);
  const ProcessResult result = run({GRIM, "-t", type, "-g", geometry, picture.string()});
  if (!result.exited || result.exit_status != 0 || !fs::exists(picture)) {
    throw std::runtime_error("grim took no picture: " + result.err);
  }
  return picture;
}

fs::path SwaySession::runtime_file(const fs::path& relative) const {
  fs::path file = root_.write(fs::path("runtime") / relative, "");
  give_to_user(file);
  return file;
}

std::string SwaySession::read(const fs::path& relative) const {
  return root_.read(fs::path("runtime") / relative);
}

std::string SwaySession::log() const { return read("sway.log"); }

}  // namespace varnicle::test
