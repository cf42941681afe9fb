// Molecules: building, diffing and applying sets of field changes.

#include "QNMolecule.h"

#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMoleculeInitialBytes = 256;

// The header is copied out with memcpy because atoms can start at odd offsets: a 3-byte value
// makes a 5-byte atom, so the next header is misaligned.
inline uint16_t moleculeHeader(const uint8_t* p) {
  uint16_t h;
  std::memcpy(&h, p, 2);
  return h;
}

// A tab atom's value begins with a 4-byte TabStop. Its position orders tab atoms of one id among
// themselves.
inline uint32_t moleculeTabPos(const uint8_t* value) {
  uint32_t t;
  std::memcpy(&t, value, 4);
  return TabPosition(t);
}

// Total size in bytes of an atom whose value has valueSize bytes.
inline uint32_t moleculeAtomSize(uint32_t valueSize) { return valueSize <= 2 ? 4 : valueSize + 2; }

// Answers nullptr for an unknown kind or an id past the table, so AddAtomToMolecule refuses such
// atoms.
const AtomDesc* moleculeAtomDesc(uint32_t kind, uint32_t id) {
  uint32_t count = 0;
  const AtomDesc* table = AtomTable(kind, &count);
  if (!table || id >= count) return nullptr;
  return &table[id];
}

}  // namespace

// The buffer is released with std::free here and when AddAtomToMolecule grows it, so it must come
// from AllocateAndClearMemory.
Molecule::~Molecule() { std::free(atoms); }

// Fails without throwing. The zero-cleared buffer starts with count and used at 0.
Molecule* NewMolecule() {
  auto* m = new (std::nothrow) Molecule;
  if (!m) return nullptr;
  m->atoms = static_cast<uint8_t*>(AllocateAndClearMemory(kMoleculeInitialBytes));
  if (!m->atoms) {
    delete m;
    return nullptr;
  }
  m->capacity = kMoleculeInitialBytes;
  return m;
}

void FreeMolecule(Molecule* molecule) { delete molecule; }

// The header is decoded as in AddAtomToMolecule. For example, 0x6203 gives id 3, kind 2 and size
// 6. The atom fields are filled even when a bad size then makes the call answer false.
bool NextAtom(const Molecule* molecule, uint32_t* offset, AtomRef* atom) {
  if (!molecule || *offset + 2 > molecule->used) return false;
  uint16_t h = moleculeHeader(molecule->atoms + *offset);
  atom->id = h & 0xFF;
  atom->kind = (h >> 8) & 0x0F;
  atom->size = (h >> 12) & 0x0F;
  // This points into the molecule's buffer, so it is valid only until the buffer grows or is
  // freed.
  atom->value = molecule->atoms + *offset + 2;
  // A damaged size would loop for ever or read past the buffer: stop instead.
  if (atom->size < 4 || *offset + atom->size > molecule->used) return false;
  *offset += atom->size;
  return true;
}

