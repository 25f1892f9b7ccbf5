// The busy indicator: an indeterminate progress bar that is either moving or
// at rest.
//
// Qt's own busy bar (range 0..0) moves on the style's private clock, at the
// style's pace. The viewer asks for one step of the moving block at a fixed
// interval, so this bar keeps its own step timer and paints the block itself
// over the style's groove: a block a fifth of the bar long that travels from
// the left end to the right end and back, one hundredth of the way per step.
//
// Assistive technology hears it as a progress bar without a value that is
// busy while it moves (accessibility.hpp), and is told when it starts and
// stops, never of a step.
//
// Thread-safety: a widget; UI thread only.
#pragma once

#include <QProgressBar>
#include <QTimer>

namespace varnicle {

class BusyBar : public QProgressBar {
  Q_OBJECT

 public:
  // `requested_length` is the natural width; the layout may stretch it.
  explicit BusyBar(int requested_length, QWidget* parent = nullptr);

  // Sets the block moving, one step every `step_ms` milliseconds (at least 1).
  // When it already moves, only the interval changes.
  void start(int step_ms);
  // Brings the bar to rest where it is; does nothing when it is at rest.
  void stop();
  bool is_running() const { return step_timer_.isActive(); }
  // The interval of the running animation, in milliseconds; 0 at rest.
  int step_interval_ms() const { return is_running() ? step_timer_.interval() : 0; }
  // Where the block is: 0 at the left end, TRAVEL_STEPS at the right end.
  int position() const { return position_; }
  // Steps taken since construction; counts every step in either direction.
  long long steps_taken() const { return steps_taken_; }

  static constexpr int TRAVEL_STEPS = 100;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void step();

  int requested_length_;
  QTimer step_timer_;
  int position_ = 0;
  int direction_ = 1;
  long long steps_taken_ = 0;
};

}  // namespace varnicle
