// Styles: built-in definitions, creation, the menu list and redefinition.

#include "QNStyles.h"

#include "QNEngine.h"
#include "QNMolecule.h"
#include "QuintorDoc.h"

#include "KXAlertHook.h"
#include "KXArray.h"
#include "KXArrayString.h"

#include <algorithm>
#include <vector>

const char* const g_builtinStyleNames[kBuiltinStyleCount] = {
    "Normal",    "<Spare 7>", "note number", "<Spare 6>", "<Spare 5>", "page number", "link",
    "<Spare 4>", "<Spare 3>", "<Spare 2>",   "<Spare 1>", "<Spare 0>", "<Spare 6>",   "note text",
    "<Spare 5>", "header",    "footer",      "toc 1",     "toc 2",     "toc 3",       "toc 4",
    "list 1",    "list 2",    "list 3",      "list 4",    "list 5",    "list 6",      "list 7",
    "list 8",    "list 9",    "<Spare 4>",   "<Spare 3>", "<Spare 2>", "<Spare 1>",   "<Spare 0>",
};

SetDefaultFontHook g_setDefaultFontHook = nullptr;

// The font and size are set before the hook runs, so a host hook sees these values and may
// override either of them; with no hook the data keeps font 0 and size 48.
void SetDefaultFont(QuintorDoc* doc, CharProps* data) {
  data->font = 0;
  data->size = 48;
  if (g_setDefaultFontHook) g_setDefaultFontHook(doc, data);
}

// Reads the style member that matches p.kind; a record of any other kind answers 0, the same value
// as the Normal index.
uint32_t PropsStyleField(const Props& p) {
  switch (p.kind) {
    case kCharPropsKind:
      return p.ch.style;
    case kParaPropsKind:
      return p.para.style;
    case kChapterPropsKind:
      return p.chap.style;
    case kTablePropsKind:
      return p.table.style;
    case kListPropsKind:
      return p.list.style;
    default:
      return 0;
  }
}

// The style is cut to 16 bits, so a value above 65535 would wrap; style indexes stay below
// kStyleLimit and fit. A record of a kind without a style field is left untouched.
void SetPropsStyleField(Props* p, uint32_t style) {
  const auto s = static_cast<uint16_t>(style);
  switch (p->kind) {
    case kCharPropsKind:
      p->ch.style = s;
      break;
    case kParaPropsKind:
      p->para.style = s;
      break;
    case kChapterPropsKind:
      p->chap.style = s;
      break;
    case kTablePropsKind:
      p->table.style = s;
      break;
    case kListPropsKind:
      p->list.style = s;
      break;
    default:
      break;
  }
}

// A null document or a missing style table counts as zero styles, so loops bounded by this count
// run no times.
uint32_t StyleCount(QuintorDoc* doc) { return doc && doc->styles ? static_cast<uint32_t>(doc->styles->count()) : 0; }

// The entry and name are written only on success, so a caller that ignores the result must keep
// the index below StyleCount.
bool GetStyleEntry(QuintorDoc* doc, uint32_t index, StyleEntry* entry, QString* name) {
  if (!doc || !doc->styles || index >= doc->styles->count()) return false;
  QString s = doc->styles->stringAndEntry(entry, index);
  if (name) *name = s;
  return true;
}

// Deleted styles stay in the table with kind kStyleDeletedKind, so later indexes never shift; an
// index out of range is also not live.
bool IsLiveStyle(QuintorDoc* doc, uint32_t index) {
  StyleEntry e;
  return GetStyleEntry(doc, index, &e) && e.kind != kStyleDeletedKind;
}

// Each entry rewrite is paired with NoteLayoutChange so layout catches up with the new definition.
static void styleSetEntry(QuintorDoc* doc, uint32_t index, const StyleEntry& entry) {
  doc->styles->replaceEntryAtIndex(index, &entry);
  NoteLayoutChange();
}

