// The horizontal rules of a line: paragraph set-up for lists, header and bar tabs, tab stops
// with their alignments, the alignment and justification of a line, and the x of a cp on it.

#include "QNDraft.h"
#include "QNKnot.h"
#include "QNLineBuild.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "Typesetter.h"

#include <algorithm>
#include <cmath>

namespace {

// Applies a paragraph's horizontal rules to one line while it is built. AdjustParaProps first
// fixes the paragraph props copy in the line build state for list levels, header tabs and bar
// tabs. MoveToTabStop and AdjustTab then move the pen across tab stops, AlignLine shifts or
// stretches the finished line, and LineXFromCpCore maps a cp back to an x on it. Bar tabs
// (alignment value kPsBarTab) must be stripped by SkipBarTabs, which also resets nextTab, before
// the first MoveToTabStop. A pending aligned tab is settled by AdjustTab when the next tab
// arrives. Tab positions are divided by kEmuPerPoint so they compare with pen x values.
constexpr uint32_t kPsBarTab = 4;

// Run kinds that take room on the line; LineXFromCpCore sums only these, so a bar-tab run, which
// carries its own x, adds nothing.
bool PsIsFlowing(uint32_t kind) {
  return kind == kRunSegment || kind == kRunCheckBox || kind == kRunPicture || kind == kRunTab || kind == kRunTag;
}

// Removes stop i from the props copy's tab list.
void PsRemoveStop(ParaProps* pp, uint32_t i) {
  // Later stops shift down one place, so the caller must not advance its index after a removal: a
  // new stop now sits at i.
  for (uint32_t j = i; j + 1 < pp->tabCount; ++j) pp->tabs[j] = pp->tabs[j + 1];
  pp->tabCount -= 1;
}

}  // namespace

void AdjustParaProps(FormattedLine* line, LineBuildState* st) {
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  ParaProps& pp = st->paraProps.para;
  // Stops beyond the 25th don't exist.
  pp.tabCount = std::min<uint16_t>(pp.tabCount, kMaxTabStops);
  StyleEntry style{};
  const bool hasStyle = GetStyleEntry(doc, pp.style, &style);
  // The two first visible cps decide below whether this line opens the list (list object) and
  // whether it is the paragraph's first line (marker).
  st->paraFirstVisible = FirstVisibleCpInPara(doc, pane, st->para.cpFirst);
  st->lineFirstVisible =
      line->cpFirst > st->para.cpFirst ? VisibleCpCore(doc, pane, line->cpFirst, true, true) : st->paraFirstVisible;
  // Marker state is reset on every call, so a line outside a list or past the paragraph's first
  // line carries no marker.
  st->hasListMarker = false;
  st->listMarker.clear();
  st->listEnd = kQNNone;
  DocRange list;
  // Outside any list only header tabs and bar tabs are applied to the props copy.
  if (!CpIsWithinKnot(doc, st->lineFirstVisible, kKnotList, &list)) {
    if (pp.headerTabs) AddHeaderTabs(doc, pane, &pp);
    SkipBarTabs(line, st);
    return;
  }
  KnotInfo info;
  Props listProps = MakeProps(kListPropsKind);
  FetchList(doc, list.cpFirst, &info, &listProps);
  // A record of another kind is replaced by the zeroed list kind, so the indent and marker reads
  // below see list data.
  if (listProps.kind != kListPropsKind) SetBaseProperties(kListPropsKind, &listProps);
  // The list knot's own limit is used when FetchList found the knot, the range's limit otherwise.
  st->listEnd = info.index != kQNNone ? info.cpLim : list.cpLim;
  DocRange table;
  const bool listInTable = CpIsWithinKnot(doc, list.cpFirst, kKnotTable, &table);
  // The list object (kind 5) is added only on a line starting at the list start or one unit after
  // it, while the line has room for objects, and for a list inside a table only on a line
  // formatted as a table cell.
  if (st->lineFirstVisible <= list.cpFirst + 1 && st->objectCount < kMaxLineObjects &&
      (!listInTable || (line->flags & kFormatTableCell)))
    AddLineObject(line, st, list.cpFirst, 5);
  // Only the nine list paragraph styles set indents and markers; n is the level, 1 to 9.
  if (hasStyle && style.id >= kStyleIdList1 && style.id <= kStyleIdList1 + 8) {
    const uint32_t n = style.id - (kStyleIdList1 - 1);
    const int32_t indent = listProps.list.indent;
    if (indent != 0) {
      // Example: indent 457200 at level 2 without flushLeft gives left 3 × 457200 = 1371600 and
      // first indent -457200, a hanging indent one step wide; the product is formed in 64 bits
      // before ClampEmu.
      int64_t left = int64_t(n) * indent;
      if (!listProps.list.flushLeft) left += indent;
      pp.leftIndent = ClampEmu(left);
      pp.firstIndent = ClampEmu(-int64_t(indent));
      // Non-bar stops left of the new left indent are dropped, so no earlier stop keeps
      // MoveToTabStop from jumping to the hanging indent.
      for (uint32_t i = 0; i < pp.tabCount;) {
        if (TabAlignment(pp.tabs[i]) != kPsBarTab && int64_t(TabPosition(pp.tabs[i])) < pp.leftIndent)
          PsRemoveStop(&pp, i);
        else
          ++i;
      }
    }
    // On the paragraph's first line only: a null marker becomes a prefix of a zero unit and a tab,
    // otherwise the marker is kept, cut to 255 units.
    if (st->lineFirstVisible == st->paraFirstVisible) {
      const QString marker =
          ListEntryMarker(doc, pane, line->listNumberCache, st->paraFirstVisible, list.cpFirst, n - 1, &listProps.list);
      if (marker.isNull()) {
        pp.prefix.count = 2;
        pp.prefix.units[0] = 0;
        pp.prefix.units[1] = u'\t';
      } else {
        st->listMarker = marker.left(255);
        st->hasListMarker = true;
      }
    }
  }
  SkipBarTabs(line, st);
}

