#pragma once

#include "ZPPhoto.h"

#include <QString>
#include <QStringList>

class ZPOrphanDialog;
class ZPWindowContext;
struct ZPWindowParts;

// The Trash command, the look-alike search and the search for orphan files of one library
// window. The window owns it and hands it its context and its parts, among them the find part
// (which makes the folders of the special groups) and the import (which adds the photos found);
// the command table's rows of these commands run here, and the look-alike and orphan sheets it
// opens report here.
class ZPWindowTrash {
 public:
  ZPWindowTrash(ZPWindowContext& context, const ZPWindowParts& parts);
  ZPWindowTrash(const ZPWindowTrash&) = delete;
  ZPWindowTrash& operator=(const ZPWindowTrash&) = delete;

  // Moves the image files of the selected photos (detailPhotoOnly: of the shown photo) to the
  // desktop's Trash after asking. The photos of the files that went leave every folder (those
  // of "Undeleted Files" excepted) and the undo history is cleared; photos whose files the Trash
  // refused stay as they were, are gathered as copies in a new "Undeleted Files" folder, and an
  // alert gives the reason. Photos whose files are lost are passed over; none left: a beep.
  void trash(bool detailPhotoOnly);

  // Find Duplicates: the look-alike sheet on the photos of the shown folder; when it is done it
  // hands its result to displayDuplicates.
  void findDuplicates();
  // The look-alikes found (copies captioned with their group number) in a new folder "Duplicates
  // in <shown folder>" of "Search Results", shown, then a beep; none: an alert says so.
  void displayDuplicates(const ZPPhotoList& photos);

  // Find Orphans: a folder panel as a sheet, then findOrphansCore on the chosen folder.
  void findOrphans();
  // Walks the folder on a worker (a sheet offers Cancel), then offers the image files no photo
  // uses in the orphan sheet, or says that there are none. Only the files the library does not
  // know are opened, to look at their first bytes.
  void findOrphansCore(const QString& directory);
  // `pictures`: the files below `directory` that hold a picture and that the library did not know.
  void orphansFound(const QString& directory, const QStringList& pictures);
  // The orphan sheet ended: with success the ticked files become photos of a new dated folder of
  // "Search Results" (one undoable step), which is shown.
  void orphansPicked(ZPOrphanDialog* dialog, bool success);

 private:
  ZPWindowContext& m_context;
  const ZPWindowParts& m_parts;
};
