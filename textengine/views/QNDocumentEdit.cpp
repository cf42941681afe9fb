// The document object's copying and document-edit role.

#include "QNDocument.h"

#include "KXQuintorHelpViewHooks.h"
#include "QNDraftView.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNFormattedLine.h"
#include "QNKnot.h"
#include "QNLineSegment.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNReader.h"
#include "QNRuns.h"
#include "QNSelection.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArray.h"

#include <QFont>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

// copySelection and copyToPasteboard live in QNDocumentCopy.cpp.

namespace {
namespace ZV_UNITY_ID {

// size × to ÷ from in quarter points, rounded; a sized record never drops below a quarter point.
uint16_t ScaledFontSize(uint16_t size, uint16_t to, uint16_t from) {
  if (size == 0 || from == 0) return size;
  const double scaled = std::round(double(size) * double(to) / double(from));
  return uint16_t(std::clamp<double>(scaled, 1, std::numeric_limits<uint16_t>::max()));
}

}  // namespace ZV_UNITY_ID
}  // namespace

void QNDocument::setNormalFont(const QFont& font, bool force) {
  if (!m_doc || !m_doc->props) return;
  const uint32_t fontIndex = IndexOfFont(FontFaceName(font));
  if (fontIndex > std::numeric_limits<uint16_t>::max()) return;
  StyleEntry oldEntry{};
  if (!GetStyleEntry(m_doc, 0, &oldEntry)) return;
  Props props = PropsAtIndex(m_doc, oldEntry.props);
  Props charProps = PropsAtIndex(m_doc, oldEntry.charProps);
  if (charProps.kind != kCharPropsKind) {
    charProps = MakeProps(kCharPropsKind);
    SetDefaultProperties(m_doc, kCharPropsKind, &charProps);
  }
  const uint16_t oldFont = charProps.ch.font;
  const uint16_t oldSize = charProps.ch.size;
  // A font given in pixels has no point size: the text keeps its size then.
  const double quarters = std::trunc(font.pointSizeF() * 4);
  const uint16_t newSize =
      quarters >= 1 ? uint16_t(std::min<double>(quarters, std::numeric_limits<uint16_t>::max())) : oldSize;
  const uint16_t newFont = uint16_t(fontIndex);

  // Normal becomes a style of its own. Its font and size are not given to the style change:
  // restyling the text would give records that matched the old Normal the new font and size and
  // keep every other size as it is, so that afterwards nothing tells a heading from body text
  // whose size it shares. Every char record takes its font and size below, the style's own too.
  StyleEntry newEntry = oldEntry;
  newEntry.base = kStyleNone;
  if (oldEntry.kind == kParaPropsKind && newEntry.next >= kStyleNormalRef) newEntry.next = 0;
  {
    DeferScope defer;
    UpdateStyle(m_doc, 0, oldEntry.kind, &newEntry, &oldEntry, &props, &charProps);
  }
  RebuildStyleList(m_doc);

  // Text formatted apart from the style carries its own font: with force every record takes the
  // new font and size. Without it a record takes the new font when it had the Normal font before
  // the first change, and its size keeps the proportion to the Normal size that it had then, so
  // that headings stay as much larger than the body text however often the font changes
  // (matching each record against the last Normal size instead would make a heading of a size
  // once chosen for the body text body-sized on the next change).
  const quint64 count = m_doc->props->count();
  if (force || m_fontBases.size() > count) m_fontBases.clear();
  if (!force) {
    if (m_fontBases.empty()) m_normalBase = FontBase{oldFont, oldSize, true};
    noteFontBases(count, oldFont, oldSize);
  }
  for (quint64 i = 0; i < count; ++i) {
    auto* record = static_cast<Props*>(m_doc->props->entryAtIndex(i));
    if (!record || record->kind != kCharPropsKind) continue;
    if (force) {
      record->ch.font = newFont;
      record->ch.size = newSize;
      continue;
    }
    const FontBase& base = m_fontBases[i];
    if (base.font == m_normalBase.font) record->ch.font = newFont;
    record->ch.size =
        base.size == m_normalBase.size ? newSize : ZV_UNITY_ID::ScaledFontSize(base.size, newSize, m_normalBase.size);
  }
  // Records changed in place: the interning index and the laid-out lines are stale.
  InvalidatePropsIndex(m_doc);
  for (uint32_t p = 0; p < m_doc->paneCount && p < 2; ++p) {
    Pane* pane = &m_doc->panes[p];
    InvalidateParaCache(pane);
    TrashDraft(m_doc, pane, false);
  }
}

