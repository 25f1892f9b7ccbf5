// How the viewer window behaves around the largest report a check can bring,
// and how long the real program takes to show its window.
//
// Scenarios, each in a child process of its own so that its peak memory is its
// own:
//   worst  a 1 MiB response of empty credit objects ({"credits":[{},{},...]}),
//          which renders to a report of tens of megabytes and millions of lines
//   three  a realistic three-credit response
// Each runs the real viewer on the offscreen platform with the real JSON reader
// and the real render_credit_summary as its stages (no file, no network), and
// measures on the UI thread:
//   - the worst event-loop stall: the longest gap between two ticks of a 1 ms
//     timer, from the window being shown until the close button is clicked,
//     and separately while the report is on screen (scrolled to its end,
//     resized, scrolled back);
//   - time to first lines: from the last tick before the poll took the record
//     (the UI thread was free then, so the poll began after it) to the end of
//     the first paint of the report area showing the report;
//   - the close button's answer: from the click to the window's destruction;
//   - what assistive technology's calls cost on the report area: the text
//     interface's character count (the first one right after a replacement,
//     then once counted) and the text of one line at an offset;
//   - the peak resident set size of the process (getrusage).
// The worst scenario runs a second time on Xvfb with a screen reader's client
// attached through AT-SPI (the accessibility test's client), which reads the
// report area whenever a text changes, and a third time with Orca itself
// (speech-dispatcher writing its speech to a file, openbox activating the
// window), so the stalls include what serving them costs the window. In both
// the report stays a while (3 s, 10 s for Orca) before it is used, for the
// reader to read it. A column
// that could not be measured says why under the table.
// Then, for start-up, the shipped binary is run RUNS times with the window
// probe (tests/support/window_probe.cpp) and a home without a credential file; the
// figure is from just before the process is spawned to its window's first
// paint, both on CLOCK_MONOTONIC.
//
// Usage: varnicle_viewer_bench   (prints one table; run it from a Release build)
// This is a measuring program, not a test: it asserts nothing.
#include <sys/resource.h>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/reset_credit_viewer.hpp"
#include "common/json.hpp"
#include "report/credit_summary.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/probed_program.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/three_credit_snapshot.hpp"
#include "tests/support/worst_case_response.hpp"

namespace varnicle::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int STARTUP_RUNS = 10;

std::string three_credit_response() { return THREE_CREDIT_SNAPSHOT; }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The UI thread's pulse: a 1 ms timer whose longest gap is the worst stall.
class Pulse {
 public:
  explicit Pulse(std::function<void(Clock::time_point)> on_tick) : on_tick_(std::move(on_tick)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      if (last_ != Clock::time_point{}) {
        worst_ = std::max(worst_, now - last_);
      }
      last_ = now;
      on_tick_(now);
    });
    timer_.start();
  }
  // Starts a new measuring window; returns the worst gap of the one before.
  Clock::duration restart() {
    const auto worst = worst_;
    worst_ = {};
    last_ = Clock::now();
    return worst;
  }

 private:
  QTimer timer_;
  std::function<void(Clock::time_point)> on_tick_;
  Clock::time_point last_{};
  Clock::duration worst_{};
};

// Paints the report area itself on the first paint that shows the report, so
// that the time taken is the end of that paint.
class FirstReportPaint : public QObject {
 public:
  FirstReportPaint(ReportView* view, std::size_t report_size)
      : view_(view), report_size_(report_size) {
    view->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != view_ || event->type() != QEvent::Paint || done_ != Clock::time_point{} ||
        report_size_ == 0 || view_->text().size() != report_size_) {
      return false;
    }
    static_cast<QObject*>(view_)->event(event);
    done_ = Clock::now();
    return true;
  }
  void expect(std::size_t report_size) { report_size_ = report_size; }
  Clock::time_point done() const { return done_; }

 private:
  ReportView* view_;
  std::size_t report_size_;
  Clock::time_point done_{};
};

