#include "ZPTrash.h"

#include "KXFileOps.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <gtest/gtest.h>

// Files go to the home Trash, which is made when missing (Qt would otherwise write a trash into
// the current folder); a refused file stays where it was and its reason is reported once.
TEST(ZPTrashTest, MovesFilesIntoTheHomeTrashAndReportsRefusals) {
  zvtest::ScopedHome home;
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  ASSERT_FALSE(data.isEmpty());
  ASSERT_FALSE(QFileInfo::exists(data + QStringLiteral("/Trash")));
  const QString a = home.file(QStringLiteral("pictures/a.jpg"));
  const QString b = home.file(QStringLiteral("pictures/b.jpg"));
  const QString c = home.file(QStringLiteral("pictures/c.jpg"));
  for (const QString& f : {a, b, c}) ASSERT_TRUE(zvtest::writeFile(f, "x"));
  const QString missing = home.file(QStringLiteral("pictures/gone.jpg"));

  const QString oldCurrent = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(home.file(QStringLiteral("pictures"))));
  // The framework's one way into the Trash, refusing b.jpg as it is handed over.
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString&) {
    return op == KXFileOps::Op::Trash && path == b ? EROFS : 0;
  });
  const ZPTrash::Result result = ZPTrash::moveToTrash({a, b, missing, c});
  KXFileOps::setFaultInjectorForTesting({});
  QDir::setCurrent(oldCurrent);

  EXPECT_EQ(result.trashed, (QStringList{a, c}));
  EXPECT_EQ(result.refused, (QStringList{b, missing}));
  EXPECT_EQ(result.failureReason, QStringLiteral("The Trash refused \"b.jpg\": Read-only file system."));
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_TRUE(QFileInfo::exists(b));
  EXPECT_FALSE(QFileInfo::exists(c));
  EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/Trash/files/a.jpg")));
  EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/Trash/info/c.jpg.trashinfo")));
  // Nothing was written beside the pictures.
  EXPECT_EQ(
      QDir(home.file(QStringLiteral("pictures"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
      (QStringList{"b.jpg"}));

  // A file the Trash itself refuses gives its own reason.
  const ZPTrash::Result gone = ZPTrash::moveToTrash({missing});
  EXPECT_TRUE(gone.trashed.isEmpty());
  EXPECT_FALSE(gone.failureReason.isEmpty());
}
