// The shipped program against a hostile or careless environment, as a process:
// a TLS key log file named in SSLKEYLOGFILE, crash dumps, and an X session
// without a session bus where libdbus would start a bus daemon of its own.
// The program is the real binary; the window is watched from inside by the
// test probe library (window_probe.cpp), the process from outside through
// /proc, the X server is an Xvfb of the test's own and the buses are private
// dbus-daemons.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the window probe saw, once it has written it.
struct Seen {
  std::string status;
  std::string report;
};

std::optional<Seen> probe_output(const fs::path& out) {
  const std::string text = read_file(out);
  const std::size_t status = text.find("status=");
  const std::size_t report = text.find("\nreport=");
  if (status == std::string::npos || report == std::string::npos) {
    return std::nullopt;
  }
  return Seen{text.substr(status + 7, report - status - 7), text.substr(report + 8)};
}

std::vector<std::string> environment_for(const fs::path& home, const fs::path& runtime_dir) {
  std::vector<std::string> env = {"HOME=" + home.string(),
                                  "XDG_RUNTIME_DIR=" + runtime_dir.string(), "LANG=C.UTF-8",
                                  "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  const std::vector<std::string> sanitizers = sanitizer_settings(/*on_an_x_server=*/true);
  env.insert(env.end(), sanitizers.begin(), sanitizers.end());
  return env;
}

std::vector<std::string> probe_settings(const fs::path& out, std::string_view until,
                                        std::string_view action) {
  return {"VARNICLE_PROBE_OUT=" + out.string(), "VARNICLE_PROBE_UNTIL=" + std::string(until),
          "VARNICLE_PROBE_ACTION=" + std::string(action)};
}

// ---- processes, seen from outside ----------------------------------------

std::string process_name(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') {
    name.pop_back();
  }
  return name;
}

std::vector<pid_t> all_processes() {
  std::vector<pid_t> pids;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    const auto digit = [](unsigned char ch) { return std::isdigit(ch) != 0; };
    if (!name.empty() && std::all_of(name.begin(), name.end(), digit)) {
      pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return pids;
}

// The child of this test process that runs the program, once its name is the
// program's (a wrapper it starts through has exec'd it by then).
pid_t find_program(const std::string& name) {
  for (const pid_t pid : all_processes()) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos) {
      continue;
    }
    std::istringstream fields(stat.substr(after_name + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == getpid() && process_name(pid) == name) {
      return pid;
    }
  }
  return 0;
}

// Every process on the machine whose environment names `home` as HOME: what
// the program started (and what those started) inherits it.
std::vector<std::string> processes_with_home(const fs::path& home) {
  const std::string entry = "HOME=" + home.string();
  std::vector<std::string> found;
  for (const pid_t pid : all_processes()) {
    const std::string environment = read_file("/proc/" + std::to_string(pid) + "/environ");
    std::size_t start = 0;
    while (start < environment.size()) {
      const std::size_t end = std::min(environment.find('\0', start), environment.size());
      if (std::string_view(environment).substr(start, end - start) == entry) {
        found.push_back(std::to_string(pid) + " " + process_name(pid));
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

// Everything under `root`: each name with its kind and its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      tree[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "folder";
    } else {
      tree[name] =
          "file of " + std::to_string(entry.file_size()) + " bytes: " + read_file(entry.path());
    }
  }
  return tree;
}

// ---- TLS key log -------------------------------------------------------------

TEST(HardenedProcessTest, WritesNoTlsKeyLogWhereSslKeyLogFileSaysTo) {
  std::unique_ptr<LoopbackService> service;
  try {
    service = std::make_unique<LoopbackService>(THREE_CREDIT_SNAPSHOT);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no loopback service here: " << e.what();
  }
  TemporaryDirectory home;
  write_fake_session(home);
  TemporaryDirectory keys;
  const fs::path out = keys.path() / "probe.txt";
  const fs::path key_log = keys.path() / "tls-keys.log";
  ProbeSettings probe(out);
  probe.until = "확인 완료";
  std::vector<std::string> env =
      probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe, service->proxy_url());
  env.push_back("SSLKEYLOGFILE=" + key_log.string());

  const ProcessResult result = run_process(VARNICLE_BINARY, env, 30s);
  ASSERT_FALSE(result.timed_out) << read_file(out);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");

  // A whole check went through TLS with the service, so libcurl had secrets
  // to log: without them there would be nothing to show.
  const std::optional<Seen> seen = probe_output(out);
  ASSERT_TRUE(seen.has_value()) << read_file(out);
  EXPECT_EQ(seen->status.rfind("확인 완료 · ", 0), 0u) << seen->status;
  EXPECT_EQ(seen->report.rfind("사용 가능한 크레딧: 2\n", 0), 0u) << seen->report;
  EXPECT_EQ(service->tunnels(), 1);

  EXPECT_FALSE(fs::exists(key_log));
}