void QNDocument::noteFontBases(uint64_t count, uint16_t normalFont, uint16_t normalSize) {
  if (m_fontBases.size() < count) m_fontBases.resize(count);
  for (quint64 i = 0; i < count; ++i) {
    FontBase& base = m_fontBases[i];
    const auto* record = static_cast<const Props*>(m_doc->props->entryAtIndex(i));
    if (base.known || !record || record->kind != kCharPropsKind) continue;
    base.font = record->ch.font == normalFont ? m_normalBase.font : record->ch.font;
    base.size = record->ch.size == normalSize
                    ? m_normalBase.size
                    : ZV_UNITY_ID::ScaledFontSize(record->ch.size, m_normalBase.size, normalSize);
    base.known = true;
  }
}

void QNDocument::changeListIndent(bool indent) {
  if (!m_doc) return;
  documentWillChange();
  Pane* pane = CurrentPane(m_doc);
  if (!pane || pane->selectedFrame != kQNNone || pane->granularity == kGrainTableColumns) {
    HelpBeep();
    documentDidChange();
    return;
  }
  DocRange list{m_doc, 0, 0};
  if (!CpIsWithinKnot(m_doc, pane->selStart, kKnotList, &list)) {
    if (indent) {
      Props props = PropsAtIndex(m_doc, m_doc->normalListProps);
      if (props.kind == kListPropsKind) InsertList(m_doc, &props, true, true);
    }
    documentDidChange();
    return;
  }
  DocRange widened{m_doc, std::min(pane->selStart, pane->selEnd), std::max(pane->selStart, pane->selEnd)};
  ExpandDocRange(&widened, 1);  // whole paragraphs
  const uint32_t endKink = list.cpLim - 1;
  if (!indent && widened.cpFirst <= list.cpFirst + 1 && widened.cpLim >= endKink) {
    // Outdenting a whole list of unindented paragraphs takes the list away.
    bool anyLevel = false;
    for (uint32_t cp = list.cpFirst + 1; cp < endKink && !anyLevel;) {
      DocRange para{m_doc, 0, 0};
      Props pp;
      FetchParaProps(m_doc, nullptr, cp, &para, &pp);
      StyleEntry style{};
      anyLevel =
          GetStyleEntry(m_doc, pp.para.style, &style) && style.id >= kStyleIdList1 && style.id < kStyleIdList1 + 9;
      cp = std::max(para.cpLim, cp + 1);
    }
    if (!anyLevel) {
      DeleteList(m_doc);
      documentDidChange();
      return;
    }
  }
  TurnOffSel(m_doc);
  {
    DeferScope defer;
    uint32_t cp = widened.cpFirst;
    ChangeIndent(m_doc, &cp, endKink, widened.cpLim, indent, 255);
    InvalListCache(&widened);
    const DocRange redraw{m_doc, widened.cpFirst, list.cpLim};
    AccumulateDefer(&redraw);
  }
  documentDidChange();
}

void QNDocument::insertList(const Props* listProps) {
  if (!m_doc) return;
  documentWillChange();
  if (listProps) {
    Props props = *listProps;
    InsertList(m_doc, &props, true, true);
  } else {
    DeleteList(m_doc);
  }
  documentDidChange();
}

void QNDocument::getDefaultProps(Props* props, char16_t listType) {
  if (!props) return;
  if (!m_doc || (listType != u'#' && listType != u'*' && listType != u'-' && listType != u'1')) {
    *props = Props{};
    props->kind = kBasePropsKind;
    props->ownIndex = kQNNone;
    return;
  }
  *props = PropsAtIndex(m_doc, m_doc->normalListProps);
  if (props->kind != kListPropsKind) {
    *props = MakeProps(kListPropsKind);
    SetDefaultProperties(m_doc, kListPropsKind, props);
  }
  // Marker kinds of a list level.
  constexpr uint32_t bullet = 1, checkBox = 2, number = 3;
  ListMarker& first = props->list.markers[0];
  switch (listType) {
    case u'#':
      first.kind = checkBox;
      break;
    case u'*':
      first.kind = bullet;
      first.charBefore = kQNBullet;
      break;
    case u'-':
      first.kind = bullet;
      first.charBefore = u'-';
      break;
    default:
      first.kind = number;
      first.charBefore = 0;
      first.charAfter = u'.';
      break;
  }
}

bool QNDocument::isTableSelected(Pane* pane, DocRange* range) {
  if (!m_doc) return false;
  if (!pane) pane = CurrentPane(m_doc);
  if (!pane || pane->selectedFrame != kQNNone) return false;
  DocRange table{m_doc, 0, 0};
  const bool inside = CpIsWithinKnot(m_doc, pane->selStart, kKnotTable, &table);
  if (inside && range) *range = table;
  return inside;
}

