/*
 * Two window-modal sheets edit a library's keywords. The keyword manager copies the library's
 * keyword list into rows, which are renamed, marked deleted or added by import inside the dialog;
 * nothing reaches the library until OK or Jump calls commitChanges. commitChanges rewrites the
 * list, merges ids whose texts match without regard to case, rewrites each affected photo's ids
 * and clears the window's undo history. Each table selection increments a counter shared with a
 * background search over a snapshot of every photo's ids, and batches posted back to the main
 * thread are dropped once that counter has moved on. The add-keyword sheet appends typed text to
 * the selected photos' keyword lists as one undo step.
 */
#include "ZPKeywordDialog.h"

#include "KXAlert.h"
#include "KXCharacterClasses.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXFilePanel.h"
#include "KXUndoManager.h"
#include "WorkQueue.h"
#include "ZPAppController.h"
#include "ZPAppSettings.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPKeywordImport.h"
#include "ZPLibrary.h"
#include "ZPLibraryTree.h"
#include "ZPSheetButtons.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPWindowContext.h"
#include "ZPWindowUndo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Rows are ordered by their texts with punctuation trimmed from both ends, without regard to case.
QString keywordSortKey(const QString& keyword) {
  // Punctuation is trimmed from both ends only, so "(beach)!" gives "beach" and "a-b" keeps its
  // hyphen; an all-punctuation text gives an empty key, which sorts first.
  qsizetype first = 0, last = keyword.size();
  while (first < last && TypeOfChar(keyword.at(first).unicode()) == kCharPunct) ++first;
  while (last > first && TypeOfChar(keyword.at(last - 1).unicode()) == kCharPunct) --last;
  return keyword.mid(first, last - first);
}

// Every folder of the library, groups in order, each folder before its subfolders.
void keywordWalkFolders(ZPLibrary* library, const std::function<void(ZPFolder&)>& visit) {
  // The std::function is declared before the lambda so the lambda can call itself through the
  // reference; the walk is depth-first, visiting a folder before its subfolders.
  std::function<void(const ZPFolderList&)> walk = [&](const ZPFolderList& folders) {
    for (const auto& folder : folders) {
      visit(*folder);
      walk(folder->folders());
    }
  };
  // With no library nothing is visited, so a snapshot made from it is empty.
  if (library)
    for (const auto& group : library->groups()) walk(group->folders());
}

// Photos found are handed to the main thread in batches of this size.
constexpr std::size_t keywordSearchBatch = 64;