// Takes every bar tab out of the stop list so tab movement sees only real stops; lastBarTabX keeps
// the last one's x in points, from which MoveToTabStop counts default stops.
void SkipBarTabs(FormattedLine* line, LineBuildState* st) {
  ParaProps& pp = st->paraProps.para;
  for (uint32_t i = 0; i < pp.tabCount;) {
    if (TabAlignment(pp.tabs[i]) != kPsBarTab) {
      ++i;
      continue;
    }
    st->lastBarTabX = static_cast<float>(TabPosition(pp.tabs[i])) / kEmuPerPoint;
    // A bar-tab run, with no cps and at the current unit count, is recorded only when runs are
    // kept.
    if (st->keepRuns) {
      if (LineRun* r = AppendLineRun(line, kRunBarTab, st->unitCount, -1, -1)) r->x = st->lastBarTabX;
    }
    PsRemoveStop(&pp, i);
  }
  st->nextTab = 0;
}

// Moves the pen over one tab, to the hanging indent, the next stop or the next default stop, and
// appends a tab run whose width is the advance. When consumesCp is set a document unit stands for
// the tab: the run covers [cp, cp+1) and cp advances.
void MoveToTabStop(FormattedLine* line, LineBuildState* st, bool consumesCp) {
  // A pending centre, right or decimal tab is settled first, so penX is final before the next stop
  // is chosen; stops less than 2 points past the pen are then passed over.
  if (st->tabRun != kQNNone) AdjustTab(line, st);
  const ParaProps& pp = st->paraProps.para;
  while (st->nextTab < pp.tabCount &&
         static_cast<float>(TabPosition(pp.tabs[st->nextTab])) / kEmuPerPoint < st->penX + 2.0f)
    st->nextTab += 1;
  const bool haveStop = st->nextTab < pp.tabCount;
  const float stop = haveStop ? static_cast<float>(TabPosition(pp.tabs[st->nextTab])) / kEmuPerPoint : 0.0f;
  const float hanging = static_cast<float>(pp.leftIndent) / kEmuPerPoint + st->leftBorder;
  float advance = 0;
  uint32_t word = 0;
  bool pending = false;
  // The hanging indent wins when the pen is more than 2 points left of it and no stop lies at or
  // before it.
  if (st->penX < hanging - 2.0f && (!haveStop || stop > hanging)) {
    advance = hanging - st->penX;
  } else if (haveStop) {
    word = pp.tabs[st->nextTab];
    st->nextTab += 1;
    // Left stops (alignment 0) advance now; other alignments advance zero here and are widened by
    // AdjustTab once the text after the tab is known.
    if (TabAlignment(word) == 0)
      advance = stop - st->penX;
    else
      pending = true;
  } else {
    // Default stops: interval 36 points when defaultTab is below 1, counting from the last bar tab
    // when it lies right of the pen, and a gap of 2 points or less skips one more interval.
    // Example: pen 70, interval 36 gives r = 34, g = 2, advance 38 to 108; pen 50 gives r = 14,
    // advance 22 to 72.
    const float interval = st->defaultTab >= 1.0f ? st->defaultTab : 36.0f;
    const float d = std::max(0.0f, st->lastBarTabX - st->penX);
    float r = std::fmod(st->penX + d, interval);
    if (!std::isfinite(r)) r = 0;
    const float g = interval - r;
    advance = g > 2.0f ? d + g : d + g + interval;
  }
  LineRun* run = AppendLineRun(line, kRunTab, st->unitCount, consumesCp ? static_cast<int32_t>(st->cp) : -1,
                               consumesCp ? static_cast<int32_t>(st->cp + 1) : -1);
  if (run) {
    run->x = st->penX;
    run->width = advance;
    run->tabStop = word;
  }
  // tabRun is the run just appended, kQNNone when appending failed; decimalCp is cleared so a
  // decimal cp from an earlier tab is not reused.
  if (pending) {
    st->tabRun = run ? LineRunCount(line) - 1 : kQNNone;
    st->tabSequence = st->unitCount;
    st->tabWord = word;
    st->tabStartX = st->penX;
    st->decimalCp = kQNNone;
  }
  st->penX += advance;
  st->penXNoTrail = st->penX;
  if (consumesCp) st->cp += 1;
  st->unitCount += 1;
}