// Walks the sorted atoms to the first one that sorts after the new atom and inserts there. A
// matching atom has its value overwritten in place instead. Tab atoms also match on tab position,
// so many add or delete atoms of one id can coexist. Answers false for no molecule, an unknown
// atom, an oversized atom or a failed allocation.
bool AddAtomToMolecule(Molecule* molecule, uint32_t kind, uint32_t atomId, const void* value) {
  if (!molecule) return false;
  const AtomDesc* desc = moleculeAtomDesc(kind, atomId);
  if (!desc) return false;
  const uint32_t atomSize = moleculeAtomSize(desc->size);
  // A 14-byte value makes a 16-byte atom, which a 4-bit size can't hold; a 13-byte value (15)
  // still fits.
  if (atomSize > 15) return false;  // not describable by the header's size field
  const bool isTab = kind == kParaPropsKind && (atomId == kAtomTabDel || atomId == kAtomTabAdd);
  // A tab atom without a value is keyed at position 0.
  const uint32_t tabPos = isTab && value ? moleculeTabPos(static_cast<const uint8_t*>(value)) : 0;

  uint32_t off = 0;
  while (off + 2 <= molecule->used) {
    uint16_t h = moleculeHeader(molecule->atoms + off);
    uint32_t id = h & 0xFF, k = (h >> 8) & 0x0F, size = (h >> 12) & 0x0F;
    // A damaged header ends the walk, and the new atom is inserted before it.
    if (size < 4) break;
    if (k > kind || (k == kind && id > atomId)) break;
    if (k == kind && id == atomId) {
      if (!isTab) {
        // A null value leaves an existing atom's value as it was but still answers true.
        if (value && desc->size) std::memcpy(molecule->atoms + off + 2, value, desc->size);
        return true;
      }
      uint32_t pos = moleculeTabPos(molecule->atoms + off + 2);
      // Tab atoms of the same id stay sorted by position, so the new one goes before the first
      // farther stop.
      if (pos > tabPos) break;
      if (pos == tabPos) {
        if (value) std::memcpy(molecule->atoms + off + 2, value, 4);
        return true;
      }
    }
    off += size;
  }

  if (molecule->used + atomSize > molecule->capacity) {
    // Grows by the atom's size plus 256 bytes, so a run of additions rarely reallocates. The tail
    // past used stays zeroed.
    uint32_t newCapacity = molecule->capacity + atomSize + 256;
    auto* bigger = static_cast<uint8_t*>(AllocateAndClearMemory(newCapacity));
    if (!bigger) return false;
    std::memcpy(bigger, molecule->atoms, molecule->used);
    std::free(molecule->atoms);
    molecule->atoms = bigger;
    molecule->capacity = newCapacity;
  }
  // Opens a gap at off. When off equals used (an append), nothing moves.
  std::memmove(molecule->atoms + off + atomSize, molecule->atoms + off, molecule->used - off);
  uint16_t header = static_cast<uint16_t>((atomId & 0xFF) | ((kind & 0x0F) << 8) | ((atomSize & 0x0F) << 12));
  std::memcpy(molecule->atoms + off, &header, 2);
  // Zeroes the gap first, so a 1-byte value is padded in its u16 slot and a null value leaves
  // zeros.
  std::memset(molecule->atoms + off + 2, 0, atomSize - 2);
  if (value && desc->size) std::memcpy(molecule->atoms + off + 2, value, desc->size);
  // Only inserts count; overwriting an existing atom leaves count unchanged.
  molecule->count += 1;
  molecule->used += atomSize;
  return true;
}

