#include "app/busy_bar.hpp"

namespace varnicle {

BusyBar::BusyBar(int requested_length, QWidget* parent)
    : QProgressBar(parent), requested_length_(requested_length) {
  setTextVisible(false);
  setRange(0, 1);
  setValue(0);
}

void BusyBar::start() {
  if (!is_running()) setRange(0, 0);
}

void BusyBar::stop() {
  if (!is_running()) return;
  setRange(0, 1);
  setValue(0);
}

QSize BusyBar::sizeHint() const { return {requested_length_, QProgressBar::sizeHint().height()}; }

}  // namespace varnicle
