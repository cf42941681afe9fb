#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <cerrno>
#include <tuple>

#include "Defaults.h"
#include "KXAlertHook.h"
#include "KXDocument.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXNotifications.h"
#include "KXRecentDocuments.h"
#include "NotificationCenter.h"
#include "TestEnv.h"

namespace {

// A document whose whole content is a byte string, written as a file or, as a package, as a
// folder holding one file.
class TextDocForSafeSave : public KXDocument {
 public:
  QByteArray content = "new";
  bool asPackage = false;
  bool backups = true;
  bool failCore = false;
  bool forceCopy = false;
  QString seenFinalPath;
  int attachCount = 0;

  bool saveCore(const QString& temporaryPath, bool, KXError* error) override {
    seenFinalPath = m_finalSavePath;
    if (failCore) {
      zvtest::writeFile(temporaryPath, "partial");
      KXSetError(error, KXError::withCode(3));
      return false;
    }
    if (forceCopy) m_forceSaveCopy = true;
    if (asPackage) return zvtest::writeFile(temporaryPath + "/content.txt", content);
    return zvtest::writeFile(temporaryPath, content);
  }
  bool makeBackups() override { return backups; }
  void attachToSavedFile() override { ++attachCount; }
};

struct SafeSaveFixture : ::testing::Test {
  zvtest::ScopedHome home;
  QStringList alerts;
  QString folder;

  void SetUp() override {
    Defaults::resetForTesting();
    folder = home.file("docs");
    QDir().mkpath(folder);
    KXAlertHook::setHandler([this](const QString& m, const QString& info, const QStringList&) {
      alerts << m + " | " + info;
      return 0;
    });
  }
  void TearDown() override {
    KXAlertHook::setHandler({});
    KXFileOps::setFaultInjectorForTesting({});
    KXFileOps::setSyncObserverForTesting({});
    KXDocument::setOpenItemCheck({});
    Defaults::resetForTesting();
  }
  QString path(const QString& name) const { return folder + "/" + name; }
  // A target holding "old" and its backup holding "older", as files or as packages; answers the
  // target, the backup and the path of the content inside each.
  std::tuple<QString, QString, QString> prepareOldVersions(bool package) {
    const QString target = path(package ? "Lib.pkg" : "Notes.txt");
    const QString backup = path(package ? "Lib~.pkg" : "Notes~.txt");
    const QString inner = package ? "/content.txt" : "";
    QDir(folder).removeRecursively();
    zvtest::writeFile(target + inner, "old");
    zvtest::writeFile(backup + inner, "older");
    return {target, backup, inner};
  }
  QStringList entries() const {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  }
};

}  // namespace

TEST_F(SafeSaveFixture, SaveReplacesTargetKeepsPreviousVersionAsBackupAndAttaches) {
  zvtest::writeFile(path("Notes.txt"), "old");
  zvtest::writeFile(path("Notes~.txt"), "older");
  TextDocForSafeSave doc;
  doc.setDirty(true);
  int renames = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(KXNotification::kDocumentRename, &doc,
                                                               [&](const Notification&) { ++renames; });

  ASSERT_TRUE(doc.saveTo(path("Notes.txt"), false, false));
  NotificationCenter::defaultCenter().removeObserver(token);

  EXPECT_EQ(zvtest::readFile(path("Notes.txt")), "new");
  EXPECT_EQ(zvtest::readFile(path("Notes~.txt")), "old");
  EXPECT_EQ(entries(), QStringList({"Notes.txt", "Notes~.txt"}));  // no temporary item left
  EXPECT_EQ(doc.seenFinalPath, path("Notes.txt"));
  EXPECT_EQ(doc.filePath(), path("Notes.txt"));
  EXPECT_FALSE(doc.isDirty());
  EXPECT_EQ(doc.attachCount, 1);
  EXPECT_EQ(doc.windowTitle(), "Notes.txt");
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(KXRecentDocuments::recentDocuments(), QStringList({path("Notes.txt")}));
  EXPECT_TRUE(alerts.isEmpty());

  // In place through save(): the backup now holds the first saved version.
  doc.content = "newer";
  ASSERT_TRUE(doc.save());
  EXPECT_EQ(zvtest::readFile(path("Notes.txt")), "newer");
  EXPECT_EQ(zvtest::readFile(path("Notes~.txt")), "new");
}

