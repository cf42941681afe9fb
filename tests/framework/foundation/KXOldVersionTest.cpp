#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cerrno>

#include "KXFileOps.h"
#include "KXOldVersion.h"
#include "TestEnv.h"

namespace {

// An old version ("old") at a file or package path, set aside and put back, with every step
// recorded by the role of its paths ("item", "aside", and "other" for a temporary name) and any
// step made to fail by naming it: a link fails as on a file system without hard links, a swap as
// on one that can't swap, anything else as refused.
struct OldVersionFixture : ::testing::Test {
  zvtest::ScopedHome home;
  QString folder;
  QString item, aside;
  bool package = false;
  QStringList steps;
  QStringList failing;

  // Steps are recorded (and made to fail) only while this is set, not while a case is prepared.
  bool recording = false;

  void SetUp() override {
    folder = home.file("docs");
    KXFileOps::setFaultInjectorForTesting([this](KXFileOps::Op op, const QString& from, const QString& to) {
      QString step;
      switch (op) {
        case KXFileOps::Op::Link:
          step = "link " + role(from) + " " + role(to);
          break;
        case KXFileOps::Op::Rename:
          step = "rename " + role(from) + " " + role(to);
          break;
        case KXFileOps::Op::Exchange:
          step = "exchange " + role(from) + " " + role(to);
          break;
        case KXFileOps::Op::Remove:
          step = "remove " + role(from);
          break;
        default:
          return 0;
      }
      if (!recording) return 0;
      steps << step;
      if (!failing.contains(step)) return 0;
      return op == KXFileOps::Op::Link ? EPERM : op == KXFileOps::Op::Exchange ? EINVAL : EACCES;
    });
  }
  void TearDown() override { KXFileOps::setFaultInjectorForTesting({}); }

  // A fresh folder holding the old version at the item's path and, when given, an earlier one at
  // the aside name; steps are recorded from here on.
  void prepare(bool asPackage, const char* atAside) {
    recording = false;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    package = asPackage;
    item = folder + (package ? "/Lib.pkg" : "/Notes.txt");
    aside = folder + (package ? "/Lib~.pkg" : "/Notes~.txt");
    write(item, "old");
    if (atAside) write(aside, atAside);
    steps.clear();
    failing.clear();
    recording = true;
  }
  QString role(const QString& path) const {
    if (path == item) return QStringLiteral("item");
    if (path == aside) return QStringLiteral("aside");
    return QStringLiteral("other");
  }
  void write(const QString& path, const QByteArray& text) const {
    zvtest::writeFile(package ? path + "/content" : path, text);
  }
  // The content of the version at a path; empty when nothing is there.
  QByteArray read(const QString& path) const { return zvtest::readFile(package ? path + "/content" : path); }
  QStringList entries() const {
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      names << role(folder + "/" + name);
    names.sort();
    return names;
  }
};

const QString kRefused = QStringLiteral("You don't have permission to access the file or the folder it's in");

}  // namespace

