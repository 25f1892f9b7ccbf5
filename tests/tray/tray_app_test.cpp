// The tray on Qt's offscreen platform, with its check and its clocks in the
// test's hands: what the icon and the tooltip say after each kind of check,
// what it notifies, its window and its autostart entry.
#include "tray/tray_app.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <deque>
#include <filesystem>
#include <mutex>

#include "tests/support/scoped_environment.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tray/tray_icon_image.hpp"

#if defined(Q_OS_WIN)
#include <windows.h>

#include <optional>
#include <string>
#endif

namespace varnicle {
namespace {

using namespace std::chrono_literals;

#if defined(Q_OS_WIN)
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
#endif

// A fixed UTC midnight, which reads as 09:00 in the Asia/Seoul zone the first test sets, as its
// tooltips expect.
constexpr std::chrono::sys_seconds START{std::chrono::sys_days(std::chrono::year(2025) / 3 / 1)};

// The tray's parts with results the test queues and clocks it moves.
struct Harness {
  // Guards results, which queue() fills and the check callback drains, possibly on different
  // threads.
  std::mutex lock;
  std::deque<TrayCheckResult> results;
  Moment now{std::chrono::system_clock::time_point(START),
             std::chrono::steady_clock::time_point(1000h)};

  TrayParts parts() {
    TrayParts parts;
    // Each check takes the oldest queued result; an empty deque has no front, so every start(),
    // tick() or check_now() that runs a check needs a queue() first.
    parts.check = [this] {
      const std::lock_guard<std::mutex> hold(lock);
      TrayCheckResult r = results.front();
      results.pop_front();
      return r;
    };
    parts.clock = [this] { return now; };
    parts.viewer_stages = real_check_stages();
    // A path with a space, which the autostart entry must quote.
    parts.program = QStringLiteral("/opt/my tray/varnicle-tray");
    return parts;
  }
  void queue(TrayCheckResult r) {
    r.checked_at = now.wall;
    const std::lock_guard<std::mutex> hold(lock);
    results.push_back(std::move(r));
  }
  void pass(std::chrono::seconds t) {
    now.wall += t;
    now.steady += t;
  }
};

// Each entry of left becomes an available credit expiring that long after START, titled with
// markup a notification must not render; count is set apart from how many credits are listed.
TrayCheckResult success(long long count, const std::vector<std::chrono::seconds>& left,
                        std::string line) {
  TrayCheckResult r;
  r.succeeded = true;
  r.snapshot.available_count = count;
  r.snapshot.line = std::move(line);
  for (const auto l : left) {
    r.snapshot.credits.push_back(TrayCredit{"<i>주간</i>", std::to_string(l.count()), START + l});
  }
  return r;
}

TrayCheckResult failure(FailureKind kind, std::string message) {
  TrayCheckResult r;
  r.failure_kind = kind;
  r.failure_message = std::move(message);
  return r;
}

// Runs the event loop until at least ended checks have finished, or fails after ten seconds.
bool wait_for_checks(const TrayApp& tray, int ended) {
  return QTest::qWaitFor([&] { return tray.checks_ended() >= ended; }, 10000);
}

// Four checks, each after its gap, are compared on icon, on the tooltip of both the tray and its
// QSystemTrayIcon, and on whether the schedule timer runs.
TEST(TrayAppTest, TheIconAndTooltipFollowEachCheckAndARefusedLoginStopsTheSchedule) {
  const test::ScopedTimeZone zone("Asia/Seoul");
  Harness h;
  TrayApp tray(TrayOptions{}, h.parts());
  EXPECT_EQ(tray.icon_state(), IconState::kNeutral);
  EXPECT_EQ(tray.tooltip(), QStringLiteral("리셋 크레딧을 처음 확인하고 있습니다..."));

  struct Step {
    const char* name;
    TrayCheckResult result;
    IconState state;
    bool timer;
    QString tooltip;
  };
  // A credit is expiring once its time left is within warn_within, 72 hours by default: five days
  // is not; three hours from START, seen 35 minutes in, is.
  const Step steps[] = {
      {"a credit five days away", success(2, {120h}, "리셋 2 · 5일 남음 (2025-03-06 09:00)"),
       IconState::kAvailable, true,
       QStringLiteral("리셋 2 · 5일 남음 (2025-03-06 09:00)\n마지막 확인: 2025-03-01 09:00")},
      {"a failure", failure(FailureKind::kNetwork, "네트워크 오류"), IconState::kFailed, true,
       QStringLiteral("리셋 ? · 네트워크 오류\n네트워크 오류\n마지막 확인: 2025-03-01 09:30")},
      {"a credit three hours away", success(1, {3h}, "리셋 1 · ..."), IconState::kExpiring, true,
       QStringLiteral("리셋 1 · ...\n마지막 확인: 2025-03-01 09:35")},
      {"the login refused", failure(FailureKind::kLogin, "로그인이 만료되었습니다."),
       IconState::kFailed, false,
       QStringLiteral(
           "리셋 ? · 로그인 필요\n로그인이 만료되었습니다.\n터미널에서 codex login을 실행한 뒤 "
           "메뉴의 \"다시 확인\"을 누르세요.\n마지막 확인: 2025-03-01 10:05")},
  };
  // Cumulative 0, 30, 35 and 65 minutes after START, the last-check times in the tooltips above.
  const std::chrono::seconds gaps[] = {0s, 30min, 5min, 30min};
  int checks = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    h.pass(gaps[i]);
    h.queue(steps[i].result);
    // start() runs the first check; tick() stands in for the timer firing after that.
    if (i == 0) {
      tray.start();
    } else {
      tray.tick();
    }
    ASSERT_TRUE(wait_for_checks(tray, ++checks));
    EXPECT_EQ(tray.icon_state(), steps[i].state);
    EXPECT_EQ(tray.tooltip(), steps[i].tooltip);
    ASSERT_NE(tray.icon(), nullptr);
    EXPECT_EQ(tray.icon()->toolTip(), steps[i].tooltip);
    // A network failure keeps the schedule; only the refused login stops it.
    EXPECT_EQ(tray.timer().active(), steps[i].timer);
  }
  // Stopped: a day later still nothing; 다시 확인 starts one.
  h.pass(24h);
  // No result is queued, so a started check would have nothing to take; the unchanged
  // checks_started shows none began.
  tray.tick();
  EXPECT_EQ(tray.checks_started(), checks);
  h.queue(success(1, {}, "리셋 1"));
  // check_now runs a check even with the schedule stopped, and restarts the timer.
  tray.check_now();
  ASSERT_TRUE(wait_for_checks(tray, ++checks));
  EXPECT_EQ(tray.icon_state(), IconState::kAvailable);
  EXPECT_TRUE(tray.timer().active());
  // Until the next check, or a minute where the timer would miss a sleep.
  EXPECT_EQ(tray.timer().wait(), tray.timer().longest_wait().value_or(30min));
}

// A credit two hours off is inside the warning window, so the first check warns; the next warns
// again at the one-hour step and reports the count rising from 1 to 2.
TEST(TrayAppTest, NotifiesANearExpiryOnceAndAnArrivalWithTheBodyEscaped) {
  Harness h;
  TrayApp tray(TrayOptions{}, h.parts());
  QSignalSpy notified(&tray, &TrayApp::notified);
  h.queue(success(1, {2h}, "리셋 1"));
  tray.start();
  ASSERT_TRUE(wait_for_checks(tray, 1));
  // Where no tray is (offscreen), the first notification says how to get one;
  // Windows always has its notification area.
  const qsizetype advice = QSystemTrayIcon::isSystemTrayAvailable() ? 0 : 1;
  ASSERT_EQ(notified.size(), advice + 1);
  if (advice == 1) {
    EXPECT_EQ(notified[0][0].toString(), QStringLiteral("트레이 아이콘을 표시할 곳이 없습니다"));
  }
  EXPECT_EQ(notified[advice][0].toString(), QStringLiteral("리셋 크레딧 만료 예정"));
  // The freedesktop service may read a body as markup; a balloon shows its
  // text as it is, so there the title arrives unchanged.
#if defined(Q_OS_WIN)
  const QString hostile_title = QStringLiteral("<i>주간</i>\n만료: ");
#else
  // Elsewhere <, > and & become entities; only a prefix is compared because the expiry text
  // follows.
  const QString hostile_title = QStringLiteral("&lt;i&gt;주간&lt;/i&gt;\n만료: ");
#endif
  EXPECT_TRUE(notified[advice][1].toString().startsWith(hostile_title))
      << notified[advice][1].toString().toStdString();

  // The credit expires at START plus 2 hours, so 59 minutes are left, under the one-hour step.
  h.pass(61min);  // the 1-hour step's moment
  h.queue(success(2, {2h}, "리셋 2"));
  tray.tick();
  ASSERT_TRUE(wait_for_checks(tray, 2));
  // Two notices from this check: the reminder and, since the count went from 1 to 2, an arrival.
  ASSERT_EQ(notified.size(), advice + 3);
  EXPECT_EQ(notified[advice + 1][0].toString(), QStringLiteral("리셋 크레딧 만료 예정"));
  EXPECT_EQ(notified[advice + 2][1].toString(), QStringLiteral("사용할 수 있는 리셋 크레딧: 2개"));
}

TEST(TrayAppTest, TheMenuSpeaksKoreanAndItsFirstItemOpensTheWindowAsABalloonsClickDoes) {
  Harness h;
  TrayApp tray(TrayOptions{}, h.parts());
  QStringList labels;
  // Separators show as -, so the order of items and separator is checked in one list.
  for (const QAction* action : tray.menu().actions()) {
    labels << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  EXPECT_EQ(labels, (QStringList{QStringLiteral("확인 결과 보기"), QStringLiteral("다시 확인"),
                                 QStringLiteral("로그인할 때 시작"), QStringLiteral("-"),
                                 QStringLiteral("종료")}));
  ASSERT_NE(tray.icon(), nullptr);
  EXPECT_EQ(tray.icon()->contextMenu(), &tray.menu());
  // The first item is the window item; triggering it opens the window before this returns.
  tray.menu().actions().front()->trigger();
  ASSERT_TRUE(tray.window());
  EXPECT_TRUE(tray.window()->isVisible());
#if defined(Q_OS_WIN)
  // A click on a balloon (a toast on Windows 10 and 11) opens it too.
  QPointer<QWidget> first = tray.window();
  first->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
  emit tray.icon()->messageClicked();
  ASSERT_TRUE(tray.window());
  EXPECT_TRUE(tray.window()->isVisible());
#endif
  tray.window()->close();
}

// open_window reuses a live window and builds a new one only once the old one is gone.
TEST(TrayAppTest, OpensOneWindowRaisesItWhenOpenAndANewOneOnceClosed) {
  Harness h;
  TrayApp tray(TrayOptions{}, h.parts());
  tray.open_window();
  QPointer<QWidget> first = tray.window();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  tray.open_window();
  EXPECT_EQ(tray.window(), first);
  first->close();
  // The deletion may come later from the event loop, so the test waits for the pointer to clear.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
  tray.open_window();
  ASSERT_TRUE(tray.window());
  EXPECT_TRUE(tray.window()->isVisible());
  tray.window()->close();
}

#if defined(Q_OS_WIN)
// The user's Run value of that name, or nothing.
std::optional<std::wstring> run_value(const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The byte count includes the terminating null, e.g. a 5-character value gives 12 bytes, 6
  // wchar_t, cut to 5.
  value.resize(size / sizeof(wchar_t) - 1);
  return value;
}

void set_run_value(const wchar_t* name, const std::optional<std::wstring>& value) {
  if (value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, name, REG_SZ, value->c_str(),
                    static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, name);
  }
}

// The user's own value, put back whatever the test does: on a real Windows
// this is the developer's autostart.
struct KeptRunValue {
  // Member initializers run before the constructor body, so the value is saved before it is
  // deleted.
  std::optional<std::wstring> kept = run_value(L"Varnicle Tray");
  KeptRunValue() { set_run_value(L"Varnicle Tray", std::nullopt); }
  ~KeptRunValue() { set_run_value(L"Varnicle Tray", kept); }
  KeptRunValue(const KeptRunValue&) = delete;
  KeptRunValue& operator=(const KeptRunValue&) = delete;
};

// Each case starts with no value, ticks and then clears the action, reading the registry after
// each; default options add no arguments to the quoted path.
TEST(TrayAppTest, TheRunValueIsWrittenOnlyWhenTickedWithTheQuotedPathAndRemovedWhenCleared) {
  const KeptRunValue kept;
  struct Case {
    const char* name;
    TrayOptions options;
    std::wstring value;
  };
  const Case cases[] = {
      {"the installer's value", TrayOptions{}, LR"("C:\Program Files\My Tray\varnicle-tray.exe")"},
      {"with the options it runs with", TrayOptions{15min, 24h, false},
       LR"("C:\Program Files\My Tray\varnicle-tray.exe" --every 15 --warn-within 24)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    TrayParts parts = h.parts();
    // Given with forward slashes; the value holds backslashes, so the path is written in native
    // form and quoted for its spaces.
    parts.program = QStringLiteral("C:/Program Files/My Tray/varnicle-tray.exe");
    TrayApp tray(c.options, std::move(parts));
    ASSERT_NE(tray.start_at_login_action(), nullptr);
    EXPECT_FALSE(tray.start_at_login_action()->isChecked());
    EXPECT_EQ(run_value(L"Varnicle Tray"), std::nullopt);

    tray.start_at_login_action()->trigger();
    EXPECT_TRUE(tray.start_at_login_action()->isChecked());
    EXPECT_EQ(run_value(L"Varnicle Tray"), c.value);

    tray.start_at_login_action()->trigger();
    EXPECT_FALSE(tray.start_at_login_action()->isChecked());
    EXPECT_EQ(run_value(L"Varnicle Tray"), std::nullopt);
  }
  // A value the installer wrote shows as ticked in a tray started later.
  set_run_value(L"Varnicle Tray", LR"("C:\Varnicle\varnicle-tray.exe")");
  Harness h;
  // Built after the value was set, so the tick comes from reading the registry at construction.
  const TrayApp tray(TrayOptions{}, h.parts());
  EXPECT_TRUE(tray.start_at_login_action()->isChecked());
}
#else
TEST(TrayAppTest, TheAutostartEntryIsWrittenOnlyWhenTickedAndRemovedWhenCleared) {
  const test::TemporaryDirectory config;
  const test::ScopedEnvironment xdg("XDG_CONFIG_HOME", config.path().string());
  const std::filesystem::path entry = config.path() / "autostart" / "varnicle-tray.desktop";
  Harness h;
  TrayApp tray(TrayOptions{15min, 24h, false}, h.parts());
  ASSERT_NE(tray.start_at_login_action(), nullptr);
  EXPECT_FALSE(tray.start_at_login_action()->isChecked());
  // Nothing is written before the action is ticked, not even the autostart folder.
  EXPECT_FALSE(std::filesystem::exists(config.path() / "autostart"));

  tray.start_at_login_action()->trigger();
  EXPECT_TRUE(tray.start_at_login_action()->isChecked());
  QFile file(QString::fromStdString(entry.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
  // Each Exec argument is quoted on its own, with 15 minutes and 24 hours written as --every 15
  // and --warn-within 24.
  EXPECT_TRUE(text.contains(QStringLiteral(
      "\nExec=\"/opt/my tray/varnicle-tray\" \"--every\" \"15\" \"--warn-within\" \"24\"\n")))
      << text.toStdString();

  tray.start_at_login_action()->trigger();
  EXPECT_FALSE(tray.start_at_login_action()->isChecked());
  EXPECT_FALSE(std::filesystem::exists(entry));
}
#endif

TEST(TrayIconImageTest, EachStateHasItsOwnShapeAndEachCountItsOwnFigureAtEverySize) {
  EXPECT_EQ(icon_figure(std::nullopt), QStringLiteral("?"));
  EXPECT_EQ(icon_figure(0), QStringLiteral("0"));
  EXPECT_EQ(icon_figure(99), QStringLiteral("99"));
  EXPECT_EQ(icon_figure(100), QStringLiteral("99+"));
  for (const int pixels : {16, 22, 24, 32, 44, 48, 64}) {
    SCOPED_TRACE(pixels);
    const auto opaque = [&](IconState s, double x, double y) {
      const QImage image = tray_icon_image(s, 3, pixels);
      // Fractions map to pixels, e.g. 0.1 at 16 px reads column and row int(0.1 × 15) = 1; alpha
      // above 128 counts as opaque.
      return qAlpha(image.pixel(static_cast<int>(x * (pixels - 1)),
                                static_cast<int>(y * (pixels - 1)))) > 128;
    };
    // The corners tell the shapes apart: a square fills them, a circle none,
    // a triangle the two at its base; the ring is hollow.
    EXPECT_TRUE(opaque(IconState::kExpiring, 0.1, 0.1));
    EXPECT_FALSE(opaque(IconState::kAvailable, 0.1, 0.1));
    EXPECT_FALSE(opaque(IconState::kFailed, 0.1, 0.1));
    EXPECT_TRUE(opaque(IconState::kFailed, 0.2, 0.92));
    EXPECT_FALSE(opaque(IconState::kNeutral, 0.5, 0.5));
    EXPECT_TRUE(opaque(IconState::kNeutral, 0.5, 0.07));
    for (const IconState s : {IconState::kAvailable, IconState::kExpiring}) {
      const QImage two = tray_icon_image(s, 2, pixels);
      // Counts 2 and 3, and 99 and 100, must give different images in both states.
      EXPECT_NE(two, tray_icon_image(s, 3, pixels));
      EXPECT_NE(tray_icon_image(s, 99, pixels), tray_icon_image(s, 100, pixels));
    }
  }
}

TEST(TrayIconImageTest, TheIconHandsOutEachDrawnSizeAsDrawnAndTheNearestOneForAnyOther) {
  struct Case {
    int asked;
    qreal ratio;  // the screen's device pixel ratio
    int drawn;    // the drawn size it comes from
    int pixels;   // the size it comes in
  };
  // The asked size times the ratio picks the drawn size: 22 at 2x wants 44, drawn as is; 20 has no
  // drawn size, so 22 is scaled down; 128 gets the largest, 64, unscaled.
  const Case cases[] = {
      {22, 1, 22, 22},  {32, 1, 32, 32}, {22, 2, 44, 44},
      {16, 2, 32, 32},  {20, 1, 22, 20},  // scaled down from the next larger
      {128, 1, 64, 64},                   // never scaled up
  };
  const QIcon icon = tray_icon(IconState::kAvailable, 7);
  EXPECT_EQ(icon.availableSizes().size(), 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " px at " + std::to_string(c.ratio) + "x");
    const QImage got = icon.pixmap(QSize(c.asked, c.asked), c.ratio).toImage();
    ASSERT_EQ(got.size(), QSize(c.pixels, c.pixels));
    QImage drawn = tray_icon_image(IconState::kAvailable, 7, c.drawn);
    if (c.drawn != c.pixels) {
      // Scaled the same smooth way, so the comparison can be exact pixel for pixel.
      drawn = drawn.scaled(c.pixels, c.pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    EXPECT_EQ(got.convertToFormat(drawn.format()), drawn);
  }
}

}  // namespace
}  // namespace varnicle
