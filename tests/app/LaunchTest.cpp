#include "TestEnv.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Starts the real program headless, lets it show its window and quit, and checks it exits cleanly.
TEST(Launch, StartsHeadlessAndQuitsCleanly) {
  zvtest::ScopedHome home;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZV_APP_PATH), {QStringLiteral("--quit-after-launch")});
  ASSERT_TRUE(p.waitForStarted(10000));
  ASSERT_TRUE(p.waitForFinished(30000)) << "did not quit";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}