// The keyword list changed, and with it what the detail panel shows.
void keywordAnnounce(ZPLibrary* library) {
  if (!library) return;
  // Both signals go out on every call, the keyword list's first.
  Q_EMIT library->notifier()->keywordsChanged();
  Q_EMIT library->notifier()->redetail();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keyword manager

ZPKeywordDialog* ZPKeywordDialog::manageKeywords(ZPWindowContext* context) {
  // The dialog deletes itself when closed (WA_DeleteOnClose), so the returned pointer is good only
  // while the sheet is open.
  if (!context || !context->library()) return nullptr;
  auto* dialog = new ZPKeywordDialog(context);
  dialog->open();
  return dialog;
}

// Each row starts unchanged with index equal to its position in the library's keyword list, which
// is the id photos store and the slot commitChanges rewrites.
ZPKeywordDialog::ZPKeywordDialog(ZPWindowContext* context)
    : QDialog(context ? context->window() : nullptr),
      m_context(context),
      m_contextLifetime(context ? context->lifetime() : nullptr),
      m_library(context ? context->library() : nullptr) {
  // finish() and cancel() end in close(), which therefore also destroys the dialog and runs the
  // destructor's sequence bump.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Keywords"));
  if (m_library) {
    const QStringList& keywords = m_library->keywords();
    for (qsizetype id = 0; id < keywords.size(); ++id) m_rows.push_back({keywords.at(id), id, false, false});
    // Without a library there is no result folder, so searches and addFindResults do nothing.
    m_dummyFolder = std::make_shared<ZPFolder>(m_library);
  }
  m_searchQueue = WorkQueue::createConcurrent(QStringLiteral("zvphoto.keywordSearch"));
  buildDialog();
  reloadTable();
}

ZPKeywordDialog::~ZPKeywordDialog() {
  // A search still running stops at its next look at the number.
  ++*m_searchSequence;
  // The view holds this dialog as its delegate; clearing it keeps the view from calling back into
  // the dialog being destroyed.
  if (m_thumbnailView) m_thumbnailView->setDelegate(nullptr);
}

void ZPKeywordDialog::buildDialog() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(14);

  auto* left = new QVBoxLayout;
  m_keywordTable = new QTableWidget(0, 1, this);
  m_keywordTable->horizontalHeader()->setVisible(false);
  m_keywordTable->horizontalHeader()->setStretchLastSection(true);
  m_keywordTable->verticalHeader()->setVisible(false);
  m_keywordTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_keywordTable->setSelectionMode(QAbstractItemView::SingleSelection);
  m_keywordTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::SelectedClicked);
  m_keywordTable->setShowGrid(false);
  m_keywordTable->setMinimumWidth(220);
  left->addWidget(m_keywordTable, 1);
  auto* tableButtons = new QHBoxLayout;
  m_deleteButton = new QPushButton(QStringLiteral("Delete"), this);
  m_deleteButton->setEnabled(false);
  tableButtons->addWidget(m_deleteButton);
  m_importPopup = new QToolButton(this);
  m_importPopup->setText(QStringLiteral("Import"));
  m_importPopup->setPopupMode(QToolButton::InstantPopup);
  m_importPopup->setMenu(new QMenu(m_importPopup));
  tableButtons->addWidget(m_importPopup);
  tableButtons->addStretch(1);
  left->addLayout(tableButtons);
  columns->addLayout(left);

  auto* right = new QVBoxLayout;
  auto* scroll = new QScrollArea(this);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  m_thumbnailView = new ZPThumbnailView;
  m_thumbnailView->setDelegate(this);
  scroll->setWidget(m_thumbnailView);
  m_thumbnailView->awakeFromNib();
  m_thumbnailView->setLibrary(m_library);
  m_thumbnailView->setFolder(m_dummyFolder);
  if (m_context) m_context->showFilesAsTheyAre(m_thumbnailView);
  // Room for two 130-pixel columns of 120-pixel thumbnails plus 2 pixels and the scroll bar: with
  // a 15-pixel bar the scroll area is at least 277 wide.
  scroll->setMinimumSize(2 * 130 + 2 + scroll->verticalScrollBar()->sizeHint().width(), 300);
  right->addWidget(scroll, 1);
  auto* resultRow = new QHBoxLayout;
  m_countLabel = new QLabel(this);
  resultRow->addWidget(m_countLabel, 1);
  m_jumpButton = new QPushButton(QStringLiteral("Jump"), this);
  m_jumpButton->setEnabled(false);
  resultRow->addWidget(m_jumpButton);
  right->addLayout(resultRow);
  columns->addLayout(right, 1);
  layout->addLayout(columns, 1);

  // The empty title is passed for the default button; the three callbacks are help, cancel and OK
  // in that order.
  AddSheetButtons(
      this, layout, QString(), [this] { giveHelp(); }, [this] { cancel(); }, [this] { ok(); });
  connect(m_deleteButton, &QPushButton::clicked, this, [this] { deleteRow(); });
  connect(m_jumpButton, &QPushButton::clicked, this, [this] { jumpToPhoto(); });
  connect(m_importPopup->menu(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
  // redrawRow's setText raises itemChanged; the m_reloading guard keeps those programmatic changes
  // from being read back as user edits.
  connect(m_keywordTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!m_reloading) setRowText(item->row(), item->text());
  });
  // Selection changes caused by reloadTable's clearing and refilling are ignored; reloadTable
  // picks the row itself afterwards.
  connect(m_keywordTable, &QTableWidget::itemSelectionChanged, this, [this] {
    if (m_reloading) return;
    updateDeleteButton();
    startSearch();
  });
  resize(620, 440);
}

