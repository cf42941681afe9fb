// Line formatting: the main loop of FormatLine with run fetching, segments, line breaking, line
// ends, the line's height and the final pass over its runs.

#include "QNBorders.h"
#include "QNDrawLine.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLineBuild.h"
#include "QNPane.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXCharacterClasses.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "Typesetter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {
// Draws a formatted line through DrawFormattedLine with no kolor, narrowing the right edge to
// float; it is the hook's starting value.
void FlDrawDraftLine(FormattedLine* line, const QRectF& lineRect, const QRectF& clip, double rightEdge) {
  DrawFormattedLine(line, kKolorNone, static_cast<float>(rightEdge), lineRect, clip);
}
}  // namespace
// The hook points at FlDrawDraftLine from the start, so drawing works before any other function is
// assigned to it.
DrawFormattedLineHook g_drawFormattedLineHook = FlDrawDraftLine;

namespace {

// Set the first time FinishLineSegment finds that nothing fits at a line's start, so its log
// message is written once per process; nothing here clears it.
bool flLoggedErrorLine = false;
// The text placed on a line where nothing fits; FinishLineSegment passes 7 units, its length
// without the terminating null.
constexpr char16_t kFlErrorText[] = u"[error]";
// The class of each run kind from 0 to 10, which FlCompareRuns uses to put runs in drawing order;
// a lower class sorts first.
constexpr uint32_t kFlRunClasses[11] = {0, 4, 3, 4, 1, 4, 3, 3, 2, 3, 3};

// Orders runs by the class of their kind and then by sequence; a kind of 11 or more gets class 4,
// the highest in the table, so it sorts with the last group. For example, a kind-4 run (class 1)
// sorts before a kind-8 run (class 2) whatever their sequences. SortLineRuns uses a stable sort,
// so runs with equal keys keep their order.
bool FlCompareRuns(const LineRun& a, const LineRun& b) {
  const uint32_t ca = a.kind < 11 ? kFlRunClasses[a.kind] : 4;
  const uint32_t cb = b.kind < 11 ? kFlRunClasses[b.kind] : 4;
  if (ca != cb) return ca < cb;
  return a.sequence < b.sequence;
}

// NaN and infinities become 0, and other values are clamped to ±1e7 before narrowing, so a huge
// emu value never becomes a float infinity: 2e9 gives 1e7.
float FlFinite(double v) {
  if (!std::isfinite(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -1.0e7, 1.0e7));
}

// The tail fields that decide whether two highlight or underline runs are one.
bool FlSameTail(const LineRun& a, const LineRun& b) {
  // Highlight runs join only when fill and frame match; every other kind compares underline style,
  // strike and the dark-text flag.
  if (a.kind == kRunHighlight) return a.fill == b.fill && a.frame == b.frame;
  return a.underline == b.underline && a.strike == b.strike && a.darkText == b.darkText;
}

// Grows the state's ascent and descent so they cover one segment; neither ever shrinks. A negative
// baseline shift raises the text and adds to the ascent (ascent 10, shift -3 gives 13); a positive
// shift adds to the descent.
void FlUpdateLineHeight(LineBuildState* st, const LineRun* run) {
  const LineSegment* seg = run->segment;
  if (!seg) return;
  const float a = seg->ascent, d = seg->descent, s = seg->baselineShift;
  st->ascent = std::max(st->ascent, s < 0 ? a - s : a);
  float below = s > 0 ? d + s : d;
  // Underline styles 6 and 3, when StartRun has recorded their props, may need room below the
  // descent. For style 3 with thickness t = 1.5, offset p = 2 and descent d = 3, the extra is
  // ceil(3) + 1.5 + 2 - 3 = 3.5; a negative result adds nothing.
  if ((seg->underline == 6 || seg->underline == 3) && st->hasUnderlineProps) {
    float p = 0;
    const float t = FontUnderlineMetrics(&st->underlineProps.ch, &p);
    if (seg->underline == 6)
      below += std::max(0.0f, std::ceil(t) * t + p - d);
    else
      below += std::max(0.0f, std::ceil(2 * t) + t + p - d);
  }
  st->descent = std::max(st->descent, below);
}

// The chapter knot's limit for the chapter that holds cp.
uint32_t FlChapterLimit(QuintorDoc* doc, uint32_t cp) {
  // Gives 0 without a chapter list or when it is empty; an index past the end falls back to entry
  // 0, and a limit of kQNNone also becomes 0.
  if (!doc->chapterList || doc->chapterList->count() == 0) return 0;
  quint64 i = doc->chapterList->indexOfCp(static_cast<qint32>(cp));
  if (i >= doc->chapterList->count()) i = 0;
  const uint32_t lim = KnotLimitCp(doc, static_cast<uint32_t>(doc->chapterList->cpAtIndex(i)));
  return lim == kQNNone ? 0 : lim;
}

// A line never ends inside a bookmark that it did not start with: when the cut falls after a
// bookmark's beg kink, everything from the beg kink on goes to the next line. Answers whether
// it moved the line's end.
bool FlCarryBookmark(FormattedLine* line, LineBuildState* st, uint32_t cut) {
  // Returns false unless the cut lies strictly inside a bookmark that starts after the line's
  // first visible cp, or when the open segment starts before the bookmark, since that text could
  // not be moved without it. For a line from cp 100, a bookmark at 110..130 and a cut at 120,
  // every run from 110 on is removed and the line ends full with st->cp at 110.
  DocRange mark;
  if (!CpIsWithinKnot(line->doc, cut, kKnotBookmark, &mark) || !(mark.cpFirst < cut && cut < mark.cpLim) ||
      mark.cpFirst <= st->lineFirstVisible)
    return false;
  if (st->openSegment != kQNNone && LineRunAt(line, st->openSegment)->cpFirst >= 0 &&
      uint32_t(LineRunAt(line, st->openSegment)->cpFirst) < mark.cpFirst)
    return false;
  float width = 0;
  // Walks backward so that deleting an entry never shifts one not yet visited; unitCount drops to
  // the lowest sequence removed, and segment runs free their segments first.
  for (uint32_t i = LineRunCount(line); i-- > 0;) {
    LineRun* r = LineRunAt(line, i);
    if (r->cpFirst >= 0 && uint32_t(r->cpFirst) >= mark.cpFirst) {
      st->unitCount = std::min(st->unitCount, r->sequence);
      if (r->kind == kRunSegment) FreeLineSegment(r);
      line->runs->deleteEntryAtIndex(i);
    }
  }
  // The pen is rebuilt from the widths of the runs that remain; both pen values are set equal
  // because trailing whitespace is not tracked here.
  for (uint32_t i = 0; i < LineRunCount(line); ++i) {
    const LineRun* r = LineRunAt(line, i);
    if (r->kind == kRunSegment || r->kind == kRunTab || r->kind == kRunPicture || r->kind == kRunTag) width += r->width;
  }
  st->openSegment = kQNNone;
  st->tabRun = kQNNone;
  st->penX = st->penXNoTrail = line->lineStartX + width;
  st->cp = mark.cpFirst;
  line->lineEndKind = kLineEndFull;
  return true;
}

// The estimated width of the text gathered in the open segment.
float FlOpenSegmentEstimate(FormattedLine* line, const LineBuildState* st) {
  // Gives 0 when no segment is open or the segment has no text.
  if (st->openSegment == kQNNone) return 0;
  const LineRun* r = LineRunAt(line, st->openSegment);
  return r->segment && r->segment->text ? static_cast<float>(r->segment->text->estimatedWidth()) : 0.0f;
}

// The edges of the line from the paragraph's indents and border (step 4).
void FlSetEdges(FormattedLine* line, LineBuildState* st, uint32_t cp) {
  // A paragraph's first line starts at left plus first indent, never below 0, and sets the
  // pagination mark when any of the four keep or page props is set; later lines start at the left
  // indent. Emu values become points by dividing by kEmuPerPoint.
  QuintorDoc* doc = line->doc;
  const ParaProps& pp = st->paraProps.para;
  int64_t start;
  if (cp <= st->paraFirstVisible) {
    start = std::max<int64_t>(0, int64_t(pp.leftIndent) + pp.firstIndent);
    if (pp.pageTop || pp.pageBottom || pp.keep || pp.keepNext) line->paginationMark = 1;
  } else {
    start = pp.leftIndent;
  }
  line->lineStartX = FlFinite(double(start) / kEmuPerPoint);
  st->rightEdge = FlFinite((double(line->width) - pp.rightIndent) / kEmuPerPoint);
  // The paragraph's left edge takes a negative first indent into account. Its right edge is at
  // least 36 points past the greater of start and left edge: with start 10, left edge 5 and right
  // edge 30, it is max(46, 30) = 46.
  line->paraLeftEdge = FlFinite((double(pp.leftIndent) + std::min(pp.firstIndent, 0)) / kEmuPerPoint);
  line->paraRightEdge = std::max(std::max(line->lineStartX, line->paraLeftEdge) + 36.0f, st->rightEdge);
  st->leftBorder = 0;
  line->paraBorder = BorderDisplay{};
  if (pp.border.kind != 0) {
    // A top border is left out when the document's noPrint prop is set and cp is at or before the
    // limit that FlChapterLimit gives.
    const bool skip = doc->docProps.noPrint && pp.border.kind == kBorderTop && cp <= FlChapterLimit(doc, cp);
    if (!skip) {
      line->paraFrame = 1;
      // The border display is measured as if the line ran to the scan's limit; FlLineHeight
      // measures it again on the real line. The border's thickness then moves the start and the
      // left edge right and both right edges left.
      GetParagraphBorderEdges(doc, line->pane, &st->para, &pp, cp, line->scanLim, line->scanFirst, line->scanLim,
                              &line->paraBorder);
      const BorderSides b = BorderThickness(&pp.border, line->paraBorder);
      line->lineStartX += b.left;
      line->paraLeftEdge += b.left;
      line->paraRightEdge -= b.right;
      st->rightEdge -= b.right;
      st->leftBorder = b.left;
    }
  }
  // A coloured paragraph background needs the frame even without a border.
  if (KolorIsColor(pp.border.backColor)) line->paraFrame = 1;
  st->penX = st->penXNoTrail = line->lineStartX;
  // The document's default tab in points, or 36 when it is not positive; any result below 1 point,
  // NaN included, also falls back to 36.
  const int32_t deftab = doc->docProps.defaultTab;
  st->defaultTab = deftab > 0 ? FlFinite(double(deftab) / kEmuPerPoint) : 36.0f;
  if (!(st->defaultTab >= 1.0f)) st->defaultTab = 36.0f;
}

// The paragraph holding cp: its props and set-up (steps 3 and 6.1).
void FlSetupParagraph(FormattedLine* line, LineBuildState* st, uint32_t cp) {
  // A paragraph that ends at or before cp is stretched to cp + 1, capped at cpMac, so that the
  // main loop's cp >= para.cpLim test does not fetch the same paragraph again.
  FetchParaProps(line->doc, line->pane, cp, &st->para, &st->paraProps);
  if (st->para.cpLim <= cp) st->para.cpLim = std::min(cp + 1, line->doc->cpMac);
  AdjustParaProps(line, st);
}

// Places the paragraph's list marker or prefix at the start of its first line (step 5).
void FlPlacePrefix(FormattedLine* line, LineBuildState* st) {
  // StartRun with propsOnly fetches props without text; underline, strike, expand and subscript
  // are then cleared so the prefix is drawn without them. The segment is marked generated and its
  // runs carry cp -1.
  const ShortText prefix = st->paraProps.para.prefix;
  const uint32_t first = line->cpFirst;
  StartRun(line, st, true);
  st->charProps.ch.underline = 0;
  st->charProps.ch.strike = 0;
  st->charProps.ch.expand = 0;
  st->charProps.ch.subscript = 0;
  if (!CurrentLineSegmentCore(line, st, st->unitCount, -1)) return;
  LineRunAt(line, st->openSegment)->segment->generated = 1;
  // A list marker is placed as text of up to 255 units and followed by a move to the next tab
  // stop.
  if (st->hasListMarker) {
    const QString& m = st->listMarker;
    AddRunToLineSegment(LineRunAt(line, st->openSegment), reinterpret_cast<const char16_t*>(m.utf16()),
                        static_cast<uint32_t>(std::min<qsizetype>(m.size(), 255)), -1, -1, &st->charProps);
    FinishLineSegment(line, st);
    MoveToTabStop(line, st, false);
  } else if (prefix.count > 0 && prefix.units[0] == 0) {
    const float boxX = st->penX;
    if (st->keepRuns) {
      if (LineRun* box = AppendLineRun(line, kRunCheckBox, st->unitCount, -1, -1))
        box->checked = st->paraProps.para.checkOn;
    }
    const char16_t zw = 0x200B;
    AddRunToLineSegment(LineRunAt(line, st->openSegment), &zw, 1, -1, -1, &st->charProps);
    FinishLineSegment(line, st);
    st->penX = boxX;
    MoveToTabStop(line, st, false);
  } else if (prefix.count > 0) {
    // Up to 4 prefix units are placed; a trailing tab becomes a move to a tab stop instead of
    // text, and a lone tab places no text at all.
    const uint32_t n = std::min<uint32_t>(prefix.count, 4);
    char16_t units[4];
    for (uint32_t i = 0; i < n; ++i) units[i] = prefix.units[i];
    if (units[n - 1] == u'\t') {
      if (n == 1) {
        ReleaseLineRuns(line);
        st->openSegment = kQNNone;
      } else {
        AddRunToLineSegment(LineRunAt(line, st->openSegment), units, n - 1, -1, -1, &st->charProps);
        FinishLineSegment(line, st);
      }
      MoveToTabStop(line, st, false);
    } else {
      AddRunToLineSegment(LineRunAt(line, st->openSegment), units, n, -1, -1, &st->charProps);
      FinishLineSegment(line, st);
    }
  }
  // Placing the prefix may move the cp or mark the line as ended, so both are reset before the
  // paragraph's own text.
  st->cp = first;
  line->lineEndKind = kLineEndNone;
}

// The chunk scan (step 7).
void FlScanChunk(FormattedLine* line, LineBuildState* st) {
  // Ordinary units are gathered as a pending stretch from pendingFirst; flush hands it to the open
  // segment in one AddRunToLineSegment call with its cp range. The loop ends at the chunk limit,
  // the end of the fetched text, the unit limit or any line end.
  uint32_t pendingFirst = kQNNone;
  uint32_t pendingSequence = 0;
  auto flush = [&]() {
    if (pendingFirst == kQNNone) return;
    if (LineRun* seg = CurrentLineSegmentCore(line, st, pendingSequence, static_cast<int32_t>(pendingFirst)))
      AddRunToLineSegment(seg, st->text + (pendingFirst - st->textFirst), st->cp - pendingFirst,
                          static_cast<int32_t>(pendingFirst), static_cast<int32_t>(st->cp), &st->charProps);
    pendingFirst = kQNNone;
  };
  auto ordinary = [&](char16_t u) {
    if (pendingFirst == kQNNone) {
      pendingFirst = st->cp;
      pendingSequence = st->unitCount;
    }
    st->unitCount += 1;
    st->previousChar = u;
    st->cp += 1;
  };
  const uint32_t lim = std::min(st->chunkLim, st->textFirst + st->textCount);
  while (st->cp < lim && st->unitCount <= kMaxLineUnits - 1 && line->lineEndKind == kLineEndNone) {
    const char16_t u = st->text[st->cp - st->textFirst];
    switch (u) {
      case u'.':
      case u':':
        // While a tab with alignment 3 is pending, each '.' or ':' records its cp as decimalCp for
        // that tab.
        if (st->tabRun != kQNNone && TabAlignment(st->tabWord) == 3) st->decimalCp = st->cp;
        ordinary(u);
        continue;
      case u' ':
      case 0x00A0:
      case 0x2011:
        // Spaces, no-break spaces and U+2011 still count as text, but also get a mark run when
        // marks are shown.
        if (st->showMarks) AddMarkRun(line, st, st->cp, kMarkCharacter, u);
        ordinary(u);
        continue;
      // U+2192 stays text but ends the chunk at once, finishing the segment.
      case 0x2192:
        ordinary(u);
        flush();
        FinishLineSegment(line, st);
        return;
      // The segment is finished first so the pen x is known before the tab stop is chosen; a tab
      // on a line with no units or no ascent yet gives the line the font's height.
      case u'\t': {
        flush();
        FinishLineSegment(line, st);
        if (line->lineEndKind != kLineEndNone) return;
        const bool empty = st->unitCount == 0;
        MoveToTabStop(line, st, true);
        if (empty || st->ascent == 0) EnsureLineHeightSet(line, st);
        continue;
      }
      // When finishing the segment moved the cp or ended the line, the text was cut and the break
      // unit belongs to the next line, so it is left for that line.
      case kQNLineFeed:
      case kQNVerticalTab:
      case kQNFormFeed:
      case kQNLineSeparator: {
        flush();
        const uint32_t at = st->cp;
        FinishLineSegment(line, st);
        if (st->cp != at || line->lineEndKind != kLineEndNone) return;
        const uint32_t kind = u == kQNLineFeed      ? kLineEndParagraph
                              : u == kQNVerticalTab ? kLineEndVerticalTab
                              : u == kQNFormFeed    ? kLineEndFormFeed
                                                    : kLineEndLineSeparator;
        HandleLineBreak(line, st, kind, u);
        return;
      }
      // A kink ends the chunk, and HandleKink decides what the knot does to the line.
      case kQNKink0:
      case kQNKink1:
        flush();
        HandleKink(line, st);
        return;
      default:
        // A surrogate pair is one piece: a line never ends between its halves.
        if (QChar::isHighSurrogate(u) && st->cp + 1 < lim &&
            QChar::isLowSurrogate(st->text[st->cp + 1 - st->textFirst])) {
          ordinary(u);
          ordinary(st->text[st->cp - st->textFirst]);
          continue;
        }
        ordinary(u);
        continue;
    }
  }
  flush();
}

// How far after the limit an edit can still pull text back onto the line (step 11).
uint32_t FlReach(QuintorDoc* doc, uint32_t limit) {
  uint32_t i = limit;
  bool seenSpace = false, seenWord = false;
  uint32_t counted = 0;
  const uint32_t end = doc->cpEndMain;
  while (i < end && counted < 100) {
    const char16_t u = DocumentUnitAt(doc, i);
    if (u == kQNKink0 || u == kQNKink1) {
      KnotInfo info;
      FetchKnot(doc, i, &info, 0);
      const uint32_t type = info.index != kQNNone ? info.entry.type : kKnotEmpty;
      counted += 1;
      if ((type == kKnotBookmark || type == kKnotLink || type == kKnotNote || type == kKnotTag) && info.cpFirst == i &&
          info.cpLim > i) {
        i = info.cpLim;
        continue;
      }
      // A chapter, table or row kink lets the walk go on only when it is neither the first nor the
      // last kink of its knot; otherwise the walk stops just after it.
      if (type == kKnotChapter || type == kKnotTable || type == kKnotRow) {
        i += 1;
        if (info.index != kQNNone && info.kinkAtCp < info.kinkCount && info.kinkAtCp > 0 &&
            info.kinkAtCp + 1 < info.kinkCount)
          continue;
        break;
      }
      i += 1;
      if (type == kKnotDivider) break;
      continue;
    }
    if (u == kQNLineFeed || u == kQNVerticalTab || u == kQNFormFeed || u == kQNLineSeparator) break;
    counted += 1;
    if (TypeOfChar(u) == kCharSpace) {
      if (seenSpace && seenWord) break;
      seenSpace = true;
      i += 1;
    } else if (u == u'-' || u == u'/' || u == u'=' || u == u'|' || u == 0x2013 || u == 0x2014) {
      i += 1;
      if (seenSpace && seenWord) break;
      seenSpace = true;
    } else {
      if (seenSpace) seenWord = true;
      i += 1;
    }
  }
  return i - limit + 1;
}

// The line's height from its metrics and the paragraph's spacing (step 13).
void FlLineHeight(FormattedLine* line, LineBuildState* st, bool endsParagraph) {
  const ParaProps& pp = st->paraProps.para;
  float ascent = FiniteOr(st->ascent, 0), descent = FiniteOr(st->descent, 0);
  // A negative line height is exact: with height 14, ascent 10 and descent 5 the line gets ascent
  // 10 and descent 4. A positive one is a minimum and only lowers the descent's floor.
  if (pp.lineHeight < 0) {
    const float h = FlFinite(-double(pp.lineHeight) / kEmuPerPoint);
    ascent = std::min(ascent, h);
    descent = h - ascent;
  } else if (pp.lineHeight > 0) {
    descent = std::max(descent, FlFinite(double(pp.lineHeight) / kEmuPerPoint) - ascent);
  }
  const int32_t m = pp.lineMultiple;
  // A multiple above 1 adds its excess share of ascent plus descent below the line. One between 0
  // and 1 takes its loss from the descent first: factor 0.8, ascent 10, descent 4 loses 2.8,
  // leaving descent 1.2.
  if (m != 0 && m != kEmuPerPoint && !(line->flags & kFormatNoLineMultiple)) {
    const float f = FlFinite(double(m) / kEmuPerPoint);
    if (f > 1.0f) {
      line->spaceBelow += (f - 1.0f) * (ascent + descent);
    } else if (f < 1.0f && f >= 0.0f) {
      float loss = (1.0f - f) * (ascent + descent);
      const float fromDescent = std::min(loss, descent);
      descent -= fromDescent;
      loss -= fromDescent;
      ascent = std::max(0.0f, ascent - loss);
    }
  }
  // Space after counts only on a line that ends the paragraph, and space before only on its first
  // visible line.
  if (endsParagraph) line->spaceBelow += FlFinite(double(pp.spaceAfter) / kEmuPerPoint);
  if (line->cpFirst <= st->paraFirstVisible) line->spaceAbove += FlFinite(double(pp.spaceBefore) / kEmuPerPoint);
  float contentRight = st->penX;
  if (line->lineKind == kLineText && line->paraFrame && pp.border.kind != 0) {
    BorderDisplay display{};
    GetParagraphBorderEdges(line->doc, line->pane, &st->para, &pp, line->cpFirst, line->cpLim, line->scanFirst,
                            line->scanLim, &display);
    // The top side is dropped when both the paragraph and the scan start before this line, and the
    // bottom side when the paragraph goes on after it, so only its first and last lines carry
    // those sides.
    if (st->para.cpFirst < line->cpFirst && line->scanFirst < line->cpFirst) display.top = kSideNone;
    if (line->cpLim < st->para.cpLim) display.bottom = kSideNone;
    const BorderSides b = BorderThickness(&pp.border, display);
    line->spaceAbove += b.top;
    line->spaceBelow += b.bottom;
    contentRight = std::max(st->penX, line->paraRightEdge + b.right);
    // The display of the edges step assumed the line reached the scan's limit, so every line of
    // a wrapped paragraph would close its group; drawing takes the one measured on the real line.
    line->paraBorder = display;
  }
  // Whatever the props say, a line is at least a point high and finite.
  ascent = std::max(0.0f, FiniteOr(ascent, 0));
  descent = FiniteOr(descent, 0);
  line->spaceAbove = std::max(0.0f, FiniteOr(line->spaceAbove, 0));
  line->spaceBelow = std::max(0.0f, FiniteOr(line->spaceBelow, 0));
  line->lineHeight = ascent + descent + line->spaceAbove + line->spaceBelow;
  line->baseline = ascent + line->spaceAbove;
  line->contentRightX = contentRight;
  // In a read-only document the extent is the content's right edge; otherwise it is the larger of
  // the layout width in points and the pen plus the end mark.
  line->extent = line->doc->readOnly
                     ? line->contentRightX
                     : std::max(FlFinite(double(line->width) / kEmuPerPoint), st->penX + line->endMarkWidth);
}

// Runs over text that hits or the selection covers (steps 16 and 17).
void FlAddFindAndSelectionRuns(FormattedLine* line, LineBuildState* st) {
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  // Hit lookup starts at the entry indexOfCp gives for the line's start (entry 0 if that is past
  // the end) and stops at the first hit starting at or after cpLim; hits that end before the line
  // are skipped. Lengths come from getEntry, and ends are summed in 64 bits so that a large length
  // cannot wrap.
  if (KXArrayCP* hits = doc->findHits.get(); hits && hits->count() > 0) {
    quint64 i = hits->indexOfCp(static_cast<qint32>(line->cpFirst));
    if (i >= hits->count()) i = 0;
    for (; i < hits->count(); ++i) {
      const auto hitCp = static_cast<uint32_t>(hits->cpAtIndex(i));
      if (hitCp >= line->cpLim) break;
      uint32_t length = 0;
      hits->getEntry(&length, i);
      const uint64_t hitEnd = uint64_t(hitCp) + length;
      if (hitEnd <= line->cpFirst) continue;
      const uint32_t from = std::max(hitCp, line->cpFirst);
      const float x = LineXFromCpCore(line, from, nullptr);
      float w = LineXFromCpCore(line, static_cast<uint32_t>(std::min<uint64_t>(hitEnd, kQNNone - 1)), nullptr) - x;
      // A hit that runs past a break line end widens by 12 points to cover the end mark.
      if (hitEnd >= line->cpLim && IsBreakLineEnd(line->lineEndKind)) w += 12.0f;
      if (w > 0) {
        if (LineRun* r = AppendLineRun(line, kRunFindHit, st->unitCount, static_cast<int32_t>(from),
                                       static_cast<int32_t>(std::min<uint64_t>(hitEnd, line->cpLim)))) {
          r->x = x;
          r->width = w;
        }
      }
    }
  }
  // No selection run is made when a frame is selected, the selection is empty, granularity is 1,
  // highlighting is off, or the line is a divider.
  if (!pane || pane->selectedFrame != kQNNone || pane->selStart >= pane->selEnd || pane->granularity == 1 ||
      !st->mayHighlight || line->lineKind == kLineDivider)
    return;
  if (!(pane->selStart < line->cpLim && pane->selEnd > line->cpFirst)) return;
  const uint32_t from = std::max(pane->selStart, line->cpFirst);
  const float x = LineXFromCpCore(line, from, nullptr);
  float w = LineXFromCpCore(line, pane->selEnd, nullptr) - x;
  // A part of the selection with no width still gets 4 points so it can be seen.
  if (w == 0) w = 4.0f;
  if ((pane->selEnd >= line->cpLim && IsBreakLineEnd(line->lineEndKind)) ||
      (line->takesListEnd && pane->selEnd + 1 == line->cpLim))
    w += 12.0f;
  uint32_t lim = std::min(pane->selEnd, line->cpLim);
  // In a table cell, when the table's last two cps fall within the line, the selection run reaches
  // the table's end.
  if (line->flags & kFormatTableCell) {
    DocRange table;
    if (CpIsWithinKnot(doc, line->cpFirst, kKnotTable, &table) && table.cpLim >= 2 && table.cpLim - 2 <= line->cpLim)
      lim = table.cpLim;
  }
  if (LineRun* r =
          AppendLineRun(line, kRunSelection, st->unitCount, static_cast<int32_t>(from), static_cast<int32_t>(lim))) {
    r->x = x;
    r->width = w;
  }
}

// The final pass: runs in drawing order with their x (step 18).
void FlRunPass(FormattedLine* line, float startXBeforeAlignment) {
  // Runs starting at or after cpLim are dropped (their segments freed) without advancing i.
  // Segments, check boxes, pictures and tags are laid one after another from x = 0; marks take x
  // from their cp, and a paragraph mark at the end waits for FormatLine to set it.
  SortLineRuns(line);
  float running = 0;
  const auto limit = static_cast<int32_t>(line->cpLim);
  for (uint32_t i = 0; i < LineRunCount(line);) {
    LineRun* r = LineRunAt(line, i);
    if (r->cpFirst >= limit) {
      if (r->kind == kRunSegment) FreeLineSegment(r);
      line->runs->deleteEntryAtIndex(i);
      continue;
    }
    switch (r->kind) {
      case kRunHighlight:
      case kRunUnderline: {
        // Each following run of the same kind that starts exactly where this one ends and has the
        // same tail is merged into it: underlines at 10..15 and 15..20 become one at 10..20. The
        // run's pointer is fetched again after each deletion and after the x calls.
        for (uint32_t j = i + 1; j < LineRunCount(line);) {
          LineRun* o = LineRunAt(line, j);
          r = LineRunAt(line, i);
          if (o->kind == r->kind && o->cpFirst == r->cpLim && FlSameTail(*o, *r)) {
            r->cpLim = o->cpLim;
            line->runs->deleteEntryAtIndex(j);
            continue;
          }
          ++j;
        }
        r = LineRunAt(line, i);
        r->cpLim = std::min(r->cpLim, limit);
        // An underline stops before trailing spaces.
        if (r->kind == kRunUnderline)
          while (r->cpLim > r->cpFirst && TypeOfChar(DocumentUnitAt(line->doc, uint32_t(r->cpLim - 1))) == kCharSpace)
            r->cpLim -= 1;
        const float x = LineXFromCpCore(line, static_cast<uint32_t>(r->cpFirst), nullptr);
        const float w = LineXFromCpCore(line, static_cast<uint32_t>(r->cpLim), nullptr) - x;
        r = LineRunAt(line, i);
        r->x = x;
        r->width = w;
        break;
      }
      case kRunCheckBox:
      case kRunSegment:
      case kRunPicture:
      case kRunTag:
        r->x = running;
        running += r->width;
        break;
      case kRunMark: {
        if (line->lineEndKind >= kLineEndDocument && r->cpFirst == limit - 1 && r->markCode == kMarkCharacter) {
          // The paragraph mark stands after the text.
          r->x = -1;  // set below, once the pen x is known
        } else {
          float next = 0;
          const float x = LineXFromCpCore(line, static_cast<uint32_t>(r->cpFirst), &next);
          r = LineRunAt(line, i);
          r->x = x;
          r->width = next - x;
        }
        break;
      }
      case kRunTab:
        // Tab runs hold x from before the line was aligned, so the start x saved before AlignLine
        // is taken off.
        r->x -= startXBeforeAlignment;
        running += r->width;
        break;
      default:
        break;
    }
    ++i;
  }
}

}  // namespace

