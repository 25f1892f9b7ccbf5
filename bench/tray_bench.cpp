// varnicle-tray while it waits, measured (make bench):
//
//   1. The shipped program in waybar's tray on a headless sway of its own, as
//      the tray's process test runs it (tests/support/tray_on_sway.hpp),
//      checking through the loopback service: the time from its start to its
//      item on the tray's watcher, then, after its first check, two minutes
//      left alone: its wake-ups (the voluntary context switches of all its
//      threads, as the kernel counts them: one each time a thread sleeps and
//      is woken) per minute and its processor time, scaled to an hour.
//   2. The tray's own object, in a process of its own on Qt's offscreen
//      platform, running `checks` real checks through the loopback service one
//      after the other, its clocks moved on past the interval before each:
//      VmRSS (and of it the anonymous pages) after the first, the 100th,
//      every 500th and the last.
//
// Usage: varnicle_tray_bench [checks] [memory]   (default 1000; "memory": the
// second part alone, as a memory profiler runs it). Needs root
// (loopback_service.hpp). Prints one table row per figure.
#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "signin/session_tokens.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/tray_on_sway.hpp"
#include "tray/tray_app.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

long status_field(const fs::path& status, const std::string& name) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) {
      return std::atol(line.c_str() + name.size() + 1);
    }
  }
  return -1;
}

// Context switches of every thread of `pid`, and its processor time in ticks.
struct Usage {
  long switches = 0;
  long ticks = 0;
  std::map<std::string, long> by_thread;  // "id name" -> switches
};
Usage usage_of(int pid) {
  Usage u;
  const fs::path process = "/proc/" + std::to_string(pid);
  for (const auto& task : fs::directory_iterator(process / "task")) {
    // A thread that sleeps and is woken switches voluntarily once; the
    // involuntary switches are other programs' turns on a busy machine.
    const long switches = status_field(task.path() / "status", "voluntary_ctxt_switches");
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    u.by_thread[task.path().filename().string() + " " + name] = switches;
    u.switches += switches;
  }
  std::ifstream stat(process / "stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) {
      u.ticks += std::atol(field.c_str());
    }
  }
  return u;
}

// The tray program's process id: the youngest process of that name.
int tray_pid() {
  int found = -1;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command == "varnicle-tray") {
      found = std::max(found, std::atoi(name.c_str()));
    }
  }
  return found;
}

int idle_figures(const LoopbackService& service) {
  TrayOnSway session;
  write_fake_session(session.home());
  session.hand_over(".codex");
  session.start({"https_proxy=" + service.proxy_url(), "QT_QPA_PLATFORM=wayland"});
  const fs::path program = session.install(VARNICLE_TRAY);
  const auto started = std::chrono::steady_clock::now();
  BackgroundProcess tray(session.as_user({program.string()}), session.environment());
  const auto registered = [&] {
    const ProcessResult r =
        session.run({"/usr/bin/gdbus", "call", "--session", "--dest",
                     "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                     "--method", "org.freedesktop.DBus.Properties.Get",
                     "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"},
                    5s);
    return r.out.find("StatusNotifierItem") != std::string::npos;
  };
  if (!wait_until(30s, registered)) {
    std::fprintf(stderr, "the icon never registered\n%s", session.log().c_str());
    return 1;
  }
  const double to_icon =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (!wait_until(30s, [&] { return service.tunnels() >= 1; })) {
    std::fprintf(stderr, "no check reached the service\n");
    return 1;
  }
  // The check's own end, then quiet.
  std::this_thread::sleep_for(5s);
  const int pid = tray_pid();
  const Usage before = usage_of(pid);
  const auto idle = 120s;
  std::this_thread::sleep_for(idle);
  const Usage after = usage_of(pid);
  const double minutes = std::chrono::duration<double>(idle).count() / 60;
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("| time from start to the icon registered | %.0f ms |\n", to_icon);
  std::printf("| wake-ups while idle (all threads) | %.1f per minute |\n",
              static_cast<double>(after.switches - before.switches) / minutes);
  std::printf("| processor time while idle | %.0f ms per hour |\n",
              static_cast<double>(after.ticks - before.ticks) * tick_ms * 60 / minutes);
  std::string threads;
  for (const auto& [thread, switches] : after.by_thread) {
    const auto was = before.by_thread.find(thread);
    const long woke = switches - (was == before.by_thread.end() ? 0 : was->second);
    if (woke > 0) {
      threads += " " + thread.substr(thread.find(' ') + 1) + ": " +
                 std::to_string(static_cast<double>(woke) / minutes).substr(0, 4) + ";";
    }
  }
  std::printf("| of them, per thread, per minute |%s |\n", threads.c_str());
  return 0;
}

// The tray's own object, in a process of its own (this program again, as
// "tray-process") so that the loopback service in this one, which keeps every
// request it has read, is not counted with it.
int memory_figures(const LoopbackService& service, int checks) {
  const TemporaryDirectory home;
  write_fake_session(home);
  const ProcessResult run = run_command(
      {fs::read_symlink("/proc/self/exe").string(), std::to_string(checks), "tray-process"},
      {"HOME=" + home.path().string(), "https_proxy=" + service.proxy_url(),
       "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"},
      30min);
  std::fputs(run.out.c_str(), stdout);
  if (!run.exited || run.exit_status != 0) {
    std::fprintf(stderr, "the tray's process failed\n%s", run.err.c_str());
    return 1;
  }
  return 0;
}

// The child: `checks` real checks through the service its parent runs.
int tray_process(int checks) {
  (void)codex_session_file();
  Moment now{std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  TrayParts parts = real_tray_parts(TrayOptions{});
  parts.clock = [&now] { return now; };
  parts.program = QStringLiteral("/usr/bin/varnicle-tray");
  TrayApp tray(TrayOptions{}, parts);
  // VmRSS, and of it the anonymous pages (the heaps, the threads' stacks):
  // the rest is the libraries' files as far as they have been read.
  struct Resident {
    int checks;
    long all;
    long anonymous;
  };
  std::vector<Resident> rss;
  for (int i = 1; i <= checks; ++i) {
    tray.tick();
    if (!QTest::qWaitFor([&] { return tray.checks_ended() >= i; }, 30000)) {
      std::fprintf(stderr, "check %d never ended\n", i);
      return 1;
    }
    now.wall += 31min;
    now.steady += 31min;
    if (i == 1 || i == 100 || i % 500 == 0 || i == checks) {
      rss.push_back({i, status_field("/proc/self/status", "VmRSS"),
                     status_field("/proc/self/status", "RssAnon")});
    }
  }
  std::printf("| VmRSS after checks |");
  for (const Resident& r : rss) {
    std::printf(" %d: %ld KiB", r.checks, r.all);
  }
  std::printf(" |\n| of it, anonymous (RssAnon) |");
  for (const Resident& r : rss) {
    std::printf(" %d: %ld KiB", r.checks, r.anonymous);
  }
  std::printf(" |\n");
  return 0;
}

}  // namespace
}  // namespace varnicle::test

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::string part = argc > 2 ? argv[2] : "";
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (part == "tray-process") {
    return varnicle::test::tray_process(checks);
  }
  const varnicle::test::LoopbackService service(varnicle::test::THREE_CREDIT_SNAPSHOT);
  std::printf("| varnicle-tray | figure |\n|---|---|\n");
  const bool memory_only = part == "memory";
  if (!memory_only && varnicle::test::idle_figures(service) != 0) {
    return 1;
  }
  return varnicle::test::memory_figures(service, checks);
}
