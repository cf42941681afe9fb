#include "FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace {

FileManager::ShowItemsCall& fileManagerShowItems() {
  static FileManager::ShowItemsCall call;
  return call;
}

FileManager::FolderOpener& fileManagerOpenFolder() {
  static FileManager::FolderOpener opener;
  return opener;
}

void fileManagerCallService(const QStringList& uris, std::function<void(bool ok)> done) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    done(false);
    return;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  message << uris << QString();
  // Asynchronous: a file manager that has to start first must not hold up the program.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher* w) {
    const bool ok = !w->isError();
    w->deleteLater();
    done(ok);
  });
}

}  // namespace

namespace FileManager {

bool showItem(const QString& path) { return showItems({path}); }

bool showItems(const QStringList& paths) {
  QStringList uris;
  QList<QUrl> folders;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QFileInfo info(path);
    uris << QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    // The folder the item lies in (for a folder, the one above it), where the item would be seen.
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    if (!folders.contains(folder)) folders << folder;
  }
  if (uris.isEmpty()) return false;
  FolderOpener openFolder = fileManagerOpenFolder();
  if (!openFolder) openFolder = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  auto fallback = [openFolder, folders](bool ok) {
    if (ok) return;
    for (const QUrl& folder : folders) openFolder(folder);
  };
  if (const ShowItemsCall& call = fileManagerShowItems())
    call(uris, fallback);
  else
    fileManagerCallService(uris, fallback);
  return true;
}

void setHandlersForTesting(ShowItemsCall showItems, FolderOpener openFolder) {
  fileManagerShowItems() = std::move(showItems);
  fileManagerOpenFolder() = std::move(openFolder);
}

}  // namespace FileManager