TEST_F(SafeSaveFixture, TheNewVersionKeepsThePermissionsOfTheOneItReplaces) {
  struct Case {
    bool package;
    mode_t mode;
  } cases[] = {{false, 0600}, {false, 0640}, {true, 0700}, {true, 0750}};
  for (const Case& c : cases) {
    QString target, backup, inner;
    std::tie(target, backup, inner) = prepareOldVersions(c.package);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
    TextDocForSafeSave doc;
    doc.asPackage = c.package;
    doc.loadNativeFile(target);
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(zvtest::readFile(target + inner), "new");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << (c.package ? "package " : "file ") << std::oct << c.mode;
    EXPECT_FALSE(doc.isLocked());
  }
}

TEST_F(SafeSaveFixture, BackupNamesAndHtmlSaves) {
  struct Case {
    const char* target;
    const char* finalName;
    const char* backupName;
    bool attaches;
  } cases[] = {
      {"Notes", "Notes", "Notes~", true},
      {"Page.HTML", "Page", "Page~", false},
      {"a.b.txt", "a.b.txt", "a.b~.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    zvtest::writeFile(path(c.finalName), "old");
    TextDocForSafeSave doc;
    doc.setFilePath(path("Original.txt"));
    doc.setDirty(true);
    ASSERT_TRUE(doc.saveTo(path(c.target), false, false));
    EXPECT_EQ(zvtest::readFile(path(c.finalName)), "new");
    EXPECT_EQ(zvtest::readFile(path(c.backupName)), "old");
    EXPECT_EQ(doc.filePath(), c.attaches ? path(c.finalName) : path("Original.txt"));
    EXPECT_EQ(doc.isDirty(), !c.attaches);
  }
}

// A document that keeps no backups made nothing under the backup name: what is there is the
// user's (another document called "Notes~") and stays, as a file or as a package. What the save
// replaces goes to the Trash under its own name, recorded as coming from the target, where the
// user can get it back; only the document's own earlier version, replaced by a save of itself,
// goes for good. A Trash that won't take it fails the save with its alert, and the old version
// keeps the target's name.
TEST_F(SafeSaveFixture, WithoutBackupsWhatTheSaveReplacesGoesToTheTrash) {
  enum class Replaced { Other, OwnFile, TrashRefuses };
  const struct {
    const char* name;
    bool package;
    Replaced replaced;
  } cases[] = {
      {"a file", false, Replaced::Other},
      {"a package", true, Replaced::Other},
      {"the document's own file", false, Replaced::OwnFile},
      {"the document's own package", true, Replaced::OwnFile},
      {"a file the Trash won't take", false, Replaced::TrashRefuses},
      {"a package the Trash won't take", true, Replaced::TrashRefuses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash").removeRecursively();
    QString target, backup, inner;
    std::tie(target, backup, inner) = prepareOldVersions(c.package);
    const QString name = QFileInfo(target).fileName();
    TextDocForSafeSave doc;
    doc.asPackage = c.package;
    doc.backups = false;
    if (c.replaced == Replaced::OwnFile) {
      ASSERT_TRUE(doc.loadNativeFile(target));
    }
    if (c.replaced == Replaced::TrashRefuses) {
      KXFileOps::setFaultInjectorForTesting(
          [](KXFileOps::Op op, const QString&, const QString&) { return op == KXFileOps::Op::Trash ? EIO : 0; });
    }
    const bool saved = doc.saveTo(target, c.replaced == Replaced::OwnFile, false);
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(entries(), QStringList({name, QFileInfo(backup).fileName()}));
    EXPECT_EQ(zvtest::readFile(backup + inner), "older");
    const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/" + name;
    if (c.replaced == Replaced::TrashRefuses) {
      EXPECT_FALSE(saved);
      EXPECT_EQ(zvtest::readFile(target + inner), "old");
      EXPECT_FALSE(QFileInfo::exists(trashed));
      ASSERT_EQ(alerts.size(), 1);
      // It says that the Trash refused what was there, and that it stays as it was.
      EXPECT_EQ(alerts.front().toStdString(),
                QString("Save failed. | I can't save the document to \"%1\". The Trash refused \"%1\": Input/output "
                        "error. I left what was there as it was.")
                    .arg(name)
                    .toStdString());
      EXPECT_TRUE(doc.filePath().isEmpty());
      continue;
    }
    EXPECT_TRUE(saved);
    EXPECT_EQ(zvtest::readFile(target + inner), "new");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    if (c.replaced == Replaced::OwnFile) {
      EXPECT_FALSE(QFileInfo::exists(trashed));
      continue;
    }
    EXPECT_EQ(zvtest::readFile(trashed + inner), "old");
    EXPECT_EQ(zvtest::trashedFrom(name), target);
  }
}

// With backups on, a previous backup that is open in another window ("Holiday~" beside
// "Holiday") is not replaced: that window would go on saving over the new backup. The target is
// saved and its old version goes as it would without backups.
TEST_F(SafeSaveFixture, ABackupOpenInAnotherWindowIsNotReplaced) {
  for (bool package : {false, true}) {
    SCOPED_TRACE(package ? "package" : "file");
    QDir(folder).removeRecursively();
    const QString target = path(package ? "Holiday.pkg" : "Holiday");
    const QString backup = path(package ? "Holiday~.pkg" : "Holiday~");
    const QString inner = package ? "/content.txt" : "";
    zvtest::writeFile(target + inner, "old");
    zvtest::writeFile(backup + inner, "open elsewhere");
    KXDocument::setOpenItemCheck([&](const QString& item, const KXDocument*) { return item == backup; });
    TextDocForSafeSave doc;
    doc.asPackage = package;
    ASSERT_TRUE(doc.loadNativeFile(target));
    doc.setDirty(true);
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(zvtest::readFile(target + inner), "new");
    EXPECT_EQ(zvtest::readFile(backup + inner), "open elsewhere");
    EXPECT_EQ(entries(), QStringList({QFileInfo(target).fileName(), QFileInfo(backup).fileName()}));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
  }
}

// A link at the backup name goes as a link when the old version becomes the backup: the folder it
// led to keeps everything in it.
TEST_F(SafeSaveFixture, ALinkAtTheBackupNameGoesAndNotWhatItLedTo) {
  for (bool package : {false, true}) {
    SCOPED_TRACE(package ? "package" : "file");
    QDir(folder).removeRecursively();
    const QString elsewhere = home.file(package ? "Elsewhere package" : "Elsewhere file");
    ASSERT_TRUE(zvtest::writeFile(elsewhere + "/keep.txt", "keep"));
    QString target, backup, inner;
    std::tie(target, backup, inner) = prepareOldVersions(package);
    ASSERT_TRUE(package ? QDir(backup).removeRecursively() : QFile::remove(backup));
    ASSERT_TRUE(QFile::link(elsewhere, backup));
    TextDocForSafeSave doc;
    doc.asPackage = package;
    ASSERT_TRUE(doc.saveTo(target, true, false));
    EXPECT_EQ(zvtest::readFile(target + inner), "new");
    EXPECT_FALSE(QFileInfo(backup).isSymLink());
    EXPECT_EQ(zvtest::readFile(backup + inner), "old");
    EXPECT_EQ(zvtest::readFile(elsewhere + "/keep.txt"), "keep");
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"keep.txt"}));
  }
}

