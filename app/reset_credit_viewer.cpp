#include "app/reset_credit_viewer.hpp"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <system_error>
#include <thread>
#include <utility>

#include "app/accessibility.hpp"
#include "app/check_announcement.hpp"
#include "app/fonts.hpp"
#include "app/report_view/utf16_positions.hpp"
#include "app/status_line.hpp"
#include "app/thread_name.hpp"
#include "app/wrap_length_label.hpp"
#include "report/local_time.hpp"

namespace varnicle {
namespace {

namespace messages = app_messages;

constexpr int START_DELAY_MS = 50;
constexpr int PROGRESS_STEP_MS = 12;
constexpr int DESCRIPTION_WRAP_PX = 570;

// The frame that holds everything in the window. Its wrapped description makes
// its height depend on its width, and Qt takes a nested widget's preferred
// height for a width as its least: on Windows, which asks Qt about every size
// the user drags the window to, the window then could not be made shorter than
// about 450 pixels, far above its minimum of 360. Its own layout still wraps
// the description at the width it is given.
class ContentFrame final : public QFrame {
 public:
  using QFrame::QFrame;
  bool hasHeightForWidth() const override { return false; }
};

// Qt has no margin outside a widget: a widget that needs space around it in
// its grid cell sits alone in a layout whose contents margins are that space,
// so the widget's own geometry excludes it.
void place(QGridLayout* grid, QWidget* widget, int row, int column, Qt::Alignment alignment,
           QMargins outside = {}) {
  if (outside.isNull()) {
    grid->addWidget(widget, row, column, alignment);
    return;
  }
  auto* cell = new QVBoxLayout;
  cell->setContentsMargins(outside);
  cell->setSpacing(0);
  cell->addWidget(widget, 0, alignment);
  grid->addLayout(cell, row, column);
}

QGridLayout* bare_grid(QWidget* parent, int padding) {
  auto* grid = new QGridLayout(parent);
  grid->setContentsMargins(padding, padding, padding, padding);
  grid->setSpacing(0);
  return grid;
}

// Assistive technology hears a widget that shows text as that text, so only a
// widget without text of its own gets an accessible name. No widget has a
// description: a screen reader reads it at every focus move, and the name and
// role say all there is. The containers have neither: they are panels that
// group, with nothing of their own to say.
void name(QWidget* widget, const char* object_name, std::string_view accessible_name = {}) {
  widget->setObjectName(QString::fromLatin1(object_name));
  if (!accessible_name.empty()) {
    widget->setAccessibleName(qstring_of(accessible_name));
  }
}

std::string failure_text(const std::string& message) {
  std::string text;
  text.reserve(messages::FAILURE_OPENING.size() + message.size() + messages::FAILURE_ADVICE.size() +
               4);
  text.append(messages::FAILURE_OPENING)
      .append("\n\n")
      .append(message)
      .append("\n\n")
      .append(messages::FAILURE_ADVICE);
  return text;
}

std::unique_ptr<const BackgroundResult> generic_failure() {
  return std::make_unique<const BackgroundResult>(
      BackgroundResult{false, std::string(GENERIC_FAILURE_MESSAGE), FailureKind::kUnexpected});
}

// A single-shot timer owned by `owner`, so it can never fire once the owner is
// gone. Precise: the start timer must stay due before the first poll.
template <class Call>
QTimer* one_shot_timer(QObject* owner, int delay_ms, Call call) {
  auto* timer = new QTimer(owner);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(delay_ms);
  QObject::connect(timer, &QTimer::timeout, owner, std::move(call));
  return timer;
}

// Routes the window's close request to the viewer in place of Qt's handling.
class CloseRequestHook : public QObject {
 public:
  CloseRequestHook(QWidget* window, ResetCreditViewer* viewer) : QObject(window), viewer_(viewer) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent() || event->type() != QEvent::Close) {
      return false;
    }
    event->ignore();
    viewer_->close();
    return true;
  }

 private:
  ResetCreditViewer* viewer_;
};

// Enter presses the focused button as Space does. Qt's buttons answer Enter
// only as a dialog's default button, which also draws them with a frame of
// their own; these stay as they look.
class EnterPressesButtons : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!enter || button == nullptr || (key->modifiers() & ~Qt::KeypadModifier) != 0) {
      return false;
    }
    if (button->isEnabled() && !key->isAutoRepeat()) {
      button->click();
    }
    return true;
  }
};

// A key of the whole window, answered while the viewer lives.
template <class Call>
void window_key(QWidget* window, QObject* owner, const QKeySequence& keys, Call call) {
  auto* shortcut = new QShortcut(keys, window);
  shortcut->setAutoRepeat(false);
  QObject::connect(shortcut, &QShortcut::activated, owner, std::move(call));
}

}  // namespace

