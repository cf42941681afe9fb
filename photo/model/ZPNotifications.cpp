/*
 * Passes photo and file-reference pointers through a notification's user info as untyped pointers
 * under fixed keys, and casts them back on arrival. Poster and reader must agree on each key's
 * type, since nothing checks it.
 */
#include "ZPNotifications.h"

#include <QVariant>

namespace ZPNotification {

namespace {
// The user info keys of the objects a notice carries.
const char* const kPhotoKey = "photo";
const char* const kFileKey = "file";

// Const is cast away so every pointer is stored as plain void*, the one type pointerOf reads back.
QVariant pointerValue(const void* object) { return QVariant::fromValue(const_cast<void*>(object)); }
void* pointerOf(const Notification& notification, const char* key) {
  // A key the notice lacks gives a null pointer.
  return notification.userInfo.value(QLatin1StringView(key)).value<void*>();
}
}  // namespace

QVariantMap photoInfo(const ZPPhoto* photo) {
  QVariantMap info;
  // A null photo leaves the map empty, so photoOf then returns null.
  if (photo) info.insert(QLatin1StringView(kPhotoKey), pointerValue(photo));
  return info;
}

ZPPhoto* photoOf(const Notification& notification) { return static_cast<ZPPhoto*>(pointerOf(notification, kPhotoKey)); }

void postFileChange(ZPLibrary* library, const ZPFileRef* ref) {
  NotificationCenter::defaultCenter().post(kFileChange, library, {{QLatin1StringView(kFileKey), pointerValue(ref)}});
}

const ZPFileRef* fileChangeOf(const Notification& notification) {
  return static_cast<const ZPFileRef*>(pointerOf(notification, kFileKey));
}

ZPLibrary* libraryOf(const Notification& notification) {
  // The library travels as the notice's object, not in its user info.
  return static_cast<ZPLibrary*>(const_cast<void*>(notification.object));
}

}  // namespace ZPNotification