TEST_F(SafeSaveFixture, CopiesAndForcedCopiesLeaveTheDocumentOnItsFile) {
  for (bool forced : {false, true}) {
    TextDocForSafeSave doc;
    doc.forceCopy = forced;
    ASSERT_TRUE(doc.loadNativeFile(path("Original.txt")));
    doc.setDirty(true);
    const QString title = doc.windowTitle();
    ASSERT_TRUE(doc.saveTo(path("Copy.txt"), false, !forced));
    EXPECT_EQ(zvtest::readFile(path("Copy.txt")), "new");
    EXPECT_EQ(doc.filePath(), path("Original.txt"));
    EXPECT_TRUE(doc.isDirty());
    EXPECT_EQ(doc.windowTitle(), title);
    EXPECT_EQ(doc.attachCount, 0);
  }
  EXPECT_TRUE(KXRecentDocuments::recentDocuments().isEmpty());
}

TEST_F(SafeSaveFixture, CoreFailureLeavesTargetBackupAndDocumentUntouched) {
  zvtest::writeFile(path("Notes.txt"), "old");
  zvtest::writeFile(path("Notes~.txt"), "older");
  TextDocForSafeSave doc;
  doc.failCore = true;
  doc.setDirty(true);
  EXPECT_FALSE(doc.saveTo(path("Notes.txt"), false, false));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0], "Save failed. | I can't save the document to \"Notes.txt\". The disk is full.");
  EXPECT_EQ(entries(), QStringList({"Notes.txt", "Notes~.txt"}));
  EXPECT_EQ(zvtest::readFile(path("Notes.txt")), "old");
  EXPECT_EQ(zvtest::readFile(path("Notes~.txt")), "older");
  EXPECT_TRUE(doc.isDirty());
  EXPECT_TRUE(doc.filePath().isEmpty());
}

