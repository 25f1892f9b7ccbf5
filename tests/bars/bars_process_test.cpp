// The configurations the README shows for the bars that read --line, run as
// pasted (docs/bars/) by the real bar, with the shipped program on PATH as
// `varnicle-cli`: what the bar shows for a good answer, an expiry within the
// warning time and a failed check, and, for tmux, that redraws make no more
// requests; polybar on an Xvfb of its own, its picture (xwd) the same as the
// same bar's with a module that prints the expected line. Each bar is
// skipped, saying so, where it is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/loopback_service_suite.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/tls_test_server.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The configurations, as the README shows them.
fs::path bars() { return VARNICLE_BARS; }

// One available credit that expires a day after now: within the default
// warning time of 72 hours.
std::string expiring_tomorrow() {
  const auto tomorrow =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + 24h);
  return R"({"availableCount": 1, "credits": [{"status": "available", "expiresAt": )" +
         std::to_string(tomorrow.time_since_epoch().count()) + "}]}";
}

bool installed(const fs::path& tool) { return fs::exists(tool); }

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BarConfigurations, TheReadmeShowsEachOneAsItsFileHoldsIt) {
  // Kept once: the README's block for each file is the file, so that what a
  // user pastes is what the tests run.
  const std::string readme = file_text(VARNICLE_README);
  ASSERT_FALSE(readme.empty());
  int shown = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(bars())) {
    SCOPED_TRACE(entry.path().filename().string());
    std::string text = file_text(entry.path());
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    EXPECT_NE(readme.find("\n" + text + "```\n"), std::string::npos)
        << "the README does not show this file as it is";
    EXPECT_NE(readme.find("(docs/bars/" + entry.path().filename().string() + ")"),
              std::string::npos)
        << "the README does not link this file";
    ++shown;
  }
  EXPECT_EQ(shown, 7);
}

class BarTest : public LoopbackServiceSuite {
 protected:
  void SetUp() override {
    LoopbackServiceSuite::SetUp();
    if (IsSkipped()) {
      return;
    }
    fs::create_directories(bin_.path());
    fs::create_symlink(VARNICLE_CLI, bin_.path() / "varnicle-cli");
    // As the README says to install it: a copy, made executable.
    fs::copy_file(bars() / "varnicle-line-cached", bin_.path() / "varnicle-line-cached");
    fs::permissions(bin_.path() / "varnicle-line-cached", fs::perms::owner_exec,
                    fs::perm_options::add);
  }

  // A home of its own (with a credential file unless `signed_in` is false)
  // and the environment a bar runs in, the program on PATH.
  std::vector<std::string> environment(const TemporaryDirectory& home, bool signed_in) const {
    if (signed_in) {
      write_fake_session(home);
    }
    std::vector<std::string> env = program_environment(home.path(), service().proxy_url());
    set_variable(env, "PATH=" + bin_.path().string() + ":/usr/bin:/bin");
    set_variable(env, "TZ=Asia/Seoul");
    set_variable(env, "TMUX_TMPDIR=" + home.path().string());
    return env;
  }

  TemporaryDirectory bin_;
};

// What i3blocks shows for the block named varnicle: its i3bar protocol line.
struct Block {
  std::string full_text;
  bool urgent = false;
};

// Reads i3blocks' output until the varnicle block has a text, at most 30 s.
std::optional<Block> first_block(BackgroundProcess& bar) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string line = bar.next_line(5s);
    if (line.empty() && !bar.running()) {
      return std::nullopt;
    }
    // The protocol is one endless array of status lines: "[" (here on the
    // first status line's row), then ",[...]" for each later one.
    if (line.rfind(",[", 0) == 0 || line.rfind("[[", 0) == 0) {
      line.erase(0, 1);
    }
    if (line.empty() || line.front() != '[' || line.back() != ']') {
      continue;
    }
    const JsonValue status_line = parse_json(line);
    for (const JsonValue& item : status_line.as_array()) {
      const JsonObject& block = item.as_object();
      const JsonValue* name = block.find("name");
      const JsonValue* text = block.find("full_text");
      if (name != nullptr && name->is_string() && name->as_string() == "varnicle" &&
          text != nullptr && text->is_string() && !text->as_string().empty()) {
        const JsonValue* urgent = block.find("urgent");
        return Block{text->as_string(),
                     urgent != nullptr && urgent->is_bool() && urgent->as_bool()};
      }
    }
  }
  return std::nullopt;
}