// Index of the first live style with a built-in id (searching from index 1), kQNNone if none.
static uint32_t styleFindId(QuintorDoc* doc, uint32_t id) {
  // The search starts at 1 because index 0 is always Normal, which callers resolve without
  // searching. The lowest matching index wins when ids repeat.
  const uint32_t n = StyleCount(doc);
  for (uint32_t i = 1; i < n; ++i) {
    StyleEntry e;
    GetStyleEntry(doc, i, &e);
    if (e.kind != kStyleDeletedKind && e.id == id) return i;
  }
  return kQNNone;
}

// A document takes built-in definitions from the preferences document only when it has a window or
// is an object document, and never when it is the preferences document itself, which so builds
// from the hard-coded defaults below.
static bool styleTakesPreferences(QuintorDoc* doc) {
  return (doc->window || doc->kind == kObjectDoc) && g_prefDoc && g_prefDoc != doc;
}

// The entry starts with base kStyleNone for Normal (id 0) and 0 (Normal) for every other id, next
// unset, and no interned records. charProps starts as a base-kind record, which SetParaStyle later
// replaces with the document defaults.
void GetBuiltinStyleDef(QuintorDoc* doc, uint32_t kind, uint32_t id, StyleEntry* entry, Props* props,
                        Props* charProps) {
  *entry = StyleEntry{id, kind, id == 0 ? kStyleNone : 0, kStyleNone, kStyleNone, kQNNone, kQNNone};
  *charProps = MakeProps(kBasePropsKind);

  if (styleTakesPreferences(doc)) {
    // Normal is always index 0 in the preferences document, so it needs no id search.
    uint32_t prefIndex = id == 0 ? 0 : styleFindId(g_prefDoc, id);
    if (prefIndex != kQNNone) {
      StyleEntry pref;
      GetStyleEntry(g_prefDoc, prefIndex, &pref);
      uint32_t recordIndex = pref.props;
      // Normal's table and list records live in document fields, and Normal's char record in
      // charProps, not in the entry's props.
      if (id == 0 && kind == kListPropsKind) recordIndex = g_prefDoc->normalListProps;
      if (id == 0 && kind == kTablePropsKind) recordIndex = g_prefDoc->normalTableProps;
      if (id == 0 && kind == kCharPropsKind) recordIndex = pref.charProps;
      const Props* rec = PropsPtr(g_prefDoc, recordIndex);
      if (rec) {
        *props = *rec;
        // A para style also takes its char record. For Normal, next becomes 0 (Normal follows
        // itself) and the font is reset to the default, replacing whatever font the preferences
        // document had.
        if (kind == kParaPropsKind) {
          const Props* ch = PropsPtr(g_prefDoc, pref.charProps);
          if (ch) *charProps = *ch;
          if (id == 0) {
            entry->next = 0;
            SetDefaultFont(doc, &charProps->ch);
          }
        }
        // Returning only when a record was found means a missing preference style or a null record
        // falls through to the hard-coded definitions below.
        return;
      }
    }
  }

  // Every kind except the Normal paragraph gets the document defaults here.
  if (!(id == 0 && kind == kParaPropsKind)) {
    *props = MakeProps(kind);
    SetDefaultProperties(doc, kind, props);
    if (kind == kParaPropsKind) {
      SetDefaultProperties(doc, kCharPropsKind, charProps);
      charProps->kind = kCharPropsKind;
    }
    // List levels list 1 to list 9 (ids 21 to 29) indent by (id - 19) steps of 457200: list 1
    // gives 2 × 457200 = 914400, list 9 gives 10 × 457200. The negative first indent makes the
    // first line hang one step left of the rest.
    if (kind == kParaPropsKind && id >= kStyleIdList1 && id < kStyleIdList1 + 9) {
      props->para.leftIndent = static_cast<int32_t>(id - 19) * 457200;
      props->para.firstIndent = -457200;
    }
    // The link char style gets a fixed colour and an underline on top of the defaults.
    if (kind == kCharPropsKind && id == kStyleIdLink) {
      props->ch.color = 0x64D92B27u;
      props->ch.underline = 1;
    }
    return;
  }

  // The Normal paragraph is built from empty records: next 0 so Normal follows itself, a black
  // border with no inner or back colour, and black text with no background in the default font.
  entry->next = 0;
  *props = MakeProps(kParaPropsKind);
  props->para.border.color = kQNBlack;
  props->para.border.innerColor = kQNNoColor;
  props->para.border.backColor = kQNNoColor;
  *charProps = MakeProps(kCharPropsKind);
  charProps->ch.color = kQNBlack;
  charProps->ch.backColor = kQNNoColor;
  SetDefaultFont(doc, &charProps->ch);
}

