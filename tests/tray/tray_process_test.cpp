// varnicle-tray as a sway user runs it: in waybar's tray on a headless sway of
// the test's own, with mako for notifications (tray_on_sway.hpp), checking
// through the loopback service. What the tray offers is read as the bar reads
// it, over the session bus (the StatusNotifierItem's properties, its dbusmenu
// layout); what it notifies as mako holds it; its window as sway's tree has it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/tray_on_sway.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* GDBUS = "/usr/bin/gdbus";
constexpr const char* WINDOW_TITLE = "Varnicle 확인";

// Two available credits: one two hours from its expiry, with a title that
// would be markup; one five days from it.
std::string snapshot_now() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return R"({"rateLimitResetCredits": {"availableCount": 2, "credits": [
    {"status": "available", "title": "<b>굵게</b> & <a href='x'>곧</a>", "expiresAt": )" +
         std::to_string(now + 2L * 3600 + 300) + R"(},
    {"status": "available", "title": "닷새 남은 크레딧", "expiresAt": )" +
         std::to_string(now + 5L * 24 * 3600) + R"(}]}})";
}

class TrayProcessTest : public ::testing::Test {
 protected:
  // The items waybar's watcher holds, as "service/path".
  std::vector<std::string> registered_items() const {
    const ProcessResult r = session_->run(
        {GDBUS, "call", "--session", "--dest", "org.kde.StatusNotifierWatcher", "--object-path",
         "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
         "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"},
        10s);
    std::vector<std::string> items;
    for (std::size_t at = r.out.find('\''); at != std::string::npos;) {
      const std::size_t end = r.out.find('\'', at + 1);
      if (end == std::string::npos) {
        break;
      }
      items.push_back(r.out.substr(at + 1, end - at - 1));
      at = r.out.find('\'', end + 1);
    }
    return items;
  }

  std::string item_call(const std::string& path, const std::vector<std::string>& call) const {
    const std::string service = item_.substr(0, item_.find('/'));
    std::vector<std::string> arguments{GDBUS,   "call",          "--session", "--dest",
                                       service, "--object-path", path,        "--method"};
    arguments.insert(arguments.end(), call.begin(), call.end());
    const ProcessResult r = session_->run(arguments, 10s);
    if (!r.exited || r.exit_status != 0) {
      throw std::runtime_error("gdbus failed: " + r.err);
    }
    return r.out;
  }

  std::string properties() const {
    return item_call("/StatusNotifierItem",
                     {"org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem"});
  }

  // The notifications mako holds: each one's summary and body.
  std::vector<std::pair<std::string, std::string>> notifications() const {
    const ProcessResult r = session_->run({"/usr/bin/makoctl", "list"}, 10s);
    std::vector<std::pair<std::string, std::string>> all;
    if (!r.exited || r.exit_status != 0) {
      return all;
    }
    const JsonValue list = parse_json(r.out);
    for (const JsonValue& group : list.as_object().find("data")->as_array()) {
      for (const JsonValue& n : group.as_array()) {
        const JsonObject& fields = n.as_object();
        all.emplace_back(fields.find("summary")->as_object().find("data")->as_string(),
                         fields.find("body")->as_object().find("data")->as_string());
      }
    }
    return all;
  }

  // sway's tree of windows, or why it could not be read.
  std::string windows() const {
    const ProcessResult r = session_->run({"/usr/bin/swaymsg", "-t", "get_tree"}, 10s);
    return r.exited && r.exit_status == 0 ? r.out : "swaymsg failed: " + r.err;
  }

  // Whether sway has a window of that title.
  bool window_shown() const {
    const ProcessResult r = session_->run({"/usr/bin/swaymsg", "-t", "get_tree"}, 10s);
    return r.exited && r.exit_status == 0 &&
           r.out.find(std::string("\"name\": \"") + WINDOW_TITLE + "\"") != std::string::npos;
  }

