#include "tests/support/waybar_on_sway.hpp"

#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/json.hpp"
#include "tests/support/probed_program.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Debian's packages put them all here; Debian's own Python sees pyatspi.
constexpr const char* SWAY = "/usr/bin/sway";
constexpr const char* WAYBAR = "/usr/bin/waybar";
constexpr const char* GRIM = "/usr/bin/grim";
constexpr const char* BUS_DAEMON = "/usr/bin/dbus-daemon";
constexpr const char* SETPRIV = "/usr/bin/setpriv";
constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* PYATSPI = "/usr/lib/python3/dist-packages/pyatspi";

// The user a root test runs the bar as.
constexpr uid_t NOBODY = 65534;

bool as_root() { return geteuid() == 0; }

// Gives `path` to the bar's user, when that is another user.
void give_to_user(const fs::path& path) {
  if (as_root() && ::chown(path.c_str(), NOBODY, NOBODY) != 0) {
    throw std::system_error(errno, std::generic_category(), "chown " + path.string());
  }
}

// The output the size of the bar and a little more; sway's bar is waybar,
// found by its path rather than on the session's PATH.
std::string sway_configuration() {
  return "output HEADLESS-1 resolution " + std::to_string(WaybarOnSway::OUTPUT_WIDTH) + "x" +
         std::to_string(WaybarOnSway::BAR_HEIGHT * 4) + "\nbar swaybar_command " + WAYBAR + "\n";
}

std::string waybar_configuration(const WaybarOnSway::Module& module) {
  if (!module.pasted_member.empty()) {
    // waybar reads its configuration as JSON with comments, as users write it.
    return R"({"layer": "top", "position": "top", "height": )" +
           std::to_string(WaybarOnSway::BAR_HEIGHT) + R"(, "modules-left": ["custom/varnicle"],)" +
           "\n" + module.pasted_member + "\n}\n";
  }
  const boost::json::value config = {{"layer", "top"},
                                     {"position", "top"},
                                     {"height", WaybarOnSway::BAR_HEIGHT},
                                     {"modules-left", {"custom/varnicle"}},
                                     {"custom/varnicle",
                                      {{"return-type", "json"},
                                       {"exec", module.exec},
                                       {"interval", module.interval_seconds},
                                       {"format", "리셋 {}"},
                                       {"tooltip", true}}}};
  return boost::json::serialize(config) + "\n";
}

// Each class a background of its own; text white on all of them. The bar's
// own background is none of them. An expiring credit underlines the count,
// whatever the background.
std::string style_sheet(const WaybarOnSway::Module& module) {
  std::string css =
      "* { font-family: sans-serif; font-size: 15px; }\n"
      "window#waybar { background-color: #263238; color: #eceff1; }\n";
  if (!module.pasted_style.empty()) {
    return css + module.pasted_style;
  }
  css +=
      "#custom-varnicle { padding: 0 10px; color: #ffffff; }\n"
      "#custom-varnicle.expiring { box-shadow: inset 0 -3px #ffb300; }\n";
  for (const WaybarOnSway::ClassColour& c : WaybarOnSway::CLASS_COLOURS) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.red, c.green, c.blue);
    css +=
        "#custom-varnicle." + std::string(c.css_class) + " { background-color: " + colour + "; }\n";
  }
  return css;
}

// The Wayland socket sway made in `runtime`, by its name; empty while there is none.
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

const WaybarOnSway::ClassColour& WaybarOnSway::colour_of(std::string_view css_class) {
  for (const ClassColour& c : CLASS_COLOURS) {
    if (c.css_class == css_class) {
      return c;
    }
  }
  throw std::out_of_range("no colour for the class " + std::string(css_class));
}

WaybarOnSway::WaybarOnSway()
    : home_(root_.path() / "home"),
      runtime_(root_.path() / "runtime"),
      config_(root_.path() / "config"),
      programs_(root_.path() / "programs") {
  for (const char* tool : {SWAY, WAYBAR, GRIM, BUS_DAEMON, PYTHON}) {
    if (access(tool, X_OK) != 0) {
      throw std::runtime_error(std::string(tool) +
                               " is missing: install sway, waybar, grim, dbus-daemon and "
                               "python3-pyatspi (scripts/install-deps test)");
    }
  }
  if (!fs::exists(PYATSPI)) {
    throw std::runtime_error(
        "pyatspi is missing: install python3-pyatspi (scripts/install-deps test)");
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
  const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& shared : {config_, config_ / "sway", config_ / "waybar", programs_}) {
    fs::create_directory(shared);
    fs::permissions(shared, readable);
  }
  install(VARNICLE_WAYBAR_MODULE_READER);
}

WaybarOnSway::~WaybarOnSway() = default;

fs::path WaybarOnSway::install(const fs::path& file) const {
  fs::path copy = programs_ / file.filename();
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy;
}

