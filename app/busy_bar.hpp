// The busy indicator: an indeterminate progress bar that is either moving or
// at rest.
//
// Qt has no step interval for a busy bar: the style animates the moving block
// on its own clock while the range is 0..0. Starting and stopping therefore
// switch the range, and the block's pace is the style's.
//
// Thread-safety: a widget; UI thread only.
#pragma once

#include <QProgressBar>

namespace varnicle {

class BusyBar : public QProgressBar {
 public:
  // `requested_length` is the natural width; the layout may stretch it.
  explicit BusyBar(int requested_length, QWidget* parent = nullptr);

  // Sets the block moving; does nothing when it already moves.
  void start();
  // Brings the bar to rest, empty; does nothing when it is at rest.
  void stop();
  bool is_running() const { return minimum() == 0 && maximum() == 0; }

  QSize sizeHint() const override;

 private:
  int requested_length_;
};

}  // namespace varnicle