// The keyword selected stays selected wherever the sorting puts it; with none, the first row is
// selected. The table shows a row as its current one from the start, and the photos shown are
// always that row's: a highlighted keyword never stands beside "No Photos".
void ZPKeywordDialog::reloadTable() {
  // The selected Row is copied by value because the sort below moves rows, so its old position
  // says nothing afterwards.
  const int before = m_keywordTable->currentRow();
  std::optional<Row> selected;
  if (!m_keywordTable->selectedItems().isEmpty() && before >= 0 && before < int(m_rows.size()))
    selected = m_rows[std::size_t(before)];
  // The sort is stable, so rows whose keys tie, such as "beach" and "Beach!", keep their previous
  // relative order.
  std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
    return keywordSortKey(a.key).compare(keywordSortKey(b.key), Qt::CaseInsensitive) < 0;
  });
  m_reloading = true;
  m_keywordTable->clearSelection();
  m_keywordTable->setRowCount(int(m_rows.size()));
  for (int row = 0; row < int(m_rows.size()); ++row) {
    // setRowCount keeps existing items, so only rows added since the last reload get a new item.
    if (!m_keywordTable->item(row, 0)) m_keywordTable->setItem(row, 0, new QTableWidgetItem);
    redrawRow(row);
  }
  m_reloading = false;
  // A row is found again by text and id together, since every imported row has id -1; if no row
  // matches, row 0 is selected.
  int select = 0;
  if (selected)
    for (int row = 0; row < int(m_rows.size()); ++row)
      if (m_rows[std::size_t(row)].key == selected->key && m_rows[std::size_t(row)].index == selected->index)
        select = row;
  // With no rows, select is 0 and not less than 0, so the else branch clears the grid and disables
  // Delete directly.
  if (select < int(m_rows.size())) {
    // The selection's change starts the search for that keyword.
    m_keywordTable->selectRow(select);
  } else {
    updateDeleteButton();
    startSearch();
  }
}

void ZPKeywordDialog::redrawRow(int row) {
  QTableWidgetItem* item = m_keywordTable->item(row, 0);
  if (!item || row < 0 || row >= int(m_rows.size())) return;
  // The previous flag is restored rather than cleared, so a call from inside reloadTable leaves
  // its guard on.
  const bool wasReloading = m_reloading;
  m_reloading = true;
  item->setText(m_rows[std::size_t(row)].key);
  // A row marked for deletion shows in red.
  if (m_rows[std::size_t(row)].deleted)
    item->setForeground(QColor(Qt::red));
  else
    item->setData(Qt::ForegroundRole, QVariant());
  m_reloading = wasReloading;
}

void ZPKeywordDialog::setRowText(int row, const QString& text) {
  if (row < 0 || row >= int(m_rows.size())) return;
  Row& r = m_rows[std::size_t(row)];
  // A blank or whitespace-only edit keeps the old key; redrawRow then writes that key back into
  // the cell, shown in red.
  if (text.trimmed().isEmpty()) {
    r.deleted = true;
  } else {
    // What the photos' keyword lists will read back as this one keyword.
    const QString keyword = ZPPhoto::keywordForText(text);
    // On a rejected text the row is unchanged and redrawRow puts its previous text back in the
    // cell.
    if (keyword.isEmpty()) {
      QApplication::beep();  // a single character is no keyword
    } else if (keyword != r.key) {
      r.key = keyword;
      r.renamed = true;
    }
  }
  redrawRow(row);
  updateDeleteButton();
}

// Selecting a row raises itemSelectionChanged, which starts the search for that keyword.
void ZPKeywordDialog::selectRow(int row) { m_keywordTable->selectRow(row); }

void ZPKeywordDialog::updateDeleteButton() {
  const int row = m_keywordTable->currentRow();
  // currentRow can still name a row while nothing is selected, so both are checked.
  const bool selected = !m_keywordTable->selectedItems().isEmpty() && row >= 0 && row < int(m_rows.size());
  m_deleteButton->setEnabled(selected);
  m_deleteButton->setText(selected && m_rows[std::size_t(row)].deleted ? QStringLiteral("Undelete")
                                                                       : QStringLiteral("Delete"));
}

