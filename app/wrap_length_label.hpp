// A label whose text wraps at a fixed length, or at its width when narrower.
//
// The window's description is meant to read as a block of at most a given
// width even when the window is made wide, while the label itself still takes
// the whole width of its column. A plain QLabel wraps at its own width only,
// so this one paints its text within min(width, wrap length) and reports the
// height that needs, letting the layout give it exactly enough room.
//
// A layout asks for that height many times for the same few widths while it
// settles (each of its passes, for the minimum, the hint and the geometry), and
// each answer lays the whole text out; the label keeps the answers for as long
// as its text, its font and the screen's resolution stay the same.
//
// Thread-safety: a widget; UI thread only.
#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QString>

namespace varnicle {

class WrapLengthLabel : public QLabel {
 public:
  WrapLengthLabel(const QString& text, int wrap_length, QWidget* parent = nullptr);

  // The width at which the text wraps when the label is `width` wide.
  int wrap_width_for(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int wrap_length_;
  // Heights by wrap width, for measured_text_ in measured_font_ at
  // measured_dpi_.
  mutable QHash<int, int> heights_;
  mutable QString measured_text_;
  mutable QFont measured_font_;
  mutable int measured_dpi_ = 0;
};

}  // namespace varnicle
