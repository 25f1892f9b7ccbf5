#include "app/status_line.hpp"

#include "app/accessibility.hpp"

namespace varnicle {

// Built without a parent and given it last, as the report area is: assistive
// technology that asked about it while QLabel was being built would be
// described a plain label, and Qt keeps the first description it made.
StatusLine::StatusLine(QWidget* parent) : QLabel(nullptr) {
  install_accessibility();
  setParent(parent);
}

}  // namespace varnicle