// Delete toggles: a second press on a deleted row undeletes it, and the button's label follows.
void ZPKeywordDialog::deleteRow() {
  const int row = m_keywordTable->currentRow();
  if (row < 0 || row >= int(m_rows.size())) return;
  m_rows[std::size_t(row)].deleted = !m_rows[std::size_t(row)].deleted;
  redrawRow(row);
  updateDeleteButton();
}

// ---- The search

std::shared_ptr<const ZPKeywordDialog::SearchSnapshot> ZPKeywordDialog::makeSnapshot(ZPLibrary* library) {
  // Runs on the main thread; each photo's id vector is copied, and the shared pointers keep the
  // photos alive for the search.
  auto snapshot = std::make_shared<SearchSnapshot>();
  keywordWalkFolders(library, [&](ZPFolder& folder) {
    for (const auto& photo : folder.photos()) snapshot->photos.emplace_back(photo, photo->keywords());
  });
  return snapshot;
}

// Runs on the search queue's thread and reads only the snapshot and the atomic counter.
void ZPKeywordDialog::findPhotosUsing(const SearchSnapshot& snapshot, qint64 keyword, quint64 sequence,
                                      const std::atomic<quint64>& current,
                                      const std::function<void(std::vector<std::shared_ptr<ZPPhoto>>)>& found) {
  std::vector<std::shared_ptr<ZPPhoto>> batch;
  for (const auto& [photo, ids] : snapshot.photos) {
    // The counter is checked before each photo, so a newer selection or a closed dialog stops the
    // scan without flushing the partial batch.
    if (current.load() != sequence) return;
    if (std::find(ids.begin(), ids.end(), keyword) == ids.end()) continue;
    batch.push_back(photo);
    // With 150 matches, found is called with 64, 64 and then 22 photos.
    if (batch.size() >= keywordSearchBatch) found(std::exchange(batch, {}));
  }
  if (!batch.empty()) found(std::move(batch));
}

void ZPKeywordDialog::startSearch() {
  // Pre-incrementing gives this search a number no earlier search has, and every earlier one stops
  // at its next check.
  const quint64 sequence = ++*m_searchSequence;
  // Results are cleared before any early return, so with no selection or an imported row the grid
  // is empty and Jump is off.
  if (m_dummyFolder) m_dummyFolder->photos().clear();
  m_thumbnailView->reloadData();
  m_countLabel->clear();
  m_jumpButton->setEnabled(false);
  const int row = m_keywordTable->currentRow();
  if (m_keywordTable->selectedItems().isEmpty() || row < 0 || row >= int(m_rows.size())) return;
  const qint64 keyword = m_rows[std::size_t(row)].index;
  if (keyword < 0) return;  // imported here: no photo has it
  // The keyword ids are read from a copy made here; the dialog's changes only apply on OK, when
  // every search has been told to stop.
  if (!m_snapshot) m_snapshot = makeSnapshot(m_library);
  // The guard becomes null once the dialog is deleted, which the main-thread callbacks check.
  QPointer<ZPKeywordDialog> guard(this);
  // The task captures its own shared pointers to the snapshot and the counter, so both outlive the
  // dialog; the lambda is mutable so the snapshot can be moved out at the end.
  m_searchQueue->async([snapshot = m_snapshot, current = m_searchSequence, keyword, sequence, guard]() mutable {
    // Each batch is posted to the main thread separately, and addFindResults appends it to what is
    // already shown.
    findPhotosUsing(*snapshot, keyword, sequence, *current, [&](std::vector<std::shared_ptr<ZPPhoto>> photos) {
      WorkQueue::runOnMain([guard, sequence, photos = std::move(photos)] {
        // Results of an earlier selection, or arriving after the sheet closed, are dropped.
        if (guard && guard->searchSequence() == sequence) guard->addFindResults(photos);
      });
    });
    // Photos are let go of on the main thread only, even when the sheet closed meanwhile.
    WorkQueue::runOnMain([snapshot = std::move(snapshot)] {});
  });
}

