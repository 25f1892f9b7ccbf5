// A test probe that the process-level tests and the start-up benchmark load
// into the real, unmodified program with LD_PRELOAD. The program has no test
// hooks of its own; this library watches its window from inside through Qt's
// public API, writes what the window shows to a file, and then closes the
// window the way the user would.
//
// Driven by its own environment variables, which the program never reads:
//   VARNICLE_PROBE_OUT     file to write to (without it the probe stays idle)
//   VARNICLE_PROBE_UNTIL   wait until the status line starts with this text
//   VARNICLE_PROBE_GO_FILE also wait until this file exists
//   VARNICLE_PROBE_ACTION  "close-request" (the window manager's close),
//                          "close-button" (click 닫기) or "none"
// Output lines: "shown_ns=<CLOCK_MONOTONIC ns of the window's first paint>",
// "status=<status line>", then "report=" and the report text to the end.
// After 20 s without the awaited state it writes "timeout" and exits 97.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

QString env(const char* name) { return QString::fromUtf8(qgetenv(name)); }

void write_out(const QByteArray& bytes) {
  QFile out(env("VARNICLE_PROBE_OUT"));
  if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(bytes);
}

class Probe : public QObject {
 public:
  explicit Probe(QObject* parent) : QObject(parent), started_ns_(monotonic_ns()) {
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(10);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (shown_ns_ == 0 && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      shown_ns_ = monotonic_ns();
    }
    return false;
  }

 private:
  void tick() {
    if (monotonic_ns() - started_ns_ > 20LL * 1000000000LL) {
      write_out("timeout\n");
      std::_Exit(97);
    }
    if (shown_ns_ == 0) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* status = window->findChild<QLabel*>(QStringLiteral("status_label"));
      if (status == nullptr || !status->text().startsWith(env("VARNICLE_PROBE_UNTIL"))) continue;
      const QString go_file = env("VARNICLE_PROBE_GO_FILE");
      if (!go_file.isEmpty() && !QFile::exists(go_file)) return;
      QObject* report = window->findChild<QObject*>(QStringLiteral("result_text"));
      QByteArray out = "shown_ns=" + QByteArray::number(shown_ns_) + "\n";
      out += "status=" + status->text().toUtf8() + "\n";
      out += "report=" + (report ? report->property("plainText").toString().toUtf8() : "");
      write_out(out);
      timer_.stop();
      const QString action = env("VARNICLE_PROBE_ACTION");
      if (action == QLatin1String("close-request")) {
        window->close();
      } else if (action == QLatin1String("close-button")) {
        if (auto* button = window->findChild<QPushButton*>(QStringLiteral("close_button"))) {
          button->click();
        }
      }
      return;
    }
  }

  QTimer timer_;
  long long started_ns_;
  long long shown_ns_ = 0;
};

void start_probe() {
  auto* probe = new Probe(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(probe);
}

__attribute__((constructor)) void install_probe() {
  if (std::getenv("VARNICLE_PROBE_OUT") != nullptr) qAddPreRoutine(start_probe);
}

}  // namespace
