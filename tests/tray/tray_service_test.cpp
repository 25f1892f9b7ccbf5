// The tray's real check, through the loopback service: the snapshot's count
// reaches the icon and the tooltip, and a refused login (HTTP 401) stops the
// schedule with the advice to sign in again, until 다시 확인.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <stdexcept>

#include "signin/session_tokens.hpp"
#include "tests/support/loopback_service.hpp"
#include "tests/support/scoped_environment.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/tls_test_server.hpp"
#include "tray/tray_app.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

TEST(TrayServiceTest, TheCountComesFromTheServiceAndARefusedLoginStopsTheChecksUntilAsked) {
  std::unique_ptr<LoopbackService> service;
  try {
    service = std::make_unique<LoopbackService>(THREE_CREDIT_SNAPSHOT);
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no loopback service here: " << e.what();
  }
  // The tests' HOME holds the fake credential file the check reads.
  write_fake_session(std::filesystem::path(qEnvironmentVariable("HOME").toStdString()));
  const ScopedEnvironment proxy("https_proxy", service->proxy_url());
  Moment now{std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  TrayParts parts = real_tray_parts(TrayOptions{});
  parts.clock = [&now] { return now; };
  parts.program = QStringLiteral("/usr/bin/varnicle-tray");
  TrayApp tray(TrayOptions{}, parts);

  tray.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.checks_ended() == 1; }, 60000));
  EXPECT_EQ(tray.icon_state(), IconState::kAvailable) << tray.tooltip().toStdString();
  // The snapshot's credits expired long ago: the line says so.
  EXPECT_TRUE(tray.tooltip().startsWith(QStringLiteral("리셋 2 · 만료 시각 지남 (")))
      << tray.tooltip().toStdString();
  EXPECT_TRUE(tray.tooltip().contains(QStringLiteral(")\n마지막 확인: ")))
      << tray.tooltip().toStdString();

  service->answer_with(reply(401, R"({"error": "unauthorized"})"));
  now.wall += 31min;
  now.steady += 31min;
  tray.tick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.checks_ended() == 2; }, 60000));
  EXPECT_EQ(tray.icon_state(), IconState::kFailed);
  EXPECT_TRUE(tray.tooltip().contains(QStringLiteral("codex login")))
      << tray.tooltip().toStdString();
  EXPECT_TRUE(tray.schedule().stopped());
  EXPECT_FALSE(tray.timer().active());
  now.wall += 24h;
  now.steady += 24h;
  tray.tick();
  EXPECT_EQ(tray.checks_started(), 2);

  service->answer(true);
  tray.check_now();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.checks_ended() == 3; }, 60000));
  EXPECT_EQ(tray.icon_state(), IconState::kAvailable);
  EXPECT_EQ(service->tunnels(), 3);
}

}  // namespace
}  // namespace varnicle::test