// Widens the pending tab's run so the text since the tab ends at the stop (2), is centred on it
// (1) or has decimalCp on it (3). A shift that is zero, negative or not finite leaves the pen
// alone; the pending state is cleared either way.
void AdjustTab(FormattedLine* line, LineBuildState* st) {
  if (st->tabRun == kQNNone) return;
  const float p = static_cast<float>(TabPosition(st->tabWord)) / kEmuPerPoint;
  float d = 0;
  switch (TabAlignment(st->tabWord)) {
    case 1:
      // Example: tab started at 100, pen at 140, stop at 200: d = 200 - 120 = 80, so the text
      // moves to 180–220, centred on 200.
      d = p - (st->penX + st->tabStartX) * 0.5f;
      break;
    case 2:
      d = p - st->penX;
      break;
    case 3:
      d = p - st->penX;
      if (st->decimalCp != kQNNone && st->decimalCp < st->cp)
        d += st->penX - LineXFromCpCore(line, st->decimalCp, nullptr) - line->lineStartX;
      break;
    default:
      break;
  }
  if (d > 0 && std::isfinite(d)) {
    st->penX += d;
    st->penXNoTrail += d;
    if (st->tabRun < LineRunCount(line)) LineRunAt(line, st->tabRun)->width = d;
    // The shift can push the pen past the right edge; the line is then marked full unless wrapping
    // is off or it already ends in a break.
    if (!st->noWrap && st->penX >= st->rightEdge && !IsBreakLineEnd(line->lineEndKind))
      line->lineEndKind = kLineEndFull;
  }
  st->tabRun = kQNNone;
  st->decimalCp = kQNNone;
}

// Applies the paragraph alignment to a finished line: 1 centre and 3 right shift lineStartX by
// half or all of the slack, which ignores trailing whitespace; 2 justifies; other values change
// nothing.
void AlignLine(FormattedLine* line, LineBuildState* st) {
  const uint32_t align = st->paraProps.para.alignment;
  const float slack = st->rightEdge - st->penXNoTrail;
  if (!std::isfinite(slack)) return;
  if (align == 1) {
    line->lineStartX += slack * 0.5f;
    st->penX += slack * 0.5f;
  } else if (align == 3) {
    line->lineStartX += slack;
    st->penX = st->rightEdge;
  } else if (align == 2) {
    // Only lines that ended full or at the unit limit are justified; lines ending any other way
    // keep their natural widths.
    if (line->lineEndKind != kLineEndFull && line->lineEndKind != kLineEndUnitLimit) return;
    if (!(slack > 0)) return;
    const uint32_t n = LineRunCount(line);
    uint32_t groupStart = 0;
    // Only segments after the last tab run are stretched, so text placed by a tab stays at its
    // stop.
    for (uint32_t i = 0; i < n; ++i)
      if (LineRunAt(line, i)->kind == kRunTab) groupStart = i + 1;
    float total = 0;
    int32_t last = -1;
    for (uint32_t i = groupStart; i < n; ++i) {
      const LineRun* r = LineRunAt(line, i);
      if (r->kind != kRunSegment || !r->segment) continue;
      total += r->width;
      last = static_cast<int32_t>(i);
    }
    if (last < 0) return;
    // The last segment's trailing whitespace is left out of the natural width so the space at the
    // line end gets no share.
    const float natural = total - LineRunAt(line, uint32_t(last))->segment->trailingWhitespace;
    if (!(natural > 0)) return;
    for (uint32_t i = groupStart; i < n; ++i) {
      LineRun* r = LineRunAt(line, i);
      if (r->kind != kRunSegment || !r->segment || !r->segment->line) continue;
      const float t = r->segment->trailingWhitespace;
      const float w = r->width - t;
      // Slack is shared in proportion to width without trailing whitespace: slack 30, natural 300,
      // a segment of 100 aims at 110. The run takes the justified typesetter line's width only
      // when justify succeeds.
      const float target = slack * w / natural + w;
      if (r->segment->line->justify(target)) r->width = static_cast<float>(r->segment->line->width());
    }
    st->penX = st->penXNoTrail = st->rightEdge;
  }
}

