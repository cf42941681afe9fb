#pragma once

// Bookmarks (named places that variables refer to through GUIDs) and the picture table.

#include "QNTypes.h"

#include <QString>

#include <cstdint>

class QImage;
struct PictureEntry;

// The GUID text of bookmark bookmarkIndex; "" when there is no such bookmark.
QString BookmarkGuid(QuintorDoc* doc, uint32_t bookmarkIndex);
// The value of GUID-table entry guidIndex; kQNNone for kQNNone or an index past the table.
uint32_t BookmarkIndexForGuidIndex(QuintorDoc* doc, uint32_t guidIndex);
// Gives every bookmark that no GUID-table entry names an entry (its GUID, its index).
void IdentifyBookmarks(QuintorDoc* doc);
// Appends a picture (copied) with a new GUID name; its index, or kQNNone.
uint32_t StorePicture(QuintorDoc* doc, const QImage& image);
// Inserts a "pic" knot for picture pictureIndex of the table at the current selection; NO for
// an index outside the table, a column selection or when the knot can't be inserted.
bool InsertPictureWithIndex(QuintorDoc* doc, uint32_t pictureIndex);
// A copy of a picture entry that owns copies of the entry's objects; NO when memory runs out.
bool CopyPictureEntry(const PictureEntry& from, PictureEntry* to);