// Id 0 answers 0 even for a null document. Only ids below kBuiltinStyleCount are created on
// demand; user ids are looked up but never made. Ids below 7 become char styles and the rest para
// styles, the same split styleSortKey and ForceRangeToStyleId use.
uint32_t StyleIndexForStyleId(QuintorDoc* doc, uint32_t id, bool create) {
  if (id == 0) return 0;
  if (!doc) return kQNNone;
  uint32_t index = styleFindId(doc, id);
  if (index != kQNNone || !create || id >= kBuiltinStyleCount) return index;
  StyleEntry entry;
  Props props, charProps;
  GetBuiltinStyleDef(doc, id < 7 ? kCharPropsKind : kParaPropsKind, id, &entry, &props, &charProps);
  return CreateStyle(doc, QString::fromLatin1(g_builtinStyleNames[id]), id, entry.base, entry.next, &props, &charProps);
}

// Returns 0 on failure, 0x17 when both interned indexes equal those already in entry, and 1
// otherwise. A char record of another kind (such as the base-kind fallback) is replaced with the
// defaults. Its style, noLink and flag6 fields are cleared before interning, so equal char content
// always interns to the same index.
uint32_t SetParaStyle(QuintorDoc* doc, StyleEntry* entry, Props* props, Props* charProps) {
  Props ch = *charProps;
  if (ch.kind != kCharPropsKind) {
    ch = MakeProps(kCharPropsKind);
    SetDefaultProperties(doc, kCharPropsKind, &ch);
  }
  ch.ch.style = 0;
  ch.ch.noLink = 0;
  ch.ch.flag6 = 0;
  uint32_t charIndex = IndexForProperties(doc, &ch);
  // If the char record interns but the para record fails, entry is left as it was.
  if (charIndex == kQNNone) return 0;
  props->para.checkOn = 0;
  uint32_t propsIndex = IndexForProperties(doc, props);
  if (propsIndex == kQNNone) return 0;
  // IndexForProperties answers the same index for equal records, so equal indexes mean the
  // definition did not change.
  const bool unchanged = charIndex == entry->charProps && propsIndex == entry->props;
  entry->charProps = charIndex;
  entry->props = propsIndex;
  return unchanged ? 0x17 : 1;
}

