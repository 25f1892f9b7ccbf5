// Loaded into the real, unmodified program (or the bare window) with
// LD_PRELOAD by the soak and start-up drivers. It drives the window from inside
// through Qt's public API, the way a user would, and writes what it measured.
//
// Environment (the program never reads it):
//   VARNICLE_SOAK_OUT       file to write to; without it the probe stays idle
//   VARNICLE_SOAK_CHECKS    checks to see through (re-check after each result);
//                           0: close at the first paint
//   VARNICLE_SOAK_RSS_AT    comma-separated check counts at which VmRSS is kept
//   VARNICLE_SOAK_IN_FLIGHT close while the check is running, once this file exists
//   VARNICLE_SOAK_ACTION    "close-button" (click 닫기) or the window manager's close
//   VARNICLE_SOAK_SECONDS   give up after this long (default 20): "timeout", exit 97
// Output lines: shown_ns=<CLOCK_MONOTONIC ns of the first paint of a window>,
// checks=<results seen>, rss_<n>=<KiB>, hwm=<peak RSS KiB>, failed=<status>,
// status=<status line>, report_head=<first line of the report>.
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

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

QString env(const char* name) { return QString::fromUtf8(qgetenv(name)); }

QByteArray status_field(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return "-1";
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field))
      return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ')[0];
  }
  return "-1";
}

class Probe : public QObject {
 public:
  explicit Probe(QObject* parent)
      : QObject(parent),
        started_ns_(monotonic_ns()),
        wanted_(env("VARNICLE_SOAK_CHECKS").toInt()),
        limit_ns_((env("VARNICLE_SOAK_SECONDS").isEmpty()
                       ? 20
                       : env("VARNICLE_SOAK_SECONDS").toLongLong()) *
                  1000000000LL) {
    for (const QString& n : env("VARNICLE_SOAK_RSS_AT").split(',', Qt::SkipEmptyParts)) {
      rss_at_.push_back(n.toInt());
    }
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(5);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (shown_ns_ == 0 && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      shown_ns_ = monotonic_ns();
      if (wanted_ == 0) QTimer::singleShot(0, this, [this] { finish(nullptr); });
    }
    return false;
  }

 private:
  void tick() {
    if (monotonic_ns() - started_ns_ > limit_ns_) {
      out_ += "timeout\n";
      write_out();
      std::_Exit(97);
    }
    if (shown_ns_ == 0 || wanted_ == 0) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* status = window->findChild<QLabel*>(QStringLiteral("status_label"));
      auto* refresh = window->findChild<QPushButton*>(QStringLiteral("refresh_button"));
      if (status == nullptr || refresh == nullptr) continue;
      const QString in_flight = env("VARNICLE_SOAK_IN_FLIGHT");
      if (!in_flight.isEmpty()) {
        if (!refresh->isEnabled() && QFile::exists(in_flight)) finish(window);
        return;
      }
      if (!refresh->isEnabled()) {
        running_ = true;
        return;
      }
      if (!running_) return;  // the result of this check was counted already
      running_ = false;
      if (!status->text().startsWith(QStringLiteral("확인 완료"))) {
        out_ += "failed=" + status->text().toUtf8() + "\n";
        finish(window);
        return;
      }
      ++checks_;
      if (rss_at_.contains(checks_)) {
        out_ += "rss_" + QByteArray::number(checks_) + "=" + status_field("VmRSS:") + "\n";
      }
      if (checks_ >= wanted_) {
        finish(window);
        return;
      }
      refresh->click();
      return;
    }
  }

  void finish(QWidget* window) {
    timer_.stop();
    out_ += "shown_ns=" + QByteArray::number(shown_ns_) + "\n";
    out_ += "checks=" + QByteArray::number(checks_) + "\n";
    out_ += "hwm=" + status_field("VmHWM:") + "\n";
    if (window == nullptr) window = QApplication::topLevelWidgets().value(0);
    if (window != nullptr) {
      if (auto* status = window->findChild<QLabel*>(QStringLiteral("status_label"))) {
        out_ += "status=" + status->text().toUtf8() + "\n";
      }
      if (QObject* report = window->findChild<QObject*>(QStringLiteral("result_text"))) {
        out_ +=
            "report_head=" + report->property("plainText").toString().section('\n', 0, 0).toUtf8() +
            "\n";
      }
    }
    write_out();
    if (window == nullptr) return;
    auto* close_button = window->findChild<QPushButton*>(QStringLiteral("close_button"));
    if (env("VARNICLE_SOAK_ACTION") == QLatin1String("close-button") && close_button != nullptr) {
      close_button->click();
    } else {
      window->close();
    }
  }

  void write_out() {
    QFile out(env("VARNICLE_SOAK_OUT"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(out_);
  }

  QTimer timer_;
  long long started_ns_;
  long long shown_ns_ = 0;
  int wanted_;
  long long limit_ns_;
  QList<int> rss_at_;
  int checks_ = 0;
  bool running_ = false;
  QByteArray out_;
};

void start_probe() {
  auto* probe = new Probe(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(probe);
}

__attribute__((constructor)) void install_probe() {
  if (std::getenv("VARNICLE_SOAK_OUT") != nullptr) qAddPreRoutine(start_probe);
}

}  // namespace