  // The loopback service with snapshot_now(), and the session, its bar held
  // when asked; the tray program installed for its user. Empty when the
  // session runs, else why the test cannot run here.
  std::string start_session(bool hold_bar) {
    try {
      service_ = std::make_unique<LoopbackService>(snapshot_now());
    } catch (const std::runtime_error& e) {
      return std::string("no loopback service here: ") + e.what();
    }
    try {
      session_ = std::make_unique<TrayOnSway>();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    write_fake_session(session_->home());
    session_->hand_over(".codex");
    std::vector<std::string> settings = sanitizer_settings();
    settings.push_back("https_proxy=" + service_->proxy_url());
    settings.push_back("HTTPS_PROXY=" + service_->proxy_url());
    settings.push_back("TZ=Asia/Seoul");
    settings.push_back("QT_QPA_PLATFORM=wayland");
    if (hold_bar) {
      session_->hold_bar();
    }
    session_->start(settings);
    program_ = session_->install(VARNICLE_TRAY);
    return {};
  }

  // Whether the tray's one item comes to waybar's watcher and shows the
  // count of snapshot_now(); the item is kept for item_call().
  bool icon_shows_the_count() {
    return wait_until(60s,
                      [&] {
                        const auto items = registered_items();
                        if (items.size() == 1) {
                          item_ = items[0];
                        }
                        return !item_.empty();
                      }) &&
           wait_until(60s, [&] {
             return properties().find("리셋 2 · 만료 임박 · 2시간") != std::string::npos;
           });
  }

  std::unique_ptr<LoopbackService> service_;
  std::unique_ptr<TrayOnSway> session_;
  fs::path program_;
  std::string item_;
};

TEST_F(TrayProcessTest, TheIconShowsTheCountRemindsOfTheNearExpiryAndOpensTheWindowWhenAsked) {
  if (const std::string why = start_session(false); !why.empty()) {
    GTEST_SKIP() << why;
  }
  BackgroundProcess tray(session_->as_user({program_.string()}), session_->environment());

  ASSERT_TRUE(icon_shows_the_count()) << session_->log();
  const std::string seen = properties();
  EXPECT_NE(seen.find("마지막 확인: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("'Title': <'varnicle-tray'>"), std::string::npos) << seen;
  EXPECT_NE(seen.find("'Menu': <objectpath '/MenuBar'>"), std::string::npos) << seen;
  const std::string menu =
      item_call("/MenuBar", {"com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
  for (const char* label : {"확인 결과 보기", "다시 확인", "로그인할 때 시작", "종료"}) {
    EXPECT_NE(menu.find(std::string("'label': <'") + label + "'>"), std::string::npos)
        << label << " in " << menu;
  }
  EXPECT_NE(menu.find("'toggle-type': <'checkmark'>"), std::string::npos) << menu;

  // One reminder, for the credit two hours from its expiry, its title as text.
  ASSERT_TRUE(wait_until(60s, [&] { return !notifications().empty(); })) << session_->log();
  const auto notices = notifications();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "리셋 크레딧 만료 예정");
  EXPECT_EQ(notices[0].second.find('<'), std::string::npos) << notices[0].second;
  EXPECT_NE(notices[0].second.find("&lt;b&gt;굵게&lt;/b&gt; &amp; &lt;a href='x'&gt;곧&lt;/a&gt;"),
            std::string::npos)
      << notices[0].second;
  EXPECT_NE(notices[0].second.find("2시간 4분 남음"), std::string::npos) << notices[0].second;
  if (const char* picture = std::getenv("VARNICLE_NOTIFICATION_SCREENSHOT")) {
    session_->screenshot_output(picture);
  }

  // A second start opens the first one's window and ends, and adds no icon.
  const ProcessResult second =
      run_command(session_->as_user({program_.string()}), session_->environment(), 30s);
  EXPECT_TRUE(second.exited && second.exit_status == 0) << second.err;
  // Generous: under a loaded machine's parallel tests the window's first
  // frame can take long, and only a window that never maps is a fault.
  EXPECT_TRUE(wait_until(120s, [&] { return window_shown(); })) << windows() << session_->log();
  EXPECT_EQ(registered_items().size(), 1u);

  // Closed, then opened again through the item's Activate, as a click does.
  session_->run({"/usr/bin/swaymsg", std::string("[title=\"") + WINDOW_TITLE + "\"] kill"});
  ASSERT_TRUE(wait_until(60s, [&] { return !window_shown(); }));
  item_call("/StatusNotifierItem", {"org.kde.StatusNotifierItem.Activate", "0", "0"});
  EXPECT_TRUE(wait_until(120s, [&] { return window_shown(); })) << windows() << session_->log();
  EXPECT_TRUE(tray.running());

  if (const char* picture = std::getenv("VARNICLE_TRAY_SCREENSHOT")) {
    session_->screenshot(picture);
  }
}

// Started at login before the panel: it checks all the same, says after a
// while that no tray shows its icon, and the icon comes when the panel does.
TEST_F(TrayProcessTest, AnIconStartedBeforeThePanelShowsWhenThePanelComes) {
  if (const std::string why = start_session(true); !why.empty()) {
    GTEST_SKIP() << why;
  }
  BackgroundProcess tray(session_->as_user({program_.string()}), session_->environment());
  ASSERT_TRUE(wait_until(60s, [&] { return service_->tunnels() >= 1; })) << session_->log();
  ASSERT_TRUE(wait_until(90s, [&] {
    for (const auto& [summary, body] : notifications()) {
      if (summary == "트레이 아이콘을 표시할 곳이 없습니다") {
        return true;
      }
    }
    return false;
  })) << session_->log();
  session_->release_bar();
  EXPECT_TRUE(icon_shows_the_count())
      << (item_.empty() ? "no item" : properties()) << session_->log();
  EXPECT_TRUE(tray.running());
}

}  // namespace
}  // namespace varnicle::test