// The base takes three encodings: below 4000 a style index, 4000 + id a built-in style created on
// demand, and 5000 or above Normal. kStyleNone (0x7FFF = 32767) falls in the last range, so a
// style given no base ends up based on Normal.
uint32_t CreateStyle(QuintorDoc* doc, const QString& name, uint32_t id, uint32_t base, uint32_t next, Props* props,
                     Props* charProps) {
  if (!doc || !props) return kQNNone;
  if (base >= kStyleBuiltinRef && base < kStyleNormalRef) {
    base = StyleIndexForStyleId(doc, base - kStyleBuiltinRef, true);
    if (base == kQNNone) return kQNNone;
  } else if (base >= kStyleNormalRef) {
    base = 0;
  }
  StyleEntry entry{id, props->kind, base, kStyleNone, kStyleNone, kQNNone, kQNNone};
  // The entry is added before its records are interned because the new index must go into the
  // record's style field; each failure after this point deletes the entry again. NoteLayoutChange
  // runs even when the add fails.
  quint64 added = doc->styles->addEntry(&entry, name);
  NoteLayoutChange();
  if (added == KXArray::NotFound) return kQNNone;
  const auto index = static_cast<uint32_t>(added);
  // An index of 4000 or more would read as a built-in reference, so such a style is removed again
  // after the alert.
  if (index >= kStyleLimit) {
    KXAlertHook::giveAlertMessage(
        QStringLiteral("Can't create style."),
        QStringLiteral("I can't create the new style. You have exceeded the limit for the number of styles in a "
                       "document."));
    doc->styles->deleteEntryAtIndex(added);
    return kQNNone;
  }
  bool ok;
  if (props->kind == kParaPropsKind) {
    // kStyleNone makes the style follow itself; values below 5000 are stored as given, including
    // unresolved 4000 + id references; 5000 and above become Normal.
    if (next == kStyleNone)
      entry.next = index;
    else if (next < kStyleNormalRef)
      entry.next = next;
    else
      entry.next = 0;
    // The para record names its own style before interning, so every style interns a distinct
    // record.
    props->para.style = static_cast<uint16_t>(index);
    Props fallback = MakeProps(kBasePropsKind);  // SetParaStyle takes the defaults
    // Both 1 and 0x17 count as success; only 0 fails.
    ok = SetParaStyle(doc, &entry, props, charProps ? charProps : &fallback) != 0;
  } else {
    SetPropsStyleField(props, index);
    // flag6 is cleared on char styles just as SetParaStyle clears it on char records.
    if (props->kind == kCharPropsKind) props->ch.flag6 = 0;
    entry.props = IndexForProperties(doc, props);
    ok = entry.props != kQNNone;
  }
  if (!ok) {
    doc->styles->deleteEntryAtIndex(added);
    return kQNNone;
  }
  // The entry is written only once its records are interned, then the menu is rebuilt so it lists
  // the new style.
  styleSetEntry(doc, index, entry);
  RebuildStyleList(doc);
  return index;
}

// ---- Menu list ----

static const uint32_t styleMenuHeaders[5] = {5000, 5001, 5002, 5004, 5005};

// The header values are 5000 and above, so styleSortKey treats each as the header of group value -
// 5000 (0, 1, 2, 4 and 5). Returns false as soon as one add fails.
bool SetNormalStyleIndexes(QuintorDoc* doc) {
  for (uint32_t h : styleMenuHeaders)
    if (doc->styleMenu->addEntry(&h) == KXArray::NotFound) return false;
  return true;
}

namespace {

// Group is a style kind, or a header's offset from kStyleNormalRef; hasName tells a missing name
// apart from an empty one.
struct StyleSortKey {
  uint32_t group;
  bool header;
  bool hasName;
  QString name;
};

// An out-of-range style index or a built-in id past the name table yields group 0 and no name.
StyleSortKey styleSortKey(QuintorDoc* doc, uint32_t v) {
  StyleSortKey k{0, false, false, QString()};
  if (v >= kStyleNormalRef) {
    k.group = v - kStyleNormalRef;
    k.header = true;
  } else if (v >= kStyleBuiltinRef) {
    uint32_t id = v - kStyleBuiltinRef;
    k.group = id < 7 ? kCharPropsKind : kParaPropsKind;
    if (id < kBuiltinStyleCount) {
      k.name = QString::fromLatin1(g_builtinStyleNames[id]);
      k.hasName = true;
    }
  } else {
    StyleEntry e;
    QString name;
    if (GetStyleEntry(doc, v, &e, &name)) {
      k.group = e.kind;
      k.name = name;
      k.hasName = !name.isNull();
    }
  }
  return k;
}

// Whether a sorts after b.
bool styleAfter(const StyleSortKey& a, const StyleSortKey& b) {
  // Groups sort in ascending order; within a group the header comes first, then unnamed styles,
  // then names in case-insensitive order. Example: header 5001 against a style of kind 1 named "x"
  // — same group, b is not a header, so the header does not sort after it.
  if (a.group != b.group) return a.group > b.group;
  if (a.header != b.header) return b.header;
  if (a.hasName != b.hasName) return a.hasName;
  return a.name.compare(b.name, Qt::CaseInsensitive) > 0;
}

}  // namespace

