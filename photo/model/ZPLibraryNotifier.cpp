#include "ZPLibraryNotifier.h"

#include <QMetaType>

ZPLibraryNotifier::ZPLibraryNotifier(ZPLibrary* library) : m_library(library) {
  // A signal sent from a worker is queued to its listeners, and a queued argument must be a
  // type known by name.
  static const bool registered = [] {
    qRegisterMetaType<ZPPhoto*>();
    qRegisterMetaType<const ZPFileRef*>();
    return true;
  }();
  Q_UNUSED(registered);
}
