#include "ZPOrphanFinder.h"

#include "OpenWatch.h"
#include "TestEnv.h"
#include "ZPLibrary.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <atomic>
#include <iterator>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QStringList OrphanSorted(QStringList list) {
  list.sort();
  return list;
}

// A small picture as a camera, a phone or an editor stores it: "JPEG", "PNG" or "HEIC".
QByteArray OrphanPicture(const char* format) { return zvtest::smallPicture(format); }

// The orphan search as a library window runs it: the walk by name, the files the library knows
// dropped, the rest looked into.
QStringList OrphanSearch(const ZPLibrary& library, const QString& root, const QStringList& types) {
  return ZPOrphanFinder::holdingPictures(
      root, ZPOrphanFinder::unknownTo(library, root, ZPOrphanFinder::walk(root, types, {})));
}

}  // namespace

// The walk offers regular files of the listed types (the extension as it is or in upper case),
// follows no linked folder (a loop ends), passes over the skipped folders, unreadable folders
// and undecodable names; files the library knows are not offered, and the rest come sorted by
// name without extension, ignoring case.
TEST(ZPOrphanFinder, WalksOnceAndOffersOnlyUnknownImageFiles) {
  zvtest::ScopedHome home;
  const QString root = home.file(QStringLiteral("tree"));
  for (const char* f : {"b.jpg", "A.JPG", "c.Jpg", "sub/z.jpg", "sub/deeper/Y.png", "sub/deeper/known.jpg",
                        "Lib.ZVphoto/inside.jpg", "thumbs/t.jpg", "locked/hidden.jpg"})
    ASSERT_TRUE(zvtest::writeFile(root + QLatin1Char('/') + QLatin1String(f), OrphanPicture("JPEG")));
  for (const char* f : {"notes.txt", "noext"})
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

// Orphans are judged by the same extension rule as import: a dot inside a name ("St. Mawes.jpg")
// or a trailing one ("a.") changes nothing else. Hidden names (".jpg", ".x.jpg") are passed over
// as an import passes them over.
TEST(ZPOrphanFinder, NamesSplitAtTheirExtensionAsEverywhere) {
  zvtest::ScopedHome home;
  const QString root = home.file(QStringLiteral("names"));
  for (const char* f : {".jpg", ".x.jpg", "a.", "b.jpg.", "St. Mawes.jpg", "St. Mawes", "photo.JPG", "c. jpg"})
    ASSERT_TRUE(zvtest::writeFile(root + QLatin1Char('/') + QLatin1String(f), OrphanPicture("JPEG")));
  EXPECT_EQ(OrphanSorted(ZPOrphanFinder::walk(root, {QStringLiteral("JPG")}, {})),
            (QStringList{"St. Mawes.jpg", "photo.JPG"}));
  ZPLibrary library;
  EXPECT_EQ(ZPOrphanFinder::unknownTo(library, root, {"St. Mawes.jpg", "photo.JPG", ".x.jpg"}),
            (QStringList{".x.jpg", "photo.JPG", "St. Mawes.jpg"}));
}

// A file is offered for what it holds, not for its name: a text file named ".jpg" and an empty
// one are not; a PNG named ".jpg", a HEIF and a damaged JPEG (it begins as one, and the preview
// says it can't be read) are. Hidden files and everything in hidden folders are passed over,
// whatever they hold.
TEST(ZPOrphanFinder, OnlyVisibleFilesHoldingAPictureAreOffered) {
  zvtest::ScopedHome home;
  const QString root = home.file(QStringLiteral("mixed"));
  const QByteArray jpeg = OrphanPicture("JPEG");
  const struct {
    const char* name;
    QByteArray bytes;
    bool offered;
  } cases[] = {
      {"real.jpg", jpeg, true},
      {"png inside.jpg", OrphanPicture("PNG"), true},
      {"damaged.jpg", QByteArray("\xff\xd8\xff garbage"), true},
      {"text.jpg", QByteArray("abc\n"), false},
      {"empty.png", QByteArray(), false},
      {"jpeg named.png", jpeg, true},
      {"phone.heic", OrphanPicture("HEIC"), true},
      {".hidden.jpg", QByteArray("abc\n"), false},
      {".secret.jpg", jpeg, false},
      {".cache/inside.jpg", jpeg, false},
      {"sub/.also hidden.jpg", jpeg, false},
      {"sub/seen.jpg", jpeg, true},
  };
  QStringList expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(zvtest::writeFile(root + QLatin1Char('/') + QLatin1String(c.name), c.bytes)) << c.name;
    if (c.offered) expected << QLatin1String(c.name);
  }
  const QStringList types{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("heic")};
  ZPLibrary library;
  EXPECT_EQ(OrphanSorted(OrphanSearch(library, root, types)), OrphanSorted(expected));
}