// Saturates to the int32 range: 3e9 becomes 2147483647.
int32_t ClampEmu(int64_t emu) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(emu, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Gives 0 for a null line or a line without a run array.
uint32_t LineRunCount(const FormattedLine* line) {
  return line && line->runs ? static_cast<uint32_t>(line->runs->count()) : 0;
}

// There is no bounds check: index must be below LineRunCount.
LineRun* LineRunAt(const FormattedLine* line, uint32_t index) {
  return static_cast<LineRun*>(line->runs->entryAtIndex(index));
}

// The run starts zeroed apart from the given fields, with frame kQNNoColor; a failed addEntry
// gives nullptr, which callers test.
LineRun* AppendLineRun(FormattedLine* line, uint32_t kind, uint32_t sequence, int32_t cpFirst, int32_t cpLim) {
  LineRun r{};
  r.kind = kind;
  r.sequence = sequence;
  r.cpFirst = cpFirst;
  r.cpLim = cpLim;
  r.frame = kQNNoColor;
  const quint64 i = line->runs->addEntry(&r);
  if (i == KXArray::NotFound) return nullptr;
  return LineRunAt(line, static_cast<uint32_t>(i));
}

// Segment runs hold their segments through a pointer, so each is freed before the entries are
// cleared.
void ReleaseLineRuns(FormattedLine* line) {
  if (!line || !line->runs) return;
  for (uint32_t i = 0; i < LineRunCount(line); ++i) {
    LineRun* r = LineRunAt(line, i);
    if (r->kind == kRunSegment) FreeLineSegment(r);
  }
  line->runs->deleteAllEntries();
}

// After this the line has no run array, and FormatLine returns at once until InitFormatLine runs
// again.
void DisposeFormattedLine(FormattedLine* line) {
  if (!line) return;
  ReleaseLineRuns(line);
  line->runs.reset();
}

// Disposes of any old runs and resets every field before storing doc; pane falls back to the
// current pane, and the draft flag is added when the pane's kind is below 2. Fails on a null line
// or doc, or when the array cannot be made.
bool InitFormatLine(QuintorDoc* doc, Pane* pane, FormattedLine* line, uint32_t flags) {
  if (!line) return false;
  DisposeFormattedLine(line);
  *line = FormattedLine{};
  if (!doc) return false;
  line->doc = doc;
  line->pane = pane ? pane : CurrentPane(doc);
  line->listNumberCache = doc->listNumberCache.get();
  line->flags = flags | (line->pane && line->pane->kind < 2 ? uint32_t(kFormatDraft) : 0u);
  auto runs = KXArray::create(sizeof(LineRun), 10);
  if (!runs) return false;
  line->runs = std::move(runs);
  return true;
}

// Returns the open segment as it is, ignoring sequence and cpFirst; otherwise appends an empty
// segment run at cpFirst whose segment takes baseline shift, shadow, unleaded and underline from
// the current char props once, at creation. That is why StartRun finishes the open segment when
// those props change.
LineRun* CurrentLineSegmentCore(FormattedLine* line, LineBuildState* st, uint32_t sequence, int32_t cpFirst) {
  if (st->openSegment != kQNNone) return LineRunAt(line, st->openSegment);
  LineRun* r = AppendLineRun(line, kRunSegment, sequence, cpFirst, cpFirst);
  if (!r) return nullptr;
  auto* seg = new LineSegment;
  seg->text = std::make_unique<TypesetText>();
  seg->map.reserve(3);
  seg->baselineShift = FlFinite(double(st->charProps.ch.subscript) / kEmuPerPoint);
  seg->shadow = st->charProps.ch.shadow;
  seg->unleaded = st->charProps.ch.unleaded;
  seg->underline = st->charProps.ch.underline;
  r->segment = seg;
  st->openSegment = LineRunCount(line) - 1;
  return r;
}

// The segment is typeset with the width left before the right edge, or 1e6 while wrapping is off
// or the error text is placed. Closing a segment adds its width to the pen, sets unitCount to its
// sequence plus length, and keeps the pen without trailing whitespace.
void FinishLineSegment(FormattedLine* line, LineBuildState* st) {
  if (st->openSegment == kQNNone) return;
  const uint32_t index = st->openSegment;
  LineRun* run = LineRunAt(line, index);
  const float available = (st->noWrap || st->placingError) ? 1000000.0f : st->rightEdge - st->penX;
  const bool all = EndLineSegment(run, st->lineFirstVisible, nullptr, available);
  run = LineRunAt(line, index);
  LineSegment* seg = run->segment;
  auto close = [&](uint32_t limit) {
    run->cpLim = static_cast<int32_t>(limit);
    st->penX += run->width;
    st->unitCount = run->sequence + seg->length;
    st->penXNoTrail = st->penX - seg->trailingWhitespace;
    st->openSegment = kQNNone;
    FlUpdateLineHeight(st, run);
  };
  auto moveWhole = [&]() {
    if (run->cpFirst >= 0) st->cp = static_cast<uint32_t>(run->cpFirst);
    st->unitCount = run->sequence;
    FreeLineSegment(run);
    line->runs->deleteEntryAtIndex(index);
    st->openSegment = kQNNone;
  };
  if (all) {
    close(st->cp);
    return;
  }
  line->lineEndKind = kLineEndFull;
  if (seg && seg->length > 0) {
    uint32_t breakCp = kQNNone;
    // Map entries past the fitted length are dropped; the last one with a document cp gives the
    // break. An entry at index 2 covering cps 50..60 with 6 units fitted breaks at 50 + 4 = 54.
    for (size_t i = seg->map.size(); i-- > 0;) {
      SegmentMapEntry& e = seg->map[i];
      if (e.index >= seg->length) {
        seg->map.erase(seg->map.begin() + long(i));
        continue;
      }
      if (e.cpFirst < 0) continue;
      breakCp = static_cast<uint32_t>(std::min<int64_t>(int64_t(e.cpFirst) + (seg->length - e.index), e.cpLim));
      e.cpLim = static_cast<int32_t>(breakCp);
      break;
    }
    if (breakCp == kQNNone) {
      // Only generated text (a marker) was cut: the text itself starts on the next line.
      close(st->cp);
      return;
    }
    QuintorDoc* doc = line->doc;
    // A break inside a link or tag moves to the knot's end, so the knot stays on one line.
    for (uint32_t type : {uint32_t(kKnotLink), uint32_t(kKnotTag)}) {
      DocRange k;
      if (CpIsWithinKnot(doc, breakCp, type, &k) && k.cpFirst < breakCp && breakCp < k.cpLim) breakCp = k.cpLim;
    }
    if (FlCarryBookmark(line, st, breakCp)) return;
    // When the segment does not start the line and the break falls between two units whose types
    // lie in kCharUpper..kCharDigit, the whole segment goes to the next line instead of splitting
    // a word.
    const bool startsLine = run->cpFirst < 0 || static_cast<uint32_t>(run->cpFirst) <= st->lineFirstVisible;
    if (!startsLine && breakCp > 0 && breakCp < doc->cpMac) {
      const int a = TypeOfChar(DocumentUnitAt(doc, breakCp - 1)), b = TypeOfChar(DocumentUnitAt(doc, breakCp));
      if (a >= kCharUpper && a <= kCharDigit && b >= kCharUpper && b <= kCharDigit) {
        moveWhole();
        return;
      }
    }
    st->cp = breakCp;
    close(breakCp);
    return;
  }
  // Nothing fit.
  const bool atLineStart = run->sequence == 0 || run->cpFirst < 0 ||
                           static_cast<uint32_t>(run->cpFirst) <= line->cpFirst ||
                           static_cast<uint32_t>(run->cpFirst) <= st->lineFirstVisible;
  // Away from the line's start, or while the error text is placed, the segment goes to the next
  // line whole, taking any bookmark it started inside with it.
  if (!atLineStart || st->placingError) {
    const int32_t first = run->cpFirst;
    moveWhole();
    if (first > 0) FlCarryBookmark(line, st, uint32_t(first));
    return;
  }
  if (!flLoggedErrorLine) {
    flLoggedErrorLine = true;
    LogString(QStringLiteral("Nothing fit at start of line (cp=%1)").arg(line->cpFirst));
  }
  // Nothing fits even at the line's start: the line is emptied, "[error]" is placed without
  // wrapping, the suffix is suppressed, and the cp jumps to the paragraph's last cp so the
  // paragraph ends there.
  ReleaseLineRuns(line);
  st->openSegment = kQNNone;
  st->cp = st->lineFirstVisible;
  st->unitCount = 0;
  st->penX = st->penXNoTrail = line->lineStartX;
  StartRun(line, st, true);
  st->noWrap = true;
  st->placingError = true;
  if (LineRun* err = CurrentLineSegmentCore(line, st, st->unitCount, -1))
    AddRunToLineSegment(err, kFlErrorText, 7, -1, -1, &st->charProps);
  FinishLineSegment(line, st);
  st->placingError = false;
  st->dropSuffix = true;
  st->skipTarget = kQNNone;
  line->lineEndKind = kLineEndNone;
  st->cp = st->para.cpLim > 0 ? st->para.cpLim - 1 : 0;
  HandleLineBreak(line, st, kLineEndParagraph, kQNLineFeed);
}

// A mark covers one cp, is 12 points wide, and carries the mark code and the unit it shows.
void AddMarkRun(FormattedLine* line, LineBuildState* st, uint32_t cp, uint32_t code, uint16_t character) {
  if (LineRun* r =
          AppendLineRun(line, kRunMark, st->unitCount, static_cast<int32_t>(cp), static_cast<int32_t>(cp + 1))) {
    r->markCode = code;
    r->markChar = character;
    r->width = 12.0f;
  }
}

// Objects past kMaxLineObjects are dropped without notice.
void AddLineObject(FormattedLine* line, LineBuildState* st, uint32_t cp, uint32_t objectClass) {
  if (st->objectCount >= kMaxLineObjects) return;
  line->objects[st->objectCount++] = LineObject{cp, objectClass};
}

// Runs are copied out, stably sorted and written back slot by slot, so the count of entries is the
// same afterwards.
void SortLineRuns(FormattedLine* line) {
  const uint32_t n = LineRunCount(line);
  std::vector<LineRun> runs(n);
  for (uint32_t i = 0; i < n; ++i) runs[i] = *LineRunAt(line, i);
  std::stable_sort(runs.begin(), runs.end(), FlCompareRuns);
  for (uint32_t i = 0; i < n; ++i) line->runs->replaceEntryAtIndex(i, &runs[i]);
}

// Units whose type t satisfies (t & ~1) == 4 keep their case. Caps 1 and 3 upper-case; caps 4
// upper-cases after a space or punctuation and lower-cases elsewhere, so "aB cD" after a space
// becomes "Ab Cd"; any other value lower-cases. Every unit, kept or not, sets previousSpace.
void EnforceCase(char16_t* units, uint32_t count, uint32_t caps, bool afterSpace) {
  bool previousSpace = afterSpace;
  for (uint32_t i = 0; i < count; ++i) {
    const int t = TypeOfChar(units[i]);
    if ((t & ~1) != 4) {
      if (caps == 1 || caps == 3)
        units[i] = UpperCaseChar(units[i]);
      else if (caps == 4)
        units[i] = previousSpace ? UpperCaseChar(units[i]) : LowerCaseChar(units[i]);
      else
        units[i] = LowerCaseChar(units[i]);
    }
    previousSpace = t == kCharSpace || t == kCharPunct;
  }
}

// Records where the run starts and fetches its char props, and with propsOnly off also the range
// the props cover.
void StartRun(FormattedLine* line, LineBuildState* st, bool propsOnly) {
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  st->runStart = st->cp;
  Props p;
  DocRange runRange{doc, st->cp, doc->cpMac};
  FetchCharProps(doc, st->cp, propsOnly ? nullptr : &runRange, &p);
  st->charProps.ch = p.ch;
  st->charProps.darkText = 0;
  CharProps& ch = st->charProps.ch;
  // A relative size steps from 12, or from the paragraph style's char size divided by 4, and is
  // stored times 4 within 4..65535. Caps 3 shrinks the size to three quarters but to no less than
  // 16: 48 becomes 36.
  if (ch.relSize != 0) {
    int32_t base = 12;
    StyleEntry entry;
    if (GetStyleEntry(doc, st->paraProps.para.style, &entry))
      if (const Props* sp = PropsPtr(doc, entry.charProps); sp && sp->kind == kCharPropsKind) base = sp->ch.size / 4;
    ch.size = static_cast<uint16_t>(std::clamp(StepOffsetFontSize(base, ch.relSize) * 4, 4, 65535));
  }
  if (ch.caps == 3) ch.size = static_cast<uint16_t>(std::max(16, int(ch.size * 0.75)));
  if (st->showMarks && ch.noLink && !(line->flags & kFormatPlain)) ch.underline = 10;
  const Kolor paraBack = st->paraProps.para.border.backColor;
  // Dark text is set for an automatic background when neither the char nor the paragraph has a
  // background colour, with the constant 0x64FFFFFF counting as none.
  if (line->automaticBackground && (ch.backColor == 0x64FFFFFFu || !KolorIsColor(ch.backColor)) &&
      (!KolorIsColor(paraBack) || (paraBack == 0x64FFFFFFu && st->paraProps.para.border.kind == 0)))
    st->charProps.darkText = 1;
  if (!propsOnly) {
    // The chunk ends at the first of the paragraph's end, the props run's end, kChunkUnits ahead
    // or cpMac, but never before cp + 1.
    uint64_t lim = std::min<uint64_t>({st->para.cpLim, runRange.cpLim, uint64_t(st->cp) + kChunkUnits, doc->cpMac});
    if (lim <= st->cp) lim = std::min<uint64_t>(uint64_t(st->cp) + 1, doc->cpMac);
    st->chunkLim = static_cast<uint32_t>(lim);
    // With dark colours and the selection style, the chunk also ends at the selection's edges, and
    // text inside the selection loses dark text.
    if (line->darkColours && st->selectionStyle && pane && pane->selStart < pane->selEnd) {
      if (pane->selStart > st->cp && pane->selStart < st->chunkLim) st->chunkLim = pane->selStart;
      if (pane->selEnd > st->cp && pane->selEnd < st->chunkLim) st->chunkLim = pane->selEnd;
      if (pane->selStart <= st->cp && st->cp < pane->selEnd) st->charProps.darkText = 0;
    }
    // Marked ranges also end chunks at their edges and give their text underline 8 unless it is
    // already 10; nextMarkedStart is looked up again whenever it falls behind the cp.
    if (KXArrayCP* marked = doc->markedRanges.get(); marked && st->nextMarkedStart < doc->cpMac) {
      if (st->nextMarkedStart < st->cp) {
        quint64 idx = 0;
        const qint32 c = marked->cpAfterCp(static_cast<qint32>(st->cp), &idx);
        st->nextMarkedStart = c < 0 ? doc->cpMac : static_cast<uint32_t>(c);
      }
      if (st->cp == st->nextMarkedStart) {
        quint64 idx = 0;
        marked->cpAfterCp(static_cast<qint32>(st->cp), &idx);
        uint32_t length = 0;
        if (idx < marked->count()) marked->getEntry(&length, idx);
        st->markedLim = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(st->cp) + length, doc->cpMac));
        if (st->markedLim > st->cp && st->markedLim < st->chunkLim) st->chunkLim = st->markedLim;
        const qint32 c = idx + 1 < marked->count() ? marked->cpAtIndex(idx + 1) : -1;
        st->nextMarkedStart = c < 0 ? doc->cpMac : static_cast<uint32_t>(c);
        if (ch.underline != 10) ch.underline = 8;
      } else if (st->cp < st->markedLim) {
        if (st->markedLim < st->chunkLim) st->chunkLim = st->markedLim;
        if (ch.underline != 10) ch.underline = 8;
      }
      if (st->nextMarkedStart > st->cp && st->nextMarkedStart < st->chunkLim) st->chunkLim = st->nextMarkedStart;
    }
  }
  // Subscript, shadow and unleaded are stored per segment, so the open segment is finished when
  // this run or the one before it has them; if that ends the line nothing more is fetched.
  const bool segmentWide = ch.subscript != 0 || ch.shadow || ch.unleaded;
  if ((segmentWide || st->finishNext) && st->openSegment != kQNNone) {
    FinishLineSegment(line, st);
    st->finishNext = segmentWide;
    if (line->lineEndKind != kLineEndNone) return;
  }
  st->finishNext = segmentWide;
  // The props of underline styles 3 and 6 are kept for FlUpdateLineHeight.
  if (ch.underline == 3 || ch.underline == 6) {
    st->underlineProps = st->charProps;
    st->hasUnderlineProps = true;
  }
  if (propsOnly) return;
  uint32_t n = st->chunkLim - st->cp;
  FetchText(doc, nullptr, st->cp, st->chunkLim, st->text, &n);
  // Widths are summed in blocks of 16 units until they pass the room left: with room 100 and each
  // block about 40, blocks at 0, 16 and 32 give 120, and the text is cut after the first space at
  // or after index 48.
  if (!st->noWrap) {
    // Only as much text as the rest of the line can hold is gathered for typesetting, by the
    // characters' advances, ending after a space so that no word is split between segments.
    const float room = st->rightEdge - st->penX - FlOpenSegmentEstimate(line, st);
    const QFont font = FontForProperties(&ch);
    double width = 0;
    uint32_t j = 0;
    for (; j < n && width <= room; j += 16)
      width += Typesetter::estimateWidth(font, st->text + j, static_cast<int>(std::min<uint32_t>(16, n - j)));
    for (; j < n; ++j)
      if (st->text[j] == u' ') {
        n = j + 1;
        break;
      }
  }
  st->textFirst = st->cp;
  st->textCount = n;
  st->chunkLim = st->cp + n;
  // Caps apply to the fetched units, knowing whether the previous unit was a space or punctuation.
  if (ch.caps != 0) {
    const int t = TypeOfChar(st->previousChar);
    EnforceCase(st->text, n, ch.caps, t == kCharSpace || t == kCharPunct);
  }
  // When runs are kept, a highlight and an underline run cover the chunk; flag22 gives fixed fill
  // and frame colours in place of the background.
  if (st->keepRuns) {
    if (ch.flag22 || KolorIsColor(ch.backColor)) {
      if (LineRun* r = AppendLineRun(line, kRunHighlight, st->unitCount, static_cast<int32_t>(st->cp),
                                     static_cast<int32_t>(st->chunkLim))) {
        r->fill = ch.flag22 ? 0x64F6EDE5u : ch.backColor;
        r->frame = ch.flag22 ? 0x64E7C5ADu : kQNNoColor;
      }
    }
    if (ch.underline != 0 || ch.strike) {
      if (LineRun* r = AppendLineRun(line, kRunUnderline, st->unitCount, static_cast<int32_t>(st->cp),
                                     static_cast<int32_t>(st->chunkLim))) {
        r->underline = ch.underline;
        r->strike = ch.strike;
        r->darkText = st->charProps.darkText;
      }
    }
  }
}

