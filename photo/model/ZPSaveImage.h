#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "KXError.h"
#include "ZPMetadataCopy.h"
#include "ZPPhoto.h"

class ZPFileRef;
class ZPLibrary;

// Writing a photo's rendered picture as an image file, and what the library does when that file
// is one of its own. The writing itself is the framework's image writer: atomic (a temporary
// file renamed into place, so a failed or full-disk write keeps the earlier file) and never
// replacing a file of another name than the one asked for unless the caller says so.
namespace ZPSaveImage {

// The image writer's format code for a save format (0 JPEG, 1 PDF, 2 PNG, 3 TIFF): the index
// plus 2 for PDF, PNG and TIFF, JPEG for every other value.
std::uint32_t formatCode(qint64 saveFormat);

// The path the writer will really write for a requested path: its extension fitted to the format.
QString finalPath(const QString& path, qint64 saveFormat);

// What a save would replace: the final path, whether a file is there, whether that file is not
// the one the user named (the extension was fitted), and the photos of the library using it.
// One file is one thing however its path is spelt: the library may reach it under several paths
// (a linked folder), each with a reference of its own, and every photo of any of them uses it.
struct Target {
  QString path;
  bool exists = false;
  bool renamed = false;
  std::shared_ptr<ZPFileRef> fileRef;                // the library's reference to it, or null
  std::vector<std::shared_ptr<ZPFileRef>> fileRefs;  // every reference to that file, fileRef first
  std::vector<std::shared_ptr<ZPPhoto>> photos;      // photos of the library showing that file
  // Whether the file is the photo's own, under whichever path.
  bool isFileOf(const ZPPhoto& photo) const;
};
Target targetFor(ZPLibrary* library, const QString& path, qint64 saveFormat);

// Every photo of the library (each once) whose file reference is `ref`, or one of `refs`.
std::vector<std::shared_ptr<ZPPhoto>> photosOfFile(ZPLibrary* library, const ZPFileRef* ref);
std::vector<std::shared_ptr<ZPPhoto>> photosOfFiles(ZPLibrary* library,
                                                    const std::unordered_set<const ZPFileRef*>& refs);

// What a worker needs to render a photo at a size (a saved copy, a printed picture), copied on
// the main thread.
struct RenderRequest {
  ZPPhoto::RenderJob job;
  QString imagePath;  // empty when the file is lost
  QSize fullSize;     // the photo's rendered size; empty: not known yet, read where the request runs
  QSize size;         // the size wanted
  // The photo's rendering taken when the request was made (a copy of a shared picture), used
  // instead of any the cache holds by the time it runs; null: none.
  QImage cached;
};
RenderRequest renderRequest(ZPPhoto& photo, const QSize& size);
// The photo's rendering at exactly the requested size: the library's cached rendering when it
// has one; otherwise decoded for this request alone (at a reduced scale below full size, so a
// smaller copy of a large photo never decodes the whole picture; a crop cut within the decoded
// picture), keeping nothing in the cache. A full-size rendering with effects is the photo's own
// rendering made once (ZPPhoto::renderOnce), also kept out of the cache. Null when the file
// can't be read, with *error set to the reason where the reader gave one. Any thread.
QImage renderAtSize(const RenderRequest& request, QString* error = nullptr);

// Writes the picture at `size` pixels (empty: its own size) with the writer's quality value.
// replaceRenamed: the user agreed to replace a file whose name differs from the requested one
// by its extension. sourcePath: the image file of the photo the picture was made from, whose
// Exif, XMP and IPTC the copy carries (ZPMetadataCopy); a copy written over that very file also
// keeps its date. Answers the path written, or empty with *error filled. What the copy lacks of
// the source's metadata goes to *metadata when given (a caller writing many copies logs them
// together), else to the log as one line.
QString write(const QImage& image, const QString& path, qint64 saveFormat, double compression, const QSizeF& size,
              bool replaceRenamed, KXError* error, const QString& sourcePath = QString(),
              ZPMetadataCopy::Outcome* metadata = nullptr);

// Files this writes (encoded, given their metadata, flushed) on the main thread: kept at 0 by
// design, since a large photo takes seconds; tests check it.
int writesOnMainThread();

// Records, once for the whole program, that a save landed over the file at `path`, written from
// `writtenPhoto` (null: from no photo of a library) with the effects it holds now; answers the
// landing's stamp for fileWasReplaced().
quint64 recordLanding(const QString& path, const ZPPhoto* writtenPhoto);

// A library's photos of a file that a save just wrote over, landed at `landedAt` (recordLanding),
// whichever library's window wrote it. Every photo of the file loses its crop, and the photo
// whose rendering was written its effects: both are now in the file and would apply twice
// (photos out of the tree now are fitted to it when they are used). Only then does the
// library's fileChanged(ref) tell the listeners. Answers whether anything changed.
bool fileWasReplaced(ZPLibrary* library, const std::shared_ptr<ZPFileRef>& ref, quint64 landedAt);

// A library's photos of a file that changed outside the program (ZPFileRef::changedSincePictureMade)
// are brought to it as after a landing, but keep their crops and effects: a crop of a picture of
// another pixel size is fitted to it as a relink fits it (ZPPhoto::fitToChangedFile; oldSize the
// size its pictures were made at, newSize the file's now). Then the library's fileChanged(ref)
// tells the listeners. Answers whether a crop changed.
bool fileChangedOutside(ZPLibrary* library, const std::shared_ptr<ZPFileRef>& ref, const QSizeF& oldSize,
                        const QSizeF& newSize);

}  // namespace ZPSaveImage