TEST_F(BarTest, I3blocksShowsTheLineAndMarksAFailureUrgent) {
  if (!installed("/usr/bin/i3blocks")) {
    GTEST_SKIP() << "i3blocks is not installed (scripts/install-deps test)";
  }
  struct Case {
    std::string_view name;
    std::string_view configuration;
    std::string_view text_start;
    bool signed_in;
    bool expiring;
    bool urgent;
  };
  const Case cases[] = {
      {"the block", "i3blocks.conf", "리셋 2 · 만료 시각 지남 (", true, false, false},
      {"the block, a credit expiring", "i3blocks.conf", "리셋 1 · 만료 임박 · ", true, true, false},
      {"the block, a failed check", "i3blocks.conf", "리셋 ? · 자격 증명 오류", false, false, true},
      {"the urgent block", "i3blocks-urgent.conf", "리셋 2 · 만료 시각 지남 (", true, false, false},
      {"the urgent block, a credit expiring", "i3blocks-urgent.conf", "리셋 1 · 만료 임박 · ", true,
       true, true},
      {"the urgent block, a failed check", "i3blocks-urgent.conf", "리셋 ? · 자격 증명 오류", false,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expiring) {
      service().answer_with(reply(200, expiring_tomorrow()));
    } else {
      service().answer(true);
    }
    TemporaryDirectory home;
    BackgroundProcess bar({"i3blocks", "-c", (bars() / c.configuration).string()},
                          environment(home, c.signed_in));
    const std::optional<Block> block = first_block(bar);
    ASSERT_TRUE(block.has_value()) << "i3blocks showed no varnicle block";
    EXPECT_EQ(block->full_text.rfind(c.text_start, 0), 0U) << block->full_text;
    EXPECT_EQ(block->urgent, c.urgent) << block->full_text;
  }
}

// A tmux server of its own whose client is drawn in the pane of a second
// one, so that the status line the client draws can be read.
class NestedTmux {
 public:
  NestedTmux(const std::vector<std::string>& environment, const fs::path& configuration)
      : environment_(environment) {
    const ProcessResult started = run_command(
        {"/usr/bin/tmux", "-L", "outer", "-f", "/dev/null", "new-session", "-d", "-x", "200", "-y",
         "10", "exec /usr/bin/tmux -L inner -f '" + configuration.string() + "' new-session"},
        environment_, 20s);
    started_ = started.exited && started.exit_status == 0;
  }
  ~NestedTmux() {
    run_command({"/usr/bin/tmux", "-L", "inner", "kill-server"}, environment_, 20s);
    run_command({"/usr/bin/tmux", "-L", "outer", "kill-server"}, environment_, 20s);
  }
  NestedTmux(const NestedTmux&) = delete;
  NestedTmux& operator=(const NestedTmux&) = delete;

  bool started() const { return started_; }

  // The inner client's last row: its status line.
  std::string status_line() const {
    const ProcessResult shown =
        run_command({"/usr/bin/tmux", "-L", "outer", "capture-pane", "-p"}, environment_, 20s);
    std::string screen = shown.out;
    while (!screen.empty() && screen.back() == '\n') {
      screen.pop_back();
    }
    return screen.substr(screen.rfind('\n') + 1);
  }

  // Runs a tmux command in the inner server.
  void command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"/usr/bin/tmux", "-L", "inner"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = run_command(argv, environment_, 20s);
    EXPECT_EQ(result.exit_status, 0) << result.err;
  }

 private:
  std::vector<std::string> environment_;
  bool started_ = false;
};