// After batches of 64 and 22 the label reads "86 photos"; the most recently found photo is the one
// selected.
void ZPKeywordDialog::addFindResults(const std::vector<std::shared_ptr<ZPPhoto>>& photos) {
  if (!m_dummyFolder || photos.empty()) return;
  m_dummyFolder->photos().insert(m_dummyFolder->photos().end(), photos.begin(), photos.end());
  m_thumbnailView->reloadData();
  const std::size_t count = m_dummyFolder->photos().size();
  m_thumbnailView->selectIndexes({std::uint32_t(count - 1)});
  m_countLabel->setText(count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(count));
}

// Answers for the grid from the result folder, empty when there is no library.
unsigned ZPKeywordDialog::numberOfPicturesInCollection(KXPictureCollection*) {
  return m_dummyFolder ? unsigned(m_dummyFolder->photos().size()) : 0;
}

KXImage ZPKeywordDialog::pictureCollectionPictureAtIndex(KXPictureCollection*, unsigned index) {
  if (!m_dummyFolder || index >= m_dummyFolder->photos().size()) return {};
  // An index past the results gives an empty image.
  return ZPThumbnails::thumbnail(m_dummyFolder->photos()[index]);
}

void ZPKeywordDialog::pictureCollectionSelectionChanged(KXPictureCollection* collection) {
  // Jump is enabled only while a found photo is selected.
  if (m_jumpButton) m_jumpButton->setEnabled(collection && !collection->selectedIndexes().empty());
}

// ---- Importing

void ZPKeywordDialog::menuNeedsUpdate() {
  // The menu is rebuilt on every opening, so library windows opened or closed since are listed as
  // they are now.
  QMenu* menu = m_importPopup->menu();
  menu->clear();
  QAction* heading = menu->addAction(QStringLiteral("Import Keywords"));
  heading->setEnabled(false);
  // The numbers match the cases import(int) handles.
  connect(menu->addAction(QStringLiteral("From a Library File…")), &QAction::triggered, this, [this] { import(1); });
  connect(menu->addAction(QStringLiteral("From the Built-in Library")), &QAction::triggered, this,
          [this] { import(2); });
  // The other library windows, by title; each is used only while it lives.
  struct Other {
    QString title;
    ZPWindowContext* context = nullptr;
    // Tracks the other window's lifetime object; the raw context pointer is used only while this
    // is still set.
    QPointer<QObject> alive;
  };
  QList<Other> others;
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance())
    for (QWidget* window : app->orderedDocumentWindows()) {
      auto* other = ZPWindowContext::forView(window);
      // Skips windows without a context, this dialog's own window and windows without a library.
      if (!other || other == parentContext() || !other->library()) continue;
      others.append({window->windowTitle(), other, other->lifetime()});
    }
  // With no other libraries, the menu has no separator and only the fixed items.
  if (others.isEmpty()) return;
  std::sort(others.begin(), others.end(),
            [](const Other& a, const Other& b) { return a.title.compare(b.title, Qt::CaseInsensitive) < 0; });
  menu->addSeparator();
  for (const Other& other : others) {
    connect(menu->addAction(other.title), &QAction::triggered, this,
            [this, source = other.context, alive = other.alive] {
              // The window may have closed while the menu was open; its action then does nothing.
              if (alive) importFromLibrary(source->library());
            });
  }
}

