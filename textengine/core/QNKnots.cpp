// Knot look-ups: the knot-type table, finding the knot around a cp, knot limits, containment
// and which parts of a knot a pane shows.

#include "QNKnot.h"

#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

const KnotDesc g_knotDescs[kKnotTypeCount] = {
    {"", 0, 0, 0x0000, 0x0000, 0},         {"autonum", 0, 12, 0x0000, 0x0000, 1}, {"bookmark", 1, 0, 0x0000, 0x0000, 3},
    {"chapter", 1, 12, 0x0001, 0x0001, 8}, {"checkbox", 0, 1, 0x0000, 0x0000, 1}, {"divider", 0, 2, 0x0000, 0x0001, 1},
    {"link", 1, 4, 0x0000, 0x0000, 3},     {"list", 1, 5, 0x0000, 0x0001, 2},     {"note", 1, 6, 0x0001, 0x0001, 3},
    {"pic", 0, 12, 0x0000, 0x0000, 1},     {"short", 1, 12, 0x0000, 0x0001, 2},   {"table", 2, 12, 0x0000, 0x0001, 2},
    {"row", 2, 12, 0x0001, 0x0001, 0},     {"tag", 1, 12, 0x0000, 0x0000, 2},     {"toc", 1, 9, 0x0000, 0x0001, 2},
    {"toce", 1, 10, 0x0000, 0x0000, 2},    {"var", 0, 11, 0x0000, 0x0000, 1},
};

namespace {

thread_local uint64_t t_knotEntriesRead = 0;

inline Knot knotAt(KXArrayCP* knots, quint64 i, uint32_t* cp) {
  ++t_knotEntriesRead;
  Knot k;
  qint32 c = knots->cpGetEntry(&k, i);
  if (cp) *cp = static_cast<uint32_t>(c);
  return k;
}

inline void knotSetNone(KnotInfo* info, QuintorDoc* doc) {
  std::memset(info, 0, sizeof(*info));
  info->doc = doc;
  info->index = kQNNone;
}

inline uint32_t knotStructure(uint32_t type) { return type < kKnotTypeCount ? g_knotDescs[type].structure : 0; }

// For every kink of a knot table, the kink that a walk backward from it (the kink itself first,
// nested knots stepped over whole) stops at: the nearest beg or mid kink not closed in between,
// or -1 when a chapter's end kink or the start of the table comes first. Layout asks which knot
// holds a cp for every line, and in a long document the walk would cross thousands of knots
// each time; the table is made in one pass and kept until the knot table changes.
struct KnotOpenIndex {
  const KXArrayCP* table = nullptr;
  quint64 stamp = 0;
  std::vector<int64_t> open;
  std::vector<int64_t> outer;  // for a beg kink: the beg kink of the knot around it, or -1
  // For a beg kink: whether some knot around it is of a type that may hide text. Tables, rows
  // and lists never do, so text deep in a nest of them needs no walk out through every level.
  std::vector<char> hiderAround;
};

// Knots of these types never hide a unit (see IsKinkVisible).
inline bool knotNeverHides(uint32_t type) { return type == kKnotTable || type == kKnotRow || type == kKnotList; }

// A row's later kinks close its cells.
inline bool knotClosesCell(const Knot& k) { return k.type == kKnotRow && k.kink != kKinkBeg; }

const KnotOpenIndex& knotOpenIndex(const KXArrayCP* knots) {
  thread_local KnotOpenIndex index;
  if (index.table == knots && index.stamp == knots->stamp() && index.open.size() == knots->count()) return index;
  const quint64 n = knots->count();
  index.table = knots;
  index.stamp = knots->stamp();
  index.open.assign(n, -1);
  index.outer.assign(n, -1);
  index.hiderAround.assign(n, 0);
  std::vector<int64_t> begs;                    // beg kinks not yet closed, innermost last
  std::vector<uint32_t> chapterEnds(n + 1, 0);  // chapter end kinks before each index
  for (quint64 i = 0; i < n; ++i) {
    const Knot k = knotAt(const_cast<KXArrayCP*>(knots), i, nullptr);
    chapterEnds[i + 1] = chapterEnds[i] + (k.kink == kKinkEnd && k.type == kKnotChapter ? 1 : 0);
    const int64_t before = i > 0 ? index.open[i - 1] : -1;
    switch (k.kink) {
      case kKinkBeg:
        index.open[i] = int64_t(i);
        if (!begs.empty()) {
          const auto around = size_t(begs.back());
          index.outer[i] = begs.back();
          index.hiderAround[i] =
              index.hiderAround[around] || !knotNeverHides(knotAt(const_cast<KXArrayCP*>(knots), around, nullptr).type);
        }
        begs.push_back(int64_t(i));
        break;
      case kKinkMid:
        index.open[i] = int64_t(i);
        break;
      case kKinkEnd: {
        // Walking back from an end kink skips to its beg kink and goes on before it; a chapter's
        // end kink anywhere on the way ends the walk with nothing.
        if (begs.empty()) break;  // never closed: the walk runs off the start
        const int64_t m = begs.back();
        begs.pop_back();
        if (k.type == kKnotChapter || chapterEnds[i] != chapterEnds[size_t(m) + 1]) break;
        index.open[i] = m > 0 ? index.open[size_t(m) - 1] : -1;
        break;
      }
      default:
        index.open[i] = before;
        break;
    }
  }
  return index;
}

}  // namespace

