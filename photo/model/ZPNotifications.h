#pragma once

#include <QString>

#include "NotificationCenter.h"

// The names of the notices about the program's settings, which belong to no library; each in one
// place, so a misspelt name fails to compile instead of silently never arriving. A library's own
// changes are signals of its notifier (ZPLibraryNotifier).
namespace ZPNotification {
inline constexpr QLatin1StringView kCropSize{"zvphoto.cropSize"};      // object none: the crop size setting changed
inline constexpr QLatin1StringView kEffectSets{"zvphoto.effectSets"};  // object none: the effect sets changed
}  // namespace ZPNotification
