#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "TestEnv.h"
#include "ZPClearOperation.h"

namespace {

const QByteArray clearTestJpeg("\xFF\xD8\xFF\xE0 thumbnail", 14);
const char* const clearKept = "11111111-2222-3333-4444-555555555555";
const char* const clearGone = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
const char* const clearGone2 = "aaaaaaaa-bbbb-cccc-dddd-000000000000";

}  // namespace

TEST(ZPClearOperation, DeletesOnlyThisLibrarysStaleThumbnails) {
  zvtest::ScopedHome home;
  const QString cache = home.path() + "/cache";
  const QString outside = home.path() + "/outside";
  QDir().mkpath(cache + "/Pictures+Family");
  QDir().mkpath(outside);
  const QString kept = QString::fromLatin1(clearKept), gone = QString::fromLatin1(clearGone);
  const struct {
    QString name;
    QByteArray bytes;
    bool survives;
  } files[] = {
      {kept + ".jpg", clearTestJpeg, true},   // a photo of the library
      {gone + ".jpg", clearTestJpeg, false},  // a deleted photo
      {QString::fromLatin1(clearGone2) + ".jpg", clearTestJpeg, false},
      {"." + gone + ".jpg", clearTestJpeg, true},  // hidden
      {gone + ".JPG", clearTestJpeg, true},        // extension not exactly "jpg"
      {gone + ".png", clearTestJpeg, true},
      {"holiday.jpg", clearTestJpeg, true},                              // not a thumbnail name
      {"00000000-0000-0000-0000-000000000001.jpg", "not a jpeg", true},  // not JPEG data
      {"Pictures+Family/" + gone + ".jpg", clearTestJpeg, true},         // another library's folder
  };
  for (const auto& f : files) ASSERT_TRUE(zvtest::writeFile(cache + "/" + f.name, f.bytes));
  // A link named like a stale thumbnail, pointing at a file outside: neither goes.
  ASSERT_TRUE(zvtest::writeFile(outside + "/precious.jpg", clearTestJpeg));
  const QString linkName = "99999999-9999-9999-9999-999999999999.jpg";
  ASSERT_TRUE(QFile::link(outside + "/precious.jpg", cache + "/" + linkName));
  // A folder named like a thumbnail stays too.
  QDir().mkpath(cache + "/88888888-8888-8888-8888-888888888888.jpg");

  auto op = ZPClearOperation::initWithGuids({kept}, cache);
  EXPECT_TRUE(op->performOperation());
  EXPECT_EQ(op->deletedCount(), 2);
  for (const auto& f : files) EXPECT_EQ(QFile::exists(cache + "/" + f.name), f.survives) << f.name.toStdString();
  EXPECT_TRUE(QFileInfo(cache + "/" + linkName).isSymLink());
  EXPECT_TRUE(QFile::exists(outside + "/precious.jpg"));
  EXPECT_TRUE(QFileInfo(cache + "/88888888-8888-8888-8888-888888888888.jpg").isDir());
}

TEST(ZPClearOperation, RefusesLinkedOrHostileFolders) {
  zvtest::ScopedHome home;
  const QString victim = home.path() + "/victim";
  const QString gone = QString::fromLatin1(clearGone) + ".jpg";
  QDir().mkpath(victim);
  QDir().mkpath(home.path() + "/cache");
  ASSERT_TRUE(zvtest::writeFile(victim + "/" + gone, clearTestJpeg));
  ASSERT_TRUE(QFile::link(victim, home.path() + "/cache/Linked"));

  const QString folders[] = {
      home.path() + "/cache/Linked",     // the cache folder is a link
      home.path() + "/cache/../victim",  // a cache name that climbs out
      home.path() + "/cache/Linked/",    // through the link with a trailing slash
      "victim",                          // relative
      home.path() + "/cache/missing",    // can't be read: nothing happens
      QString(),
  };
  for (const QString& folder : folders) {
    auto op = ZPClearOperation::initWithGuids({}, folder);
    EXPECT_TRUE(op->performOperation());
    EXPECT_EQ(op->deletedCount(), 0) << folder.toStdString();
  }
  EXPECT_TRUE(QFile::exists(victim + "/" + gone));
  // The real folder, named plainly, is cleaned.
  auto direct = ZPClearOperation::initWithGuids({}, victim);
  direct->performOperation();
  EXPECT_FALSE(QFile::exists(victim + "/" + gone));
}
