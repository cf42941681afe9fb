#pragma once

#include <QObject>

class ZPFileRef;
class ZPLibrary;
class ZPPhoto;

// The signals carry addresses of objects the library holds; a listener compares them or looks
// them up, so their classes need not be known where the signals are declared.
Q_DECLARE_OPAQUE_POINTER(ZPPhoto*)
Q_DECLARE_OPAQUE_POINTER(const ZPFileRef*)

// What changes in a library, announced to its windows, panes and dialogs. The library owns one;
// a listener connects with a context object of its own, so it is disconnected when it goes, and a
// change announced on another thread reaches it queued on the thread it lives on (the main one).
//
// Whoever emits has settled the state the signal speaks of: a listener reads the photo, the file
// reference or the library in answer and finds it as it is now, whatever order listeners come in.
class ZPLibraryNotifier : public QObject {
  Q_OBJECT

 public:
  explicit ZPLibraryNotifier(ZPLibrary* library);
  ZPLibrary* library() const { return m_library; }

 Q_SIGNALS:
  // The photo selected in the library's window, or none (nullptr).
  void photoSelected(ZPPhoto* photo);
  // The photo to show whatever the selection (its folder is shown and it is selected).
  void photoForced(ZPPhoto* photo);
  // The photo's picture or edits changed.
  void photoChanged(ZPPhoto* photo);
  // The photo's thumbnail is ready, or its cell shows something new (a mark, a name, a date).
  void thumbnailChanged(ZPPhoto* photo);
  // The photo's cell needs drawing again.
  void redrawPhoto(ZPPhoto* photo);
  // The crop of the photo shown moved (while it is edited, too).
  void cropChanged(ZPPhoto* photo);
  // Edits pending in views (a crop being dragged) are to be settled now.
  void normalizeEdits();
  // The detail panel reads its photo again.
  void redetail();
  // The detail panes show the panel's photo again.
  void updateDetail();
  // The keyword list changed.
  void keywordsChanged();
  // The library is about to be numbered and written.
  void saving();
  // The file behind the reference was written anew; every photo of it already shows the new file.
  void fileChanged(const ZPFileRef* file);

 private:
  ZPLibrary* m_library;
};
