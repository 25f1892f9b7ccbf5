// The yardstick for start-up time: the least a Qt Widgets program can do to
// show a window, one label in it.
//
// Built twice. Linked with linked_libraries.cpp it is the second yardstick:
// the same window, in a process that loads the libraries the program links,
// with the program's compile and link flags. What the program takes beyond it
// is the program's own work; what it takes beyond the bare window is mostly
// the loader's, before main. (first_frame_window.cpp is the third: the
// program's own first frame, painted at once.)
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Varnicle 확인"));
  label.show();
  return QApplication::exec();
}
