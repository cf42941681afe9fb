#pragma once

#include <QtGlobal>

#include <memory>

class QDialog;
class ZPFolder;
class ZPLibrary;
class ZPWindowContext;
struct ZPFindCriteria;
struct ZPFindWordArrays;

// Find and Find Next of one library window, and the dated folders of the special groups that
// searches and other commands (the trash's) fill. The window owns it and hands it its context;
// the command table's rows of these commands run here, and the find sheet it opens reports here.
class ZPWindowFind {
 public:
  explicit ZPWindowFind(ZPWindowContext& context);
  ZPWindowFind(const ZPWindowFind&) = delete;
  ZPWindowFind& operator=(const ZPWindowFind&) = delete;

  // Edit > Find…: the find sheet on the window; it ends in findSheetFinished.
  void find();
  // The find sheet ended. With success: a collecting search gets a new dated folder in the
  // "Search Results" group first (one undo step, nothing at all when that fails), then the search
  // runs from the start the criteria name, and the new folder is shown.
  void findSheetFinished(QDialog* sheet, bool success, ZPFindCriteria* criteria);
  // Edit > Find Next: the process-wide criteria again, from after the grid's selection; enabled
  // once a search has run, and nothing before.
  void findNext();
  static bool validateFindNext();
  // One search run: shows the next match (its folder opened and shown, the photo selected and
  // scrolled to), selects all matches of the shown folder, or copies every match into the store
  // folder. No match, no groups or nothing to select in: a beep.
  void findAgain(const ZPFindCriteria& criteria, const ZPFindWordArrays& words, bool startAfterSelection,
                 ZPFolder* storeFolder);
  // A new dated folder in the library's special group of the type (1 search results, 2 undeleted
  // files), registered for undo ("Add Search Results"); null when it can't be made.
  std::shared_ptr<ZPFolder> makeSpecialGroupFolder(qint32 type);

 private:
  ZPLibrary* library() const;

  ZPWindowContext& m_context;
};