void QNDocument::selectList() {
  Pane* pane = m_doc ? CurrentPane(m_doc) : nullptr;
  if (!pane || !CpIsWithinKnot(m_doc, pane->selStart, kKnotList, nullptr)) return;
  KnotInfo info{};
  FetchKnot(m_doc, pane->selStart, &info, kKnotList);
  if (info.index == kQNNone || info.entry.type != kKnotList) return;
  SelectCpsCore(m_doc, info.cpFirst, info.cpLim, true, false);
}

void QNDocument::selectTable() {
  Pane* pane = m_doc ? CurrentPane(m_doc) : nullptr;
  KnotInfo table{};
  if (!pane || !FetchTable(m_doc, pane->selStart, &table, nullptr, nullptr)) return;
  SelectCpsCore(m_doc, table.cpFirst, table.cpLim, true, false);
}

void QNDocument::selectTableRows() {
  Pane* pane = m_doc ? CurrentPane(m_doc) : nullptr;
  KnotInfo table{}, firstRow{}, lastRow{};
  if (!pane || !FetchTable(m_doc, pane->selStart, &table, &firstRow, nullptr)) {
    HelpBeep();
    return;
  }
  uint32_t last = pane->selStart;
  if (pane->selEnd > pane->selStart) {
    // The last selected unit, but never the table's own end.
    last = pane->selEnd - 1;
    if (table.cpLim >= 2) last = std::min(last, table.cpLim - 2);
  }
  if (!FetchTable(m_doc, std::max(last, pane->selStart), nullptr, &lastRow, nullptr) ||
      lastRow.cpLim < firstRow.cpFirst)
    lastRow = firstRow;
  SelectCpsCore(m_doc, firstRow.cpFirst, lastRow.cpLim, true, false);
}

uint64_t QNDocument::pictureCount() const { return m_doc && m_doc->pictures ? m_doc->pictures->count() : 0; }

QList<QImage> QNDocument::pictures() const {
  QList<QImage> list;
  for (uint64_t i = 0; i < pictureCount(); ++i) list.append(pictureForIndex(i));
  return list;
}

QImage QNDocument::pictureForIndex(uint64_t index) const {
  if (index >= pictureCount()) return QImage();
  const QImage* read = PictureImage(m_doc, uint32_t(index));
  return read ? *read : QImage();
}

uint64_t QNDocument::addPicture(const QImage& image) { return m_doc ? StorePicture(m_doc, image) : kQNNone; }

void QNDocument::addAndInsertPicture(const QImage& image) {
  if (!m_doc) return;
  documentWillChange();
  const uint32_t index = StorePicture(m_doc, image);
  if (index != kQNNone) InsertPictureWithIndex(m_doc, index);
  documentDidChange();
}

void QNDocument::insertPictureWithIndex(uint64_t index) {
  if (!m_doc) return;
  documentWillChange();
  if (index < pictureCount()) InsertPictureWithIndex(m_doc, uint32_t(index));
  documentDidChange();
}

void QNDocument::saveKinkInfo(const FormattedLine* line) {
  if (!line) return;
  const uint32_t count = std::min<uint32_t>(line->objectsBeforeLimit, kQNKinkInfoCount);
  m_kinkInfos = {};
  for (uint32_t i = 0; i < count; ++i)
    m_kinkInfos[i] = QNKinkInfo{int32_t(line->objects[i].cp), 0, int32_t(line->objects[i].objectClass)};
  m_kinkInfoCount = count;
  // The press that opened the menu is no gesture of the view any more.
  if (auto* view = qobject_cast<QNDraftView*>(currentPaneView())) view->setSelectionType(0);
}

bool QNDocument::linkForTag(int tag, QString* address, QString* name) {
  // The tag comes from a menu item: only an entry that saveKinkInfo filled is read.
  if (!m_doc || tag < 0 || uint32_t(tag) >= m_kinkInfoCount) return false;
  const int32_t cp = m_kinkInfos[size_t(tag)].cp;
  if (cp < 0 || uint32_t(cp) >= m_doc->cpMac) return false;
  KnotInfo info{};
  FetchKnot(m_doc, uint32_t(cp), &info, kKnotLink);
  if (info.index == kQNNone || info.entry.type != kKnotLink) return false;
  // The address is the first part, the name the second; a knot without its middle kink has no
  // address.
  if (info.kinkCount < 3 || info.kinks[1] <= info.cpFirst) return false;
  if (address) *address = RawTextString(m_doc, info.cpFirst + 1, info.kinks[1]);
  if (name) *name = RawTextString(m_doc, info.kinks[1] + 1, info.kinks[info.kinkCount - 1]);
  return true;
}

void QNDocument::openLinkFile(int tag) {
  QString address;
  if (!linkForTag(tag, &address, nullptr)) return;
  FollowHyperLink(address, !g_quintorConfig.clickOpensFileLinks);
}