ResetCreditViewer::ResetCreditViewer(QWidget* window_, CheckStages stages)
    : window(window_),
      inbox(std::make_shared<ResultInbox>()),
      request_active(false),
      shutting_down(false),
      stages_(std::move(stages)) {
  auto* hook = new CloseRequestHook(window, this);
  hooks_ = hook;
  _setup_window();
  _build_layout();
  window->installEventFilter(hook);
  one_shot_timer(hook, START_DELAY_MS, [this] { refresh(); })->start();
  // One timer, restarted at the end of each poll: a second poll can never be
  // scheduled while one is pending.
  poll_timer_ = one_shot_timer(hook, UI_POLL_INTERVAL_MS, [this] { _receive_background_result(); });
  poll_timer_->start();
}

ResetCreditViewer::~ResetCreditViewer() { delete hooks_.data(); }

void ResetCreditViewer::_setup_window() {
  // Before the window's title is set: with a screen reader running, that is
  // when assistive technology first asks Qt about the window.
  install_accessibility();
  install_font_substitutions();
  window->setObjectName(QStringLiteral("window"));
  window->setWindowTitle(qstring_of(messages::WINDOW_TITLE));
  window->setAccessibleName(qstring_of(messages::WINDOW_TITLE));
  window->setAccessibleDescription(qstring_of(messages::WINDOW_DESCRIPTION));
  window->resize(620, 460);
  window->setMinimumSize(520, 360);
  QGridLayout* grid = bare_grid(window, 0);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);
}

void ResetCreditViewer::_build_layout() {
  auto* window_grid = static_cast<QGridLayout*>(window->layout());

  auto* outer = new ContentFrame(window);
  name(outer, "outer");
  QGridLayout* outer_grid = bare_grid(outer, 20);
  outer_grid->setColumnStretch(0, 1);
  for (int row = 0; row <= 5; ++row) {
    outer_grid->setRowStretch(row, row == 4 ? 1 : 0);
  }
  window_grid->addWidget(outer, 0, 0);

  auto* title = new QLabel(qstring_of(messages::WINDOW_TITLE), outer);
  name(title, "title");
  title->setTextFormat(Qt::PlainText);
  title->setFont(heading_font());
  place(outer_grid, title, 0, 0, Qt::AlignLeft);

  auto* description =
      new WrapLengthLabel(qstring_of(messages::DESCRIPTION), DESCRIPTION_WRAP_PX, outer);
  name(description, "description");
  description->setTextFormat(Qt::PlainText);
  place(outer_grid, description, 1, 0, {}, QMargins(0, 6, 0, 14));

  status_text = BoundText(std::string(messages::PREPARING_STATUS));
  status_label = new StatusLine(outer);
  name(status_label, "status_label");
  status_label->setTextFormat(Qt::PlainText);
  status_text.bind(status_label);
  place(outer_grid, status_label, 2, 0, Qt::AlignLeft);

  progress = new BusyBar(180, outer);
  name(progress, "progress", messages::PROGRESS_NAME);
  place(outer_grid, progress, 3, 0, {}, QMargins(0, 6, 0, 12));

  auto* result_frame = new QFrame(outer);
  name(result_frame, "result_frame");
  QGridLayout* result_grid = bare_grid(result_frame, 0);
  result_grid->setRowStretch(0, 1);
  result_grid->setColumnStretch(0, 1);
  result_grid->setColumnStretch(1, 0);
  place(outer_grid, result_frame, 4, 0, {});

  result_text = new ReportView(result_frame);
  name(result_text, "result_text", messages::REPORT_NAME);
  result_text->setFrameStyle(QFrame::Box | QFrame::Plain);
  result_text->setLineWidth(1);
  result_text->set_padding(12);
  result_text->setFont(QFont(QString::fromUtf8(REPORT_FACE), 10));
  QPalette colours = result_text->palette();
  colours.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
  colours.setColor(QPalette::Text, QColor(0x1f, 0x29, 0x37));
  colours.setColor(QPalette::WindowText, QColor(0x1f, 0x29, 0x37));
  result_text->setPalette(colours);
  place(result_grid, result_text, 0, 0, {});

  auto* scrollbar = new QScrollBar(Qt::Vertical, result_frame);
  name(scrollbar, "scrollbar", messages::SCROLLBAR_NAME);
  scrollbar->setFocusPolicy(Qt::NoFocus);
  place(result_grid, scrollbar, 0, 1, {});
  // The view reports where it is; the scrollbar's own signals stay quiet while
  // it follows, so that a shrinking range cannot scroll the view back.
  auto follow_view = [scrollbar](int top, int max_top, int page) {
    const QSignalBlocker quiet(scrollbar);
    scrollbar->setRange(0, max_top);
    scrollbar->setPageStep(page);
    scrollbar->setValue(top);
  };
  QObject::connect(result_text, &ReportView::vertical_view_changed, scrollbar, follow_view);
  QObject::connect(scrollbar, &QScrollBar::valueChanged, result_text, &ReportView::scroll_to_line);
  follow_view(result_text->top_line(), result_text->max_top_line(), 1);

  auto* button_row = new QFrame(outer);
  name(button_row, "button_row");
  QGridLayout* button_grid = bare_grid(button_row, 0);
  place(outer_grid, button_row, 5, 0, Qt::AlignRight, QMargins(0, 14, 0, 0));

  refresh_button = new QPushButton(qstring_of(messages::REFRESH_BUTTON), button_row);
  name(refresh_button, "refresh_button");
  refresh_button->setAutoDefault(false);
  QObject::connect(refresh_button, &QPushButton::clicked, hooks_, [this] { refresh(); });
  place(button_grid, refresh_button, 0, 0, {}, QMargins(0, 0, 8, 0));

  auto* close_button = new QPushButton(qstring_of(messages::CLOSE_BUTTON), button_row);
  name(close_button, "close_button");
  close_button->setAutoDefault(false);
  QObject::connect(close_button, &QPushButton::clicked, hooks_, [this] { close(); });
  place(button_grid, close_button, 0, 1, {});
  // Tab goes from the report to the buttons, in reading order.
  QWidget::setTabOrder(result_text, refresh_button);
  QWidget::setTabOrder(refresh_button, close_button);

  auto* enter = new EnterPressesButtons(hooks_);
  refresh_button->installEventFilter(enter);
  close_button->installEventFilter(enter);
  // The keys every desktop program answers. A check runs only when 다시 확인
  // could be pressed, so never two at once.
  const auto recheck = [this] {
    if (refresh_button->isEnabled()) {
      refresh();
    }
  };
  window_key(window, hooks_, QKeySequence(Qt::Key_F5), recheck);
  window_key(window, hooks_, QKeySequence(Qt::CTRL | Qt::Key_R), recheck);
  window_key(window, hooks_, QKeySequence(Qt::Key_Escape), [this] { close(); });
  window_key(window, hooks_, QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });

  // Outside every layout: it takes no space and shows nothing.
  announcer = new Announcer(window);
}