uint64_t KnotEntriesRead() { return t_knotEntriesRead; }

void FetchKnot(QuintorDoc* doc, uint32_t cp, KnotInfo* info, uint32_t type) {
  knotSetNone(info, doc);
  if (!doc || !doc->knots) return;
  KXArrayCP* knots = doc->knots.get();
  const quint64 n = knots->count();
  quint64 i = knots->indexOfCpSafe(static_cast<qint32>(cp));
  if (i >= n) return;

  // Kinks of the wanted knot found walking backward, last first; kept in text order later.
  uint32_t recorded[kKnotInfoMaxKinks];
  uint32_t recordedCount = 0;
  uint32_t entryCp = 0;
  Knot e = knotAt(knots, i, &entryCp);
  bool startedAtEnd = false;
  qint64 from = -1;  // index of the mid or end kink that starts step 4
  qint64 beg = -1;

  if (entryCp == cp && e.kink == kKinkSingle) {
    if (type != 0 && type != e.type) return;
    info->cpFirst = cp;
    info->cpLim = cp + 1;
    info->entry = e;
    info->index = static_cast<uint32_t>(i);
    info->structure = 0;
    info->kinkCount = 1;
    info->kinkAtCp = 0;
    info->kinks[0] = cp;
    return;
  }
  if (entryCp == cp && e.kink == kKinkEnd) {
    startedAtEnd = true;
    from = static_cast<qint64>(i);
  } else {
    const int64_t open = knotOpenIndex(knots).open[i];
    if (open >= 0) {
      if (knotAt(knots, static_cast<quint64>(open), nullptr).kink == kKinkMid)
        from = open;
      else
        beg = open;
    }
    if (from < 0 && beg < 0) return;
  }

  uint32_t t;
  if (from >= 0) {
    uint32_t kcp;
    Knot k = knotAt(knots, static_cast<quint64>(from), &kcp);
    t = k.type;
    if (type != 0 && t != type) return;
    recorded[recordedCount++] = kcp;
    int depth = 0;
    for (qint64 j = from - 1; j >= 0 && beg < 0; --j) {
      uint32_t jcp;
      Knot m = knotAt(knots, static_cast<quint64>(j), &jcp);
      if (m.kink == kKinkEnd) {
        ++depth;
      } else if (m.kink == kKinkBeg) {
        if (depth > 0) {
          --depth;
        } else {
          if (m.type != t) return;
          beg = j;
        }
      } else if (m.kink == kKinkMid && depth == 0) {
        if (m.type != t) return;
        if (recordedCount >= kKnotInfoMaxKinks - 1) return;  // too many kinks for the record
        recorded[recordedCount++] = jcp;
      }
    }
    if (beg < 0) return;
  } else {
    Knot b = knotAt(knots, static_cast<quint64>(beg), nullptr);
    t = b.type;
    if (type != 0 && t != type) return;
  }

  uint32_t begCp;
  Knot b = knotAt(knots, static_cast<quint64>(beg), &begCp);
  info->entry = b;
  info->index = static_cast<uint32_t>(beg);
  info->structure = knotStructure(t);
  info->cpFirst = begCp;
  info->kinks[0] = begCp;
  for (uint32_t r = 0; r < recordedCount; ++r) info->kinks[1 + r] = recorded[recordedCount - 1 - r];
  info->kinkCount = 1 + recordedCount;
  info->kinkAtCp = recordedCount;

  if (startedAtEnd) {
    info->cpLim = cp + 1;
    return;
  }
  int depth = 0;
  for (quint64 j = i + 1; j < n; ++j) {
    uint32_t jcp;
    Knot k = knotAt(knots, j, &jcp);
    if (k.kink == kKinkBeg) {
      if (k.type == kKnotChapter) break;
      ++depth;
    } else if (k.kink == kKinkEnd) {
      if (depth > 0) {
        --depth;
        continue;
      }
      if (info->kinkCount >= kKnotInfoMaxKinks) break;
      info->kinks[info->kinkCount++] = jcp;
      info->cpLim = jcp + 1;
      return;
    } else if (k.kink == kKinkMid && depth == 0) {
      if (k.type != t || info->kinkCount >= kKnotInfoMaxKinks) break;
      info->kinks[info->kinkCount++] = jcp;
    }
  }
  knotSetNone(info, doc);
}