// The menu holds the headers followed by every live style index from 1 up; Normal itself is never
// listed, since the headers stand for it. A failed add returns false with a partly filled menu.
bool RebuildStyleList(QuintorDoc* doc) {
  doc->styleMenu->deleteAllEntries();
  if (!SetNormalStyleIndexes(doc)) return false;
  const uint32_t n = StyleCount(doc);
  for (uint32_t i = 1; i < n; ++i) {
    if (!IsLiveStyle(doc, i)) continue;
    if (doc->styleMenu->addEntry(&i) == KXArray::NotFound) return false;
  }
  // Sort with precomputed keys (the names are looked up once, not at every comparison).
  const quint64 count = doc->styleMenu->count();
  std::vector<std::pair<StyleSortKey, uint32_t>> items;
  items.reserve(count);
  for (quint64 i = 0; i < count; ++i) {
    uint32_t v = 0;
    doc->styleMenu->getEntry(&v, i);
    items.emplace_back(styleSortKey(doc, v), v);
  }
  // Swapping the arguments turns styleAfter into an ascending order; the stable sort keeps equal
  // keys in insertion order, that is, headers before styles, and styles in index order.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return styleAfter(b.first, a.first); });
  for (quint64 i = 0; i < count; ++i) doc->styleMenu->replaceEntryAtIndex(i, &items[i].second);
  return true;
}

// ---- Redefinition ----

namespace {

// Styles whose redefinition is running; a base chain that loops (possible in a document read
// from a file) must not redefine the same style again inside itself.
std::vector<std::pair<QuintorDoc*, uint32_t>>& styleUpdating() {
  // A single static list shared by every document, keyed by the document and style index pair.
  static std::vector<std::pair<QuintorDoc*, uint32_t>> active;
  return active;
}

struct StyleUpdateGuard {
  QuintorDoc* doc;
  uint32_t index;
  bool entered;
  // entered stays false when the pair is already listed, so a nested guard for the same style
  // neither adds nor removes anything.
  StyleUpdateGuard(QuintorDoc* d, uint32_t i) : doc(d), index(i), entered(false) {
    auto& v = styleUpdating();
    if (std::find(v.begin(), v.end(), std::make_pair(d, i)) != v.end()) return;
    v.emplace_back(d, i);
    entered = true;
  }
  ~StyleUpdateGuard() {
    if (!entered) return;
    auto& v = styleUpdating();
    // Only one entry per pair is ever pushed, so the entry found here is this guard's own.
    v.erase(std::find(v.begin(), v.end(), std::make_pair(doc, index)));
  }
};

// newRecord + (derived - oldRecord), keeping derived's style field; false when memory runs out.
// The style fields of the two records always differ (each names its own style); that
// difference is not one of the derived style's own, so it stays out of the molecule.
bool styleRebase(QuintorDoc* doc, const Props& derived, const Props& oldRecord, const Props& newRecord, Props* out) {
  // Example: a derived style that adds bold to a base of size 10, when the base is redefined to
  // size 12, comes out as size 12 and bold.
  Props own = derived;
  SetPropsStyleField(&own, PropsStyleField(oldRecord));
  Molecule* diff = MoleculeWithDifferences(&own, &oldRecord);
  if (!diff) return false;
  *out = newRecord;
  ApplyMoleculeToProps(doc, kQNNone, out, diff);
  FreeMolecule(diff);
  SetPropsStyleField(out, PropsStyleField(derived));
  return true;
}

}  // namespace

