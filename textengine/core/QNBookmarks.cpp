// Bookmark GUIDs and the picture table.

#include "QNBookmarks.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNRuns.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "KXStringOps.h"

#include <QImage>
#include <QSet>
#include <QVariant>

#include <new>

// The GUID is the knot's own text, read from just after the knot's first character up to its
// second kink position; a bookmark whose knot is not found, or has fewer than two kinks, gives "".
QString BookmarkGuid(QuintorDoc* doc, uint32_t bookmarkIndex) {
  if (!doc || bookmarkIndex >= doc->bookmarkList->count()) return QString(QLatin1String(""));
  KnotInfo info;
  // The knot is looked up at the character position that bookmarkList records for this bookmark.
  FetchKnot(doc, static_cast<uint32_t>(doc->bookmarkList->cpAtIndex(bookmarkIndex)), &info, kKnotBookmark);
  if (info.index == kQNNone || info.kinkCount < 2) return QString(QLatin1String(""));
  return RawTextString(doc, info.cpFirst + 1, info.kinks[1]);
}

uint32_t BookmarkIndexForGuidIndex(QuintorDoc* doc, uint32_t guidIndex) {
  if (!doc || guidIndex == kQNNone || guidIndex >= doc->bookmarkGuids->count()) return kQNNone;
  uint32_t v = kQNNone;
  doc->bookmarkGuids->getEntry(&v, guidIndex);
  return v;
}

// Only bookmarks without an entry get one, so calling this again adds nothing for bookmarks
// already named.
void IdentifyBookmarks(QuintorDoc* doc) {
  if (!doc) return;
  KXArrayString* guids = doc->bookmarkGuids.get();
  // One pass over the table gives the bookmarks already named (a search per bookmark would be
  // quadratic in a large document).
  QSet<uint32_t> named;
  for (quint64 g = 0; g < guids->count(); ++g) {
    uint32_t v = kQNNone;
    guids->getEntry(&v, g);
    named.insert(v);
  }
  const quint64 count = doc->bookmarkList->count();
  for (uint32_t i = 0; i < count; ++i) {
    // Each index i is visited once and is never inserted into named, so no bookmark gets two new
    // entries in one call.
    if (named.contains(i)) continue;
    // The entry's value is the bookmark index and its text is the GUID read from the bookmark's
    // knot.
    guids->addEntry(&i, BookmarkGuid(doc, i));
  }
}

// Every pointer member is deep-copied with nothrow new, so a failed allocation leaves that member
// null; source is copied as a plain value.
bool CopyPictureEntry(const PictureEntry& from, PictureEntry* to) {
  *to = PictureEntry{nullptr, nullptr, nullptr, nullptr, nullptr, from.source};
  to->image = from.image ? new (std::nothrow) QImage(*from.image) : nullptr;
  to->path = from.path ? new (std::nothrow) QString(*from.path) : nullptr;
  to->name = from.name ? new (std::nothrow) QString(*from.name) : nullptr;
  to->other1 = from.other1 ? new (std::nothrow) QVariant(*from.other1) : nullptr;
  to->other2 = from.other2 ? new (std::nothrow) QVariant(*from.other2) : nullptr;
  // A member that was set in from but is null in to means an allocation failed; the partial copy
  // is released and to is not kept.
  if ((from.image && !to->image) || (from.path && !to->path) || (from.name && !to->name) ||
      (from.other1 && !to->other1) || (from.other2 && !to->other2)) {
    ReleasePictureEntry(to);
    return false;
  }
  return true;
}

uint32_t StorePicture(QuintorDoc* doc, const QImage& image) {
  if (!doc) return kQNNone;
  PictureEntry entry{nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  entry.image = new (std::nothrow) QImage(image);
  // The name is a freshly made GUID string, so each stored picture gets its own name even when the
  // images are equal.
  entry.name = new (std::nothrow) QString(KXString::guidString());
  if (!entry.image || !entry.name) {
    ReleasePictureEntry(&entry);
    return kQNNone;
  }
  const quint64 index = doc->pictures->addEntry(&entry);
  // When the table refuses the entry, the copies made here are released; on success they are not
  // released here, because the table entry holds these pointers.
  if (index == KXArray::NotFound) {
    ReleasePictureEntry(&entry);
    return kQNNone;
  }
  return static_cast<uint32_t>(index);
}

bool InsertPictureWithIndex(QuintorDoc* doc, uint32_t pictureIndex) {
  if (!doc || pictureIndex >= doc->pictures->count()) return false;
  Pane* pane = CurrentPane(doc);
  // A pane with granularity 1 is refused.
  if (!pane || pane->granularity == 1) return false;
  KinkValues values{pictureIndex, 3, g_quintorConfig.actualSizePictures ? 1000u : 16383u};
  Props ch = MakeProps(kCharPropsKind);
  // The picture takes the character properties of the current selection.
  FetchCharPropsFromSelection(doc, &ch.ch);
  // Selection ends are put in order, since selStart may lie after selEnd.
  DocRange sel{doc, std::min(pane->selStart, pane->selEnd), std::max(pane->selStart, pane->selEnd)};
  // When exactly one character is selected and a picture knot starts there, its value2 and value3
  // carry over to the new knot, so replacing a picture keeps those two values.
  if (sel.cpLim == sel.cpFirst + 1) {
    KnotInfo old;
    FetchKnot(doc, sel.cpFirst, &old, kKnotPicture);
    if (old.index != kQNNone && old.cpFirst == sel.cpFirst) {
      values.value2 = old.entry.value2;
      values.value3 = old.entry.value3;
    }
  }
  if (!InsertKnotCore(&sel, kKnotPicture, 0, 0, nullptr, 1, &values, kKnotAtCaret)) return false;
  // ownIndex is cleared before the properties are applied to the inserted range.
  ch.ownIndex = kQNNone;
  DocRange kink = sel;
  ApplyPropsToRange(&kink, &ch);
  // The selection collapses to a caret at sel.cpLim after InsertKnotCore has run on sel.
  SelectCpsCore(doc, sel.cpLim, sel.cpLim, false, false);
  return true;
}
