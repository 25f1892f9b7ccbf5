// Every state and a few counts of varnicle-tray's icon at each size it is
// drawn in, on a dark and a light panel, enlarged four times with no
// smoothing so that each pixel can be seen: docs/tray-icons.png.
//
// Usage: QT_QPA_PLATFORM=offscreen varnicle_tray_icons OUT.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <optional>
#include <utility>
#include <vector>

#include "tray/tray_icon_image.hpp"

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    return 2;
  }
  using varnicle::IconState;
  const std::vector<std::pair<IconState, std::optional<long long>>> icons{
      {IconState::kNeutral, std::nullopt}, {IconState::kAvailable, 0},
      {IconState::kAvailable, 2},          {IconState::kAvailable, 57},
      {IconState::kAvailable, 120},        {IconState::kExpiring, 1},
      {IconState::kExpiring, 88},          {IconState::kFailed, std::nullopt}};
  const int sizes[] = {16, 22, 24, 32, 48};
  constexpr int ZOOM = 4;
  constexpr int CELL = 52 * ZOOM;
  const int width = static_cast<int>(icons.size()) * CELL;
  const int height = static_cast<int>(std::size(sizes)) * CELL;
  QImage sheet(width, height * 2, QImage::Format_RGB32);
  QPainter painter(&sheet);
  painter.fillRect(0, 0, width, height, QColor(0x26, 0x32, 0x38));
  painter.fillRect(0, height, width, height, QColor(0xf5, 0xf5, 0xf5));
  for (int panel = 0; panel < 2; ++panel) {
    for (std::size_t row = 0; row < std::size(sizes); ++row) {
      for (std::size_t column = 0; column < icons.size(); ++column) {
        const int pixels = sizes[row];
        const QImage icon =
            varnicle::tray_icon_image(icons[column].first, icons[column].second, pixels);
        const QRect target(
            static_cast<int>(column) * CELL + (CELL - pixels * ZOOM) / 2,
            panel * height + static_cast<int>(row) * CELL + (CELL - pixels * ZOOM) / 2,
            pixels * ZOOM, pixels * ZOOM);
        painter.drawImage(target, icon);
      }
    }
  }
  painter.end();
  return sheet.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