// ---- core dumps ----------------------------------------------------------------

// Lets this process and its children dump core as far as the hard limit
// allows (a root test raises that too), for as long as it lives: the program
// must lower the limit itself, not inherit a zero from the test.
class CoreDumpsAllowed {
 public:
  CoreDumpsAllowed() {
    getrlimit(RLIMIT_CORE, &saved_);
    rlimit allowed = saved_;
    allowed.rlim_cur = allowed.rlim_max = geteuid() == 0 ? RLIM_INFINITY : saved_.rlim_max;
    setrlimit(RLIMIT_CORE, &allowed);
  }
  ~CoreDumpsAllowed() { setrlimit(RLIMIT_CORE, &saved_); }
  CoreDumpsAllowed(const CoreDumpsAllowed&) = delete;
  CoreDumpsAllowed& operator=(const CoreDumpsAllowed&) = delete;

  static rlim_t current() {
    rlimit now{};
    getrlimit(RLIMIT_CORE, &now);
    return now.rlim_cur;
  }

 private:
  rlimit saved_{};
};

// The soft and hard "Max core file size" of /proc/PID/limits.
std::pair<std::string, std::string> core_limits(pid_t pid) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/limits"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Max core file size", 0) == 0) {
      std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
      std::string soft, hard;
      fields >> soft >> hard;
      return {soft, hard};
    }
  }
  return {};
}

// The real user id of /proc/PID/status.
uid_t real_uid(pid_t pid) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      return static_cast<uid_t>(std::stoul(line.substr(4)));
    }
  }
  return 0;
}

TEST(HardenedProcessTest, RunsWithCoreDumpsDisabled) {
  CoreDumpsAllowed allowed;
  ASSERT_NE(CoreDumpsAllowed::current(), 0u) << "the hard limit already forbids core dumps";

  // The kernel shows a process that is not dumpable by giving its /proc files
  // to root, which only tells when the program runs as another user: as root,
  // the test runs it as nobody, from copies it can reach.
  TemporaryDirectory scratch;
  const fs::path home = scratch.path() / "home";
  fs::create_directories(home);
  std::string program = VARNICLE_BINARY;
  std::vector<std::string> env = environment_for(home, home);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  const fs::path out = home / "probe.txt";
  for (std::string& setting : probe_settings(out, "확인 실패", "stay")) {
    env.push_back(setting);
  }
  if (geteuid() == 0) {
    const fs::path binary = scratch.path() / "varnicle";
    const fs::path probe = scratch.path() / "window_probe.so";
    fs::copy_file(VARNICLE_BINARY, binary);
    fs::copy_file(VARNICLE_WINDOW_PROBE, probe);
    program = (scratch.path() / "as-nobody").string();
    std::ofstream(program) << "#!/bin/sh\nexec /usr/bin/setpriv --reuid=" << NOBODY
                           << " --regid=" << NOBODY
                           << " --clear-groups -- /usr/bin/env LD_PRELOAD='" << probe.string()
                           << "' '" << binary.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    ASSERT_EQ(chown(home.c_str(), NOBODY, NOBODY), 0);
    fs::permissions(home, fs::perms::owner_all);
  } else {
    env.push_back(std::string("LD_PRELOAD=") + VARNICLE_WINDOW_PROBE);
  }

  RunningProgram running(program, env, 40s);
  ASSERT_TRUE(wait_until(30s, [&] { return probe_output(out).has_value(); }))
      << "the window never showed its result: " << read_file(out);
  const pid_t pid = find_program("varnicle");
  ASSERT_NE(pid, 0);

  // Looked at while the window is up; then the program is ended (it is ours).
  EXPECT_EQ(core_limits(pid), std::make_pair(std::string("0"), std::string("0")));
  struct stat proc_entry {};
  EXPECT_EQ(stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &proc_entry), 0);
  const uid_t uid = real_uid(pid);
  EXPECT_NE(uid, 0u);
  EXPECT_EQ(proc_entry.st_uid, 0u) << "the program (uid " << uid << ") is still dumpable";

  kill(pid, SIGTERM);
  const ProcessResult result = running.result();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGTERM);
}

// ---- D-Bus ---------------------------------------------------------------------

