#pragma once

#include <QString>

// Moves an image file into another directory under its own name, for the advanced mode's drop
// that moves files on disk. The move never replaces a file that is there already, and never
// loses the file: across file systems it is copied (to a temporary name, flushed, then given its
// name without replacing anything) before the original is removed, and a copy that can't be
// completed is removed again, leaving the original in place.
namespace ZPFileMove {

// True when the file now lies at *movedTo; otherwise *reason says why and the file is where it was.
bool moveIntoDirectory(const QString& from, const QString& directory, QString* movedTo, QString* reason);

}  // namespace ZPFileMove
