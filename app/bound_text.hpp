// A changing text that one label always shows.
//
// The viewer writes its status line as a value (status_text) and never talks
// to the label directly; binding keeps the two from ever disagreeing.
//
// Thread-safety: UI thread only, like the label it drives.
#pragma once

#include <QLabel>
#include <QPointer>
#include <string>

namespace varnicle {

class BoundText {
 public:
  explicit BoundText(std::string initial = {}) : value_(std::move(initial)) {}

  // From now on `label` shows this text and every later value.
  void bind(QLabel* label);
  // Sets the text; the bound label, if it still exists, shows it at once.
  void set(std::string value);
  const std::string& get() const noexcept { return value_; }

 private:
  std::string value_;
  QPointer<QLabel> label_;
};

}  // namespace varnicle
