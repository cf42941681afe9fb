// The document object's copying and document-edit role.

#include "QNDocument.h"

#include "KXQuintorHelpViewHooks.h"
#include "QNDraftView.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNFormattedLine.h"
#include "QNKnot.h"
#include "QNLineSegment.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArray.h"

#include <QFont>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

// copySelection and copyToPasteboard live in QNDocumentCopy.cpp.

void QNDocument::setNormalFont(const QFont& font, bool force) {
  if (!m_doc || !m_doc->props) return;
  const uint32_t fontIndex = IndexOfFont(font.family());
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
  charProps.ch.font = newFont;
  charProps.ch.size = newSize;

  StyleEntry newEntry = oldEntry;
  newEntry.base = kStyleNone;
  if (oldEntry.kind == kParaPropsKind && newEntry.next >= kStyleNormalRef) newEntry.next = 0;
  {
    DeferScope defer;
    UpdateStyle(m_doc, 0, oldEntry.kind, &newEntry, &oldEntry, &props, &charProps);
  }
  RebuildStyleList(m_doc);

  // Text formatted apart from the style carries its own font: with force every record takes the
  // new font and size, without it only a font or size that was the old Normal one follows.
  for (quint64 i = 0; i < m_doc->props->count(); ++i) {
    auto* record = static_cast<Props*>(m_doc->props->entryAtIndex(i));
    if (!record || record->kind != kCharPropsKind) continue;
    if (force || record->ch.font == oldFont) record->ch.font = newFont;
    if (force || record->ch.size == oldSize) record->ch.size = newSize;
  }
  // Records changed in place: the interning index and the laid-out lines are stale.
  InvalidatePropsIndex(m_doc);
  for (uint32_t p = 0; p < m_doc->paneCount && p < 2; ++p) {
    Pane* pane = &m_doc->panes[p];
    InvalidateParaCache(pane);
    TrashDraft(m_doc, pane, false);
  }
}

void QNDocument::changeListIndent(bool indent) { (void)indent; }

void QNDocument::insertList(const Props* listProps) { (void)listProps; }

void QNDocument::getDefaultProps(Props* props, char16_t listType) {
  (void)listType;
  if (props) *props = Props{};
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

void QNDocument::selectList() {}

void QNDocument::selectTable() {}

void QNDocument::selectTableRows() {}

uint64_t QNDocument::pictureCount() const { return m_doc && m_doc->pictures ? m_doc->pictures->count() : 0; }

QList<QImage> QNDocument::pictures() const {
  QList<QImage> list;
  for (uint64_t i = 0; i < pictureCount(); ++i) list.append(pictureForIndex(i));
  return list;
}

QImage QNDocument::pictureForIndex(uint64_t index) const {
  if (index >= pictureCount()) return QImage();
  PictureEntry entry{};
  m_doc->pictures->getEntry(&entry, index);
  return entry.image ? *entry.image : QImage();
}

uint64_t QNDocument::addPicture(const QImage& image) {
  (void)image;
  return kQNNone;
}

void QNDocument::addAndInsertPicture(const QImage& image) { (void)image; }

void QNDocument::insertPictureWithIndex(uint64_t index) { (void)index; }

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
