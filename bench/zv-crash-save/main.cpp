// zv-crash-save generate PACKAGE PHOTOS   makes a library package with that many photos
// zv-crash-save loop PACKAGE              opens it and saves it again and again, each save with
//                                         the next generation number in the first group's name;
//                                         prints "saving N" before and "saved N" after each save
// zv-crash-save check PACKAGE PHOTOS      opens it (taking the previous catalogue when offered)
//                                         and prints "generation N photos P source S content C";
//                                         exits 0 when the library opened with all its photos, each
//                                         in its folder with its caption and file (C is "ok"), else 1
//
// With ZV_CRASH_NO_LINKS=1 in the environment, saves behave as on a file system without hard
// links: the old catalogue is renamed to the backup name before the new one takes its place.
//
// crash-test.sh drives it: it kills the loop with SIGKILL at random moments and checks that
// each time the library opens with the generation saved last or the one being saved.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "KXAlertHook.h"
#include "KXFileOps.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

int crashUsage() {
  std::fprintf(stderr, "usage: zv-crash-save generate|loop|check PACKAGE [PHOTOS]\n");
  return 64;
}

qint64 crashGeneration(const ZPLibrary& library) {
  if (library.groups().empty()) return -1;
  const QString name = library.groups().front()->name();
  if (!name.startsWith(QLatin1String("Generation "))) return -1;
  bool ok = false;
  const qint64 n = name.mid(11).toLongLong(&ok);
  return ok ? n : -1;
}

qint64 crashPhotoCount(const ZPLibrary& library) {
  qint64 count = 0;
  for (const auto& group : library.groups())
    for (const auto& folder : group->folders()) count += qint64(folder->photos().size());
  return count;
}

// What generate gives photo i: its file and its caption; folder k holds photos 1000k to 1000k+999.
QString crashPhotoPath(qint64 i) {
  return QStringLiteral("/nonexistent/crash-test/IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
}

QString crashCaption(qint64 i) {
  return QStringLiteral("Photo number %1 of the crash test, with a caption of some length").arg(i);
}

// Checks the whole content against what generate made: "ok" or where it first differs.
QString crashContentCheck(const ZPLibrary& library, qint64 photos) {
  if (library.groups().empty()) return QStringLiteral("no-group");
  const auto& folders = library.groups().front()->folders();
  const qint64 folderCount = (photos + 999) / 1000;
  if (qint64(folders.size()) != folderCount) return QStringLiteral("folders-%1").arg(folders.size());
  for (qint64 k = 0; k < folderCount; ++k) {
    const auto& folder = folders[std::size_t(k)];
    if (folder->name() != QStringLiteral("Folder %1").arg(k)) return QStringLiteral("folder-name-%1").arg(k);
    const qint64 first = k * 1000, count = std::min<qint64>(1000, photos - first);
    if (qint64(folder->photos().size()) != count) return QStringLiteral("folder-size-%1").arg(k);
    for (qint64 j = 0; j < count; ++j) {
      const auto& photo = folder->photos()[std::size_t(j)];
      if (photo->caption() != crashCaption(first + j)) return QStringLiteral("caption-%1").arg(first + j);
      if (!photo->fileRef() || photo->fileRef()->path() != crashPhotoPath(first + j))
        return QStringLiteral("file-%1").arg(first + j);
    }
  }
  return QStringLiteral("ok");
}

int crashGenerate(const QString& package, qint64 photos) {
  QDir(package).removeRecursively();
  QDir().mkpath(package);
  ZPLibrary library;
  if (!library.loadNativeFile(package)) return 2;
  auto group = library.groups().front();
  group->setName(QStringLiteral("Generation 0"));
  group->folders().clear();
  std::shared_ptr<ZPFolder> folder;
  for (qint64 i = 0; i < photos; ++i) {
    if (i % 1000 == 0) {
      folder = group->makeNewFolder();
      folder->setName(QStringLiteral("Folder %1").arg(i / 1000));
    }
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(crashPhotoPath(i)));
    photo->setCaption(crashCaption(i));
    folder->photos().push_back(photo);
  }
  if (!library.save()) return 2;
  std::printf("generated %lld photos\n", static_cast<long long>(photos));
  return 0;
}

int crashLoop(const QString& package) {
  if (qEnvironmentVariableIntValue("ZV_CRASH_NO_LINKS") == 1)
    KXFileOps::setFaultInjectorForTesting(
        [](KXFileOps::Op op, const QString&, const QString&) { return op == KXFileOps::Op::Link ? EPERM : 0; });
  ZPLibrary library;
  if (!library.loadNativeFile(package)) return 2;
  qint64 generation = crashGeneration(library);
  if (generation < 0) return 2;
  for (;;) {
    ++generation;
    library.groups().front()->setName(QStringLiteral("Generation %1").arg(generation));
    std::printf("saving %lld\n", static_cast<long long>(generation));
    std::fflush(stdout);
    if (!library.save()) return 2;
    std::printf("saved %lld\n", static_cast<long long>(generation));
    std::fflush(stdout);
  }
}

int crashCheck(const QString& package, qint64 photos) {
  bool offered = false;
  KXAlertHook::setHandler([&offered](const QString& message, const QString& text, const QStringList&) {
    std::fprintf(stderr, "alert: %s %s\n", qPrintable(message), qPrintable(text));
    offered = true;
    return 0;
  });
  ZPLibrary library;
  const bool opened = library.loadNativeFile(package);
  const qint64 count = opened ? crashPhotoCount(library) : -1;
  const QString content = opened ? crashContentCheck(library, photos) : QStringLiteral("unopened");
  std::printf("generation %lld photos %lld source %s content %s\n",
              static_cast<long long>(opened ? crashGeneration(library) : -1), static_cast<long long>(count),
              offered ? "backup" : "catalogue", qPrintable(content));
  return opened && count == photos && content == QLatin1String("ok") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return crashUsage();
  const QString package = QFileInfo(args.at(2)).absoluteFilePath();
  if (args.at(1) == QLatin1String("generate") && args.size() == 4)
    return crashGenerate(package, args.at(3).toLongLong());
  if (args.at(1) == QLatin1String("loop")) return crashLoop(package);
  if (args.at(1) == QLatin1String("check") && args.size() == 4) return crashCheck(package, args.at(3).toLongLong());
  return crashUsage();
}
