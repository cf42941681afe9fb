// Property records as values: construction, sizes, equality, hashing, base records, border
// normalisation, the font size ladder and header tabs.

#include "QNProps.h"

#include <cstring>

// Props records are value blocks tagged by kind: MakeProps zeroes one, and SetBaseProperties
// starts from that and fills in per-kind defaults. PropsDataSize and PropsDataEqual switch on the
// kind to the matching struct, and PropsEqual compares the kind first. PropsHash runs FNV-1a over
// the kind, then over each field that AtomTable lists for that kind, then over the paragraph tab
// list. SanitizeBorder, StepOffsetFontSize and AddHeaderTabsForWidth adjust a record's border, a
// font size and a paragraph's tabs in place.
Props MakeProps(uint32_t kind) {
  Props p;
  // Every field starts at zero, so callers set only the fields that differ from zero.
  std::memset(&p, 0, sizeof(p));
  p.kind = kind;
  p.ownIndex = kQNNone;
  return p;
}

size_t PropsDataSize(uint32_t kind) {
  switch (kind) {
    case kCharPropsKind:
      return sizeof(CharProps);
    case kParaPropsKind:
      return sizeof(ParaProps);
    case kChapterPropsKind:
      return sizeof(ChapterProps);
    case kFramePropsKind:
      return sizeof(FrameProps);
    case kTablePropsKind:
      return sizeof(TableProps);
    case kListPropsKind:
      return sizeof(ListProps);
    case kBorderPropsKind:
      return sizeof(BorderBlock);
    case kDocPropsKind:
      return sizeof(DocProps);
    default:
      return 0;
  }
}

template <typename T>
static bool propsTypedEqual(const void* a, const void* b) {
  // Copying into typed locals lets a and b have any alignment, and the comparison is T's own
  // operator==.
  T x, y;
  std::memcpy(&x, a, sizeof(T));
  std::memcpy(&y, b, sizeof(T));
  return x == y;
}

bool PropsDataEqual(uint32_t kind, const void* a, const void* b) {
  switch (kind) {
    case kCharPropsKind:
      return propsTypedEqual<CharProps>(a, b);
    case kParaPropsKind:
      return propsTypedEqual<ParaProps>(a, b);
    case kChapterPropsKind:
      return propsTypedEqual<ChapterProps>(a, b);
    case kFramePropsKind:
      return propsTypedEqual<FrameProps>(a, b);
    case kTablePropsKind:
      return propsTypedEqual<TableProps>(a, b);
    case kListPropsKind:
      return propsTypedEqual<ListProps>(a, b);
    case kBorderPropsKind:
      return propsTypedEqual<BorderBlock>(a, b);
    case kDocPropsKind:
      return propsTypedEqual<DocProps>(a, b);
    default:
      // This also covers unknown kinds: they compare equal, while PropsDataSize gives 0 for them.
      return true;  // kinds without data: any two match
  }
}

bool PropsEqual(const Props& a, const Props& b) { return a.kind == b.kind && PropsDataEqual(a.kind, a.raw, b.raw); }

static inline void propsHashBytes(uint64_t* h, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    *h ^= bytes[i];
    *h *= 1099511628211ull;
  }
}

uint64_t PropsHash(const Props& p) {
  uint64_t h = 14695981039346656037ull;
  propsHashBytes(&h, reinterpret_cast<const uint8_t*>(&p.kind), sizeof(p.kind));
  uint32_t count = 0;
  const AtomDesc* atoms = AtomTable(p.kind, &count);
  // Only whole fields are hashed (never the padding between them); the tab list has no atom
  // of its own and is added separately.
  for (uint32_t i = 0; i < count; ++i) {
    const AtomDesc& a = atoms[i];
    // Atoms of no size or no type add nothing to the hash, so two records that differ only there
    // hash alike.
    if (a.size == 0 || a.type == kAtomNone || a.type == kAtomTabStop) continue;
    propsHashBytes(&h, p.raw + a.offset, a.size);
  }
  // The tab count and the whole tab array are hashed as raw bytes, after the atoms.
  if (p.kind == kParaPropsKind) {
    propsHashBytes(&h, reinterpret_cast<const uint8_t*>(&p.para.tabCount), sizeof(p.para.tabCount));
    propsHashBytes(&h, reinterpret_cast<const uint8_t*>(p.para.tabs), sizeof(p.para.tabs));
  }
  return h;
}