void WaybarOnSway::hand_over(const fs::path& relative) const {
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

std::vector<std::string> WaybarOnSway::as_user(std::vector<std::string> arguments) const {
  if (as_root()) {
    const std::string id = std::to_string(NOBODY);
    arguments.insert(arguments.begin(),
                     {SETPRIV, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  }
  return arguments;
}

std::vector<std::string> WaybarOnSway::session_environment() const {
  // Built from nothing: no DISPLAY, no WAYLAND_DISPLAY or bus of a session
  // around the test. Errors about a missing DRM device and Xwayland are
  // sway's way of saying it runs headless.
  std::vector<std::string> env{"PATH=/usr/bin:/bin",
                               "HOME=" + home_.string(),
                               "LANG=C.UTF-8",
                               "XDG_RUNTIME_DIR=" + runtime_.string(),
                               "XDG_CONFIG_HOME=" + config_.string(),
                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_ / "bus").string(),
                               "WLR_BACKENDS=headless",
                               "WLR_LIBINPUT_NO_DEVICES=1",
                               "WLR_RENDERER=pixman"};
  for (const std::string& entry : extra_environment_) {
    set_variable(env, entry);
  }
  return env;
}

void WaybarOnSway::start(const Module& module, const std::vector<std::string>& environment) {
  if (sway_) {
    throw std::logic_error("the bar has started already");
  }
  extra_environment_ = environment;
  root_.write("config/sway/config", sway_configuration());
  root_.write("config/waybar/config", waybar_configuration(module));
  root_.write("config/waybar/style.css", style_sheet(module));
  // GTK's accessibility bridge finds the accessibility bus through the
  // session bus, which starts it on demand.
  const fs::path bus = runtime_ / "bus";
  bus_ = std::make_unique<BackgroundProcess>(
      as_user({BUS_DAEMON, "--session", "--nofork", "--address=unix:path=" + bus.string()}),
      session_environment());
  if (!wait_until(10s, [&] { return fs::exists(bus) || !bus_->running(); }) || !bus_->running()) {
    throw std::runtime_error("the session bus did not start");
  }
  // sway and waybar write their complaints to standard error, kept in a file.
  const fs::path log = root_.write("runtime/sway.log", "");
  give_to_user(log);
  sway_ = std::make_unique<BackgroundProcess>(
      as_user({"/bin/sh", "-c", "exec \"$0\" -c \"$1\" 2>\"$2\"", SWAY,
               (config_ / "sway" / "config").string(), log.string()}),
      session_environment());
  if (!wait_until(20s,
                  [&] {
                    wayland_display_ = wayland_socket_in(runtime_);
                    return !wayland_display_.empty() || !sway_->running();
                  }) ||
      !sway_->running()) {
    throw std::runtime_error("sway did not start; its log:\n" + this->log());
  }
}

std::optional<WaybarOnSway::Shown> WaybarOnSway::module() const {
  const ProcessResult result =
      run_command(as_user({PYTHON, (programs_ / "waybar_module_reader.py").string()}),
                  session_environment(), 20s);
  if (!result.exited || result.exit_status != 0) {
    throw std::runtime_error("the AT-SPI reader failed: " + result.err);
  }
  const JsonValue seen = parse_json(result.out);
  const JsonObject& fields = seen.as_object();
  const JsonValue* labels = fields.find("labels");
  if (labels == nullptr || labels->as_integer().decimal == "0") {
    return std::nullopt;
  }
  if (labels->as_integer().decimal != "1") {
    throw std::runtime_error("the bar has more than its one module: " + result.out);
  }
  return Shown{fields.find("text")->as_string(), fields.find("tooltip")->as_string(),
               fields.find("showing")->as_bool()};
}

fs::path WaybarOnSway::grab(const std::string& type) const {
  if (wayland_display_.empty()) {
    throw std::logic_error("the bar has not started");
  }
  fs::path relative = fs::path("runtime") / ("bar." + type);
  const fs::path picture = root_.path() / relative;
  std::vector<std::string> env = session_environment();
  set_variable(env, "WAYLAND_DISPLAY=" + wayland_display_);
  const std::string geometry =
      "0,0 " + std::to_string(OUTPUT_WIDTH) + "x" + std::to_string(BAR_HEIGHT);
  const ProcessResult result =
      run_command(as_user({GRIM, "-t", type, "-g", geometry, picture.string()}), env, 20s);
  if (!result.exited || result.exit_status != 0 || !fs::exists(picture)) {
    throw std::runtime_error("grim took no picture: " + result.err);
  }
  return relative;
}

bool WaybarOnSway::shows_class(std::string_view css_class) const {
  const ClassColour& wanted = colour_of(css_class);
  // A binary PPM: "P6", width, height, the largest value (255), one white
  // space, then three bytes a pixel.
  std::istringstream ppm(root_.read(grab("ppm")));
  std::string magic;
  int width = 0;
  int height = 0;
  int largest = 0;
  ppm >> magic >> width >> height >> largest;
  ppm.get();
  if (magic != "P6" || largest != 255 || width <= 0 || height <= 0) {
    throw std::runtime_error("grim's picture is no binary PPM");
  }
  // The module's padding alone is wider than the bar is high.
  const long enough = static_cast<long>(BAR_HEIGHT) * BAR_HEIGHT / 2;
  long found = 0;
  std::array<char, 3> pixel{};
  for (long i = 0; i < static_cast<long>(width) * height && ppm.read(pixel.data(), 3); ++i) {
    if (static_cast<std::uint8_t>(pixel[0]) == wanted.red &&
        static_cast<std::uint8_t>(pixel[1]) == wanted.green &&
        static_cast<std::uint8_t>(pixel[2]) == wanted.blue && ++found >= enough) {
      return true;
    }
  }
  return false;
}

void WaybarOnSway::screenshot(const fs::path& png) const {
  fs::copy_file(root_.path() / grab("png"), png, fs::copy_options::overwrite_existing);
}

std::string WaybarOnSway::log() const { return root_.read("runtime/sway.log"); }

}  // namespace varnicle::test