// Redefines the style at index, passes the change on to every listed style based on it (depth
// first, through recursion), then re-bases the document's text via RemapStyle. An early return
// skips both propagation and the text pass when nothing changed.
bool UpdateStyle(QuintorDoc* doc, uint32_t index, uint32_t kind, StyleEntry* newEntry, const StyleEntry* oldEntry,
                 Props* newProps, Props* newCharProps) {
  StyleUpdateGuard guard(doc, index);
  if (!guard.entered) return true;  // already being redefined further up a looping base chain
  uint32_t oldPropsIndex = kQNNone;
  uint32_t oldNormalChar = kQNNone;
  if (kind == kParaPropsKind) {
    // The style field is set before interning so the record is this style's own.
    newProps->para.style = static_cast<uint16_t>(index);
    Props fallback = MakeProps(kBasePropsKind);  // SetParaStyle takes the defaults
    uint32_t r = SetParaStyle(doc, newEntry, newProps, newCharProps ? newCharProps : &fallback);
    if (r == 0) return false;
    // Identical records alone are not enough to stop: when base or next changed, the entry is
    // still written and the dependents and text are still processed.
    if (r == 0x17 && newEntry->base == oldEntry->base && newEntry->next == oldEntry->next) return true;
    // Recording the old char record also enables the charOnNormal case below, which only the para
    // path can reach.
    oldNormalChar = oldEntry->charProps;
  } else {
    SetPropsStyleField(newProps, index);
    if (kind == kCharPropsKind) newProps->ch.flag6 = 0;
    uint32_t interned = IndexForProperties(doc, newProps);
    if (interned == kQNNone) return false;
    if (index == 0) {
      if (kind == kTablePropsKind) {
        oldPropsIndex = doc->normalTableProps;
        doc->normalTableProps = interned;
      } else if (kind == kListPropsKind) {
        oldPropsIndex = doc->normalListProps;
        doc->normalListProps = interned;
      } else {
        // Normal has no char-kind definition of its own here; its char record changes through the
        // para path.
        return false;
      }
      if (interned == oldPropsIndex) return true;
    } else {
      oldPropsIndex = oldEntry->props;
      newEntry->props = interned;
      if (interned == oldPropsIndex) return true;
    }
  }
  // Normal's table and list records live in document fields already set above, so there is no
  // entry to write for them.
  if (index != 0 || kind == kParaPropsKind) styleSetEntry(doc, index, *newEntry);

  // Pass the change on to the styles based on this one, keeping their own differences.
  const Props oldRecord = PropsAtIndex(doc, index == 0 && kind != kParaPropsKind ? oldPropsIndex : oldEntry->props);
  const Props newRecord = PropsAtIndex(doc, index == 0 && kind == kTablePropsKind  ? doc->normalTableProps
                                            : index == 0 && kind == kListPropsKind ? doc->normalListProps
                                                                                   : newEntry->props);
  const Props oldChar = PropsAtIndex(doc, oldEntry->charProps);
  const Props newChar = PropsAtIndex(doc, newEntry->charProps);
  const quint64 menuCount = doc->styleMenu->count();
  // The menu is copied first so the loop walks a fixed list while the recursive calls below run.
  std::vector<uint32_t> menu(menuCount);
  for (quint64 i = 0; i < menuCount; ++i) doc->styleMenu->getEntry(&menu[i], i);
  for (uint32_t s : menu) {
    // Values of kStyleLimit or more are menu headers, not styles.
    if (s >= kStyleLimit || s == index) continue;
    StyleEntry e;
    if (!GetStyleEntry(doc, s, &e) || e.base != index) continue;
    const bool sameKind = e.kind == kind;
    // Char styles based on Normal are re-based on Normal's char record when the Normal paragraph
    // is redefined, since that record is their base.
    const bool charOnNormal =
        index == 0 && kind == kParaPropsKind && e.kind == kCharPropsKind && oldNormalChar != kQNNone;
    if (!sameKind && !charOnNormal) continue;
    StyleEntry updated = e;
    Props props, charProps;
    const Props own = PropsAtIndex(doc, e.props);
    if (charOnNormal) {
      if (!styleRebase(doc, own, oldChar, newChar, &props)) return false;
      // Char styles carry no char record, so they get an empty base-kind one.
      charProps = MakeProps(kBasePropsKind);
    } else {
      if (!styleRebase(doc, own, oldRecord, newRecord, &props)) return false;
      charProps = MakeProps(kBasePropsKind);
      if (e.kind == kParaPropsKind) {
        const Props ownChar = PropsAtIndex(doc, e.charProps);
        if (!styleRebase(doc, ownChar, oldChar, newChar, &charProps)) return false;
      }
    }
    // An error in any dependent aborts with false, leaving the dependents already handled in their
    // new state.
    if (!UpdateStyle(doc, s, e.kind, &updated, &e, &props, &charProps)) return false;
  }
  // oldPropsIndex is kQNNone on the para path, where RemapStyle does not use it.
  return RemapStyle(doc, index, kind, oldEntry, oldPropsIndex);
}