// Runs one scenario in this process and prints key=value lines.
int run_scenario(const std::string& name) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int argc = 1;
  char program[] = "varnicle_viewer_bench";
  char* argv[] = {program, nullptr};
  QApplication application(argc, argv);

  const std::string response =
      name == "worst" ? varnicle::test::worst_case_response() : three_credit_response();
  // What the worker will show, rendered once here only to know its size.
  const std::string expected_report = render_credit_summary(parse_json(response).as_object());
  const long baseline_rss = peak_rss_kib();

  CheckStages stages{
      .read =
          [] {
            return SessionTokens{"token", std::nullopt};
          },
      .download =
          [response](const std::string&, const std::optional<std::string>&) {
            return parse_json(response).as_object();
          },
      .render = [](const JsonObject& snapshot) { return render_credit_summary(snapshot); },
      .clock = [] { return std::chrono::system_clock::now(); },
  };

  auto* window = new QWidget;
  bool window_gone = false;
  Clock::time_point destroyed_at{};
  QObject::connect(window, &QObject::destroyed, [&] {
    destroyed_at = Clock::now();
    window_gone = true;
  });
  ResetCreditViewer viewer(window, std::move(stages));
  FirstReportPaint first_paint(viewer.result_text, expected_report.size());

  Clock::time_point last_tick_while_checking{};
  bool saw_check = false;
  Pulse pulse([&](Clock::time_point now) {
    if (!window_gone && viewer.request_active) {
      saw_check = true;
      last_tick_while_checking = now;
    }
  });

  window->show();
  pulse.restart();
  const bool shown = QTest::qWaitFor(
      [&] {
        return saw_check && !viewer.request_active && first_paint.done() != Clock::time_point{};
      },
      60000);
  if (!shown) {
    std::printf("error=the report was not shown within 60 s\n");
    return 1;
  }
  const Clock::duration stall_until_shown = pulse.restart();
  // With a screen reader attached, the report stays a while before it is
  // used, so that the reader's own work on the check's end (the notification,
  // the line at the caret) falls within the measured stalls.
  if (const char* linger = std::getenv("VARNICLE_BENCH_LINGER_MS")) {
    QTest::qWait(std::atoi(linger));
  }

  // Use the report while the pulse keeps measuring: to the end, a resize,
  // back to the top.
  auto* scrollbar = window->findChild<QScrollBar*>(QStringLiteral("scrollbar"));
  const auto scroll_start = Clock::now();
  scrollbar->setValue(scrollbar->maximum());
  QApplication::processEvents();
  const auto scroll_to_end = Clock::now() - scroll_start;
  QTest::qWait(100);
  const auto resize_start = Clock::now();
  window->resize(900, 700);
  QApplication::processEvents();
  const auto resize_time = Clock::now() - resize_start;
  QTest::qWait(100);
  scrollbar->setValue(0);
  QTest::qWait(200);
  const Clock::duration stall_while_shown = pulse.restart();

  // The poll's own share: replacing the report area's text with a report
  // that is already in memory, as the poll does with the record's text.
  auto shared_report = std::make_shared<const std::string>(expected_report);
  const auto replace_start = Clock::now();
  viewer._replace_report(std::move(shared_report));
  const auto replace_time = Clock::now() - replace_start;

  // What a screen reader asks of the report area, through the same interface
  // AT-SPI and UI Automation use. The first count comes right after the
  // replacement, before the event loop has indexed the report, so it pays
  // for the rest of the indexing; the later calls find everything indexed.
  QAccessibleTextInterface* accessible_text =
      QAccessible::queryAccessibleInterface(viewer.result_text)->textInterface();
  const auto first_count_start = Clock::now();
  const int characters = accessible_text->characterCount();
  const auto first_count_time = Clock::now() - first_count_start;
  const auto median_of = [](int runs, const std::function<void()>& call) {
    std::vector<Clock::duration> times;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      call();
      times.push_back(Clock::now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  const auto count_time = median_of(200, [&] { (void)accessible_text->characterCount(); });
  const auto line_at = [&](int offset) {
    return median_of(200, [&] {
      int start = 0;
      int end = 0;
      (void)accessible_text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
    });
  };
  const auto last_line_time = line_at(std::max(0, characters - 1));
  const auto middle_line_time = line_at(characters / 2);
  QApplication::processEvents();

  auto* close_button = window->findChild<QPushButton*>(QStringLiteral("close_button"));
  const auto click = Clock::now();
  close_button->click();
  if (!QTest::qWaitFor([&] { return window_gone; }, 10000)) {
    std::printf("error=the window was not destroyed within 10 s of the click\n");
    return 1;
  }

  std::printf("report_bytes=%zu\n", expected_report.size());
  std::printf("report_lines=%zu\n", static_cast<std::size_t>(std::count(
                                        expected_report.begin(), expected_report.end(), '\n')) +
                                        1);
  std::printf("worst_stall_until_shown_ms=%.1f\n", ms(stall_until_shown));
  std::printf("worst_stall_while_shown_ms=%.1f\n", ms(stall_while_shown));
  std::printf("first_lines_ms=%.1f\n", ms(first_paint.done() - last_tick_while_checking));
  std::printf("replace_report_ms=%.1f\n", ms(replace_time));
  std::printf("first_character_count_ms=%.2f\n", ms(first_count_time));
  std::printf("character_count_us=%.2f\n", ms(count_time) * 1000);
  std::printf("text_at_last_line_us=%.2f\n", ms(last_line_time) * 1000);
  std::printf("text_at_middle_line_us=%.2f\n", ms(middle_line_time) * 1000);
  std::printf("scroll_to_end_ms=%.1f\n", ms(scroll_to_end));
  std::printf("resize_ms=%.1f\n", ms(resize_time));
  std::printf("close_answer_ms=%.1f\n", window_gone ? ms(destroyed_at - click) : -1.0);
  std::printf("baseline_peak_rss_mib=%.1f\n", static_cast<double>(baseline_rss) / 1024);
  std::printf("peak_rss_mib=%.1f\n", static_cast<double>(peak_rss_kib()) / 1024);
  std::fflush(stdout);
  // The same safe end as the program's: no destructors under a worker's feet.
  std::quick_exit(0);
}

std::map<std::string, std::string> parse_lines(const std::string& out) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    const std::string line = out.substr(start, end - start);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    start = end + 1;
  }
  return values;
}

