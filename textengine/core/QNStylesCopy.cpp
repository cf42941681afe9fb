// Copying and importing styles between documents.

#include "QNStyles.h"

#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayString.h"

namespace {

// A map entry of an import that is still running (its base chain loops back to it).
constexpr uint32_t kImportBusy = 0xFFFFFFFEu;

// The mark field holds copy state: kStyleNone means idle, 0 on a source style means it is being
// copied, and 0 on a destination style means its next still holds a source index. An index with no
// entry is ignored.
void copySetMark(QuintorDoc* doc, uint32_t index, uint32_t mark) {
  StyleEntry e;
  if (!GetStyleEntry(doc, index, &e)) return;
  e.mark = mark;
  doc->styles->replaceEntryAtIndex(index, &e);
  NoteLayoutChange();
}

// A null name matches only another null name; a null name and an empty name do not match.
bool copySameName(const QString& a, const QString& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a == b;
}

// Rewrites the style field of props to the matching destination style, creating that style (and
// its base chain first) when no match exists. Loop detection relies on the source marks starting
// at kStyleNone, which CopyStyle sets only for para records.
bool CopyStyleCore(QuintorDoc* dst, QuintorDoc* src, Props* props, bool* created) {
  const uint32_t s = PropsStyleField(*props);
  StyleEntry se;
  QString name;
  // Fails when the style field names no source entry or a style of another kind.
  if (!GetStyleEntry(src, s, &se, &name) || se.kind != props->kind) return false;

  uint32_t match = kQNNone;
  if (se.id == kStyleUserId) {
    // The loop counts down from the last index to 1, so the highest-numbered user style with that
    // name matches.
    for (uint32_t i = StyleCount(dst); i-- > 1;) {
      StyleEntry de;
      QString dname;
      GetStyleEntry(dst, i, &de, &dname);
      if (de.kind != kStyleDeletedKind && de.id == kStyleUserId && copySameName(dname, name)) {
        match = i;
        break;
      }
    }
  } else {
    // Built-in styles are matched by id and are never created here; a missing one is copied below
    // like any other.
    match = StyleIndexForStyleId(dst, se.id, false);
  }
  if (match != kQNNone) {
    SetPropsStyleField(props, match);
    return true;
  }

  // The style is marked in progress so that a base chain returning to it is caught below.
  copySetMark(src, s, 0);
  uint32_t base = se.base;
  if (base != 0 && base != kStyleNone) {
    StyleEntry be;
    if (GetStyleEntry(src, base, &be) && be.mark == 0) {
      base = 0;  // the base is being copied further up: a loop
    } else {
      Props baseRecord = PropsAtIndex(src, be.props);
      // A base is used only when its record has the base's kind and its style field names the base
      // itself.
      if (!GetStyleEntry(src, base, &be) || baseRecord.kind != be.kind || PropsStyleField(baseRecord) != base) {
        // A base that names no usable style: copy without it.
        base = 0;
      } else if (!CopyStyleCore(dst, src, &baseRecord, created)) {
        copySetMark(src, s, kStyleNone);
        return false;
      } else {
        // The base now holds the destination index of the copied base.
        base = PropsStyleField(baseRecord);
      }
    }
  }
  // A style that follows itself passes kStyleNone, which CreateStyle turns into the new index. Any
  // other next stays a source index, which CreateStyle stores unchanged.
  uint32_t next = se.next == s ? kStyleNone : se.next;
  Props p = PropsAtIndex(src, se.props);
  Props c = PropsAtIndex(src, se.charProps);
  if (p.kind != se.kind) {
    copySetMark(src, s, kStyleNone);
    return false;
  }
  const uint32_t index = CreateStyle(dst, name, se.id, base, next, &p, se.kind == kParaPropsKind ? &c : nullptr);
  // The in-progress mark is cleared whether or not creation succeeded.
  copySetMark(src, s, kStyleNone);
  if (index == kQNNone) return false;
  // Marking the new destination style 0 tells CopyStyle's loop to translate its next into a
  // destination index.
  if (se.kind == kParaPropsKind && next != kStyleNone && next != 0 && next < kStyleBuiltinRef)
    copySetMark(dst, index, 0);  // its next still names a style of src
  if (created) *created = true;
  SetPropsStyleField(props, index);
  return true;
}

}  // namespace

