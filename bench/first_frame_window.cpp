// The fair yardstick for start-up time: a process linked like the program that
// paints the program's first frame and does nothing else. One widget of the
// window's size, and one paint: the heading in the heading's bold face, the
// description wrapped as the window wraps it, the status line, the empty bar,
// the empty report area with its frame and scroll bar, and the two buttons,
// each text in the window's face and size. The report face is resolved too,
// as the empty report area needs its line height. What the program takes
// beyond this is the cost of its widgets and its own work, not of what it
// must draw. The program bench's clock stops when the first paint begins, so
// the faces are loaded and the texts shaped before the window is shown, as
// the program's layout does.
//
// With an argument it writes its frame to that PNG file and exits, to be
// looked at beside the program's.
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <QWidget>
#include <string_view>
#include <utility>

#include "app/fonts.hpp"
#include "app/messages.hpp"
#include "app/report_view/utf16_positions.hpp"

namespace {

namespace messages = varnicle::app_messages;
using varnicle::qstring_of;

// Everything the frame needs is found before it is shown, as the window's
// layout finds its widgets' sizes then: the faces, the shaped texts, the
// places. The paint only draws.
class FirstFrame final : public QWidget {
 public:
  FirstFrame() {
    setWindowTitle(qstring_of(messages::WINDOW_TITLE));
    resize(620, 460);
    _lay_out();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setFont(heading_font_);
    painter.drawStaticText(heading_at_, heading_);
    painter.setFont(font());
    painter.drawStaticText(description_at_, description_);
    painter.drawStaticText(status_at_, status_);
    style()->drawControl(QStyle::CE_ProgressBar, &bar_, &painter, this);
    painter.fillRect(report_, QColor(0xff, 0xff, 0xff));
    painter.setPen(QColor(0x1f, 0x29, 0x37));
    painter.drawRect(report_.adjusted(0, 0, -1, -1));
    painter.translate(scroll_at_);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &scroll_, &painter, this);
    painter.resetTransform();
    style()->drawControl(QStyle::CE_PushButton, &refresh_, &painter, this);
    style()->drawControl(QStyle::CE_PushButton, &close_, &painter, this);
  }

 private:
  void _lay_out() {
    constexpr int PADDING = 20;
    constexpr int WRAP = 570;
    const QFontMetrics body(font());
    int y = PADDING;

    heading_font_ = varnicle::heading_font();
    heading_ = QStaticText(qstring_of(messages::WINDOW_TITLE));
    heading_.prepare(QTransform(), heading_font_);
    heading_at_ = QPoint(PADDING, y);
    y += static_cast<int>(heading_.size().height()) + 6;

    description_ = QStaticText(qstring_of(messages::DESCRIPTION));
    description_.setTextWidth(WRAP);
    description_.prepare(QTransform(), font());
    description_at_ = QPoint(PADDING, y);
    y += static_cast<int>(description_.size().height()) + 14;

    status_ = QStaticText(qstring_of(messages::PREPARING_STATUS));
    status_.prepare(QTransform(), font());
    status_at_ = QPoint(PADDING, y);
    y += static_cast<int>(status_.size().height()) + 6;

    bar_.initFrom(this);
    bar_.minimum = 0;
    bar_.maximum = 100;
    bar_.progress = -1;  // no check yet: an empty bar
    bar_.state |= QStyle::State_Horizontal;
    bar_.rect = QRect(
        PADDING, y, width() - 2 * PADDING,
        style()
            ->sizeFromContents(QStyle::CT_ProgressBar, &bar_, QSize(180, body.height() + 8), this)
            .height());
    y = bar_.rect.bottom() + 1 + 12;

    for (auto [button, text] : {std::pair{&refresh_, messages::REFRESH_BUTTON},
                                std::pair{&close_, messages::CLOSE_BUTTON}}) {
      button->initFrom(this);
      button->text = qstring_of(text);
      button->state |= QStyle::State_Raised;
      button->rect = QRect(
          QPoint(), style()->sizeFromContents(QStyle::CT_PushButton, button,
                                              body.size(Qt::TextShowMnemonic, button->text), this));
    }
    const int buttons_top = height() - PADDING - refresh_.rect.height();
    close_.rect.moveTopRight(QPoint(width() - PADDING - 1, buttons_top));
    refresh_.rect.moveTopRight(QPoint(close_.rect.left() - 8 - 1, buttons_top));

    scroll_.initFrom(this);
    scroll_.orientation = Qt::Vertical;
    scroll_.minimum = 0;
    scroll_.maximum = 0;
    scroll_.pageStep = 1;
    const int scroll_width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, &scroll_, this);
    report_ = QRect(PADDING, y, width() - 2 * PADDING - scroll_width, buttons_top - 14 - y);
    // The style draws a scroll bar's parts from its own origin, as in a widget
    // of its own.
    scroll_.rect = QRect(0, 0, scroll_width, report_.height());
    scroll_at_ = QPoint(report_.right() + 1, report_.top());
    // The empty report area still sets its first line in the report face.
    static_cast<void>(QFontMetrics(QFont(QString::fromUtf8(varnicle::REPORT_FACE), 10)).height());
  }

  QFont heading_font_;
  QStaticText heading_;
  QStaticText description_;
  QStaticText status_;
  QPoint heading_at_;
  QPoint description_at_;
  QPoint status_at_;
  QStyleOptionProgressBar bar_;
  QStyleOptionSlider scroll_;
  QPoint scroll_at_;
  QRect report_;
  QStyleOptionButton refresh_;
  QStyleOptionButton close_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  varnicle::install_font_substitutions();
  FirstFrame frame;
  if (argc > 1) {
    return frame.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
  }
  frame.show();
  return QApplication::exec();
}
