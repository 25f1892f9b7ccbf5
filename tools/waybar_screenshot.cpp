// varnicle-cli in waybar as the README shows it: the module of the README's
// configuration on a headless sway of its own (waybar_on_sway.hpp), after a
// check through the loopback service (needs root, as the process tests do),
// taken by grim once the bar has drawn the count.
//
// Usage: varnicle_waybar_screenshot <out.png>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/waybar_on_sway.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The picture once two in a row are the same: the bar has drawn what the
// accessibility bus already tells.
void save_settled_picture(const WaybarOnSway& bar, const fs::path& out) {
  const TemporaryDirectory scratch;
  std::string last;
  for (int shot = 0; shot < 20; ++shot) {
    const fs::path png = scratch.path() / "bar.png";
    bar.screenshot(png);
    std::string now = scratch.read("bar.png");
    if (!now.empty() && now == last) {
      fs::copy_file(png, out, fs::copy_options::overwrite_existing);
      return;
    }
    last = std::move(now);
  }
  throw std::runtime_error("the bar never settled");
}

}  // namespace
}  // namespace varnicle::test

int main(int argc, char** argv) {
  using namespace varnicle::test;
  if (argc != 2) {
    std::cerr << "usage: varnicle_waybar_screenshot <out.png>\n";
    return 2;
  }
  try {
    LoopbackService service(THREE_CREDIT_SNAPSHOT);
    WaybarOnSway bar;
    write_fake_session(bar.home());
    bar.hand_over(".codex");
    const std::filesystem::path program = bar.install(VARNICLE_CLI);
    WaybarOnSway::Module module;
    module.exec = "'" + program.string() + "' --waybar";
    module.interval_seconds = 300;
    bar.start(module, {"https_proxy=" + service.proxy_url(), "TZ=Asia/Seoul"});
    std::optional<WaybarOnSway::Shown> shown;
    if (!wait_until(30s, [&] {
          shown = bar.module();
          return shown && shown->showing && !shown->text.empty();
        })) {
      throw std::runtime_error("the bar never showed the module; sway and waybar:\n" + bar.log());
    }
    save_settled_picture(bar, argv[1]);
    std::cout << "the bar shows '" << shown->text << "'\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "varnicle_waybar_screenshot: " << e.what() << "\n";
    return 1;
  }
}
