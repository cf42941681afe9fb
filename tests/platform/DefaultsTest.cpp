/*
 * Tests of the settings store and the application folders, each run under a temporary home from
 * zvtest::ScopedHome. The first test writes values of several kinds to the standard and shared
 * Defaults stores, synchronizes them, and calls resetForTesting so the checks that follow read
 * them back from disk. The AppPaths tests check that every folder lies under the home and appears
 * only once ensureFolder makes it, and that setApplicationIdentity sets the version, organization
 * and name.
 */
#include "AppPaths.h"
#include "Defaults.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(Defaults, RoundTripThroughFileWithFallbacks) {
  zvtest::ScopedHome home;
  {
    Defaults& d = Defaults::standard();
    EXPECT_TRUE(d.filePath().startsWith(home.path()));
    // The store is fresh under the new home, so an unset key gives the fallback passed in.
    EXPECT_EQ(d.integerValue(QStringLiteral("zvphoto.columns"), 5), 5);  // fallback when unset
    EXPECT_TRUE(d.boolValue(QStringLiteral("multipleLibraries"), true));
    d.setValue(QStringLiteral("multipleLibraries"), false);
    d.setValue(QStringLiteral("zvphoto.columns"), 7);
    d.setValue(QStringLiteral("NSToolbar Configuration main"), QVariantMap{{QStringLiteral("mode"), 2}});
    d.setValue(QStringLiteral("zvphoto.recent"), QStringList{QStringLiteral("/a b/c.ZVphoto")});
    d.setValue(QStringLiteral("zvphoto.blob"), QByteArray("\x00\x01\xff", 3));
    // The key is written through sharedKey and read back by its full name below, so this test
    // holds sharedKey to adding the "zarvosoft.shared." prefix.
    Defaults::shared().setValue(Defaults::sharedKey(QStringLiteral("autoUpdate")), true);
    // Both stores must be synchronized before the reset, or the fresh read would find nothing on
    // disk.
    d.synchronize();
    Defaults::shared().synchronize();
  }
  Defaults::resetForTesting();  // a fresh read from disk
  Defaults& d = Defaults::standard();
  EXPECT_FALSE(d.boolValue(QStringLiteral("multipleLibraries"), true));
  EXPECT_EQ(d.integerValue(QStringLiteral("zvphoto.columns"), 5), 7);
  EXPECT_EQ(d.mapValue(QStringLiteral("NSToolbar Configuration main")).value(QStringLiteral("mode")).toInt(), 2);
  EXPECT_EQ(d.stringListValue(QStringLiteral("zvphoto.recent")), QStringList{QStringLiteral("/a b/c.ZVphoto")});
  EXPECT_EQ(d.dataValue(QStringLiteral("zvphoto.blob")), QByteArray("\x00\x01\xff", 3));
  EXPECT_TRUE(Defaults::shared().boolValue(QStringLiteral("zarvosoft.shared.autoUpdate"), false));
  // The shared store keeps a file of its own, apart from the standard one.
  EXPECT_NE(Defaults::shared().filePath(), d.filePath());
  d.remove(QStringLiteral("zvphoto.columns"));
  EXPECT_FALSE(d.contains(QStringLiteral("zvphoto.columns")));
}

TEST(AppPaths, FoldersFollowXdgAndAreMadeOnDemand) {
  zvtest::ScopedHome home;
  const QString folders[] = {AppPaths::supportFolder(), AppPaths::cachesFolder(), AppPaths::logFolder(),
                             AppPaths::configFolder()};
  for (const QString& f : folders) {
    EXPECT_TRUE(f.startsWith(home.path())) << f.toStdString();
    // Each folder is absent before ensureFolder, which proves that only ensureFolder makes it.
    EXPECT_FALSE(QFileInfo::exists(f));
    QString error;
    EXPECT_TRUE(AppPaths::ensureFolder(f, &error));
    EXPECT_TRUE(QFileInfo(f).isDir());
  }
  // A file in the way is a failure with a reason, not a crash.
  QString blocked = home.file(QStringLiteral("blocker"));
  ASSERT_TRUE(zvtest::writeFile(blocked, "x"));
  QString error;
  // "blocker" is a regular file, so no folder can be made beneath it.
  EXPECT_FALSE(AppPaths::ensureFolder(blocked + QStringLiteral("/sub"), &error));
  EXPECT_FALSE(error.isEmpty());
}

// The running program carries the project's version (the About box, the update checker and
// --version read it), along with the names its folders and settings are filed under.
TEST(AppPaths, ApplicationIdentityCarriesTheProjectVersion) {
  // The name and organization are saved so they can be restored at the end; the version is set
  // back to empty instead.
  const QString name = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  AppPaths::setApplicationIdentity();
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral(ZV_PROJECT_VERSION));
  EXPECT_FALSE(QCoreApplication::applicationVersion().isEmpty());
  EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Zarvosoft"));
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Zarvo Photo"));
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setOrganizationName(organization);
  QCoreApplication::setApplicationVersion(QString());
}
