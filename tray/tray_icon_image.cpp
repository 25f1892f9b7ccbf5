#include "tray/tray_icon_image.hpp"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>
#include <utility>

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
#if defined(Q_OS_WIN)
  // Windows' font engine draws text into an image unsmoothed where the
  // system's font smoothing is off, and a 16-pixel figure then breaks up; the
  // glyphs' outlines, filled by Qt's own rasteriser, are smooth whatever the
  // setting. Centred on the figure's ink, as below.
  QPainterPath outline;
  outline.addText(0, 0, font, figure);
  painter.fillPath(outline.translated(box.center() - outline.boundingRect().center()), ink);
#else
  painter.setFont(font);
  painter.setPen(ink);
  // Centred on the figure's ink, not on the font's line box, whose ascent and
  // descent would push digits off centre at 16 px.
  const QRectF bounds = QFontMetricsF(font).tightBoundingRect(figure);
  const QPointF origin(box.center().x() - bounds.center().x(),
                       box.center().y() - bounds.center().y());
  painter.drawText(origin, figure);
#endif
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

namespace {

// Hands out the icon's drawn sizes as they are. Qt's own engine for an icon
// of pixmaps keeps each pixmap it hands out in QPixmapCache, whose flush timer
// then wakes the program 30 s later, after every new icon or tooltip the tray
// host reads; the tray's few pictures need no cache.
class DrawnIconEngine final : public QIconEngine {
 public:
  explicit DrawnIconEngine(QList<QPixmap> pixmaps) : pixmaps_(std::move(pixmaps)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
  }

  // The smallest drawn size that covers `size`, scaled down to it when
  // larger; the largest where none covers it.
  QPixmap pixmap(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    const QPixmap& best = _best(size);
    if (best.width() <= size.width() && best.height() <= size.height()) {
      return best;
    }
    return best.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }

  QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    return _best(size).size().boundedTo(size);
  }

  QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QList<QSize> sizes;
    for (const QPixmap& pixmap : pixmaps_) {
      sizes << pixmap.size();
    }
    return sizes;
  }

  QIconEngine* clone() const override { return new DrawnIconEngine(pixmaps_); }
  QString key() const override { return QStringLiteral("varnicle-tray"); }

 private:
  // pixmaps_ runs from the smallest size to the largest.
  const QPixmap& _best(const QSize& size) const {
    for (const QPixmap& pixmap : pixmaps_) {
      if (pixmap.width() >= size.width() && pixmap.height() >= size.height()) {
        return pixmap;
      }
    }
    return pixmaps_.back();
  }

  QList<QPixmap> pixmaps_;
};

}  // namespace

QIcon tray_icon(IconState state, std::optional<long long> count) {
  QList<QPixmap> pixmaps;
  for (const int pixels : SIZES) {
    pixmaps << QPixmap::fromImage(tray_icon_image(state, count, pixels));
  }
  return QIcon(new DrawnIconEngine(std::move(pixmaps)));
}

}  // namespace varnicle