// Returns cp's x relative to the line start by summing flowing run widths before it, and through
// nextX where the following unit starts. A cp before the first flowing cp gives 0 for both; a cp
// past every run gives the total, nextX adding 12 when the line ends in a break.
float LineXFromCpCore(FormattedLine* line, uint32_t cp, float* nextX) {
  float x = 0;
  int64_t firstFlow = -1;
  const int64_t c = cp;
  const uint32_t n = LineRunCount(line);
  for (uint32_t i = 0; i < n; ++i) {
    LineRun* r = LineRunAt(line, i);
    if (!PsIsFlowing(r->kind)) continue;
    if (firstFlow < 0 && r->cpFirst != -1) firstFlow = r->cpFirst;
    // Tabs, pictures, check boxes and tags match only on their exact first cp.
    if (r->kind != kRunSegment) {
      if (r->cpFirst != -1 && r->cpFirst == c) {
        if (nextX) *nextX = x + r->width;
        return x;
      }
      if (r->cpFirst != -1 && r->cpFirst > c) break;
      x += r->width;
      continue;
    }
    LineSegment* seg = r->segment;
    if (seg && r->cpLim >= c && r->cpFirst != -1) {
      auto& map = seg->map;
      int64_t found = -1;
      // The map is walked from its end. Entries whose unit index lies beyond a non-empty segment
      // are erased on the way, which changes the segment. found stops on the entry holding c, or
      // else ends on the lowest entry with a cp.
      for (size_t k = map.size(); k-- > 0;) {
        if (map[k].index >= seg->length && seg->length > 0) {
          map.erase(map.begin() + long(k));
          continue;
        }
        if (map[k].cpFirst < 0) continue;
        found = int64_t(k);
        if (map[k].cpFirst <= c && c <= map[k].cpLim) break;
      }
      if (found >= 0) {
        const SegmentMapEntry e = map[size_t(found)];
        const uint32_t following = size_t(found) + 1 < map.size() ? map[size_t(found) + 1].index : seg->length;
        uint32_t index;
        // Example: entry cps 10 to 15 at unit index 4 with c = 12 give index 6; c at or past 15
        // takes the next entry's index, or the segment length after the last entry.
        if (c >= e.cpLim)
          index = following;
        else if (c <= e.cpFirst)
          index = e.index;
        else
          index = e.index + static_cast<uint32_t>(c - e.cpFirst);
        if (nextX) {
          // A one-cp entry can cover several units, so the next x comes from the following entry
          // rather than index + 1; at the segment's last unit it is the run's right end.
          const uint32_t ni = e.cpLim - e.cpFirst == 1 ? following : index + 1;
          *nextX =
              (seg->length == 0 || index + 1 >= seg->length) ? x + r->width : x + PositionOfLineSegmentIndex(r, ni);
        }
        return index == 0 ? x : x + PositionOfLineSegmentIndex(r, index);
      }
    }
    if (r->cpFirst != -1 && c <= r->cpFirst) break;
    x += r->width;
  }
  if (firstFlow >= 0 && c < firstFlow) {
    if (nextX) *nextX = 0;
    return 0;
  }
  if (nextX) *nextX = x + (IsBreakLineEnd(line->lineEndKind) ? 12.0f : 0.0f);
  return x;
}