// The child's environment, in this one's time zone.
std::vector<std::string> with_time_zone(std::vector<std::string> env) {
  if (const char* tz = std::getenv("TZ")) {
    env.push_back(std::string("TZ=") + tz);
  }
  return env;
}

long long monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// A column of figures, or why there is none.
struct Column {
  std::map<std::string, std::string> values;
  std::string missing_because;
};

// The worst scenario once more, on an X server of its own with a screen
// reader attached: `client` is the accessibility test's AT-SPI client, which
// reads the caret's line and the length of the report each time a text
// changes, or Orca itself (tests/accessibility). The child's figures pass
// through; what the client saw is printed beside the table.
Column run_with_screen_reader(const std::string& self, const char* client, const char* label,
                              int linger_ms) {
  Column column;
#ifdef VARNICLE_A11Y_RUNNER
  TemporaryDirectory home;
  const std::filesystem::path seen = home.path() / "seen.json";
  std::vector<std::string> env = with_time_zone(program_environment(home.path()));
  for (const std::string& entry :
       {std::string("PATH=/usr/bin:/bin"), std::string("VARNICLE_BENCH_SCENARIO=worst"),
        "VARNICLE_BINARY=" + self, std::string("VARNICLE_A11Y_SCENARIO=listen"),
        "VARNICLE_A11Y_OUT=" + seen.string(),
        "VARNICLE_BENCH_LINGER_MS=" + std::to_string(linger_ms),
        std::string("VARNICLE_A11Y_PYTHON=") + VARNICLE_A11Y_PYTHON,
        std::string("VARNICLE_A11Y_CLIENT=") + client}) {
    env.push_back(entry);
  }
  const auto result = run_process(VARNICLE_A11Y_RUNNER, env, 180s);
  column.values = parse_lines(result.out);
  std::ifstream in(seen);
  const std::string listened((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // The client's own view, kept whole: for the AT-SPI client, how many events
  // it heard and how long each of its reads took, D-Bus round trips included;
  // for Orca, what it said.
  std::printf("%s: %s\n", label, listened.c_str());
  if (column.values.count("worst_stall_until_shown_ms") == 0) {
    column.missing_because = result.timed_out ? "the run did not end within 180 s"
                             : listened.empty()
                                 ? "the client did not start: " + result.err.substr(0, 300)
                                 : "the program gave no figures (see the client's output above)";
  }
#else
  (void)self;
  (void)client;
  (void)label;
  (void)linger_ms;
  column.missing_because =
      "built without tests/accessibility (VARNICLE_BUILD_APP off or not Linux)";
#endif
  return column;
}

int run_all() {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf("%-30s %14s %14s %16s %14s\n", "figure", "worst (1 MiB)", "three credits",
              "worst + AT-SPI", "worst + Orca");
  std::map<std::string, std::map<std::string, std::string>> results;
  for (const char* scenario : {"worst", "three"}) {
    TemporaryDirectory home;
    std::vector<std::string> env = with_time_zone(program_environment(home.path()));
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back(std::string("VARNICLE_BENCH_SCENARIO=") + scenario);
    const auto result = run_process(self, env, 120s);
    if (!result.exited || result.exit_status != 0) {
      std::printf("scenario %s failed: %s%s\n", scenario, result.out.c_str(), result.err.c_str());
      return 1;
    }
    results[scenario] = parse_lines(result.out);
  }
#ifdef VARNICLE_A11Y_RUNNER
  // Orca works through its events one at a time, slowly on a busy machine:
  // it is given longer to reach the check's end before the report is used.
  const Column atspi = run_with_screen_reader(self, VARNICLE_A11Y_CLIENT, "AT-SPI client", 3000);
  const Column orca = run_with_screen_reader(self, VARNICLE_ORCA_CLIENT, "Orca", 10000);
#else
  const Column atspi = run_with_screen_reader(self, nullptr, "AT-SPI client", 0);
  const Column orca = atspi;
#endif
  results["atspi"] = atspi.values;
  results["orca"] = orca.values;
  for (const char* key :
       {"report_bytes", "report_lines", "worst_stall_until_shown_ms", "worst_stall_while_shown_ms",
        "first_lines_ms", "replace_report_ms", "first_character_count_ms", "character_count_us",
        "text_at_last_line_us", "text_at_middle_line_us", "scroll_to_end_ms", "resize_ms",
        "close_answer_ms", "baseline_peak_rss_mib", "peak_rss_mib"}) {
    std::printf("%-30s %14s %14s %16s %14s\n", key, results["worst"][key].c_str(),
                results["three"][key].c_str(), results["atspi"][key].c_str(),
                results["orca"][key].c_str());
  }
  for (const auto& [label, column] :
       {std::pair{"worst + AT-SPI", &atspi}, {"worst + Orca", &orca}}) {
    if (!column->missing_because.empty()) {
      std::printf("%s: no figures, %s\n", label, column->missing_because.c_str());
    }
  }

  std::vector<double> startup;
  for (int run = 0; run < STARTUP_RUNS; ++run) {
    TemporaryDirectory home;
    const ProbeSettings probe(home.path() / "probe.txt");  // closes at the first paint
    const std::vector<std::string> env =
        with_time_zone(probed_environment(VARNICLE_WINDOW_PROBE, home.path(), probe));
    const long long spawned_ns = monotonic_ns();
    const auto result = run_process(VARNICLE_BINARY, env, 30s);
    const long long shown_ns = std::atoll(read_probe_report(probe.out).field("shown_ns").c_str());
    if (!result.exited || result.exit_status != 0 || shown_ns == 0) {
      std::printf("start-up run %d failed\n", run);
      return 1;
    }
    startup.push_back(static_cast<double>(shown_ns - spawned_ns) / 1e6);
  }
  std::sort(startup.begin(), startup.end());
  std::printf("%-30s %.1f ms median, %.1f ms min, %.1f ms max over %d runs\n",
              "start to window shown", startup[startup.size() / 2], startup.front(), startup.back(),
              STARTUP_RUNS);
  return 0;
}

}  // namespace
}  // namespace varnicle::test

int main() {
  if (const char* scenario = std::getenv("VARNICLE_BENCH_SCENARIO")) {
    return varnicle::test::run_scenario(scenario);
  }
  return varnicle::test::run_all();
}
