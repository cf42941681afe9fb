#include "ZPOrphanFinder.h"

#include "TestEnv.h"
#include "ZPLibrary.h"

#include <QDir>
#include <QFile>

#include <atomic>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QStringList OrphanSorted(QStringList list) {
  list.sort();
  return list;
}

}  // namespace

// The walk offers regular files of the listed types (the extension as it is or in upper case),
// follows no linked folder (a loop ends), passes over the skipped folders, unreadable folders
// and undecodable names; files the library knows are not offered, and the rest come sorted by
// name without extension, ignoring case.
TEST(ZPOrphanFinder, WalksOnceAndOffersOnlyUnknownImageFiles) {
  zvtest::ScopedHome home;
  const QString root = home.file(QStringLiteral("tree"));
  for (const char* f : {"b.jpg", "A.JPG", "c.Jpg", "notes.txt", "noext", "sub/z.jpg", "sub/deeper/Y.png",
                        "sub/deeper/known.jpg", "Lib.ZVphoto/inside.jpg", "thumbs/t.jpg", "locked/hidden.jpg"})
    ASSERT_TRUE(zvtest::writeFile(root + QLatin1Char('/') + QLatin1String(f), "x"));
  ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/sub/deeper/loop")));
  ASSERT_TRUE(QFile::link(root + QStringLiteral("/b.jpg"), root + QStringLiteral("/link.jpg")));
  // A name that is not valid in the file-name encoding. The home's own clean-up goes by decoded
  // names and can't remove it: it is removed by its bytes, or the home would stay behind.
  const QByteArray raw = QFile::encodeName(root) + "/raw\xff.jpg";
  struct RawFileRemoved {
    const QByteArray& path;
    ~RawFileRemoved() { ::unlink(path.constData()); }
  } rawRemoved{raw};
  {
    FILE* f = ::fopen(raw.constData(), "w");
    ASSERT_NE(f, nullptr);
    ::fclose(f);
  }
  QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::Permissions());
  const bool asRoot = ::geteuid() == 0;

  const QStringList types{QStringLiteral("jpg"), QStringLiteral("PNG"), QStringLiteral("ZVphoto")};
  const QStringList walked =
      ZPOrphanFinder::walk(root, types, {root + QStringLiteral("/Lib.ZVphoto"), root + QStringLiteral("/thumbs")});
  QFile::setPermissions(root + QStringLiteral("/locked"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QStringList expected{"b.jpg", "sub/z.jpg", "sub/deeper/Y.png", "sub/deeper/known.jpg"};
  if (asRoot) expected << "locked/hidden.jpg";  // root reads every folder
  // "A.JPG" and "c.Jpg" only when JPG is listed.
  EXPECT_EQ(OrphanSorted(walked), OrphanSorted(expected));

  const QStringList upper = ZPOrphanFinder::walk(root, {QStringLiteral("JPG")}, {});
  EXPECT_TRUE(upper.contains(QStringLiteral("A.JPG")));
  EXPECT_TRUE(upper.contains(QStringLiteral("b.jpg")));
  EXPECT_TRUE(upper.contains(QStringLiteral("c.Jpg")));

  ZPLibrary library;
  library.fileRefForPath(root + QStringLiteral("/sub/deeper/known.jpg"));
  EXPECT_EQ(
      ZPOrphanFinder::unknownTo(library, root, {"sub/z.jpg", "b.jpg", "sub/deeper/known.jpg", "sub/deeper/Y.png"}),
      (QStringList{"b.jpg", "sub/deeper/Y.png", "sub/z.jpg"}));

  std::atomic<bool> cancel{true};
  EXPECT_TRUE(ZPOrphanFinder::walk(root, types, {}, &cancel).isEmpty());
  EXPECT_TRUE(ZPOrphanFinder::walk(root + QStringLiteral("/missing"), types, {}).isEmpty());
}

// Orphans are judged by the same extension rule as import: a name that is only a dot and an
// extension (".jpg") has none, a hidden file with one (".x.jpg") has it, a dot inside a name
// ("St. Mawes.jpg") or a trailing one ("a.") changes nothing else.
TEST(ZPOrphanFinder, NamesSplitAtTheirExtensionAsEverywhere) {
  zvtest::ScopedHome home;
  const QString root = home.file(QStringLiteral("names"));
  for (const char* f : {".jpg", ".x.jpg", "a.", "b.jpg.", "St. Mawes.jpg", "St. Mawes", "photo.JPG", "c. jpg"})
    ASSERT_TRUE(zvtest::writeFile(root + QLatin1Char('/') + QLatin1String(f), "x"));
  EXPECT_EQ(OrphanSorted(ZPOrphanFinder::walk(root, {QStringLiteral("JPG")}, {})),
            (QStringList{".x.jpg", "St. Mawes.jpg", "photo.JPG"}));
  ZPLibrary library;
  EXPECT_EQ(ZPOrphanFinder::unknownTo(library, root, {"St. Mawes.jpg", "photo.JPG", ".x.jpg"}),
            (QStringList{".x.jpg", "photo.JPG", "St. Mawes.jpg"}));
}