uint32_t KnotLimitCp(QuintorDoc* doc, uint32_t cp) {
  if (!doc || !doc->knots) return kQNNone;
  KXArrayCP* knots = doc->knots.get();
  const quint64 n = knots->count();
  qint32 actual = 0;
  quint64 i = knots->indexOfCp(static_cast<qint32>(cp), &actual);
  if (i >= n || static_cast<uint32_t>(actual) != cp) return kQNNone;
  Knot k = knotAt(knots, i, nullptr);
  if (k.kink == kKinkSingle) return cp + 1;
  if (k.kink != kKinkBeg) return kQNNone;
  for (quint64 j = i + 1; j < n; ++j) {
    uint32_t jcp;
    Knot e = knotAt(knots, j, &jcp);
    if (e.kink == kKinkEnd && e.type == k.type) return jcp + 1;
  }
  return kQNNone;
}

bool KnotEntryAtCp(QuintorDoc* doc, uint32_t cp, Knot* knot) {
  if (!doc || !doc->knots || !knot) return false;
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != cp) return false;
  doc->knots->getEntry(knot, i);
  return true;
}

bool CpIsWithinKnot(QuintorDoc* doc, uint32_t cp, uint32_t type, DocRange* range) {
  if (range) *range = DocRange{doc, cp, cp};
  if (!doc || !doc->knots || type >= kKnotTypeCount) return false;
  KXArrayCP* knots = doc->knots.get();
  const quint64 n = knots->count();
  quint64 i = knots->indexOfCp(static_cast<qint32>(cp));
  if (n == 0 || i >= n) return false;
  uint32_t icp;
  Knot e = knotAt(knots, i, &icp);

  // Nearest kink of the asked type with a given kind, walking from an index (nesting not counted).
  auto findBack = [&](qint64 from, uint32_t kind) -> qint64 {
    for (qint64 j = from; j >= 0; --j) {
      Knot k = knotAt(knots, static_cast<quint64>(j), nullptr);
      if (k.type == type && k.kink == kind) return j;
    }
    return -1;
  };
  auto findForward = [&](quint64 from, uint32_t kind) -> qint64 {
    for (quint64 j = from; j < n; ++j) {
      Knot k = knotAt(knots, j, nullptr);
      if (k.type == type && k.kink == kind) return static_cast<qint64>(j);
    }
    return -1;
  };
  auto setRange = [&](qint64 b, qint64 end) -> bool {
    if (b < 0 || end < 0) return false;
    if (range)
      *range = DocRange{doc, static_cast<uint32_t>(knots->cpAtIndex(static_cast<quint64>(b))),
                        static_cast<uint32_t>(knots->cpAtIndex(static_cast<quint64>(end))) + 1};
    return true;
  };

  const uint32_t structure = g_knotDescs[type].structure;
  if (structure == 2) {
    if (type == kKnotRow && e.type == kKnotTable) return false;
    qint64 j = static_cast<qint64>(i);
    for (; j >= 0; --j) {
      uint32_t jcp;
      Knot k = knotAt(knots, static_cast<quint64>(j), &jcp);
      if (k.type == kKnotChapter) return false;
      if (k.type == kKnotTable && k.kink == kKinkEnd) {
        if (jcp < cp) return false;
        break;
      }
      if (k.type == kKnotTable || k.type == kKnotRow) break;
    }
    if (j < 0) return false;
    return setRange(findBack(j, kKinkBeg), findForward(i, kKinkEnd));
  }
  if (structure == 1) {
    if (e.type == type) {
      if (e.kink == kKinkEnd && icp < cp) return false;
      if (e.kink == kKinkEnd) return setRange(findBack(static_cast<qint64>(i) - 1, kKinkBeg), static_cast<qint64>(i));
      return setRange(findBack(static_cast<qint64>(i), kKinkBeg), findForward(i, kKinkEnd));
    }
    const bool container =
        type == kKnotChapter || type == kKnotList || type == kKnotNote || type == kKnotShort || type == kKnotToc;
    if (!container || e.type == kKnotChapter) return false;
    for (qint64 j = static_cast<qint64>(i) - 1; j >= 0; --j) {
      Knot k = knotAt(knots, static_cast<quint64>(j), nullptr);
      if (k.type == type) {
        if (k.kink == kKinkEnd) return false;
        if (k.kink == kKinkBeg || k.kink == kKinkMid)
          return setRange(findBack(j, kKinkBeg), findForward(static_cast<quint64>(j), kKinkEnd));
        continue;
      }
      if (k.type == kKnotChapter && type != kKnotChapter) return false;
      if (type == kKnotList && (k.type == kKnotTable || k.type == kKnotRow)) return false;
    }
    return false;
  }
  if (e.type == type && icp == cp) {
    if (range) *range = DocRange{doc, cp, cp + 1};
    return true;
  }
  return false;
}

