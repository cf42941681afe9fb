#include "Defaults.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QProcessEnvironment handOverEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

}  // namespace

// A second start of the program hands its paths to the running one over the per-user socket and
// ends at once; the running program opens them (and lists them as recent documents).
TEST(HandOver, ASecondStartPassesItsLibraryToTheRunningProgram) {
  zvtest::ScopedHome home;
  Defaults::standard().setValue(QStringLiteral("multipleLibraries"), true);
  Defaults::standard().synchronize();
  const QString library = home.file(QStringLiteral("Handed.ZVphoto"));
  QDir().mkpath(library);

  QProcess first;
  first.setProcessEnvironment(handOverEnvironment());
  first.start(QStringLiteral(ZV_APP_PATH), {QStringLiteral("--no-reopen")});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The first start is listening once its socket exists.
  QElapsedTimer clock;
  clock.start();
  const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/zvphoto.socket");
  while (clock.elapsed() < 20000 && !QFileInfo::exists(socket)) QThread::msleep(50);
  ASSERT_TRUE(QFileInfo::exists(socket)) << "the first start did not listen";

  QProcess second;
  second.setProcessEnvironment(handOverEnvironment());
  second.start(QStringLiteral(ZV_APP_PATH), {library});
  ASSERT_TRUE(second.waitForFinished(20000)) << "the second start did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  bool opened = false;
  for (clock.restart(); !opened && clock.elapsed() < 20000; QThread::msleep(100)) {
    Defaults::resetForTesting();
    opened = Defaults::standard().stringListValue(QStringLiteral("KXRecentDocuments")).contains(library);
  }
  EXPECT_TRUE(opened) << "the running program did not open the handed-over library";
  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished(10000);
}