void ZPKeywordDialog::import(int index) {
  QString path;
  if (index == 1) {
    KXFilePanelRequest request;
    request.message = QStringLiteral("Select a library to import keywords from");
    request.allowedTypes = {QStringLiteral("ZVphoto")};
    KXFilePanel panel(request, this);
    panel.setPackageExtensions({QStringLiteral("ZVphoto")});
    const QStringList chosen = panel.runModal();
    if (chosen.isEmpty()) return;
    // The chosen file is mapped to a library path; an empty answer stops the import below.
    path = ZPAppController::libraryPathFor(chosen.front());
  } else if (index == 2) {
    path = g_builtinLibraryPath;
  } else {
    return;
  }
  if (path.isEmpty()) return;
  // A library open in a window gives its keywords as they are now.
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance())
    if (auto* open = ZPWindowContext::forView(app->windowForFile(path)))
      if (open->library()) {
        importFromLibrary(open->library());
        return;
      }
  QStringList keywords;
  // If the library can't be read, an alert is shown and the rows are left as they were.
  if (!ZPKeywordImport::readLibraryKeywords(path, &keywords)) {
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("Can't import keywords"),
        QStringLiteral("I can't open the library \"%1\" so I can't read its keywords.").arg(path));
    return;
  }
  importKeywords(keywords);
}

void ZPKeywordDialog::importFromLibrary(ZPLibrary* library) {
  if (library) importKeywords(library->keywords());
}

void ZPKeywordDialog::importKeywords(const QStringList& keywords) {
  // Case-folded texts of every row, deleted and renamed rows included, so an import matching any
  // listed text adds nothing.
  std::unordered_set<QString> listed;
  for (const Row& row : m_rows) listed.insert(row.key.toCaseFolded());
  bool added = false;
  // Walks the list backwards, so among imported texts equal without regard to case the last one is
  // kept: ["Sky", "sky"] gives one row "sky".
  for (qsizetype i = keywords.size(); i-- > 0;) {
    // Imported texts become keywords the photos' keyword lists read back whole.
    const QString keyword = ZPPhoto::keywordForText(keywords.at(i));
    if (keyword.isEmpty() || !listed.insert(keyword.toCaseFolded()).second) continue;
    // New rows get id -1: no photo carries them, so selecting one shows no photos.
    m_rows.push_back({keyword, -1, false, false});
    added = true;
  }
  // Reloading re-sorts the new rows into place and keeps the current selection.
  if (added) reloadTable();
}

// ---- Ending

bool ZPKeywordDialog::commitChanges() {
  // Searches read only their snapshot; this makes any still running stop.
  ++*m_searchSequence;
  if (!m_library) return false;
  QStringList& words = m_library->mutableKeywords();
  // Ids are valid only below the list's length as it was before any text is appended.
  const qsizetype count = words.size();
  bool changed = false;
  std::unordered_set<qint64> deleted;
  // Existing keywords first (renames and deletions), so that a keyword imported under a text
  // that a rename gives up is still added.
  for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
    const Row& row = *it;
    // Imported rows and ids outside the list are left to the next loop.
    if (row.index < 0 || row.index >= count) continue;
    if (row.deleted) {
      // A deleted keyword's text stays in the list, so no other id shifts; only the photos'
      // references to it are removed below.
      deleted.insert(row.index);
      changed = true;
    } else if (row.renamed) {
      // A rename writes the new text into the id's slot, so every photo carrying that id shows it
      // without its own ids changing.
      words[row.index] = row.key;
      changed = true;
    }
  }
  for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
    const Row& row = *it;
    // Only imported rows that are not marked deleted remain.
    if (row.index >= 0 || row.deleted) continue;
    const QString folded = row.key.toCaseFolded();
    if (std::none_of(words.cbegin(), words.cend(), [&](const QString& w) { return w.toCaseFolded() == folded; }))
      words.append(row.key);
    changed = true;
  }
  // When nothing changed the library, the undo history and the photos are left alone.
  if (!changed) return false;

  // Keywords of one text (without regard to case) become one: every photo refers to the first id
  // with that text, once. So renaming a keyword to another's text merges the two, and a keyword
  // imported under an existing text adds nothing new.
  std::unordered_map<QString, qint64> firstIdOfText;
  std::unordered_map<qint64, qint64> mergedInto;
  // With words ["Sky", "Sea", "sky"] the map gives sky→0, sea→1 and mergedInto {2→0}; renaming
  // "Sea" to "SKY" would also add 1→0.
  for (qsizetype id = 0; id < words.size(); ++id) {
    const auto [it, inserted] = firstIdOfText.emplace(words.at(id).toCaseFolded(), id);
    if (!inserted) mergedInto.emplace(id, it->second);
  }
  keywordWalkFolders(m_library, [&](ZPFolder& folder) {
    for (const auto& photo : folder.photos()) {
      const std::vector<qint64>& ids = photo->keywords();
      bool touches = false;
      // Photos whose ids meet neither set are skipped and never given a new id vector.
      for (qint64 id : ids) touches = touches || deleted.count(id) || mergedInto.count(id);
      if (!touches) continue;
      std::vector<qint64> kept;
      kept.reserve(ids.size());
      for (qint64 id : ids) {
        if (deleted.count(id)) continue;
        if (auto m = mergedInto.find(id); m != mergedInto.end()) id = m->second;
        // Merged ids collapse to one and the first occurrence keeps its place: ids [2, 5, 0] with
        // 2→0 become [0, 5].
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
      }
      photo->setKeywords(std::move(kept));
    }
  });

  // The commit itself is not undoable: with the window alive its undo history is cleared and it is
  // marked dirty, otherwise only the library is marked changed.
  if (ZPWindowContext* context = parentContext()) {
    context->undo().manager()->clearUndo();
    context->markDirty();
  } else {
    m_library->markChanged();
  }
  keywordAnnounce(m_library);
  return true;
}

