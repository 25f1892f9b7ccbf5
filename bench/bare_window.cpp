// The yardstick for start-up time: the least a Qt Widgets program can do to
// show a window, one label in it.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Varnicle 확인"));
  label.show();
  return QApplication::exec();
}