// Index in the kink list of the last kink at or before cp.
static uint32_t knotPartOf(const KnotInfo* info, uint32_t cp) {
  uint32_t part = 0;
  for (uint32_t k = 0; k < info->kinkCount; ++k)
    if (info->kinks[k] <= cp) part = k;
  return part;
}

bool ShouldShowKnot(const KnotInfo* info, uint32_t cp, const Pane* pane, DocRange* range) {
  DocRange r{info->doc, info->cpFirst, info->cpLim};
  auto done = [&](bool shown) {
    if (range) *range = r;
    return shown;
  };
  if (info->index == kQNNone || cp < info->cpFirst || cp >= info->cpLim) return done(false);
  const uint32_t paneKind = pane ? pane->kind : 1;
  if (pane && pane->showHiddenObjects) return done(true);
  if (pane && pane->showObjectInternals) {
    if (info->kinkCount <= 1) return done(true);
    if (cp == info->kinks[info->kinkCount - 1]) {
      r = DocRange{info->doc, cp, cp + 1};
      return done(false);
    }
    uint32_t part = knotPartOf(info, cp);
    uint32_t first = info->kinks[part] + 1 > cp ? info->kinks[part] + 1 : cp;
    uint32_t lim = part + 1 < info->kinkCount ? info->kinks[part + 1] : info->cpLim;
    KXArrayCP* knots = info->doc->knots.get();
    quint64 j = knots->indexOfCpAfter(static_cast<qint32>(first));
    for (; j < knots->count(); ++j) {
      uint32_t jcp;
      Knot k = knotAt(knots, j, &jcp);
      if (jcp >= lim) break;
      if (k.kink != kKinkBeg && k.kink != kKinkSingle) continue;
      if (jcp == first) {
        KnotInfo inner;
        FetchKnot(info->doc, jcp, &inner, 0);
        if (inner.index != kQNNone && inner.cpFirst == jcp) return ShouldShowKnot(&inner, jcp, pane, range);
      }
      lim = jcp;
      break;
    }
    r = DocRange{info->doc, first, lim};
    return done(true);
  }
  const bool helpDoc = info->doc->kind == 1;
  switch (info->entry.type) {
    case kKnotBookmark:
      if (paneKind == 0 || paneKind > 4 || helpDoc) return done(false);
      [[fallthrough]];
    case kKnotLink:
    case kKnotTag:
      if (cp == info->cpFirst) {
        r = DocRange{info->doc, cp, cp + 1};
        return done(true);
      }
      r = DocRange{info->doc, info->cpFirst + 1, info->cpLim};
      return done(false);
    case kKnotChapter:
    case kKnotShort:
      return done(false);
    case kKnotList:
    case kKnotToc:
    case kKnotTocEntry:
      if (cp == info->cpFirst || cp == info->cpLim - 1) {
        r = DocRange{info->doc, cp, cp + 1};
        return done(false);
      }
      r = DocRange{info->doc, info->cpFirst, info->cpLim - 1};
      return done(true);
    case kKnotTable:
      r = DocRange{info->doc, cp, cp + 1};
      return done(true);
    default:
      if (info->kinkCount < 3 && info->entry.type != kKnotRow) return done(true);
      {
        uint32_t part = knotPartOf(info, cp);
        uint32_t lim = part + 1 < info->kinkCount ? info->kinks[part + 1] : info->cpLim;
        r = DocRange{info->doc, info->kinks[part] + 1, lim};
      }
      return done(true);
  }
}

