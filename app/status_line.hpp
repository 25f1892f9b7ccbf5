// The window's status line: a label that assistive technology knows as the
// window's status bar.
//
// It shows its text exactly as a QLabel does; only its accessible role
// differs, so that a screen reader's "read status bar" command (Orca's
// Insert+KP_Enter twice) finds it, and hears it by its text.
//
// Thread-safety: a widget; UI thread only.
#pragma once

#include <QLabel>

namespace varnicle {

class StatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);
};

}  // namespace varnicle
