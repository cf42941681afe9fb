/*
 * Checks that FileManager::showItem passes the item's file URL to the injected show handler, and
 * opens the containing folder through the second handler only when the first reports failure. The
 * handlers are reset to empty at the end.
 */
#include "FileManager.h"
#include "TestEnv.h"

#include <QUrl>

#include <gtest/gtest.h>

// The item is shown selected by the file-manager service; only when the service fails is its
// folder opened instead.
TEST(FileManager, ShowsTheItemSelectedAndFallsBackToItsFolder) {
  zvtest::ScopedHome home;
  const QString photo = home.file(QStringLiteral("Pictures/Rome/a.jpg"));
  ASSERT_TRUE(zvtest::writeFile(photo, "x"));
  // Both service outcomes run, each with fresh captures; SCOPED_TRACE tells them apart.
  for (bool serviceAnswers : {true, false}) {
    SCOPED_TRACE(serviceAnswers);
    QStringList shown;
    QList<QUrl> opened;
    FileManager::setHandlersForTesting(
        [&](const QStringList& uris, std::function<void(bool)> done) {
          shown = uris;
          // Answering inside the handler lets the checks below see any fallback as soon as
          // showItem returns.
          done(serviceAnswers);
        },
        [&](const QUrl& folder) {
          opened << folder;
          return true;
        });
    EXPECT_TRUE(FileManager::showItem(photo));
    EXPECT_EQ(shown, QStringList{QUrl::fromLocalFile(photo).toString()});
    if (serviceAnswers)
      EXPECT_TRUE(opened.isEmpty());
    else
      EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(home.file(QStringLiteral("Pictures/Rome")))});
  }
  // An empty path is expected to be refused.
  EXPECT_FALSE(FileManager::showItem(QString()));
  FileManager::setHandlersForTesting({}, {});
}