// Typesets a throwaway one-space segment on the stack with the current char props and folds its
// metrics into the line, so an empty line or a tab-only line gets the font's height. The segment
// pointer is cleared before return because the segment is local.
void EnsureLineHeightSet(FormattedLine* line, LineBuildState* st) {
  (void)line;
  LineRun temp{};
  temp.kind = kRunSegment;
  temp.cpFirst = static_cast<int32_t>(st->cp);
  LineSegment seg;
  seg.text = std::make_unique<TypesetText>();
  seg.unleaded = st->charProps.ch.unleaded;
  seg.baselineShift = FlFinite(double(st->charProps.ch.subscript) / kEmuPerPoint);
  seg.underline = st->charProps.ch.underline;
  temp.segment = &seg;
  const char16_t space = u' ';
  AddRunToLineSegment(&temp, &space, 1, static_cast<int32_t>(st->cp), static_cast<int32_t>(st->cp + 1), &st->charProps);
  EndLineSegment(&temp, st->lineFirstVisible, nullptr, 1000.0f);
  FlUpdateLineHeight(st, &temp);
  temp.segment = nullptr;
}

void HandleLineBreak(FormattedLine* line, LineBuildState* st, uint32_t kind, char16_t character) {
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  const ShortText& suffix = st->paraProps.para.suffix;
  // The suffix is added only when the break is the paragraph's last cp and the error path has not
  // suppressed it.
  if (st->cp + 1 == st->para.cpLim && suffix.count > 0 && !st->dropSuffix) {
    char16_t units[4];
    const uint32_t n = std::min<uint32_t>(suffix.count, 4);
    for (uint32_t i = 0; i < n; ++i) units[i] = suffix.units[i];
    if (LineRun* seg = CurrentLineSegmentCore(line, st, st->unitCount, -1))
      AddRunToLineSegment(seg, units, n, -1, -1, &st->charProps);
  }
  if (st->unitCount == 0 || (st->ascent == 0 && st->openSegment == kQNNone)) EnsureLineHeightSet(line, st);
  bool mark = st->showMarks;
  if (!mark && pane && g_quintorConfig.marksAtSelectedParaEnds && st->keepRuns && pane->selectedFrame == kQNNone &&
      !pane->flashDrawing && !(line->flags & kFormatPlain) && pane->selStart <= st->cp && st->cp < pane->selEnd &&
      st->selectionStyle)
    mark = true;
  if (st->mayHighlight && !doc->readOnly && mark) AddMarkRun(line, st, st->cp, kMarkCharacter, character);
  // A break at the document's last cp ends the document instead of the given kind.
  line->lineEndKind = doc->cpMac > 0 && st->cp == doc->cpMac - 1 ? kLineEndDocument : kind;
  st->unitCount += 1;
  // The cp moves past the break, or to skipTarget when that lies exactly two cps ahead.
  st->cp = st->skipTarget != kQNNone && st->skipTarget == st->cp + 2 ? st->skipTarget : st->cp + 1;
}