TEST_F(BarTest, TmuxShowsTheLineAfterWhatWasThereAndRedrawsMakeNoRequests) {
  if (!installed("/usr/bin/tmux")) {
    GTEST_SKIP() << "tmux is not installed (scripts/install-deps test)";
  }
  struct Case {
    std::string_view name;
    bool signed_in;
    std::string_view text;
  };
  const Case cases[] = {
      {"a good answer", true, "리셋 2 · 만료 시각 지남 ("},
      {"a failed check", false, "리셋 ? · 자격 증명 오류"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const std::vector<std::string> env = environment(home, c.signed_in);
    const int tunnels_before = service().tunnels();
    NestedTmux tmux(env, bars() / "tmux.conf");
    ASSERT_TRUE(tmux.started());
    std::string status;
    EXPECT_TRUE(wait_until(30s, [&] {
      status = tmux.status_line();
      return status.find(c.text) != std::string::npos;
    })) << status;
    // tmux's own status-right (the clock and date) is still there, before it.
    EXPECT_LT(status.find(':'), status.find(c.text)) << status;
    const int tunnels_shown = service().tunnels() - tunnels_before;
    EXPECT_LE(tunnels_shown, 1);

    // Window switches redraw the status line and rerun #(); the script
    // answers from its file.
    for (int i = 0; i < 4; ++i) {
      tmux.command({"new-window"});
      tmux.command({"last-window"});
    }
    tmux.command({"refresh-client", "-S"});
    EXPECT_FALSE(wait_until(3s, [&] { return service().tunnels() - tunnels_before > 1; }))
        << "a redraw made another request";
    EXPECT_NE(tmux.status_line().find(c.text), std::string::npos) << tmux.status_line();
  }
}

// An X server of its own (Xvfb) and a polybar on it, whose bar is the top of
// the screen.
class PolybarOnXvfb {
 public:
  // `module_file` holds the varnicle module; the bar around it is the test's.
  PolybarOnXvfb(const TemporaryDirectory& home, std::vector<std::string> environment,
                const fs::path& module_file)
      : x_server_({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "480x40x24"}) {
    display_ = ":" + x_server_.next_line(20s);
    environment.push_back("DISPLAY=" + display_);
    environment_ = environment;
    const fs::path configuration = home.path() / ("polybar" + display_.substr(1) + ".ini");
    std::ofstream(configuration) << "[bar/test]\nwidth = 480\nheight = 32\n"
                                    "background = #000000\nforeground = #ffffff\n"
                                    "font-0 = Noto Sans CJK KR:size=11;3\n"
                                    "modules-left = varnicle\n\n"
                                    "include-file = "
                                 << module_file.string() << "\n";
    blank_ = picture();
    bar_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/polybar", "-q", "-c", configuration.string(), "test"},
        environment_);
  }

  bool started() const { return display_.size() > 1; }
  // The screen's picture before the bar started.
  const std::string& blank() const { return blank_; }

  // The screen's picture, as xwd writes it.
  std::string picture() const {
    return run_command({"/usr/bin/xwd", "-root", "-silent"}, environment_, 20s).out;
  }

 private:
  BackgroundProcess x_server_;
  std::string display_;
  std::vector<std::string> environment_;
  std::string blank_;
  std::unique_ptr<BackgroundProcess> bar_;
};

TEST_F(BarTest, PolybarDrawsTheLineAndAFailedChecksWords) {
  // The bar with the pasted module must come to draw exactly what the same
  // bar draws for a module that prints the expected line itself.
  for (const char* tool : {"/usr/bin/polybar", "/usr/bin/Xvfb", "/usr/bin/xwd"}) {
    if (!installed(tool)) {
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps test)";
    }
  }
  struct Case {
    std::string_view name;
    bool signed_in;
    std::string_view line;
  };
  const Case cases[] = {
      {"a good answer", true, "리셋 2 · 만료 시각 지남 (2025-04-07 00:00)"},
      {"a failed check", false, "리셋 ? · 자격 증명 오류"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const std::vector<std::string> env = environment(home, c.signed_in);
    const fs::path expected_module = home.path() / "expected.ini";
    std::ofstream(expected_module) << "[module/varnicle]\ntype = custom/script\nexec = echo '"
                                   << c.line << "'\ninterval = 300\n";
    PolybarOnXvfb pasted(home, env, bars() / "polybar.ini");
    PolybarOnXvfb expected(home, env, expected_module);
    ASSERT_TRUE(pasted.started() && expected.started()) << "Xvfb did not start";
    std::string drawn;
    std::string wanted;
    EXPECT_TRUE(wait_until(30s, [&] {
      drawn = pasted.picture();
      wanted = expected.picture();
      return drawn != pasted.blank() && drawn == wanted;
    })) << "the pasted module never drew the line";
  }
}

}  // namespace
}  // namespace varnicle::test
