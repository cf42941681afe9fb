#pragma once

class ZPWindowContext;

// The commands of one library window that hand the selected photos to a dialog (renaming their
// image files, changing the files' dates, keywords) and Show in File Manager. The window's parts
// hold it; the command table's rows of these commands run here and ask it whether they are
// offered. It sees the window through its context, which the dialogs are given too.
class ZPWindowFiles {
 public:
  explicit ZPWindowFiles(ZPWindowContext& context);
  ZPWindowFiles(const ZPWindowFiles&) = delete;
  ZPWindowFiles& operator=(const ZPWindowFiles&) = delete;

  void renameFiles();
  void adjustDate();
  // Date Series needs two photos.
  void incrementDate();
  bool canIncrementDate() const;
  void addKeyword();
  void manageKeywords();
  bool canManageKeywords() const;
  // Shows the selected photos' files in the file manager.
  void reveal();

 private:
  ZPWindowContext& m_context;
};