bool CopyStyle(QuintorDoc* dst, QuintorDoc* src, Props* props, bool* created) {
  if (!dst || !src || !props) return false;
  // Normal records and documents that opt out of style mapping succeed without changing props.
  if (dst->noStyleMapping || src->noStyleMapping || PropsStyleField(*props) == 0) return true;
  const bool para = props->kind == kParaPropsKind;
  // Only para copies reset the marks, in both documents, because only they need the next fixup
  // pass below.
  if (para) {
    for (QuintorDoc* d : {dst, src})
      for (uint32_t i = 0; i < StyleCount(d); ++i)
        if (IsLiveStyle(d, i)) copySetMark(d, i, kStyleNone);
  }
  if (!CopyStyleCore(dst, src, props, created)) return false;
  if (!para) return true;

  // Each pass translates the next of every destination style marked 0; copying those next styles
  // can create and mark new styles, so passes repeat until one finds nothing to do. A next that
  // names no live source style becomes kStyleNone.
  bool changed = true;
  while (changed) {
    changed = false;
    for (uint32_t i = 0; i < StyleCount(dst); ++i) {
      StyleEntry de;
      if (!GetStyleEntry(dst, i, &de) || de.kind == kStyleDeletedKind || de.mark == kStyleNone) continue;
      StyleEntry sn;
      uint32_t mapped = kStyleNone;
      if (GetStyleEntry(src, de.next, &sn) && sn.kind != kStyleDeletedKind) {
        if (sn.base != 0 && sn.base != kStyleNone) {
          StyleEntry sb;
          if (GetStyleEntry(src, sn.base, &sb)) {
            Props baseRecord = PropsAtIndex(src, sb.props);
            // A failure copying the next style's base aborts the whole copy.
            if (baseRecord.kind == sb.kind && !CopyStyleCore(dst, src, &baseRecord, created)) return false;
          }
        }
        Props nextRecord = PropsAtIndex(src, sn.props);
        if (nextRecord.kind != sn.kind || !CopyStyleCore(dst, src, &nextRecord, created)) return false;
        mapped = PropsStyleField(nextRecord);
      }
      // The entry is read again so the write starts from its current state after the copies above.
      GetStyleEntry(dst, i, &de);
      de.next = mapped;
      de.mark = kStyleNone;
      dst->styles->replaceEntryAtIndex(i, &de);
      NoteLayoutChange();
      changed = true;
    }
  }
  return true;
}

