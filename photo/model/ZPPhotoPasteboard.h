#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPPhoto.h"

class QMimeData;
class ZPLibrary;

// How photos, folders and groups travel: the pasteboard and drag types, the copy form that
// carries photos between libraries and through the clipboard, and the registry that lets a drag
// name live objects.
//
// A drag inside the program names its photos, folder or group by 8-byte ids handed out by a
// process-wide registry, never by addresses: an id that the registry doesn't know, or whose
// object has gone, is refused, and so is any drag of these types that comes from another
// process. Between libraries and through the clipboard photos travel in their XML copy form.
namespace ZPPhotoPasteboard {

// The types (MIME), the program's own except the file list.
inline const QString kCopyPhoto = QStringLiteral("application/x-zvphoto-copyphoto");
inline const QString kDragPhoto = QStringLiteral("application/x-zvphoto-dragphoto");
inline const QString kFolderDrag = QStringLiteral("application/x-zvphoto-folderdrag");
inline const QString kGroupDrag = QStringLiteral("application/x-zvphoto-groupdrag");
inline const QString kLibraryId = QStringLiteral("application/x-zvphoto-libraryid");
inline const QString kFileNames = QStringLiteral("text/uri-list");
inline const QString kPng = QStringLiteral("image/png");

// --- Registry (main thread)
// The id of a live photo or container, made on first request; never 0.
quint64 idForPhoto(const std::shared_ptr<ZPPhoto>& photo);
quint64 idForContainer(const std::shared_ptr<ZPGroup>& container);
// The object still alive under the id, or null (unknown, dead, or of the other kind).
std::shared_ptr<ZPPhoto> photoForId(quint64 id);
std::shared_ptr<ZPGroup> containerForId(quint64 id);

// --- Drag contents
// 8 bytes per id, in order.
QByteArray encodeIds(const std::vector<quint64>& ids);
// Null when the data is not a whole number of ids, or holds none.
std::optional<std::vector<quint64>> decodeIds(const QByteArray& data);
// The photos of a photo drag, in order, or nothing when the drag carries none or is refused:
// from another process, an id unknown or dead. All or nothing.
std::optional<ZPPhotoList> readPhotoDrag(const QMimeData* data, bool fromThisProcess);
// The folder or group of a container drag (type kFolderDrag or kGroupDrag); null when absent or
// refused as above, or when the object is not of the drag's kind.
std::shared_ptr<ZPGroup> readContainerDrag(const QMimeData* data, const QString& type, bool fromThisProcess);
// Writes a container drag: its id and the library's identity.
void writeContainerDrag(QMimeData* data, const std::shared_ptr<ZPGroup>& container);
// Drag data this program wrote carries a mark on the data object itself. A drag from another
// process arrives as a new object made by the window system, so a marked object can only come
// from a drag that started here, even when the window system names no source for it.
void markWrittenHere(QMimeData* data);
bool writtenHere(const QMimeData* data);
// The identity text of the library a drag came from, empty when absent.
QString libraryIdOf(const QMimeData* data);
// Absolute local paths of a file drop ("text/uri-list"); others (relative, remote) are left out.
QStringList filePaths(const QMimeData* data);

// --- Copy form
// "photos" holding each photo's copy form, in order.
QString photosXml(const ZPPhotoList& photos);
// What Copy puts on the clipboard at once: the photos' copy form.
QMimeData* copiedPhotosData(const ZPPhotoList& photos);
// The picture that goes with a copy of exactly one photo (none for other counts): a snapshot of
// its file, crop and effects as they are at the copy, which leaves the library's cache of
// renderings out, so a later edit of the photo never changes what was copied.
std::optional<ZPPhoto::RenderJob> copiedPictureJob(const ZPPhotoList& photos);
// The copied picture rendered and encoded as PNG; empty when the file can't be read, the picture
// can't be encoded, or stillWanted (asked as each piece of the photo's file is read, once the
// picture is rendered, and again as each piece of the encoded picture is written, so a picture
// dropped meanwhile stops being read or encoded) says it is no longer wanted. Whole-picture
// work: meant for a worker thread (any thread).
QByteArray copiedPicturePng(const ZPPhoto::RenderJob& job, const std::function<bool()>& stillWanted = {});
// Copied pictures encoded on the main thread (kept at 0 by design; tests check it).
int pictureEncodesOnMainThread();
// The copy's data with the picture added: what replaces the copy on the clipboard once the
// picture is made, so that a reader sees both types (and a clipboard watcher hears of it).
QMimeData* withPicture(const QMimeData& copy, const QByteArray& png);
// New photos of the library read from the text: a photo from the same library keeps its file
// reference (by GUID), others find or make one by path. A photo naming no absolute path is
// skipped; reading stops at the first element that can't be read; *complete says whether every
// photo of the text was read. Text without the XML declaration is refused whole.
ZPPhotoList readPhotosXml(const QString& xml, ZPLibrary* library, bool* complete = nullptr);
// Copies of photos of another library made for the target (through the copy form: keywords are
// added to the target's list), inserted into the list at index, index + 1... (clamped to the
// list). Answers how many were inserted.
std::size_t copyOtherLibraryPhotos(ZPLibrary* target, const ZPPhotoList& photos, ZPPhotoList& list, std::size_t index);
// A folder or group of another library copied into the target through the copy form, with new
// GUIDs for itself and every container below it (two drops of one folder must not share GUIDs,
// which undo looks containers up by). Null when the copy can't be read.
std::shared_ptr<ZPGroup> copyContainerToLibrary(const ZPGroup& container, ZPLibrary* target);

}  // namespace ZPPhotoPasteboard
