#pragma once

#include <QDateTime>
#include <QString>

// The date the program shows and sets as an image file's "creation date". Linux can't set a
// file's birth time, so this is the modification time: read with stat, set with utimensat
// (the access time is kept). Finder labels and the hidden-extension flag have no Linux form.
namespace FileDates {

// The item's creation date as the program understands it; invalid when it can't be read.
QDateTime creationDate(const QString& path);
// Sets it (to the nanosecond the platform keeps); false, with errno's text in *error, on failure.
bool setCreationDate(const QString& path, const QDateTime& date, QString* error = nullptr);
// When the item's contents or attributes last changed (its status-change time): set by the
// system on every write, rename or date change and settable by no one, so it never lies in the
// future the way a modification time set by hand can. Invalid when it can't be read.
QDateTime statusChangeTime(const QString& path);
// Whether the item is locked against changes: on Linux, the immutable attribute (chattr +i).
bool isImmutable(const QString& path);

}  // namespace FileDates
