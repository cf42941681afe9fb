#include "TestEnv.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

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

// The built program starts the drawing program installed beside it and no other: nothing in it
// names the one the build made (an installed program would otherwise start whatever another
// user put at that path), in UTF-8 or in the UTF-16 of Qt's string literals.
TEST(Launch, TheProgramNamesNoDrawingProgramOfTheBuild) {
  const QByteArray program = zvtest::readFile(QStringLiteral(ZV_APP_PATH));
  ASSERT_FALSE(program.isEmpty());
  const QString built = QStringLiteral(ZV_DRAW_PATH);
  const QByteArray utf16(reinterpret_cast<const char*>(built.utf16()), built.size() * 2);
  EXPECT_FALSE(program.contains(built.toUtf8()));
  EXPECT_FALSE(program.contains(utf16));
}
