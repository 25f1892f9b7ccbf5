// The shipped program on Wayland as weston shows it, for the README: the real
// binary on a headless weston of its own (weston_compositor.hpp) with Qt's
// wayland platform plugin, after a check through the loopback service (needs
// root, as the process tests do), taken by weston's screenshooter and cut to
// the window, the decorations Qt draws for it included.
//
// Usage: varnicle_wayland_screenshot <out.png>
//
// Unlike the offscreen pictures, the status line shows the time of the run.
#include <signal.h>

#include <QImage>
#include <QRect>
#include <QString>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/weston_compositor.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The output, once two pictures in a row are the same: the window has drawn
// what the probe saw.
QImage settled_output(const WestonCompositor& weston, const fs::path& scratch) {
  QImage last;
  for (int shot = 0; shot < 20; ++shot) {
    const fs::path png = scratch / "output.png";
    weston.screenshot(png);
    QImage now(QString::fromStdString(png.string()));
    if (!now.isNull() && now == last) {
      return now;
    }
    last = now;
  }
  throw std::runtime_error("the output never settled");
}

int screenshot(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: varnicle_wayland_screenshot <out.png>\n";
    return 2;
  }
  WestonCompositor weston;
  LoopbackService service(THREE_CREDIT_SNAPSHOT);
  TemporaryDirectory home;
  write_fake_session(home);
  TemporaryDirectory scratch;
  ProbeSettings probe(scratch.path() / "probe.txt");
  probe.until = "확인 완료";
  probe.seconds = 40;
  std::vector<std::string> env =
      probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe, service.proxy_url());
  for (const std::string& entry : weston.client_environment()) {
    set_variable(env, entry);
  }
  set_variable(env, "TZ=Asia/Seoul");
  // The window stays up for the picture; the program is ended after it.
  set_variable(env, "VARNICLE_PROBE_ACTION=stay");

  RunningProgram running(VARNICLE_BINARY, env, 45s);
  std::optional<WestonCompositor::Window> window;
  const bool shown = wait_until(30s, [&] {
    window = weston.window_of(VARNICLE_BINARY);
    return (window && !read_probe_report(probe.out).field("status").empty()) || running.ended();
  });
  bool saved = false;
  std::string why = "the window never showed its result";
  if (shown && window) {
    try {
      const QImage output = settled_output(weston, scratch.path());
      saved = output.copy(QRect(window->x, window->y, window->width, window->height))
                  .save(QString::fromLocal8Bit(argv[1]), "PNG");
      why = "could not write " + std::string(argv[1]);
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
    kill(window->pid, SIGTERM);
  }
  running.result();
  if (!saved) {
    std::cerr << "varnicle_wayland_screenshot: " << why << "; the probe saw:\n"
              << scratch.read("probe.txt") << "\nweston:\n"
              << weston.log();
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace varnicle::test

int main(int argc, char** argv) {
  try {
    return varnicle::test::screenshot(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "varnicle_wayland_screenshot: " << e.what() << "\n";
    return 1;
  }
}
