#include "app/accessibility.hpp"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QEvent>
#include <QWidget>

#include "app/busy_bar.hpp"
#include "app/report_view/report_view_accessible.hpp"
#include "app/status_line.hpp"

namespace varnicle {
namespace {

// A progress bar without a value: a screen reader hears "busy" while a check
// runs and no percentage at any time (minimum, maximum and value are all 0,
// how AT-SPI and UI Automation tell an indeterminate bar).
class BusyBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit BusyBarAccessible(BusyBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = static_cast<BusyBar*>(widget())->is_running();
    return state;
  }

  QVariant currentValue() const override { return 0; }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 0; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 0; }
};

// The status line, heard by its text as a label is, in the role a screen
// reader looks for when asked to read the window's status bar.
class StatusLineAccessible : public QAccessibleWidget {
 public:
  explicit StatusLineAccessible(StatusLine* line)
      : QAccessibleWidget(line, QAccessible::StatusBar) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<StatusLine*>(widget())->text();
    }
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* viewer_accessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("varnicle::ReportView")) {
    return new ReportViewAccessible(static_cast<ReportView*>(object));
  }
  if (class_name == QLatin1String("varnicle::BusyBar")) {
    return new BusyBarAccessible(static_cast<BusyBar*>(object));
  }
  if (class_name == QLatin1String("varnicle::StatusLine")) {
    return new StatusLineAccessible(static_cast<StatusLine*>(object));
  }
  if (class_name == QLatin1String("varnicle::Announcer")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
  }
  // A frame reaches this only when nothing describes its own class (a label
  // or a text area is a frame too, and is described first).
  if (class_name == QLatin1String("QFrame") && object->isWidgetType() &&
      !static_cast<QWidget*>(object)->isWindow()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
  }
  // Asked under the name of each base class in turn: a widget reaches this
  // one only when nothing described it under a more specific name. At the
  // top, such a widget is the window.
  if (class_name == QLatin1String("QWidget") && object->isWidgetType() &&
      static_cast<QWidget*>(object)->isWindow()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

}  // namespace

void install_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(viewer_accessible);
    return true;
  }();
  (void)installed;
}

void announce_busy_changed(BusyBar* bar) {
  if (!QAccessible::isActive()) {
    return;
  }
  QAccessible::State changed;
  changed.busy = true;
  QAccessibleStateChangeEvent event(bar, changed);
  QAccessible::updateAccessibility(&event);
}

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
  install_accessibility();
  setObjectName(QStringLiteral("announcer"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(0, 0, 0, 0);
  // Hidden until the first announcement: the window's own show must not
  // make it speak.
  setVisible(false);
  wait_.setSingleShot(true);
  connect(&wait_, &QTimer::timeout, this, [this] { show_now(); });
  window()->installEventFilter(this);
}

void Announcer::announce(const QString& text, const QString& detail) {
  text_ = text;
  detail_ = detail;
  if (window()->isActiveWindow()) {
    wait_.stop();
    show_now();
  } else {
    wait_.start(ACTIVATION_WAIT_MS);
  }
}

bool Announcer::eventFilter(QObject* watched, QEvent* event) {
  // After the window's own activation has been told to assistive technology.
  if (watched == window() && event->type() == QEvent::WindowActivate && wait_.isActive()) {
    wait_.start(0);
  }
  return false;
}

void Announcer::show_now() {
  setVisible(false);
  setAccessibleName(text_);
  setAccessibleDescription(detail_);
  setVisible(true);
}

}  // namespace varnicle