static void setBorderBase(BorderBlock* b) {
  b->color = kQNBlack;
  b->innerColor = kQNNoColor;
  b->backColor = kQNNoColor;
}

void SetBaseProperties(uint32_t kind, Props* props) {
  *props = MakeProps(kind);
  switch (kind) {
    case kCharPropsKind:
      props->ch.color = kQNBlack;
      props->ch.backColor = kQNNoColor;
      break;
    case kParaPropsKind:
      setBorderBase(&props->para.border);
      break;
    case kTablePropsKind:
      setBorderBase(&props->table.border);
      props->table.stripeColor = kQNNoColor;
      break;
    case kBorderPropsKind:
      setBorderBase(&props->border);
      break;
    case kDocPropsKind:
      // Each margin starts at one inch, kEmuPerInch.
      props->doc.leftMargin = props->doc.topMargin = props->doc.rightMargin = props->doc.bottomMargin = kEmuPerInch;
      props->doc.btColor = kQNBlack;
      props->doc.backColor = kQNNoColor;
      props->doc.backPicture = kQNNone;
      props->doc.backOpacity = 100;
      props->doc.backScale = 1000;
      break;
    default:
      break;
  }
}

static BorderBlock* propsBorder(Props* props) {
  switch (props->kind) {
    case kParaPropsKind:
      return &props->para.border;
    case kFramePropsKind:
      return &props->frame.border;
    case kTablePropsKind:
      return &props->table.border;
    case kBorderPropsKind:
      return &props->border;
    default:
      return nullptr;
  }
}

void SanitizeBorder(Props* props) {
  BorderBlock* b = propsBorder(props);
  // Only a border of kind 0 is reset; other kinds keep their fields, and a record with no border
  // block comes back unchanged.
  if (!b || b->kind != 0) return;
  b->lineStyle = 0;
  b->width = 0;
  b->thickness = 0;
  b->offset = 0;
  b->color = kQNBlack;
  b->innerColor = kQNNoColor;
}

int32_t StepOffsetFontSize(int32_t size, int32_t steps) {
  // Odd sizes of 10 or more round up to even, and that rounding counts as the one step up. For
  // example, size 13 gives 14. Size 12 steps up to 14, and size 30 steps up to 36. A positive
  // steps moves one rung whatever its value.
  int32_t s = size < 10 ? size : size + (size & 1);
  if (steps > 0) {
    if (s <= size) {
      if (s < 10)
        s += 1;
      else if (s < 24)
        s += 2;
      else
        s = (s / 12 + 1) * 12;
    }
  } else {
    // Down steps repeat once per step. For example, 30 goes to 24, 36 goes to 24, 24 goes to 22,
    // and 11 becomes 12 and then 10.
    for (int32_t i = 0; i < -steps; ++i) {
      if (s < 11) {
        s -= 1;
      } else if (s < 25) {
        s -= 2;
      } else {
        int32_t m = s / 12 * 12;
        s = m < size ? m : m - 12;
      }
      if (s < 4) break;  // clamped below anyway; stop a long walk into negatives
    }
  }
  // Whichever way it moved, the result is held between 4 and 2000.
  if (s < 4) s = 4;
  if (s > 2000) s = 2000;
  return s;
}

void AddHeaderTabsForWidth(int32_t width, ParaProps* para) {
  // At least one free slot is needed; a full list is left as it is.
  if (para->tabCount > kMaxTabStops - 1) return;
  // The centre lies midway between the indents. With leftIndent 0, rightIndent 0 and width 8000,
  // centre is 4000 and right is 8000.
  int32_t centre = (para->leftIndent + width - para->rightIndent) / 2;
  auto lastPos = [&]() -> int64_t {
    return para->tabCount ? static_cast<int64_t>(TabPosition(para->tabs[para->tabCount - 1])) : -1;
  };
  // A centre tab is added only when no existing tab stands at or past it.
  if (para->tabCount == 0 || lastPos() < centre) {
    para->tabs[para->tabCount++] = MakeTabStop(static_cast<uint32_t>(centre < 0 ? 0 : centre), 1);
    // If the centre tab took the last slot, no right tab is added.
    if (para->tabCount == kMaxTabStops) return;
  }
  int32_t right = width - para->rightIndent;
  // The right tab goes in only beyond the last tab. A negative position is stored as 0.
  if (lastPos() < right) para->tabs[para->tabCount++] = MakeTabStop(static_cast<uint32_t>(right < 0 ? 0 : right), 2);
}
