// The tray icon: the available count itself, on a shape that says the
// state without colour: a circle while credits are there, a square while one
// expires within the warning time, a triangle with "!" after a failed check,
// and a hollow ring before the first check has ended. Drawn for each size a
// tray asks for (16, 22, 24 and 32 px, and twice each for 2x screens), with
// the figure as large as the shape holds.
//
// Example:
//   tray.setIcon(tray_icon(IconState::kAvailable, 2));
//
// Thread-safety: UI thread (QPainter on QImage is safe elsewhere, QIcon is not shared).
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <optional>

namespace varnicle {

enum class IconState { kNeutral, kAvailable, kExpiring, kFailed };

// The figure the icon shows for `count`: "0" to "99", then "99+"; "?" for an
// unreadable count.
QString icon_figure(std::optional<long long> count);

// One picture of the icon, `pixels` wide and high.
QImage tray_icon_image(IconState state, std::optional<long long> count, int pixels);

// Every size of the icon, in one QIcon.
QIcon tray_icon(IconState state, std::optional<long long> count);

}  // namespace varnicle
