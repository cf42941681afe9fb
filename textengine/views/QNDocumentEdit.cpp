// The document object's copying and document-edit role.

#include "QNDocument.h"

#include "QNKnot.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QuintorDoc.h"

#include "KXArray.h"

#include <QImage>

#include <algorithm>

// copySelection and copyToPasteboard live in QNDocumentCopy.cpp.

void QNDocument::setNormalFont(const QFont& font, bool force) { (void)font, (void)force; }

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

void QNDocument::saveKinkInfo(const FormattedLine* line) { (void)line; }

void QNDocument::copyLink(int tag) { (void)tag; }

void QNDocument::openLinkFile(int tag) { (void)tag; }