namespace {
// Counts FormatLine calls on each thread, including those that return early; FormatLineCount reads
// it.
thread_local uint64_t t_formatLineCount = 0;
}  // namespace

uint64_t FormatLineCount() { return t_formatLineCount; }

// Clears the line, fetches the paragraph and its edges, places any prefix, then loops chunk by
// chunk until the line ends. It then finishes the last segment and sets the line's limit, end
// kind, reach, alignment and height; runs are kept only with kFormatKeepRuns.
void FormatLine(uint32_t cp, int32_t width, FormattedLine* line) {
  ++t_formatLineCount;
  if (!line || !line->doc || !line->runs) return;
  QuintorDoc* doc = line->doc;
  if (!line->pane) line->pane = CurrentPane(doc);
  Pane* pane = line->pane;
  ReleaseLineRuns(line);
  line->width = width;
  line->cpFirst = cp;
  line->cpLim = cp;
  line->rowFirst = 0;
  line->lineStartX = line->contentRightX = line->extent = line->textWidth = 0;
  line->lineHeight = line->spaceAbove = line->spaceBelow = line->baseline = 0;
  line->paraLeftEdge = line->paraRightEdge = 0;
  line->lineEndKind = kLineEndNone;
  line->lineKind = kLineText;
  line->reach = 0;
  line->paraFrame = line->paginationMark = line->overflow = line->takesListEnd = 0;
  line->endMarkWidth = 0;
  line->objectsBeforeLimit = 0;
  for (LineObject& o : line->objects) o = LineObject{0, 0};
  line->paraBorder = BorderDisplay{};

  auto state = std::make_unique<LineBuildState>();
  LineBuildState* st = state.get();
  st->cp = cp;
  st->keepRuns = (line->flags & kFormatKeepRuns) != 0;
  st->mayHighlight = !(line->flags & kFormatNoSelection);
  st->selectionStyle = pane && pane->selectionDrawingEnabled;
  st->showMarks = st->keepRuns && pane && pane->showMarks && !(line->flags & kFormatPlain);
  st->noWrap = pane && pane->kind == 1 && doc->docProps.noDocumentWrap && !(line->flags & kFormatTableCell);
  st->nextMarkedStart = doc->cpMac;
  // Marked ranges are used only for an active document keeping runs without kFormatPlain;
  // otherwise nextMarkedStart stays at cpMac, which StartRun's test skips.
  if (doc->active && (line->flags & kFormatKeepRuns) && !(line->flags & kFormatPlain) && doc->markedRanges) {
    quint64 idx = 0;
    const qint32 c = doc->markedRanges->cpAfterCp(static_cast<qint32>(cp), &idx);
    if (c >= 0) st->nextMarkedStart = static_cast<uint32_t>(c);
  }
  line->darkColours = g_quintorConfig.darkModeColors && g_darkMode;
  line->automaticBackground = line->darkColours && (line->background == 0x64FFFFFFu || !KolorIsColor(line->background));

  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  line->paneFirst = line->scanFirst = paneRange.cpFirst;
  line->paneLim = line->scanLim = paneRange.cpLim;

  // Past the text there is nothing to lay out; the line still moves on by one.
  if (doc->cpMac == 0 || cp >= doc->cpMac) {
    line->cpLim = cp + 1;
    line->unitCount = 1;
    line->lineEndKind = kLineEndDocument;
    line->lineHeight = 1;
    return;
  }
  // A line starting in a table's first two cps scans to the table's end.
  if (!(line->flags & kFormatTableCell)) {
    DocRange table;
    if (CpIsWithinKnot(doc, cp, kKnotTable, &table) && table.cpFirst <= cp && cp <= table.cpFirst + 1)
      line->scanLim = table.cpLim;
  }

  FlSetupParagraph(line, st, cp);
  FlSetEdges(line, st, cp);

  const bool inTable = [&] {
    DocRange t;
    return CpIsWithinKnot(doc, cp, kKnotTable, &t);
  }();
  // A prefix is placed only on the paragraph's first visible line, and inside a table only for a
  // table cell line.
  if (st->lineFirstVisible == st->paraFirstVisible && (st->hasListMarker || st->paraProps.para.prefix.count != 0) &&
      ((line->flags & kFormatTableCell) || !inTable))
    FlPlacePrefix(line, st);

  line->lineEndKind = kLineEndNone;
  uint32_t guardCp = kQNNone, guardUnits = 0;
  while (st->unitCount < kMaxLineUnits) {
    // Crossing into the next paragraph fetches its props, and its first line may set the
    // pagination mark.
    if (st->cp >= st->para.cpLim && st->cp < doc->cpMac) {
      FlSetupParagraph(line, st, st->cp);
      if (st->cp <= st->paraFirstVisible) {
        const ParaProps& pp = st->paraProps.para;
        if (pp.pageTop || pp.pageBottom || pp.keep || pp.keepNext) line->paginationMark = 1;
      }
    }
    if (st->cp >= doc->cpMac) {
      line->lineEndKind = kLineEndDocument;
      break;
    }
    StartRun(line, st, false);
    if (line->lineEndKind != kLineEndNone) break;
    if (st->cp < st->chunkLim)
      FlScanChunk(line, st);
    else
      line->lineEndKind = kLineEndParagraph;
    if (line->lineKind == kLineTableRow || st->cellLineEnded) break;
    if (line->lineEndKind != kLineEndNone || st->unitCount > kMaxLineUnits - 1) break;
    // Enough text for the line: typeset it now rather than gather the rest of the paragraph.
    if (!st->noWrap && st->openSegment != kQNNone &&
        FlOpenSegmentEstimate(line, st) > (st->rightEdge - st->penX) * 1.1f + 2.0f) {
      FinishLineSegment(line, st);
      if (line->lineEndKind != kLineEndNone) break;
    }
    // A step that neither moves nor places anything would repeat for ever.
    if (st->cp == guardCp && st->unitCount == guardUnits) {
      line->lineEndKind = kLineEndParagraph;
      break;
    }
    guardCp = st->cp;
    guardUnits = st->unitCount;
  }

  if (line->lineKind != kLineTableRow) {
    FinishLineSegment(line, st);
    if (st->tabRun != kQNNone) AdjustTab(line, st);
  }
  // Every line moves on by at least one cp, so that layout loops always end.
  if (st->cp <= cp) {
    st->cp = cp + 1;
    if (line->lineEndKind == kLineEndNone && line->lineKind != kLineTableRow && !(line->flags & kFormatTableCell))
      line->lineEndKind = kLineEndParagraph;
  }
  line->unitCount = st->unitCount;
  line->cpLim = st->cp;
  // A line that ends just before the list's end kink takes the kink too, showing it as a mark when
  // hidden objects and marks are shown.
  if (st->listEnd != kQNNone && st->listEnd > 0 && line->cpLim == st->listEnd - 1 && line->lineKind == kLineText) {
    if (pane && pane->showHiddenObjects && st->showMarks) AddMarkRun(line, st, line->cpLim, kMarkEndKink, 7);
    line->cpLim += 1;
    line->takesListEnd = 1;
  }

  if (line->lineEndKind == kLineEndNone && st->unitCount > kMaxLineUnits - 1) line->lineEndKind = kLineEndUnitLimit;
  const uint32_t end = line->lineEndKind;
  // Only document, paragraph, form feed and vertical tab ends count, and only when the line
  // reaches the paragraph's end or took the list end; these and line separators get a 12-point end
  // mark.
  const bool endsParagraph =
      ((end == kLineEndDocument || end == kLineEndParagraph || end == kLineEndFormFeed || end == kLineEndVerticalTab) &&
       (line->cpLim >= st->para.cpLim || line->takesListEnd));
  if (endsParagraph || end == kLineEndLineSeparator) line->endMarkWidth = 12.0f;

  uint32_t before = 0;
  for (uint32_t i = 0; i < st->objectCount; ++i)
    if (line->objects[i].cp < line->cpLim) ++before;
  line->objectsBeforeLimit = before;

  // Reach is measured only for text lines that do not end their paragraph.
  if (line->lineKind == kLineText && !endsParagraph) line->reach = FlReach(doc, line->cpLim);

  // The start x from before alignment is kept for the tab runs in FlRunPass.
  const float startXBeforeAlignment = line->lineStartX;
  line->textWidth = st->penX;
  if (line->lineKind == kLineText && !st->noWrap) AlignLine(line, st);

  if (line->lineKind == kLineTableRow) {
    line->paginationMark = 0;
  } else {
    FlLineHeight(line, st, endsParagraph);
  }
  // Overflow compares the right edge with the pen without trailing whitespace.
  line->overflow = st->rightEdge < st->penXNoTrail;
  // The height is rounded up to whole points; anything below 1, NaN or infinite becomes 1.
  line->lineHeight = std::ceil(line->lineHeight);
  if (!(line->lineHeight >= 1.0f) || !std::isfinite(line->lineHeight)) line->lineHeight = 1.0f;

  // Without kFormatKeepRuns the runs are freed once the metrics are known.
  if (!st->keepRuns) {
    ReleaseLineRuns(line);
    return;
  }
  // Find and selection runs need the x values of the run pass, so they come after it, and the runs
  // are sorted again. Paragraph marks left at -1 are then placed at the pen, measured from the
  // line's start.
  FlRunPass(line, startXBeforeAlignment);
  FlAddFindAndSelectionRuns(line, st);
  SortLineRuns(line);
  for (uint32_t i = 0; i < LineRunCount(line); ++i) {
    LineRun* r = LineRunAt(line, i);
    if (r->kind == kRunMark && r->x == -1) {
      r->x = st->penX - line->lineStartX;
      r->width = 12.0f;
    }
  }
}