// While the new version is not yet in place, the target and the previous backup must both
// still exist: checked at every file-system step of the save, for a file and for a package.
TEST_F(SafeSaveFixture, TargetAndOldBackupSurviveUntilTheNewVersionIsInPlace) {
  for (bool package : {false, true}) {
    SCOPED_TRACE(package ? "package" : "file");
    QString target, backup, inner;
    std::tie(target, backup, inner) = prepareOldVersions(package);
    bool newInPlace = false;
    int checks = 0;
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString& to) {
      if (!newInPlace) {
        ++checks;
        EXPECT_EQ(zvtest::readFile(target + inner), "old");
        EXPECT_EQ(zvtest::readFile(backup + inner), "older");
      }
      if ((op == KXFileOps::Op::Rename || op == KXFileOps::Op::Exchange) && to == target) newInPlace = true;
      return 0;
    });
    TextDocForSafeSave doc;
    doc.asPackage = package;
    ASSERT_TRUE(doc.saveTo(target, true, false));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_GT(checks, 0);
    EXPECT_EQ(zvtest::readFile(target + inner), "new");
    EXPECT_EQ(zvtest::readFile(backup + inner), "old");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
  }
}

// A flush that is dropped loses nothing a killed process can show, so the steps are recorded: a
// new file reaches the disk before it takes the target's name; once the new version has that
// name the folder reaches the disk before the old version becomes the backup or goes to the
// Trash, and once more afterwards.
TEST_F(SafeSaveFixture, TheFolderIsFlushedBetweenTheNewVersionTakingItsNameAndTheOldOneGoing) {
  const struct {
    bool package;
    bool backups;
    QStringList steps;
  } cases[] = {
      {false,
       true,
       {"sync new", "link target old", "rename new target", "sync folder", "rename old backup", "sync folder"}},
      {false,
       false,
       {"sync new", "link target old", "rename new target", "sync folder", "rename old held", "trash held",
        "rename trash trash", "sync folder"}},
      {true,
       true,
       {"exchange new target", "rename new old", "sync folder", "remove backup", "rename old backup", "sync folder"}},
      {true,
       false,
       {"exchange new target", "rename new old", "sync folder", "rename old held", "trash held", "rename trash trash",
        "sync folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1, backups %2").arg(c.package ? "package" : "file").arg(c.backups).toStdString());
    QString target, backup, inner;
    std::tie(target, backup, inner) = prepareOldVersions(c.package);
    // The new version is written under a temporary name with the target's extension; the old one
    // steps aside under a temporary name without one, and on its way to the Trash is held for a
    // moment in a folder of its own.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/";
    auto name = [&](const QString& p) {
      if (p == folder) return QStringLiteral("folder");
      if (p.startsWith(trash)) return QStringLiteral("trash");
      if (QFileInfo(p).absolutePath() != folder) return QStringLiteral("held");
      if (p == target) return QStringLiteral("target");
      if (p == backup) return QStringLiteral("backup");
      return QFileInfo(p).suffix().isEmpty() ? QStringLiteral("old") : QStringLiteral("new");
    };
    QStringList steps;
    KXFileOps::setSyncObserverForTesting([&](const QString& p) { steps << "sync " + name(p); });
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& from, const QString& to) {
      switch (op) {
        case KXFileOps::Op::Rename:
          steps << "rename " + name(from) + " " + name(to);
          break;
        case KXFileOps::Op::Exchange:
          steps << "exchange " + name(from) + " " + name(to);
          break;
        case KXFileOps::Op::Link:
          steps << "link " + name(from) + " " + name(to);
          break;
        case KXFileOps::Op::Remove:
          steps << "remove " + name(from);
          break;
        case KXFileOps::Op::Trash:
          steps << "trash " + name(from);
          break;
        default:
          break;
      }
      return 0;
    });
    TextDocForSafeSave doc;
    doc.asPackage = c.package;
    doc.backups = c.backups;
    ASSERT_TRUE(doc.saveTo(target, true, false));
    KXFileOps::setSyncObserverForTesting({});
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(zvtest::readFile(target + inner), "new");
    EXPECT_EQ(entries(), QStringList({QFileInfo(target).fileName(), QFileInfo(backup).fileName()}));
  }
}