uint32_t FirstVisibleCpInPara(QuintorDoc* doc, const Pane* pane, uint32_t cp) {
  if (!doc || (pane && pane->showHiddenObjects)) return cp;
  const uint32_t paneKind = pane ? pane->kind : 1;
  // Panes other than the main draft ones have no paragraph-start rules of their own: the first
  // caret position from cp is the paragraph's first shown cp.
  if (paneKind > 1) return VisibleCpCore(doc, const_cast<Pane*>(pane), cp, true, true);
  KXArrayCP* knots = doc->knots.get();
  // Each step moves cp forward, so the walk ends; the guard keeps a damaged table finite too.
  for (uint32_t guard = 0; guard <= knots->count() + 1; ++guard) {
    qint32 actual = 0;
    quint64 i = knots->indexOfCp(static_cast<qint32>(cp), &actual);
    if (i >= knots->count() || static_cast<uint32_t>(actual) != cp) return cp;
    Knot k = knotAt(knots, i, nullptr);
    uint32_t next;
    switch (k.type) {
      case kKnotList:
      case kKnotRow:
      case kKnotToc:
        next = cp + 1;
        break;
      case kKnotTable:
        next = cp + 2;
        break;
      case kKnotTocEntry:
        return cp + 1;
      case kKnotNote:
        if (paneKind == 1) {
          next = cp + 1;
          break;
        }
        [[fallthrough]];
      case kKnotChapter:
      case kKnotBookmark:
        if (k.type == kKnotBookmark && paneKind == 1) return cp;
        {
          KnotInfo info;
          FetchKnot(doc, cp, &info, k.type);
          if (info.index == kQNNone || info.cpFirst != cp) return cp;
          next = info.cpLim;
        }
        break;
      default:
        return cp;
    }
    if (next <= cp) return cp;
    cp = next;
  }
  return cp;
}

