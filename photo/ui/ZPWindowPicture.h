#pragma once

#include "ZPPhoto.h"
#include "ZPWindowUndo.h"

#include <QString>

#include <memory>

class QAction;
class ZPWindowContext;

// How the photos of one library window are cropped and filtered: Crop and its proportions, Clear
// Crop, Select Uncropped and the effect sets. The window's parts hold it; the command table's rows
// of these commands run here and ask it whether they are offered. It sees the window through its
// context, which starts and ends a crop on the image view; every change is an undo step first.
class ZPWindowPicture {
 public:
  explicit ZPWindowPicture(ZPWindowContext& context);
  ZPWindowPicture(const ZPWindowPicture&) = delete;
  ZPWindowPicture& operator=(const ZPWindowPicture&) = delete;

  // Starts cropping the shown photo, or cancels a crop in progress. Offered for one selected photo
  // whose file is there, in a library that can change; titled "Cancel Crop" while cropping. A crop
  // of a photo whose own file a save is writing over waits for it, the window held meanwhile.
  void crop();
  bool validateCrop(QAction* item) const;
  void clearCrop();
  // The crop proportion by index (0: free); the image view starts a crop of that proportion.
  // Offered when the library can change; checked for the chosen proportion.
  void setCropSize(int tag);
  bool validateCropSize(QAction* item) const;
  // The photos whose crop does not fit the chosen proportion; offered when one is chosen.
  void selectUncropped();
  bool canSelectUncropped() const;
  // The effect set of that name replaces the effects of every selected photo (each photo gets its
  // own copy of the set's entries).
  void applyEffectSet(const QString& name);
  // A photo's crop is about to change. The one place a crop change is recorded: for now it only
  // marks the library changed. False would refuse the change.
  bool recordCrop(const std::shared_ptr<ZPPhoto>& photo);

 private:
  bool isLocked() const;
  // Whether a crop may start on the photo shown: not while a save writes over its file (the
  // window is then held until the file has landed).
  bool mayStartCrop();

  using enum ZPWindowUndo::UndoName;
  using UndoPhoto = ZPWindowUndo::UndoPhoto;

  ZPWindowContext& m_context;
};