// The map takes a source index to a destination index: kQNNone means not yet imported and
// kImportBusy means the import is in progress. Any failure resets this style's map entry to
// kQNNone through fail.
uint32_t ImportStyle(QuintorDoc* dst, QuintorDoc* src, uint32_t srcIndex, KXArray* map) {
  if (!dst || !src || !map || srcIndex >= map->count()) return kQNNone;
  uint32_t mapped = kQNNone;
  map->getEntry(&mapped, srcIndex);
  if (mapped != kQNNone && mapped != kImportBusy) return mapped;
  StyleEntry se;
  QString name;
  if (!GetStyleEntry(src, srcIndex, &se, &name) || se.kind == kStyleDeletedKind) return kQNNone;

  const uint32_t busy = kImportBusy;
  map->replaceEntryAtIndex(srcIndex, &busy);
  auto fail = [&]() {
    const uint32_t none = kQNNone;
    map->replaceEntryAtIndex(srcIndex, &none);
    return kQNNone;
  };

  uint32_t base = kStyleNone;
  // A style based on itself is imported without a base.
  if (se.base != kStyleNone && se.base != srcIndex) {
    uint32_t baseMapped = kQNNone;
    map->getEntry(&baseMapped, se.base);
    // A base chain that returns to a style still in progress stops here; kStyleNone later gives a
    // created style Normal as its base and leaves an updated target's base as it was.
    if (baseMapped == kImportBusy) {
      base = kStyleNone;  // the base chain loops back: stop it here
    } else {
      base = ImportStyle(dst, src, se.base, map);
      if (base == kQNNone) return fail();
    }
  }

  Props p = PropsAtIndex(src, se.props);
  Props c = se.kind == kParaPropsKind ? PropsAtIndex(src, se.charProps) : MakeProps(kBasePropsKind);
  if (p.kind != se.kind) return fail();
  // The next style is imported only after this one is mapped, since a next chain may lead back to
  // it.
  const uint32_t pendingNext = se.kind == kParaPropsKind ? se.next : kStyleNone;

  uint32_t target = kQNNone;
  // Within one document, and for Normal, every style maps to itself.
  if (dst == src || srcIndex == 0) {
    target = srcIndex;
  } else if (se.id != kStyleUserId) {
    target = StyleIndexForStyleId(dst, se.id, false);
  } else {
    // A live style of the same name: the target when of the same kind; otherwise the imported
    // style takes a new name and the search starts again.
    for (uint32_t guard = 0; guard <= kStyleLimit + 1; ++guard) {
      uint32_t found = kQNNone;
      StyleEntry de;
      for (uint32_t i = 0; i < StyleCount(dst); ++i) {
        QString dname;
        GetStyleEntry(dst, i, &de, &dname);
        if (de.kind != kStyleDeletedKind && copySameName(dname, name)) {
          found = i;
          break;
        }
      }
      if (found == kQNNone) break;
      // de still holds the entry found, because the inner loop breaks right after reading it.
      if (de.kind == se.kind) {
        target = found;
        break;
      }
      const QChar last = name.isEmpty() ? QChar() : name.back();
      if (last >= QLatin1Char('1') && last <= QLatin1Char('8'))
        name = name.left(name.size() - 1) + QChar(last.unicode() + 1);
      else
        name += QLatin1Char('1');
    }
  }

  uint32_t result;
  if (target != kQNNone) {
    StyleEntry old;
    if (!GetStyleEntry(dst, target, &old)) return fail();
    StyleEntry updated = old;
    // Normal keeps its base; any other target takes the imported base only when one was actually
    // found.
    if (target != 0) updated.base = base == kStyleNone || base >= kStyleNormalRef ? old.base : base;
    // An existing target is redefined in place, which also passes the change on to the styles
    // based on it.
    if (!UpdateStyle(dst, target, se.kind, &updated, &old, &p, &c)) return fail();
    result = target;
  } else {
    result = CreateStyle(dst, name, se.id, base, kStyleNone, &p, se.kind == kParaPropsKind ? &c : nullptr);
    if (result == kQNNone) return fail();
  }
  // Mapping the result before importing the next style lets a next chain that loops back get this
  // index.
  map->replaceEntryAtIndex(srcIndex, &result);

  if (pendingNext != kStyleNone) {
    uint32_t next;
    if (pendingNext == srcIndex) {
      next = result;
    } else {
      next = ImportStyle(dst, src, pendingNext, map);
      // A busy answer is treated as no next style.
      if (next == kImportBusy) next = kQNNone;
    }
    StyleEntry e;
    GetStyleEntry(dst, result, &e);
    e.next = next == kQNNone ? kStyleNone : next;
    dst->styles->replaceEntryAtIndex(result, &e);
    NoteLayoutChange();
    // A missing next returns kQNNone even though the style was created and mapped, so a later call
    // for it answers the stored result.
    if (next == kQNNone) return kQNNone;
  }
  return result;
}
