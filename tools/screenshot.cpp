// Renders the real viewer window on Qt's offscreen platform to PNG files, for
// the README: once with a three-credit report, once with a failed check, and
// once with the report area focused from the keyboard, a caret and a
// selection in it.
//
// Usage: varnicle_screenshot <report.png> <failure.png> [<selection.png>]
//
// The stages are injected (no credential file, no network), but the report is
// rendered by the real render_credit_summary from a snapshot shaped like the
// service's answer, and the clock and time zone are fixed so the pictures do
// not change from run to run.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "app/reset_credit_viewer.hpp"
#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "tests/support/scoped_time_zone.hpp"
#include "tests/support/three_credit_snapshot.hpp"

namespace varnicle::test {
namespace {

// 2025-03-09 07:05:03 in Seoul.
std::chrono::system_clock::time_point fixed_now() {
  return std::chrono::system_clock::from_time_t(1741471503);
}

CheckStages stages_with(const std::function<JsonObject()>& download) {
  return CheckStages{
      .read =
          [] {
            return SessionTokens{"token", std::nullopt};
          },
      .download = [download](const std::string&,
                             const std::optional<std::string>&) { return download(); },
      .render = [](const JsonObject& snapshot) { return render_credit_summary(snapshot); },
      .clock = fixed_now,
  };
}

// Qt's notes about the build machine (no runtime directory, no session bus)
// say nothing about the pictures; only a fatal message would, and it still
// ends the program.
void quiet_qt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::cerr << "varnicle_screenshot: " << message.toStdString() << "\n";
    std::abort();
  }
}

// Puts the focus on the report area the way a keyboard user does, and selects
// the value of the fourth line ("상태: available"), the caret at its end.
bool select_in_report(QWidget* window, ResetCreditViewer& viewer) {
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window)) {
    return false;
  }
  viewer.refresh_button->setFocus(Qt::OtherFocusReason);
  for (int i = 0; i < 3 && !viewer.result_text->hasFocus(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  const std::string& text = viewer.result_text->text();
  std::size_t line = 0;
  for (int lf = 0; lf < 3; ++lf) {
    const std::size_t next = text.find('\n', line);
    if (next == std::string::npos) {
      return false;
    }
    line = next + 1;
  }
  const std::size_t end = text.find('\n', line);
  const std::size_t value = text.find(' ', line) + 1;
  if (!viewer.result_text->hasFocus() || end == std::string::npos || value > end) {
    return false;
  }
  viewer.result_text->set_selection(value, end);
  QApplication::processEvents();
  return true;
}

bool shoot(CheckStages stages, const char* path, bool with_selection = false) {
  auto* window = new QWidget;
  ResetCreditViewer viewer(window, std::move(stages));
  window->show();
  bool done = QTest::qWaitFor(
      [&] {
        return !viewer.request_active && viewer.status_text.get().rfind("확인 ", 0) == 0 &&
               viewer.status_text.get().find(" · ") != std::string::npos;
      },
      10000);
  if (done && with_selection) {
    done = select_in_report(window, viewer);
  }
  const bool saved = done && window->grab().toImage().save(QString::fromLocal8Bit(path), "PNG");
  delete window;
  if (!saved) {
    std::cerr << "varnicle_screenshot: could not render " << path << "\n";
  }
  return saved;
}

int screenshot(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: varnicle_screenshot <report.png> <failure.png> [<selection.png>]\n";
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qInstallMessageHandler(quiet_qt);
  const ScopedTimeZone zone("Asia/Seoul");
  QApplication application(argc, argv);
  // A steady caret: the picture must not depend on when the blink was.
  QApplication::setCursorFlashTime(0);

  // Each check gets a snapshot of its own, as from a real download.
  const auto snapshot = [] { return parse_json(THREE_CREDIT_SNAPSHOT).as_object(); };
  const bool report = shoot(stages_with(snapshot), argv[1]);
  const bool failure = shoot(stages_with([]() -> JsonObject {
                               throw CheckFailure(
                                   "HTTP 401: 자격 증명 만료 또는 올바른 Authorization 헤더 "
                                   "누락/오류");
                             }),
                             argv[2]);
  const bool selection = argc < 4 || shoot(stages_with(snapshot), argv[3], true);
  return report && failure && selection ? 0 : 1;
}

}  // namespace
}  // namespace varnicle::test

int main(int argc, char** argv) { return varnicle::test::screenshot(argc, argv); }
