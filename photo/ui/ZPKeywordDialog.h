#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

#include "KXPictureCollection.h"
#include "ZPPhoto.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class WorkQueue;
class ZPFolder;
class ZPLibrary;
class ZPThumbnailView;
class ZPWindowContext;

// The keyword manager: a sheet on a library window listing the library's keywords. Keywords are
// renamed in place, deleted and undeleted, and imported from another library; for the selected
// keyword the photos carrying it are found in the background and shown in a small grid, from
// which one photo can be jumped to. Changes apply only on OK or Jump, as one step that clears the
// window's undo history.
class ZPKeywordDialog : public QDialog, public KXPictureCollectionDelegate {
  Q_OBJECT
 public:
  // One keyword as the manager shows it.
  struct Row {
    QString key;        // the text shown (after a rename, the new text)
    qint64 index = -1;  // the keyword's id, or -1 for a keyword imported here
    bool deleted = false;
    bool renamed = false;
  };

  // Makes the manager for the window and opens it as a sheet.
  static ZPKeywordDialog* manageKeywords(ZPWindowContext* context);

  explicit ZPKeywordDialog(ZPWindowContext* context);
  ~ZPKeywordDialog() override;

  // Actions.
  void ok();
  void cancel();
  void deleteRow();
  // 1: a library chosen in an open panel; 2: the built-in library; others do nothing.
  void import(int index);
  void importFromLibrary(ZPLibrary* library);
  void jumpToPhoto();
  void giveHelp();
  // The import pull-down's menu is about to open: its fixed items, then the other library windows.
  void menuNeedsUpdate();

  // A row's text was edited: a text becomes the keyword's new text (as a keyword the photos'
  // keyword lists read back whole); an empty text marks the row for deletion.
  void setRowText(int row, const QString& text);
  void selectRow(int row);
  // Adds the keywords not yet listed (without regard to case) as new rows.
  void importKeywords(const QStringList& keywords);
  // Applies the rows to the library; answers whether anything changed.
  bool commitChanges();

  const std::vector<Row>& rows() const { return m_rows; }
  QTableWidget* keywordTable() const { return m_keywordTable; }
  ZPThumbnailView* thumbnailView() const { return m_thumbnailView; }
  QPushButton* deleteButton() const { return m_deleteButton; }
  QPushButton* jumpButton() const { return m_jumpButton; }
  QLabel* countLabel() const { return m_countLabel; }
  QToolButton* importPopup() const { return m_importPopup; }
  const std::shared_ptr<ZPFolder>& dummyFolder() const { return m_dummyFolder; }
  quint64 searchSequence() const { return m_searchSequence->load(); }

  // The grid's delegate answers: the photos found.
  unsigned numberOfPicturesInCollection(KXPictureCollection* collection) override;
  KXImage pictureCollectionPictureAtIndex(KXPictureCollection* collection, unsigned index) override;
  std::optional<double> pictureCollectionImageSize(KXPictureCollection*) override { return 120.0; }
  std::optional<bool> pictureCollectionAllowsMultipleSelection(KXPictureCollection*) override { return false; }
  std::optional<bool> pictureCollectionIsMutable(KXPictureCollection*) override { return false; }
  void pictureCollectionSelectionChanged(KXPictureCollection* collection) override;

  // What a search reads: every photo of the library in walking order, with a copy of its keyword
  // ids, made on the main thread. Searches never touch the live photos' keyword arrays.
  struct SearchSnapshot {
    std::vector<std::pair<std::shared_ptr<ZPPhoto>, std::vector<qint64>>> photos;
  };
  static std::shared_ptr<const SearchSnapshot> makeSnapshot(ZPLibrary* library);
  // The photos of the snapshot carrying the keyword, handed out in batches while the sequence
  // number stays `sequence`. Runs on any thread.
  static void findPhotosUsing(const SearchSnapshot& snapshot, qint64 keyword, quint64 sequence,
                              const std::atomic<quint64>& current,
                              const std::function<void(std::vector<std::shared_ptr<ZPPhoto>>)>& found);

 private:
  void buildDialog();
  void reloadTable();
  void redrawRow(int row);
  void startSearch();
  void addFindResults(const std::vector<std::shared_ptr<ZPPhoto>>& photos);
  void updateDeleteButton();
  void finish();

  QTableWidget* m_keywordTable = nullptr;
  ZPThumbnailView* m_thumbnailView = nullptr;
  QPushButton* m_deleteButton = nullptr;
  QPushButton* m_jumpButton = nullptr;
  QLabel* m_countLabel = nullptr;
  QToolButton* m_importPopup = nullptr;
  // The window's context, used only while the window's lifetime object lives.
  ZPWindowContext* parentContext() const { return m_contextLifetime ? m_context : nullptr; }
  ZPWindowContext* m_context = nullptr;
  QPointer<QObject> m_contextLifetime;
  ZPLibrary* m_library = nullptr;
  std::shared_ptr<WorkQueue> m_searchQueue;
  std::vector<Row> m_rows;
  std::shared_ptr<ZPFolder> m_dummyFolder;
  // Shared with running searches, which stop as soon as it moves on.
  std::shared_ptr<std::atomic<quint64>> m_searchSequence = std::make_shared<std::atomic<quint64>>(0);
  std::shared_ptr<const SearchSnapshot> m_snapshot;
  bool m_reloading = false;
};

// The add-keyword sheet: one keyword added to every photo selected in the window's grid, as one
// undoable step.
class ZPAddKeywordDialog : public QDialog {
  Q_OBJECT
 public:
  static ZPAddKeywordDialog* addKeyword(ZPWindowContext* context);
  explicit ZPAddKeywordDialog(ZPWindowContext* context);

  // Actions.
  void addFromList(const QString& keyword);
  void addKeywordToPhotos();
  void cancel();
  void giveHelp();

  QString keyword() const;
  void setKeyword(const QString& keyword);
  QLineEdit* keywordField() const { return m_keywordField; }
  QToolButton* keywordPopup() const { return m_keywordPopup; }
  QPushButton* okButton() const { return m_okButton; }

 private:
  void enableOk();

  QToolButton* m_keywordPopup = nullptr;
  QLineEdit* m_keywordField = nullptr;
  QPushButton* m_okButton = nullptr;
  // The window's context, used only while the window's lifetime object lives.
  ZPWindowContext* m_context = nullptr;
  QPointer<QObject> m_contextLifetime;
};
