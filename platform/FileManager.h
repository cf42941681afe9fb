#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The desktop's file manager: shows an item in a file-manager window with the item selected.
// The request goes over the session bus to the freedesktop file-manager service
// (org.freedesktop.FileManager1 ShowItems); where nothing answers it, the item's folder is opened
// with the desktop's default application instead, which shows the folder without the selection.
namespace FileManager {

// False for an empty path; otherwise the request is on its way (the fallback follows by itself
// when the service fails).
bool showItem(const QString& path);
// Several items in one request (one window where the file manager can); empty paths are skipped.
// False when none is left. Without the service each distinct folder is opened.
bool showItems(const QStringList& paths);

// Tests replace the two ways of showing: the service call (given the item's file URLs, it
// reports through the callback whether the service took the request) and the folder opener.
using ShowItemsCall = std::function<void(const QStringList& uris, std::function<void(bool ok)> done)>;
using FolderOpener = std::function<bool(const QUrl& folder)>;
void setHandlersForTesting(ShowItemsCall showItems, FolderOpener openFolder);

}  // namespace FileManager