// Adds one atom for each field whose value differs, then add and delete atoms for tab stops. Both
// records are read through the field offsets of newProps' kind.
Molecule* MoleculeWithDifferences(const Props* newProps, const Props* oldProps) {
  Molecule* m = NewMolecule();
  if (!m) return nullptr;
  const uint32_t kind = newProps->kind;
  // An empty kind gives an empty molecule, not nullptr; nullptr means memory ran out.
  if (kind == kEmptyPropsKind) return m;
  uint32_t count = 0;
  const AtomDesc* atoms = AtomTable(kind, &count);
  for (uint32_t i = 0; atoms && i < count; ++i) {
    const AtomDesc& a = atoms[i];
    // Text boxes have no encoding in a molecule (the header's size field can't hold them).
    if (a.size == 0 || a.type == kAtomNone || a.type == kAtomTabStop || a.type == kAtomTextBoxes) continue;
    const uint8_t* nv = newProps->raw + a.offset;
    const uint8_t* ov = oldProps->raw + a.offset;
    bool differs;
    if (a.type == kAtomShortText) {
      ShortText n, o;
      std::memcpy(&n, nv, sizeof n);
      std::memcpy(&o, ov, sizeof o);
      // Only the first count units (at most 4) are compared, so stale units past the count make no
      // difference.
      uint32_t units = n.count > 4 ? 4 : n.count;
      differs = n.count != o.count || std::memcmp(n.units, o.units, units * 2) != 0;
    } else if (a.type == kAtomFlag) {
      // Flags are compared by truth, so 1 against 2 is no difference.
      differs = (*nv != 0) != (*ov != 0);
    } else {
      differs = std::memcmp(nv, ov, a.size) != 0;
    }
    if (differs && !AddAtomToMolecule(m, kind, a.id, nv)) {
      FreeMolecule(m);
      return nullptr;
    }
  }
  // Merges both sorted stop lists. With old {100, 200} and new {100, 250}: 100 matches and is
  // skipped; 250 lies past 200, so 200 gets a delete atom; the old list is then exhausted, so 250
  // gets an add atom.
  if (kind == kParaPropsKind) {
    const ParaProps& n = newProps->para;
    const ParaProps& o = oldProps->para;
    // Clamping keeps a damaged count from reading past the tabs array.
    const uint32_t nn = n.tabCount > kMaxTabStops ? kMaxTabStops : n.tabCount;
    const uint32_t on = o.tabCount > kMaxTabStops ? kMaxTabStops : o.tabCount;
    uint32_t i = 0, j = 0;
    bool ok = true;
    while (ok && (i < nn || j < on)) {
      if (i < nn && j < on && n.tabs[i] == o.tabs[j]) {
        ++i, ++j;
      } else if (j >= on || (i < nn && TabPosition(n.tabs[i]) <= TabPosition(o.tabs[j]))) {
        ok = AddAtomToMolecule(m, kParaPropsKind, kAtomTabAdd, &n.tabs[i]);
        ++i;
      } else {
        ok = AddAtomToMolecule(m, kParaPropsKind, kAtomTabDel, &o.tabs[j]);
        ++j;
      }
    }
    if (!ok) {
      FreeMolecule(m);
      return nullptr;
    }
  }
  return m;
}

// Host hook for dropping a bold or italic trait from a char record's font (the font table's
// owner sets it); without one the font index stays.
uint16_t (*g_fontWithoutTraitHook)(uint16_t fontIndex, bool bold) = nullptr;

// A delete atom removes the first stop at its position, or does nothing if none is there. An add
// atom replaces a stop at the same position or inserts it in order.
static void applyTabAtom(ParaProps* para, uint32_t id, TabStop stop) {
  uint32_t n = para->tabCount > kMaxTabStops ? kMaxTabStops : para->tabCount;
  const uint32_t pos = TabPosition(stop);
  if (id == kAtomTabDel) {
    for (uint32_t i = 0; i < n; ++i) {
      if (TabPosition(para->tabs[i]) != pos) continue;
      std::memmove(&para->tabs[i], &para->tabs[i + 1], (n - i - 1) * sizeof(TabStop));
      // Zeroes the slot freed at the end after the shift.
      para->tabs[n - 1] = 0;
      para->tabCount = static_cast<uint16_t>(n - 1);
      return;
    }
    return;
  }
  uint32_t i = 0;
  while (i < n && TabPosition(para->tabs[i]) < pos) ++i;
  if (i < n && TabPosition(para->tabs[i]) == pos) {
    para->tabs[i] = stop;
    return;
  }
  if (i >= kMaxTabStops) return;                            // it would come 26th
  uint32_t keep = n < kMaxTabStops ? n : kMaxTabStops - 1;  // a full list drops its last stop
  std::memmove(&para->tabs[i + 1], &para->tabs[i], (keep - i) * sizeof(TabStop));
  para->tabs[i] = stop;
  para->tabCount = static_cast<uint16_t>(keep + 1);
}