void ResetCreditViewer::_replace_report(const std::string& text) {
  // The view has no editable state to switch on and off: the replacement is
  // one call, so the user never sees the area editable.
  result_text->set_text(text);
}

void ResetCreditViewer::_replace_report(std::shared_ptr<const std::string> text) {
  result_text->set_text(std::move(text));
}

void ResetCreditViewer::refresh() {
  if (request_active || shutting_down) {
    return;
  }
  request_active = true;
  // A disabled button cannot keep the focus, and Qt would hand it on to 닫기,
  // where the next Space closes the window. The report area is where the
  // result will appear; the focus stays there when the check ends. It moves
  // before the report is replaced: a screen reader that hears of the caret
  // in a focused area before it hears of the focus takes the move as made
  // and never speaks it.
  if (refresh_button->hasFocus()) {
    result_text->setFocus(Qt::OtherFocusReason);
  }
  status_text.set(std::string(messages::CHECKING_STATUS));
  _replace_report(std::string(messages::WAITING_REPORT));
  refresh_button->setEnabled(false);
  progress->start(PROGRESS_STEP_MS);
  try {
    std::thread([stages = stages_, inbox = inbox] {
      name_this_thread_as_worker();
      _load_in_background(stages, *inbox);
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: end the check as a failure rather than
    // leave the viewer checking forever.
    inbox->put(generic_failure());
  }
}

void ResetCreditViewer::_load_in_background(const CheckStages& stages, ResultInbox& inbox) {
  try {
    inbox.put(std::make_unique<const BackgroundResult>(run_check(stages)));
  } catch (...) {
    // Memory ran out while building the record: try the fixed one once more.
    // A worker must never take the process down, so a second failure is
    // dropped and the check simply never ends.
    try {
      inbox.put(generic_failure());
    } catch (...) {
    }
  }
}

void ResetCreditViewer::_receive_background_result() {
  if (shutting_down) {
    return;
  }
  if (std::shared_ptr<const BackgroundResult> result = inbox->try_take()) {
    request_active = false;
    progress->stop();
    refresh_button->setEnabled(true);
    const std::string when = format_local_wall_clock(stages_.clock());
    if (result->succeeded) {
      status_text.set(std::string(messages::SUCCEEDED_STATUS) + when);
      // The report area shares the record's own text: no copy of a report
      // that may be tens of megabytes. The record stays as the worker built it.
      _replace_report(std::shared_ptr<const std::string>(result, &result->message));
    } else {
      status_text.set(std::string(messages::FAILED_STATUS) + when);
      _replace_report(failure_text(result->message));
    }
    announcer->announce(qstring_of(check_end_announcement(result->succeeded, result->message)));
  }
  poll_timer_->start();
}

void ResetCreditViewer::close() {
  shutting_down = true;
  if (progress) {
    progress->stop();
  }
  if (window) {
    window->hide();
    window->deleteLater();
  }
}

}  // namespace varnicle