void ZPKeywordDialog::ok() {
  // The sheet closes whether or not anything changed.
  commitChanges();
  finish();
}

void ZPKeywordDialog::jumpToPhoto() {
  // The found photo is held by its own shared pointer before the commit and the close that follow.
  std::shared_ptr<ZPPhoto> photo;
  const auto selected = m_thumbnailView->selectedIndexes();
  if (m_dummyFolder && !selected.empty() && *selected.begin() < m_dummyFolder->photos().size())
    photo = m_dummyFolder->photos()[*selected.begin()];
  commitChanges();
  // A photo removed from the library since it was found is not jumped to.
  if (photo && m_library && parentContext() && ZPLibraryTree::folderForPhoto(parentContext()->library(), photo.get()))
    Q_EMIT m_library->notifier()->photoForced(photo.get());
  finish();
}

// The rows are discarded; nothing is written to the library.
void ZPKeywordDialog::cancel() { finish(); }

void ZPKeywordDialog::finish() {
  // Bumping the counter stops running searches; their queued batches fail the sequence check or
  // find the guard null.
  ++*m_searchSequence;
  close();
}

void ZPKeywordDialog::giveHelp() {
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showHelpTopic(QStringLiteral("18"));
}

// ---------------------------------------------------------------------------------------------
// Add keyword

ZPAddKeywordDialog* ZPAddKeywordDialog::addKeyword(ZPWindowContext* context) {
  // Same rules as manageKeywords: nothing opens without a context and library, and the sheet
  // deletes itself on close.
  if (!context || !context->library()) return nullptr;
  auto* dialog = new ZPAddKeywordDialog(context);
  dialog->open();
  return dialog;
}

ZPAddKeywordDialog::ZPAddKeywordDialog(ZPWindowContext* context)
    : QDialog(context ? context->window() : nullptr),
      m_context(context),
      m_contextLifetime(context ? context->lifetime() : nullptr) {
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Add Keyword"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);
  layout->addWidget(new QLabel(QStringLiteral("Add this keyword to the selected photos:"), this));
  auto* row = new QHBoxLayout;
  m_keywordField = new QLineEdit(this);
  row->addWidget(m_keywordField, 1);
  m_keywordPopup = new QToolButton(this);
  // The popup lists the library's keywords, or nothing when there is no library.
  UpdateKeyWordPopup(context && context->library() ? context->library()->keywords() : QStringList(), m_keywordPopup);
  row->addWidget(m_keywordPopup);
  layout->addLayout(row);
  // The returned button is the Add button that enableOk enables and disables.
  m_okButton = AddSheetButtons(
      this, layout, QStringLiteral("Add"), [this] { giveHelp(); }, [this] { cancel(); },
      [this] { addKeywordToPhotos(); });
  connect(m_keywordField, &QLineEdit::textChanged, this, [this] { enableOk(); });
  // Choosing a listed keyword fills the field, whose textChanged then runs enableOk.
  connect(m_keywordPopup->menu(), &QMenu::triggered, this, [this](QAction* item) { addFromList(item->text()); });
  setMinimumWidth(380);
}

