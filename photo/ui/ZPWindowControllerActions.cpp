// What the library window's commands act on: the folder the grid shows and the photos selected in
// it, which the parts read through the context; and Columns, which lays out the window's panes.
// The commands themselves are the parts' (their table is ZPWindowControllerCommands.cpp).

#include "ZPWindowController.h"

#include "ZPFolder.h"
#include "ZPIndexSet.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPThumbnailView.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowSave.h"

#include <QScrollArea>
#include <QSplitter>
#include <QStyle>

#include <algorithm>

// ---- What the commands act on

std::vector<std::size_t> ZPWindowController::selectedIndexes() const {
  std::vector<std::size_t> indexes;
  if (!m_shownFolder) return indexes;
  const std::size_t count = m_shownFolder->photos().size();
  if (m_thumbnailView && m_thumbnailView->folder() == m_shownFolder) {
    for (std::uint32_t i : m_thumbnailView->selectedIndexes())
      if (i < count) indexes.push_back(i);
    return indexes;
  }
  for (const ZPIndexSet::Range& r : m_shownFolder->selection().ranges())
    for (quint64 i = r.first; i <= r.last && i < count; ++i) indexes.push_back(std::size_t(i));
  return indexes;
}

ZPPhotoList ZPWindowController::selectedPhotos() const {
  ZPPhotoList photos;
  if (!m_shownFolder) return photos;
  for (std::size_t i : selectedIndexes()) photos.push_back(m_shownFolder->photos()[i]);
  return photos;
}

void ZPWindowController::commandBeep() { m_beeper->beep(); }

bool ZPWindowController::photosMayChange(const ZPPhotoList& photos) { return m_parts.save->mayChangePhotos(photos); }

void ZPWindowController::setBeeper(ZPBeeper* beeper) { m_beeper = beeper ? beeper : &ZPBeeper::system(); }

void ZPWindowController::setCopier(ZPCopier* copier) { m_parts.photos->setCopier(copier); }

void ZPWindowController::editNavigatorName(ZPGroup* item) {
  const QModelIndex index = m_navigatorModel->indexForItem(item);
  if (!index.isValid()) return;
  m_outline->setFocus();
  m_outline->edit(index);
}

// ---- Panes

void ZPWindowController::setColumnCount(int columns) {
  if (columns < 1 || !m_thumbnailScroll) return;
  const int scroller = m_thumbnailScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_thumbnailScroll);
  const int grid = std::clamp(ZPThumbnailView::paneWidthForColumns(columns, scroller), int(kGridMin), int(kGridMax));
  QList<int> sizes = m_paneSplitter->sizes();
  if (sizes.size() < 3) return;
  const int total = sizes[0] + sizes[1] + sizes[2];
  sizes[1] = grid;
  sizes[2] = total - sizes[0] - grid;
  m_paneSplitter->setSizes(sizes);
  splitsChanged();
  if (m_thumbnailView) m_thumbnailView->setFocus();
}
