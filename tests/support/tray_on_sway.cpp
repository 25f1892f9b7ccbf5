#include "tests/support/tray_on_sway.hpp"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tests/support/probed_program.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* SWAY = "/usr/bin/sway";
constexpr const char* WAYBAR = "/usr/bin/waybar";
constexpr const char* MAKO = "/usr/bin/mako";
constexpr const char* GRIM = "/usr/bin/grim";
constexpr const char* GDBUS = "/usr/bin/gdbus";
constexpr const char* BUS_DAEMON = "/usr/bin/dbus-daemon";
constexpr const char* SETPRIV = "/usr/bin/setpriv";

constexpr uid_t NOBODY = 65534;

bool as_root() { return geteuid() == 0; }

void give_to_user(const fs::path& path) {
  if (as_root() && ::chown(path.c_str(), NOBODY, NOBODY) != 0) {
    throw std::system_error(errno, std::generic_category(), "chown " + path.string());
  }
}

std::string wayland_socket_in(const fs::path& runtime) {
  std::error_code ec;
  for (fs::directory_iterator it(runtime, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind("wayland-", 0) == 0 && fs::is_socket(it->symlink_status(ec))) {
      return name;
    }
  }
  return {};
}

}  // namespace

TrayOnSway::TrayOnSway()
    : home_(root_.path() / "home"),
      runtime_(root_.path() / "runtime"),
      config_(root_.path() / "config"),
      programs_(root_.path() / "programs") {
  for (const char* tool : {SWAY, WAYBAR, MAKO, GRIM, GDBUS, BUS_DAEMON}) {
    if (access(tool, X_OK) != 0) {
      throw std::runtime_error(std::string(tool) +
                               " is missing: install sway, waybar, mako-notifier, grim, "
                               "libglib2.0-bin and dbus-daemon (scripts/install-deps test)");
    }
  }
  if (as_root() && access(SETPRIV, X_OK) != 0) {
    throw std::runtime_error(std::string(SETPRIV) + " is missing: install util-linux");
  }
  for (const fs::path& own : {home_, runtime_}) {
    fs::create_directory(own);
    fs::permissions(own, fs::perms::owner_all);
    give_to_user(own);
  }
  const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& shared :
       {config_, config_ / "sway", config_ / "waybar", config_ / "mako", programs_}) {
    fs::create_directory(shared);
    fs::permissions(shared, readable);
  }
}

TrayOnSway::~TrayOnSway() {
  // The notification daemon and the bar's compositor first, the bus last.
  mako_.reset();
  sway_.reset();
  bus_.reset();
}

fs::path TrayOnSway::install(const fs::path& file) const {
  fs::path copy = programs_ / file.filename();
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy;
}

void TrayOnSway::hand_over(const fs::path& relative) const {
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

std::vector<std::string> TrayOnSway::as_user(std::vector<std::string> arguments) const {
  if (as_root()) {
    const std::string id = std::to_string(NOBODY);
    arguments.insert(arguments.begin(),
                     {SETPRIV, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  return arguments;
}

std::vector<std::string> TrayOnSway::environment() const {
  // Built from nothing: no display, bus or settings of a session around the
  // test. LANG=C.UTF-8, else gdbus writes Hangul as "??".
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

ProcessResult TrayOnSway::run(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout) const {
  return run_command(as_user(arguments), environment(), timeout);
}

void TrayOnSway::start(const std::vector<std::string>& environment) {
  if (sway_) {
    throw std::logic_error("the session has started already");
  }
  extra_environment_ = environment;
  root_.write("config/sway/config", "output HEADLESS-1 resolution " + std::to_string(OUTPUT_WIDTH) +
                                        "x" + std::to_string(BAR_HEIGHT * 8) +
                                        "\nbar swaybar_command " + WAYBAR + "\n");
  root_.write("config/waybar/config",
              R"({"layer": "top", "position": "top", "height": )" + std::to_string(BAR_HEIGHT) +
                  R"(, "modules-right": ["tray"], "tray": {"icon-size": 24, "spacing": 4}})"
                  "\n");
  root_.write("config/waybar/style.css",
              "window#waybar { background-color: #263238; color: #eceff1; }\n");
  // Notifications stay until the test has read them.
  root_.write("config/mako/config", "default-timeout=0\n");
  const fs::path bus = runtime_ / "bus";
  bus_ = std::make_unique<BackgroundProcess>(
      as_user({BUS_DAEMON, "--session", "--nofork", "--address=unix:path=" + bus.string()}),
      this->environment());
  if (!wait_until(10s, [&] { return fs::exists(bus) || !bus_->running(); }) || !bus_->running()) {
    throw std::runtime_error("the session bus did not start");
  }
  const fs::path log = root_.write("runtime/sway.log", "");
  give_to_user(log);
  sway_ = std::make_unique<BackgroundProcess>(
      as_user({"/bin/sh", "-c", "exec \"$0\" -c \"$1\" 2>\"$2\"", SWAY,
               (config_ / "sway" / "config").string(), log.string()}),
      this->environment());
  if (!wait_until(20s,
                  [&] {
                    wayland_display_ = wayland_socket_in(runtime_);
                    return !wayland_display_.empty() || !sway_->running();
                  }) ||
      !sway_->running()) {
    throw std::runtime_error("sway did not start; its log:\n" + this->log());
  }
  // swaymsg finds sway by the socket sway names in its children's SWAYSOCK.
  std::error_code ec;
  for (fs::directory_iterator it(runtime_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("sway-ipc.", 0) == 0) {
      extra_environment_.push_back("SWAYSOCK=" + it->path().string());
    }
  }
  // The tray's watcher is waybar's: on the bus once the bar is up.
  const auto watcher_up = [&] {
    const ProcessResult r =
        run({GDBUS, "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
             "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
             "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"},
            5s);
    return r.exited && r.exit_status == 0 && r.out.find("true") != std::string::npos;
  };
  if (!wait_until(20s, watcher_up)) {
    throw std::runtime_error("waybar's tray never registered its host; the log:\n" + this->log());
  }
  const fs::path mako_log = root_.write("runtime/mako.log", "");
  give_to_user(mako_log);
  mako_ = std::make_unique<BackgroundProcess>(
      as_user({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", MAKO, mako_log.string()}),
      this->environment());
  const auto mako_up = [&] {
    const ProcessResult r = run({"/usr/bin/makoctl", "list"}, 5s);
    return r.exited && r.exit_status == 0;
  };
  if (!wait_until(20s, mako_up)) {
    throw std::runtime_error("mako did not start; the log:\n" + this->log());
  }
}

void TrayOnSway::screenshot(const fs::path& png) const {
  const fs::path picture = runtime_ / "bar.png";
  const std::string geometry =
      "0,0 " + std::to_string(OUTPUT_WIDTH) + "x" + std::to_string(BAR_HEIGHT);
  const ProcessResult result = run({GRIM, "-g", geometry, picture.string()});
  if (!result.exited || result.exit_status != 0 || !fs::exists(picture)) {
    throw std::runtime_error("grim took no picture: " + result.err);
  }
  fs::copy_file(picture, png, fs::copy_options::overwrite_existing);
}

std::string TrayOnSway::log() const {
  std::string all = "sway and waybar:\n" + root_.read("runtime/sway.log");
  if (fs::exists(runtime_ / "mako.log")) {
    all += "mako:\n" + root_.read("runtime/mako.log");
  }
  return all;
}

}  // namespace varnicle::test