// Only the files the library does not know are opened, and only to look at their first bytes: the
// walk lists by name and the match goes by the library's references, so on a disk that seeks for
// every file a tree the library mostly knows is searched about as fast as it is listed. Known
// files stay shut also when the folder is searched through a link, where they are known by
// identity rather than by path.
TEST(ZPOrphanFinder, AFileTheLibraryKnowsIsNeverOpened) {
  zvtest::ScopedHome home;
  const QString root = home.file(QStringLiteral("tree"));
  const struct {
    const char* name;
    QByteArray bytes;
    bool known;
  } files[] = {
      {"known.jpg", OrphanPicture("JPEG"), true},   {"sub/known.png", OrphanPicture("PNG"), true},
      {"known but empty.jpg", QByteArray(), true},  {"new.jpg", OrphanPicture("JPEG"), false},
      {"sub/new.png", OrphanPicture("PNG"), false}, {"new but text.jpg", QByteArray("abc\n"), false},
  };
  ZPLibrary library;
  zvtest::OpenWatch watch;
  QSet<QString> unknown;
  for (const auto& f : files) {
    const QString path = root + QLatin1Char('/') + QLatin1String(f.name);
    ASSERT_TRUE(zvtest::writeFile(path, f.bytes)) << f.name;
    ASSERT_TRUE(watch.watch(path, QLatin1String(f.name))) << f.name;
    if (f.known)
      library.fileRefForPath(path);
    else
      unknown << QLatin1String(f.name);
  }
  const QString link = home.file(QStringLiteral("shortcut"));
  ASSERT_TRUE(QFile::link(root, link));
  const QStringList types{QStringLiteral("jpg"), QStringLiteral("png")};
  for (const QString& searched : {root, link}) {
    SCOPED_TRACE(searched.toStdString());
    watch.opened();
    const QStringList named = ZPOrphanFinder::walk(searched, types, {});
    EXPECT_EQ(named.size(), qsizetype(std::size(files)));
    EXPECT_EQ(watch.opened(), QSet<QString>()) << "the walk opened files";
    const QStringList orphans = ZPOrphanFinder::unknownTo(library, searched, named);
    EXPECT_EQ(watch.opened(), QSet<QString>()) << "the match opened files";
    EXPECT_EQ(OrphanSorted(ZPOrphanFinder::holdingPictures(searched, orphans)),
              (QStringList{"new.jpg", "sub/new.png"}));
    // Each file the library does not know was looked into (so the watch sees opens), no other.
    EXPECT_EQ(watch.opened(), unknown);
  }
}

// A file the library knows by another name is no orphan: a hard link of it, a link leading to it,
// or its own name reached through a linked folder; a file beside it that the library knows by no
// name is one.
TEST(ZPOrphanFinder, AFileKnownByAnotherNameIsNoOrphan) {
  zvtest::ScopedHome home;
  const QString root = home.file(QStringLiteral("tree"));
  const QString elsewhere = home.file(QStringLiteral("elsewhere"));
  QDir().mkpath(elsewhere);
  ASSERT_TRUE(QFile::link(root, home.file(QStringLiteral("tree-link"))));
  const struct {
    const char* name;
    const char* knownAs;  // the path the library was given, below the home; none: unknown
    bool orphan;
  } cases[] = {
      {"hard.jpg", "elsewhere/hard copy.jpg", false},
      {"linked.jpg", "elsewhere/to-linked.jpg", false},
      {"own.jpg", "tree-link/own.jpg", false},
      {"unknown.jpg", nullptr, true},
  };
  ZPLibrary library;
  QStringList named;
  for (const auto& c : cases) {
    const QString file = root + QLatin1Char('/') + QLatin1String(c.name);
    ASSERT_TRUE(zvtest::writeFile(file, OrphanPicture("JPEG")));
    named << QLatin1String(c.name);
    if (!c.knownAs) continue;
    const QString known = home.file(QLatin1String(c.knownAs));
    if (QLatin1String(c.name) == QLatin1String("hard.jpg")) {
      ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(known).constData()), 0);
    } else if (QLatin1String(c.name) == QLatin1String("linked.jpg")) {
      ASSERT_TRUE(QFile::link(file, known));
    }
    library.fileRefForPath(known);
  }
  QStringList orphans;
  for (const auto& c : cases)
    if (c.orphan) orphans << QLatin1String(c.name);
  EXPECT_EQ(ZPOrphanFinder::unknownTo(library, root, named), orphans);
  library.prepareToClose();
}
