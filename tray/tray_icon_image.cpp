#include "tray/tray_icon_image.hpp"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>

namespace varnicle {
namespace {

constexpr int SIZES[] = {16, 22, 24, 32, 44, 48, 64};

struct Look {
  QColor fill;
  QColor ink;
};

Look look_of(IconState state, std::optional<long long> count) {
  switch (state) {
    case IconState::kAvailable:
      // No credit left: the same circle, grey.
      return count && *count > 0 ? Look{QColor(0x2e, 0x7d, 0x32), Qt::white}
                                 : Look{QColor(0x61, 0x61, 0x61), Qt::white};
    case IconState::kExpiring:
      return Look{QColor(0xff, 0xb3, 0x00), QColor(0x21, 0x21, 0x21)};
    case IconState::kFailed:
      return Look{QColor(0xc6, 0x28, 0x28), Qt::white};
    case IconState::kNeutral:
      break;
  }
  return Look{QColor(0x90, 0x90, 0x90), QColor(0x90, 0x90, 0x90)};
}

// The largest bold font whose `figure` fits `box`.
QFont fitted_font(const QString& figure, const QRectF& box) {
  QFont font;
  font.setBold(true);
  font.setStyleHint(QFont::SansSerif);
  for (int size = static_cast<int>(box.height()); size >= 4; --size) {
    font.setPixelSize(size);
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(figure);
    if (ink.width() <= box.width() && ink.height() <= box.height()) {
      break;
    }
  }
  return font;
}

void draw_figure(QPainter& painter, const QString& figure, const QRectF& box, const QColor& ink) {
  const QFont font = fitted_font(figure, box);
  painter.setFont(font);
  painter.setPen(ink);
  // Centred on the figure's ink, not on the font's line box, whose ascent and
  // descent would push digits off centre at 16 px.
  const QRectF bounds = QFontMetricsF(font).tightBoundingRect(figure);
  const QPointF origin(box.center().x() - bounds.center().x(),
                       box.center().y() - bounds.center().y());
  painter.drawText(origin, figure);
}

}  // namespace

QString icon_figure(std::optional<long long> count) {
  if (!count || *count < 0) {
    return QStringLiteral("?");
  }
  if (*count > 99) {
    return QStringLiteral("99+");
  }
  return QString::number(*count);
}

QImage tray_icon_image(IconState state, std::optional<long long> count, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const qreal side = pixels;
  const Look look = look_of(state, count);
  const QRectF whole(0, 0, side, side);
  const qreal margin = side / 32.0;
  const QRectF shape = whole.adjusted(margin, margin, -margin, -margin);
  switch (state) {
    case IconState::kNeutral: {
      const qreal ring = std::max<qreal>(1.5, side / 10.0);
      painter.setPen(QPen(look.fill, ring));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(shape.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
      break;
    }
    case IconState::kAvailable:
      painter.setPen(Qt::NoPen);
      painter.setBrush(look.fill);
      painter.drawEllipse(shape);
      // A circle's widest figure box is its inscribed square, a little more.
      draw_figure(painter, icon_figure(count),
                  shape.adjusted(side * 0.12, side * 0.2, -side * 0.12, -side * 0.2), look.ink);
      break;
    case IconState::kExpiring:
      painter.setPen(Qt::NoPen);
      painter.setBrush(look.fill);
      painter.drawRect(shape);
      draw_figure(painter, icon_figure(count),
                  shape.adjusted(side * 0.06, side * 0.14, -side * 0.06, -side * 0.14), look.ink);
      break;
    case IconState::kFailed: {
      const QPolygonF triangle({QPointF(side / 2, margin), QPointF(side - margin, side - margin),
                                QPointF(margin, side - margin)});
      painter.setPen(Qt::NoPen);
      painter.setBrush(look.fill);
      painter.drawPolygon(triangle);
      draw_figure(painter, QStringLiteral("!"),
                  QRectF(side * 0.35, side * 0.36, side * 0.3, side * 0.52), look.ink);
      break;
    }
  }
  return image;
}

QIcon tray_icon(IconState state, std::optional<long long> count) {
  QIcon icon;
  for (const int pixels : SIZES) {
    icon.addPixmap(QPixmap::fromImage(tray_icon_image(state, count, pixels)));
  }
  return icon;
}

}  // namespace varnicle