QString ZPAddKeywordDialog::keyword() const { return m_keywordField->text(); }

void ZPAddKeywordDialog::setKeyword(const QString& keyword) { m_keywordField->setText(keyword); }

void ZPAddKeywordDialog::addFromList(const QString& keyword) { setKeyword(keyword); }

void ZPAddKeywordDialog::enableOk() {
  // A blank field just closes; a text that makes no keyword (one character) can't be added.
  const QString text = keyword();
  m_okButton->setEnabled(text.trimmed().isEmpty() || !ZPPhoto::keywordForText(text).isEmpty());
}

void ZPAddKeywordDialog::addKeywordToPhotos() {
  // The lifetime object is checked before the context is used, since the window may have closed
  // while the sheet was open.
  const QPointer<QObject> alive = m_contextLifetime;
  ZPWindowContext* context = m_context;
  ZPLibrary* library = alive ? context->library() : nullptr;
  const QString keyword = ZPPhoto::keywordForText(this->keyword());
  // A blank field or a closed window closes the sheet with nothing changed.
  if (this->keyword().trimmed().isEmpty() || !library) {
    cancel();
    return;
  }
  if (keyword.isEmpty()) return;  // OK is off for such a text
  // Nothing selected also closes the sheet without registering an undo step.
  const ZPPhotoList photos = context->selectedPhotos();
  if (photos.empty()) {
    cancel();
    return;
  }
  ZPWindowUndo& undo = context->undo();
  // One photo registers an undo for that photo; several register one for the photos of the
  // window's shown folder, both as keyword changes.
  const bool registered =
      photos.size() == 1
          ? undo.registerUndo(ZPWindowUndo::UndoPhoto{photos.front().get()}, ZPWindowUndo::kKeywords)
          : undo.registerUndo(ZPWindowUndo::UndoFolderPhotos{context->shownFolder()}, ZPWindowUndo::kKeywords);
  if (!registered) return;  // the sheet stays and nothing changes
  // The text is appended to each photo's keywords and read again, as the detail panel's keyword
  // field does: "sunset beach" adds two keywords in both places.
  const QString typed = this->keyword();
  // The whole typed text is compared with each of a photo's keyword texts, so "Sunset" is skipped
  // on a photo that already has "sunset".
  const QString folded = typed.trimmed().toCaseFolded();
  const QStringList& words = library->keywords();
  for (const auto& photo : photos) {
    bool has = false;
    for (qint64 id : photo->keywords())
      has = has || (id >= 0 && id < words.size() && words.at(id).toCaseFolded() == folded);
    if (has) continue;
    // The old ids are kept so the photo's original order survives the reparse below.
    const std::vector<qint64> before = photo->keywords();
    photo->setKeywordList(photo->keywordList() + QLatin1Char(' ') + typed);
    // A word the photo already has is not added again ("sunset beach" on a photo with "sunset").
    std::vector<qint64> kept = before;
    for (qint64 id : photo->keywords())
      if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    // The ids the reparse produced that the photo lacked are appended after its old ones.
    photo->setKeywords(kept);
  }
  // The change is announced only when withdrawIfUnchanged answers false, that is, when the undo
  // step stays.
  if (!undo.withdrawIfUnchanged()) keywordAnnounce(library);
  cancel();
}

// Closing also deletes the sheet, since it was made with WA_DeleteOnClose.
void ZPAddKeywordDialog::cancel() { close(); }

void ZPAddKeywordDialog::giveHelp() {
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showHelpTopic(QStringLiteral("12"));
}