// A display of the test's own, on the xcb platform the program uses in a real
// X session (the offscreen platform has no D-Bus use to test).
class OnAnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      x_server_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
          "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << e.what();
    }
    const std::string number = x_server_->next_line(20s);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    fs::create_directories(home_.path() / ".codex");
    std::ofstream(home_.path() / ".config-of-the-user") << "kept as it is\n";
  }

  std::vector<std::string> program_environment(const fs::path& runtime_dir,
                                               std::string_view action) const {
    std::vector<std::string> env = environment_for(home_.path(), runtime_dir);
    env.push_back("DISPLAY=" + display_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back(std::string("LD_PRELOAD=") + VARNICLE_WINDOW_PROBE);
    for (std::string& setting : probe_settings(probe_out(), "확인 실패", action)) {
      env.push_back(setting);
    }
    return env;
  }
  fs::path probe_out() const { return scratch_.path() / "probe.txt"; }

  std::unique_ptr<BackgroundProcess> x_server_;
  std::string display_;
  TemporaryDirectory home_;
  TemporaryDirectory scratch_;
};

TEST_F(OnAnXServer, WithoutASessionBusStartsNoDaemonAndLeavesHomeAsItWas) {
  if (!fs::exists("/usr/bin/dbus-launch")) {
    GTEST_SKIP() << "dbus-launch (dbus-x11) is not installed: libdbus could not autolaunch";
  }
  struct Case {
    std::string_view name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"no address at all", {}},
      {"an empty address, which libdbus takes for none", {"DBUS_SESSION_BUS_ADDRESS="}},
  };
  const auto before = tree_of(home_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory runtime_dir;  // holds no user bus
    std::vector<std::string> env = program_environment(runtime_dir.path(), "close-request");
    env.insert(env.end(), c.extra.begin(), c.extra.end());
    fs::remove(probe_out());

    const ProcessResult result = run_process(VARNICLE_BINARY, env, 30s);
    ASSERT_FALSE(result.timed_out) << read_file(probe_out());
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const std::optional<Seen> seen = probe_output(probe_out());
    ASSERT_TRUE(seen.has_value()) << read_file(probe_out());
    EXPECT_EQ(seen->status.rfind("확인 실패 · ", 0), 0u) << seen->status;

    EXPECT_EQ(tree_of(home_.path()), before);
    EXPECT_EQ(processes_with_home(home_.path()), std::vector<std::string>{});
  }
}

// The connections on the bus at `address`, by the process id behind each.
std::set<pid_t> bus_client_pids(const std::string& address) {
  auto ask = [&](const std::string& call) {
    const std::string command = "dbus-send --bus='" + address +
                                "' --reply-timeout=2000 --print-reply=literal"
                                " --dest=org.freedesktop.DBus / org.freedesktop.DBus." +
                                call + " 2>/dev/null";
    std::string reply;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      std::array<char, 4096> bytes{};
      std::size_t n = 0;
      while ((n = fread(bytes.data(), 1, bytes.size(), pipe)) > 0) {
        reply.append(bytes.data(), n);
      }
      pclose(pipe);
    }
    return reply;
  };
  std::set<pid_t> pids;
  std::istringstream names(ask("ListNames"));
  std::string name;
  while (names >> name) {
    if (name.front() != ':') {
      continue;
    }
    std::istringstream reply(ask("GetConnectionUnixProcessID string:" + name));
    std::string type;
    long pid = 0;
    if (reply >> type >> pid && type == "uint32") {
      pids.insert(static_cast<pid_t>(pid));
    }
  }
  return pids;
}

TEST_F(OnAnXServer, UsesARunningSessionBus) {
  struct Case {
    std::string_view name;
    bool address_in_environment;  // else only the user bus socket in XDG_RUNTIME_DIR
  };
  const Case cases[] = {
      {"named by DBUS_SESSION_BUS_ADDRESS", true},
      {"the user bus at $XDG_RUNTIME_DIR/bus", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory runtime_dir;
    const fs::path config = runtime_dir.path() / "bus.conf";
    // A session bus with no services to activate, so the test starts no
    // more than the daemon it ends.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << (runtime_dir.path() / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                             "<allow own=\"*\"/></policy>"
                             "</busconfig>\n";
    BackgroundProcess bus(
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"});
    const std::string address = bus.next_line(20s);
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";

    std::vector<std::string> env = program_environment(runtime_dir.path(), "close-request");
    const fs::path go = scratch_.path() / "go";
    fs::remove(go);
    env.push_back("VARNICLE_PROBE_GO_FILE=" + go.string());
    if (c.address_in_environment) {
      env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    }

    RunningProgram running(VARNICLE_BINARY, env, 40s);
    pid_t pid = 0;
    const bool connected = wait_until(30s, [&] {
      if (pid == 0) {
        pid = find_program("varnicle");
      }
      return pid != 0 && bus_client_pids(address).count(pid) == 1;
    });
    std::ofstream(go).put('1');
    const ProcessResult result = running.result();
    EXPECT_TRUE(connected) << "the program (pid " << pid << ") never connected to the bus";
    ASSERT_FALSE(result.timed_out) << read_file(probe_out());
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exit_status, 0);
  }
}

}  // namespace
}  // namespace varnicle::test
