// The widget tests' entry point: one QApplication for the whole run, on the
// offscreen platform unless the environment names another.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
  // Test discovery runs the executable outside the tests' fixed environment;
  // it must not need a display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