TEST_F(SafeSaveFixture, FailedFinalRenameIsAFailureAndRestoresTheOldVersion) {
  for (int variant : {0, 1, 2}) {  // a file, a package, a package where folders can't be swapped
    const bool package = variant > 0;
    SCOPED_TRACE(variant);
    alerts.clear();
    QString target, backup, inner;
    std::tie(target, backup, inner) = prepareOldVersions(package);
    QString temporaryName;
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& from, const QString& to) {
      if (op == KXFileOps::Op::Exchange && variant == 2) return EINVAL;
      if ((op == KXFileOps::Op::Rename || op == KXFileOps::Op::Exchange) && to == target && !from.contains('~') &&
          QFileInfo(from).suffix() == QFileInfo(target).suffix() && QFileInfo(from).suffix() != "") {
        temporaryName = QFileInfo(from).fileName();
        return EIO;
      }
      return 0;
    });
    TextDocForSafeSave doc;
    doc.asPackage = package;
    doc.setFilePath(target);
    doc.setDirty(true);
    EXPECT_FALSE(doc.saveTo(target, true, false));
    KXFileOps::setFaultInjectorForTesting({});
    ASSERT_FALSE(temporaryName.isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], QString("Save failed. | I can't save \"%1\" to the requested name; it was saved with the "
                                 "name \"%2\": The file can't be written.")
                             .arg(QFileInfo(target).fileName(), temporaryName));
    EXPECT_EQ(zvtest::readFile(target + inner), "old");
    EXPECT_EQ(zvtest::readFile(backup + inner), "older");
    EXPECT_EQ(zvtest::readFile(path(temporaryName) + inner), "new");  // the new version is kept
    EXPECT_TRUE(doc.isDirty());
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
  }
}