// The record a style atom makes of props (kinds with a style field only).
static void applyStyleAtom(QuintorDoc* doc, uint32_t cp, Props* props, uint32_t style) {
  // Without a document, not even the style field is set.
  if (!doc) return;
  StyleEntry entry;
  switch (props->kind) {
    case kParaPropsKind:
    case kChapterPropsKind:
    case kTablePropsKind:
    case kListPropsKind:
      // For these kinds, the style's own record of the same kind replaces the whole props, style
      // field included.
      if (GetStyleEntry(doc, style, &entry) && entry.props != kQNNone) {
        const Props* rec = PropsPtr(doc, entry.props);
        if (rec && rec->kind == props->kind) {
          *props = *rec;
          return;
        }
      }
      break;
    case kCharPropsKind: {
      uint32_t index = kQNNone;
      // Char style 0 means the char props of the paragraph style at cp, falling back to those of
      // style 0.
      if (style == 0) {
        uint32_t paraStyle = 0;
        // With no cp, the paragraph style is taken as 0.
        if (cp != kQNNone) {
          Props para;
          FetchParaProps(doc, nullptr, cp, nullptr, &para);
          paraStyle = para.para.style;
        }
        if (GetStyleEntry(doc, paraStyle, &entry)) index = entry.charProps;
        if (index == kQNNone && GetStyleEntry(doc, 0, &entry)) index = entry.charProps;
      } else if (GetStyleEntry(doc, style, &entry)) {
        index = entry.props;
      }
      const Props* rec = PropsPtr(doc, index);
      if (rec && rec->kind == kCharPropsKind) {
        *props = *rec;
        return;
      }
      break;
    }
    default:
      break;
  }
  // When no record applies, only the style field changes.
  SetPropsStyleField(props, style);
}

// Applies the atoms in buffer order. Atoms of lower kinds are skipped, and the first atom of a
// higher kind ends the walk, which relies on the kind-then-id sort.
void ApplyMoleculeToProps(QuintorDoc* doc, uint32_t cp, Props* props, const Molecule* molecule) {
  if (!props || !molecule) return;
  const uint32_t kind = props->kind;
  uint32_t count = 0;
  const AtomDesc* table = AtomTable(kind, &count);
  uint32_t off = 0;
  AtomRef atom;
  while (NextAtom(molecule, &off, &atom)) {
    if (atom.kind < kind) continue;
    if (atom.kind > kind) break;
    if (!table || atom.id >= count) continue;
    const AtomDesc& d = table[atom.id];
    if (d.type == kAtomNone) continue;
    // Atom id 1 is the style here. It may replace the whole record, so atoms with higher ids in
    // the same molecule apply on top of the style's values.
    if (atom.id == 1 && kind <= kListPropsKind && kind != kFramePropsKind) {
      uint16_t style;
      std::memcpy(&style, atom.value, 2);
      applyStyleAtom(doc, cp, props, style);
      continue;
    }
    if (kind == kCharPropsKind && (atom.id == kAtomCharBold || atom.id == kAtomCharItalic)) {
      // Clearing bold or italic also asks the host hook for the font index without that trait.
      if (atom.value[0] == 0 && g_fontWithoutTraitHook)
        props->ch.font = g_fontWithoutTraitHook(props->ch.font, atom.id == kAtomCharBold);
      props->raw[d.offset] = atom.value[0];
      continue;
    }
    if (kind == kCharPropsKind && atom.id == kAtomCharRelSize) {
      // The byte is read as signed, so sizes can go down as well as up.
      props->ch.relSize = static_cast<int8_t>(atom.value[0]);
      continue;
    }
    if (d.type == kAtomShortText) {
      ShortText t;
      std::memcpy(&t, atom.value, sizeof t);
      ShortText field{};
      // A zero count leaves the field zeroed; larger counts are clamped to 4 units.
      if (t.count) {
        field.count = t.count > 4 ? 4 : t.count;
        std::memcpy(field.units, t.units, field.count * 2);
      }
      std::memcpy(props->raw + d.offset, &field, sizeof field);
      continue;
    }
    if (d.type == kAtomTabStop) {
      // Tab atoms apply to paragraph records only and are otherwise ignored.
      if (kind == kParaPropsKind) {
        TabStop stop;
        std::memcpy(&stop, atom.value, 4);
        applyTabAtom(&props->para, atom.id, stop);
      }
      continue;
    }
    if (d.size) std::memcpy(props->raw + d.offset, atom.value, d.size);
  }
}
