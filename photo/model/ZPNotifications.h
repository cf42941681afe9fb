#pragma once

#include <QString>
#include <QVariantMap>

#include "NotificationCenter.h"

class ZPFileRef;
class ZPLibrary;
class ZPPhoto;

// The names of the notices the photo program posts, each in one place. Views compare the
// names they observe with these, so a misspelt name fails to compile instead of silently
// never arriving. Unless a line says otherwise the object is the library concerned.
namespace ZPNotification {
inline constexpr QLatin1StringView kSelect{"zvphoto.select"};              // "photo": the photo selected, or none
inline constexpr QLatin1StringView kForcePhoto{"zvphoto.forcePhoto"};      // "photo": shown whatever the selection
inline constexpr QLatin1StringView kPhoto{"zvphoto.photo"};                // "photo": its picture or edits changed
inline constexpr QLatin1StringView kThumbnail{"zvphoto.thumbnail"};        // "photo": its thumbnail is ready
inline constexpr QLatin1StringView kRedraw{"zvphoto.redraw"};              // "photo": its cell needs drawing again
inline constexpr QLatin1StringView kCrop{"zvphoto.crop"};                  // "photo": its crop rectangle moved
inline constexpr QLatin1StringView kNormalize{"zvphoto.normalize"};        // pending view edits are to be settled
inline constexpr QLatin1StringView kRedetail{"zvphoto.redetail"};          // the detail panel reloads its photo
inline constexpr QLatin1StringView kUpdateDetail{"zvphoto.updateDetail"};  // the detail panes show the selection again
inline constexpr QLatin1StringView kKeywords{"zvphoto.keywords"};          // the keyword list changed
inline constexpr QLatin1StringView kSaving{"zvphoto.saving"};              // the library is about to be written
inline constexpr QLatin1StringView kFileChange{"zvphoto.fileChange"};      // a file was written: see postFileChange
inline constexpr QLatin1StringView kCropSize{"zvphoto.cropSize"};          // object none: the crop size setting changed
inline constexpr QLatin1StringView kEffectSets{"zvphoto.effectSets"};      // object none: the effect sets changed

// A notice about one photo carries it under "photo"; these build and read that user info, so
// no caller converts the pointer by hand. photoOf gives nullptr when the notice names none.
QVariantMap photoInfo(const ZPPhoto* photo);
ZPPhoto* photoOf(const Notification& notification);

// Announces that the file behind ref was written anew, for the photos of library that show it.
// The poster keeps library and ref alive while it posts (delivery is on the main thread).
void postFileChange(ZPLibrary* library, const ZPFileRef* ref);
// The file of a kFileChange notice, and the library it was posted for.
const ZPFileRef* fileChangeOf(const Notification& notification);
ZPLibrary* libraryOf(const Notification& notification);
}  // namespace ZPNotification