// Where the file system can't swap two folders, the old package is renamed away first.
TEST_F(SafeSaveFixture, OldPackageThatCannotStepAsideFailsWithTheBackupAlert) {
  zvtest::writeFile(path("Lib.pkg/content.txt"), "old");
  zvtest::writeFile(path("Lib~.pkg/content.txt"), "older");
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& from, const QString&) {
    if (op == KXFileOps::Op::Exchange) return EINVAL;
    return op == KXFileOps::Op::Rename && from == path("Lib.pkg") ? EACCES : 0;
  });
  TextDocForSafeSave doc;
  doc.asPackage = true;
  EXPECT_FALSE(doc.saveTo(path("Lib.pkg"), false, false));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0],
            QString("Save failed. | I can't rename the old version of \"Lib.pkg\" to the backup name \"%1\": "
                    "You don't have permission to access the file or the folder it's in.")
                .arg(path("Lib~.pkg")));
  EXPECT_EQ(entries(), QStringList({"Lib.pkg", "Lib~.pkg"}));
  EXPECT_EQ(zvtest::readFile(path("Lib.pkg/content.txt")), "old");
  EXPECT_EQ(zvtest::readFile(path("Lib~.pkg/content.txt")), "older");
}

TEST_F(SafeSaveFixture, LockedFilesAndFoldersShowInTheTitle) {
  struct Case {
    const char* name;
    bool folder;
    mode_t mode;
    bool locked;
  } cases[] = {
      {"Open.txt", false, 0644, false},   {"NoWrite.txt", false, 0444, true}, {"NoRead.txt", false, 0200, true},
      {"Lib.ZVphoto", true, 0755, false}, {"RO.ZVphoto", true, 0555, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder)
      QDir().mkpath(path(c.name));
    else
      zvtest::writeFile(path(c.name), "x");
    ASSERT_EQ(::chmod(QFile::encodeName(path(c.name)).constData(), c.mode), 0);
    TextDocForSafeSave doc;
    ASSERT_TRUE(doc.loadNativeFile(path(c.name)));
    EXPECT_EQ(doc.isLocked(), c.locked);
    EXPECT_EQ(doc.windowTitle(), c.locked ? QString(c.name) + QString::fromUtf8(" \u2014 [Locked]") : QString(c.name));
    ::chmod(QFile::encodeName(path(c.name)).constData(), c.folder ? 0755 : 0644);
  }
}

TEST_F(SafeSaveFixture, UntitledDocumentsAndWindowHooks) {
  struct SuffixDoc : TextDocForSafeSave {
    QString windowTitleSuffix() override { return " (2)"; }
  } doc;
  struct Window : KXDocumentWindowLink {
    QStringList titles;
    QList<bool> edited;
    int redisplays = 0;
    void showDocumentTitle(const QString& title, const QString&) override { titles << title; }
    void showDocumentEdited(bool e) override { edited << e; }
    void redisplayDocument() override { ++redisplays; }
  } window;
  doc.setWindowController(&window);
  EXPECT_FALSE(doc.save());
  doc.setWindowTitle();
  doc.setDirty(true);
  doc.revert();
  EXPECT_FALSE(doc.isDirty());
  ASSERT_TRUE(doc.saveTo(path("Doc.txt"), false, false));
  doc.setWindowController(nullptr);
  EXPECT_EQ(window.titles, QStringList({"Untitled (2)", "Doc.txt (2)"}));
  EXPECT_EQ(window.edited, QList<bool>({false, false}));
  EXPECT_EQ(window.redisplays, 1);
}