bool FindOuterKnot(const KnotInfo* info, DocRange* range) {
  if (!info || info->index == kQNNone || !info->doc) return false;
  QuintorDoc* doc = info->doc;
  KXArrayCP* knots = doc->knots.get();
  const quint64 n = knots->count();
  const quint64 i = info->index;
  if (i == 0 || i >= n) return false;
  int depth = 1;
  qint64 beg = -1;
  if (knotAt(knots, i, nullptr).kink == kKinkBeg) {
    beg = knotOpenIndex(knots).outer[i];
  } else {
    for (qint64 j = static_cast<qint64>(i) - 1; j >= 0; --j) {
      Knot k = knotAt(knots, static_cast<quint64>(j), nullptr);
      if (k.kink == kKinkEnd) ++depth;
      if (k.kink == kKinkBeg && --depth == 0) {
        beg = j;
        break;
      }
    }
  }
  if (beg < 0) return false;
  qint32 lastCp = 0;
  quint64 e = knots->indexOfCp(static_cast<qint32>(info->cpLim - 1), &lastCp);
  if (e >= n || static_cast<uint32_t>(lastCp) != info->cpLim - 1) return false;
  depth = 1;
  for (quint64 j = e + 1; j < n; ++j) {
    uint32_t jcp;
    Knot k = knotAt(knots, j, &jcp);
    if (k.kink == kKinkBeg) ++depth;
    if (k.kink == kKinkEnd && --depth == 0) {
      if (range) *range = DocRange{doc, static_cast<uint32_t>(knots->cpAtIndex(static_cast<quint64>(beg))), jcp + 1};
      return true;
    }
  }
  return false;
}

bool IsKinkVisible(QuintorDoc* doc, const Pane* pane, uint32_t* cp, const KnotInfo* info, bool forward) {
  if (!info || info->index == kQNNone) return true;
  const uint32_t type = info->entry.type;
  const uint32_t paneKind = pane ? pane->kind : 1;
  bool visible = true;
  if (info->kinkCount < 3) {
    visible = type != kKnotTag && type != kKnotShort;
  } else if (type != kKnotRow) {
    const uint32_t part = knotPartOf(info, *cp);
    switch (type) {
      case kKnotLink:
      case kKnotTag:
        visible = part == 0 && *cp == info->cpFirst;
        break;
      case kKnotBookmark:
        visible = *cp == info->cpFirst && paneKind >= 1 && paneKind <= 3 && doc && doc->kind != kHelpDoc;
        break;
      case kKnotChapter:
        visible = false;
        break;
      default:
        break;
    }
  }
  if (visible) return true;
  if (forward)
    *cp = info->cpLim;
  else
    *cp = (type == kKnotChapter && info->cpFirst == 0) || info->cpFirst == 0 ? 0 : info->cpFirst - 1;
  return false;
}

namespace {

// Whether cp is hidden by one of the knots around it; when it is, cp moves past that knot.
bool KnotsHideCp(QuintorDoc* doc, Pane* pane, uint32_t* cp, bool forward) {
  KnotInfo info;
  FetchKnot(doc, *cp, &info, 0);
  // Each outer knot strictly encloses the previous one, so the walk ends.
  KXArrayCP* knots = doc->knots.get();
  for (uint32_t guard = 0; info.index != kQNNone && guard <= KnotCount(doc); ++guard) {
    if (!IsKinkVisible(doc, pane, cp, &info, forward)) return true;
    if (knotNeverHides(info.entry.type)) {
      qint32 at = 0;
      const quint64 beg = knots->indexOfCp(static_cast<qint32>(info.cpFirst), &at);
      const KnotOpenIndex& index = knotOpenIndex(knots);
      if (beg < index.hiderAround.size() && static_cast<uint32_t>(at) == info.cpFirst && !index.hiderAround[beg])
        return false;
    }
    DocRange outer;
    if (!FindOuterKnot(&info, &outer)) break;
    KnotInfo next;
    FetchKnot(doc, outer.cpFirst, &next, 0);
    if (next.index == kQNNone || next.cpFirst != outer.cpFirst) break;
    info = next;
  }
  return false;
}

}  // namespace

bool IsCellEndKink(QuintorDoc* doc, uint32_t cp) {
  KXArrayCP* knots = doc ? doc->knots.get() : nullptr;
  if (!knots) return false;
  qint32 actual = 0;
  const quint64 i = knots->indexOfCp(static_cast<qint32>(cp), &actual);
  return i < knots->count() && static_cast<uint32_t>(actual) == cp && knotClosesCell(knotAt(knots, i, nullptr));
}

