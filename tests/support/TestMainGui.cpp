#include "TestEnv.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // ctest's environment is not there when the binary runs on its own.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  zvtest::installProcessHome();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