// Where the old version is after it was set aside, for every way of keeping it and every step
// that can fail: a failure keeps nothing and leaves the item where it was.
TEST_F(OldVersionFixture, SettingAsideLinksElseRenamesAndAFailureLeavesTheItem) {
  using Aside = KXOldVersion::Aside;
  const struct Case {
    const char* what;
    bool package;
    Aside how;
    const char* atAside;  // an earlier version at the aside name
    QStringList failing;
    bool kept;
    const char* atItem;  // afterwards; "" for nothing
    const char* atAsideAfter;
    QStringList steps;
    QStringList entries;
  } cases[] = {
      {"a file gets a second name",
       false,
       Aside::SecondName,
       nullptr,
       {},
       true,
       "old",
       "old",
       {"link item aside"},
       {"aside", "item"}},
      {"no hard links: the file is renamed",
       false,
       Aside::SecondName,
       nullptr,
       {"link item aside"},
       true,
       "",
       "old",
       {"link item aside", "rename item aside"},
       {"aside"}},
      {"no hard links and the rename refused",
       false,
       Aside::SecondName,
       nullptr,
       {"link item aside", "rename item aside"},
       false,
       "old",
       "",
       {"link item aside", "rename item aside"},
       {"item"}},
      {"a package is renamed, never linked",
       true,
       Aside::SecondName,
       nullptr,
       {},
       true,
       "",
       "old",
       {"rename item aside"},
       {"aside"}},
      {"renamed as asked, though a file",
       false,
       Aside::Renamed,
       nullptr,
       {},
       true,
       "",
       "old",
       {"rename item aside"},
       {"aside"}},
      {"over a backup: linked beside it, then renamed over it",
       false,
       Aside::SecondNameOver,
       "older",
       {},
       true,
       "old",
       "old",
       {"link item other", "rename other aside"},
       {"aside", "item"}},
      {"over a backup that can't be replaced: the link goes, the backup stays",
       false,
       Aside::SecondNameOver,
       "older",
       {"rename other aside"},
       false,
       "old",
       "older",
       {"link item other", "rename other aside", "remove other"},
       {"aside", "item"}},
      {"over a backup without hard links: renamed over it",
       false,
       Aside::SecondNameOver,
       "older",
       {"link item other"},
       true,
       "",
       "old",
       {"link item other", "rename item aside"},
       {"aside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(c.package, c.atAside);
    failing = c.failing;
    KXError error;
    const KXOldVersion old = KXOldVersion::setAside(item, aside, c.how, &error);
    EXPECT_EQ(old.isKept(), c.kept);
    EXPECT_EQ(read(item), c.atItem);
    EXPECT_EQ(read(aside), c.atAsideAfter);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(entries(), c.entries);
    if (c.kept) {
      EXPECT_EQ(old.path(), item);
      EXPECT_EQ(old.asidePath(), aside);
    } else {
      EXPECT_EQ(error.reasonText(), kRefused);
    }
  }
}

// A failed save puts the old version back, whether the new version never took the path (its
// write or its rename failed) or holds it, half written; when even that fails, the old version
// stays under the aside name and nothing else is lost.
TEST_F(OldVersionFixture, RestoringPutsTheOldVersionBackOrKeepsItAside) {
  using Aside = KXOldVersion::Aside;
  using NewVersion = KXOldVersion::NewVersion;
  const struct Case {
    const char* what;
    bool package;
    Aside how;
    const char* atAside;
    QStringList asideFailing;  // while setting aside
    NewVersion newVersion;     // InPlace: "half" is at the path
    QStringList failing;       // while restoring
    bool restored;
    const char* atItem;
    const char* atAsideAfter;
    QStringList steps;  // of the restore
    QStringList entries;
  } cases[] = {
      {"not in place: the second name goes",
       false,
       Aside::SecondName,
       nullptr,
       {},
       NewVersion::NotInPlace,
       {},
       true,
       "old",
       "",
       {"remove aside"},
       {"item"}},
      {"not in place: a second name that won't go is only a leftover",
       false,
       Aside::SecondName,
       nullptr,
       {},
       NewVersion::NotInPlace,
       {"remove aside"},
       true,
       "old",
       "old",
       {"remove aside"},
       {"aside", "item"}},
      {"not in place: a renamed file is renamed back",
       false,
       Aside::SecondName,
       nullptr,
       {"link item aside"},
       NewVersion::NotInPlace,
       {},
       true,
       "old",
       "",
       {"rename aside item"},
       {"item"}},
      {"not in place: a renamed package is renamed back",
       true,
       Aside::Renamed,
       nullptr,
       {},
       NewVersion::NotInPlace,
       {},
       true,
       "old",
       "",
       {"rename aside item"},
       {"item"}},
      {"not in place: it can't be renamed back",
       false,
       Aside::SecondName,
       nullptr,
       {"link item aside"},
       NewVersion::NotInPlace,
       {"rename aside item"},
       false,
       "",
       "old",
       {"rename aside item"},
       {"aside"}},
      {"not in place: a backup it replaced can't come back, so both names stay",
       false,
       Aside::SecondNameOver,
       "older",
       {},
       NewVersion::NotInPlace,
       {},
       true,
       "old",
       "old",
       {},
       {"aside", "item"}},
      {"half written file: the two are swapped and the new one goes",
       false,
       Aside::SecondName,
       nullptr,
       {},
       NewVersion::InPlace,
       {},
       true,
       "old",
       "",
       {"exchange aside item", "remove aside"},
       {"item"}},
      {"half written file, no swaps: renamed over it",
       false,
       Aside::SecondName,
       nullptr,
       {},
       NewVersion::InPlace,
       {"exchange aside item"},
       true,
       "old",
       "",
       {"exchange aside item", "rename aside item"},
       {"item"}},
      {"half written file, no swaps, no rename: both stay",
       false,
       Aside::SecondName,
       nullptr,
       {},
       NewVersion::InPlace,
       {"exchange aside item", "rename aside item"},
       false,
       "half",
       "old",
       {"exchange aside item", "rename aside item"},
       {"aside", "item"}},
      {"half written package: the two are swapped and the new one goes",
       true,
       Aside::Renamed,
       nullptr,
       {},
       NewVersion::InPlace,
       {},
       true,
       "old",
       "",
       {"exchange aside item", "remove aside"},
       {"item"}},
      {"half written package, no swaps: it steps aside through a third name",
       true,
       Aside::Renamed,
       nullptr,
       {},
       NewVersion::InPlace,
       {"exchange aside item"},
       true,
       "old",
       "",
       {"exchange aside item", "rename item other", "rename aside item", "remove other"},
       {"item"}},
      {"half written package, no swaps, the old one can't come back: the new one takes the path again",
       true,
       Aside::Renamed,
       nullptr,
       {},
       NewVersion::InPlace,
       {"exchange aside item", "rename aside item"},
       false,
       "half",
       "old",
       {"exchange aside item", "rename item other", "rename aside item", "rename other item"},
       {"aside", "item"}},
      {"half written package that can't step aside: both stay",
       true,
       Aside::Renamed,
       nullptr,
       {},
       NewVersion::InPlace,
       {"exchange aside item", "rename item other"},
       false,
       "half",
       "old",
       {"exchange aside item", "rename item other"},
       {"aside", "item"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(c.package, c.atAside);
    failing = c.asideFailing;
    const KXOldVersion old = KXOldVersion::setAside(item, aside, c.how, nullptr);
    ASSERT_TRUE(old.isKept());
    if (c.newVersion == NewVersion::InPlace) {
      if (c.package || !KXFileOps::itemExists(item)) {
        write(item, "half");
      } else {
        // The path still names the old file through its second name: the new one replaces it.
        recording = false;
        zvtest::writeFile(folder + "/new", "half");
        ASSERT_TRUE(KXFileOps::renameItem(folder + "/new", item, nullptr));
      }
    }
    recording = true;
    steps.clear();
    failing = c.failing;
    KXError error;
    EXPECT_EQ(old.restore(c.newVersion, &error), c.restored);
    EXPECT_EQ(read(item), c.atItem);
    EXPECT_EQ(read(aside), c.atAsideAfter);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(entries(), c.entries);
    if (!c.restored) {
      EXPECT_EQ(error.reasonText(), kRefused);
    }
  }
}

TEST_F(OldVersionFixture, NothingKeptHasNothingToPutBack) {
  prepare(false, nullptr);
  const KXOldVersion none;
  EXPECT_FALSE(none.isKept());
  EXPECT_TRUE(none.restore(KXOldVersion::NewVersion::NotInPlace));
  EXPECT_TRUE(none.restore(KXOldVersion::NewVersion::InPlace));
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_EQ(read(item), "old");
}

// A save whose new version is of the other kind (a package saved where a file was, a file where a
// package was), put back on a file system that can't swap: the old version takes its path again,
// whatever the kinds, the new one goes, and nothing else is left in the folder.
TEST_F(OldVersionFixture, AFileAndAFolderTradingPlacesArePutBackWithoutSwaps) {
  const struct {
    const char* what;
    bool oldIsFolder;
  } cases[] = {
      {"a file was there, a package was saved", false},
      {"a package was there, a file was saved", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recording = false;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    package = false;
    item = folder + "/Lib.pkg";
    aside = folder + "/.aside";
    const QString oldContent = c.oldIsFolder ? item + "/content" : item;
    ASSERT_TRUE(zvtest::writeFile(oldContent, "old"));
    const KXOldVersion old = KXOldVersion::setAside(item, aside, KXOldVersion::Aside::Renamed, nullptr);
    ASSERT_TRUE(old.isKept());
    ASSERT_TRUE(zvtest::writeFile(c.oldIsFolder ? item : item + "/content", "half"));
    steps.clear();
    failing = {"exchange aside item"};
    recording = true;
    KXError error;
    EXPECT_TRUE(old.restore(KXOldVersion::NewVersion::InPlace, &error)) << error.reasonText().toStdString();
    recording = false;
    EXPECT_EQ(KXFileOps::isFolder(item), c.oldIsFolder);
    EXPECT_EQ(zvtest::readFile(oldContent), "old");
    EXPECT_EQ(entries(), QStringList{"item"});
  }
}