uint32_t VisibleCpCore(QuintorDoc* doc, Pane* pane, uint32_t cp, bool forward, bool retry) {
  if (!doc) return cp;
  if (!pane) pane = CurrentPane(doc);
  if (pane && pane->showHiddenObjects) return cp;
  DocRange r;
  GetPaneRange(doc, pane, &r);
  if (r.cpLim <= r.cpFirst) return r.cpFirst;
  KXArrayCP* knots = doc->knots.get();
  if (pane && pane->showObjectInternals) {
    auto isCaretUnit = [&](uint32_t c) {
      const char16_t u = DocumentUnitAt(doc, c);
      if (u > kQNKink1) return true;
      qint32 actual = 0;
      quint64 i = knots->indexOfCp(static_cast<qint32>(c), &actual);
      if (i >= knots->count() || static_cast<uint32_t>(actual) != c) return true;  // a bare placeholder
      Knot k = knotAt(knots, i, nullptr);
      return u == kQNKink0 && k.kink == kKinkSingle;
    };
    if (forward) {
      for (uint32_t c = std::max(cp, r.cpFirst); c < r.cpLim; ++c)
        if (isCaretUnit(c)) return c;
      return r.cpLim - 1;
    }
    for (uint32_t c = std::min(cp, r.cpLim - 1);; --c) {
      if (isCaretUnit(c) || c <= r.cpFirst) return std::max(c, r.cpFirst);
    }
  }
  // Every step moves cp in the direction of travel; the guard keeps a damaged table finite.
  bool below = false;
  auto stepTo = [&](uint64_t target) {
    if (!forward && target >= cp) target = cp == 0 ? 0 : cp - 1;  // always progress
    if (forward && target <= cp) target = uint64_t(cp) + 1;
    if (!forward && cp == 0) below = true;
    cp = static_cast<uint32_t>(std::min<uint64_t>(target, kQNNone - 1));
  };
  const uint32_t paneKind = pane ? pane->kind : 1;
  const bool bookmarkHidden = doc->kind == kHelpDoc || paneKind < 1 || paneKind > 3;
  for (uint64_t guard = 0; !below && cp >= r.cpFirst && cp < r.cpLim && guard <= 4ull * (doc->cpMac + 1); ++guard) {
    qint32 actual = 0;
    quint64 i = knots->indexOfCp(static_cast<qint32>(cp), &actual);
    if (i < knots->count() && static_cast<uint32_t>(actual) == cp) {
      Knot k = knotAt(knots, i, nullptr);
      KnotInfo info;
      FetchKnot(doc, cp, &info, 0);
      if (info.index == kQNNone) {  // a kink of a damaged knot: step over it
        stepTo(forward ? uint64_t(cp) + 1 : uint64_t(cp) - 1);
        continue;
      }
      const bool jumpWhole =
          k.type == kKnotChapter || k.type == kKnotShort || (k.type == kKnotBookmark && bookmarkHidden);
      const bool objectAtBeg = k.type == kKnotLink || k.type == kKnotTag || k.type == kKnotBookmark;
      const bool singleObject =
          k.type == kKnotCheckbox || k.type == kKnotDivider || k.type == kKnotPicture || k.type == kKnotVariable;
      // The caret at a cell's end (an empty cell's only place) stands before the cell's closing
      // kink, inside its own cell, not at the next cell's start.
      const bool cellEnd = knotClosesCell(k);
      if (jumpWhole) {
        if (!forward && info.cpFirst == 0) below = true;
        stepTo(forward ? uint64_t(info.cpLim) : uint64_t(info.cpFirst) - 1);
        continue;
      }
      if (objectAtBeg && k.kink != kKinkBeg) {
        if (forward) {
          stepTo(info.cpLim);
          continue;
        }
        cp = info.cpFirst;  // the beg kink is the caret position; tested below
      } else if (!objectAtBeg && !singleObject && !cellEnd) {
        stepTo(forward ? uint64_t(cp) + 1 : uint64_t(cp) - 1);
        continue;
      }
    }
    uint32_t c = cp;
    if (!KnotsHideCp(doc, pane, &c, forward)) return cp;
    if (!forward && cp == 0) below = true;
    stepTo(c);
  }
  if (below || cp < r.cpFirst) return retry ? VisibleCpCore(doc, pane, r.cpFirst, forward, false) : r.cpFirst;
  if (cp >= r.cpLim) return r.cpLim - 1;
  return cp;
}
