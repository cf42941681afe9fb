#include "SingleInstance.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(SingleInstance, SecondStartHandsPathsToTheFirst) {
  zvtest::ScopedHome home;
  SingleInstance first(QStringLiteral("zvtest"));
  ASSERT_TRUE(first.claim({}));
  QStringList received;
  QObject::connect(&first, &SingleInstance::filesReceived, [&](const QStringList& p) { received = p; });

  // The socket lies in a folder only this user can enter.
  struct stat st {};
  ASSERT_EQ(::stat(QFileInfo(first.socketPath()).absolutePath().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  SingleInstance second(QStringLiteral("zvtest"));
  const QStringList paths{QStringLiteral("/home/a b/Trip.ZVphoto"), QStringLiteral("/x/\u00e9t\u00e9.jpg")};
  EXPECT_FALSE(second.claim(paths));
  QElapsedTimer t;
  t.start();
  while (received.isEmpty() && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(received, paths);
}

TEST(SingleInstance, GarbageIsIgnoredAndStaleSocketIsReplaced) {
  zvtest::ScopedHome home;
  {
    SingleInstance crashed(QStringLiteral("zvstale"));
    ASSERT_TRUE(crashed.claim({}));
  }  // the server is gone; a fresh start must become primary again
  SingleInstance first(QStringLiteral("zvstale"));
  ASSERT_TRUE(first.claim({}));
  int got = 0;
  QObject::connect(&first, &SingleInstance::filesReceived, [&](const QStringList&) { ++got; });
  QLocalSocket s;
  s.connectToServer(first.socketPath());
  ASSERT_TRUE(s.waitForConnected(2000));
  s.write("not our message at all");
  s.flush();
  s.disconnectFromServer();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QCoreApplication::processEvents();
  EXPECT_EQ(got, 0);
}