TEST(KXFileOps, DiskFullWriteLeavesNoPartialFile) {
  zvtest::ScopedHome home;
  const QString file = home.file("out.bin");
  KXFileOps::setFaultInjectorForTesting(
      [](KXFileOps::Op op, const QString&, const QString&) { return op == KXFileOps::Op::Write ? ENOSPC : 0; });
  KXError error;
  EXPECT_FALSE(KXFileOps::writeFileDurably(file, QByteArray(10000, 'x'), &error));
  KXFileOps::setFaultInjectorForTesting({});
  EXPECT_EQ(error.reasonText(), "The disk is full");
  EXPECT_FALSE(QFileInfo::exists(file));
  ASSERT_TRUE(KXFileOps::writeFileDurably(file, "abc", &error));
  EXPECT_EQ(zvtest::readFile(file), "abc");
  EXPECT_FALSE(KXFileOps::writeFileDurably(file, "again", &error));  // never overwrites
  EXPECT_EQ(zvtest::readFile(file), "abc");
}

TEST(KXRecentDocuments, NewestFirstWithoutDuplicatesAndBounded) {
  zvtest::ScopedHome home;
  Defaults::resetForTesting();
  for (int i = 0; i < 12; ++i) KXRecentDocuments::recordRecentFile(QString("/d/%1.ZVphoto").arg(i));
  KXRecentDocuments::recordRecentFile("/d/5.ZVphoto");
  QStringList list = KXRecentDocuments::recentDocuments();
  ASSERT_EQ(list.size(), KXRecentDocuments::kMaximumCount);
  EXPECT_EQ(list.first(), "/d/5.ZVphoto");
  EXPECT_EQ(list.at(1), "/d/11.ZVphoto");
  EXPECT_EQ(list.count("/d/5.ZVphoto"), 1);
  QStringList recorded;
  KXRecentDocuments::setRecorder([&](const QString& p) { recorded << p; });
  KXRecentDocuments::recordRecentFile("/d/x");
  KXRecentDocuments::setRecorder({});
  EXPECT_EQ(recorded, QStringList({"/d/x"}));
  Defaults::resetForTesting();
}

// When the old version can't take its backup name, it is never given up: it stays the target,
// the new version goes and the save fails with the backup alert.
TEST_F(SafeSaveFixture, OldVersionThatCannotTakeTheBackupNameStaysTheTarget) {
  for (int variant : {0, 1, 2}) {  // a file, a package, a package where folders can't be swapped
    const bool package = variant > 0;
    SCOPED_TRACE(variant);
    alerts.clear();
    QString target, backup, inner;
    std::tie(target, backup, inner) = prepareOldVersions(package);
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString& to) {
      if (op == KXFileOps::Op::Exchange && variant == 2) return EINVAL;
      return op == KXFileOps::Op::Rename && to == backup ? EACCES : 0;
    });
    TextDocForSafeSave doc;
    doc.asPackage = package;
    doc.setFilePath(target);
    doc.setDirty(true);
    EXPECT_FALSE(doc.saveTo(target, true, false));
    KXFileOps::setFaultInjectorForTesting({});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], QString("Save failed. | I can't rename the old version of \"%1\" to the backup name \"%2\": "
                                 "You don't have permission to access the file or the folder it's in.")
                             .arg(QFileInfo(target).fileName(), backup));
    EXPECT_EQ(zvtest::readFile(target + inner), "old");
    EXPECT_TRUE(doc.isDirty());
    EXPECT_EQ(doc.attachCount, 0);
    // Nothing but the target and (where it was not yet replaced) the previous backup remains.
    for (const QString& name : entries()) {
      EXPECT_TRUE(name == QFileInfo(target).fileName() || name == QFileInfo(backup).fileName()) << name.toStdString();
      EXPECT_NE(zvtest::readFile(path(name) + inner), "new");
    }
  }
}

// A file whose permissions can't be read is reported in the program's log, not on a console.
TEST_F(SafeSaveFixture, UnreadablePermissionsGoToTheLog) {
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
  TextDocForSafeSave doc;
  doc.setFilePath(path("Gone.txt"));
  doc.setWindowTitle();
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  EXPECT_TRUE(log.contains("Can't get permissions for " + path("Gone.txt") + ". No such file or directory"))
      << log.toStdString();
  KXLogger::sharedInstance().shutDown();
}
