#pragma once

#include <QPointer>
#include <QWidget>

#include "KXPropertyView.h"

#include <memory>
#include <vector>

class ZPDetailController;
class ZPLibrary;
class ZPPhoto;
class ZPWindowContext;
class ZPWindowDetail;

// The base of the detail panel's panes: each refreshes when the library signals updateDetail()
// (selectionChanged, which subclasses extend, calling this one first),
// and knows whether there is a detail photo and whether its image file is lost. Controls that
// need a photo, or a photo whose file is there, follow these two states.
class ZPDetailBaseVC : public QWidget, public KXEditAborting {
  Q_OBJECT
 public:
  explicit ZPDetailBaseVC(ZPDetailController* detail, QWidget* parent = nullptr);
  ~ZPDetailBaseVC() override;

  virtual void selectionChanged();
  // Panes with fields of their own put the shown photo's value back.
  bool abortEditing(QWidget*) override { return false; }
  bool havePhoto() const { return m_havePhoto; }
  bool missingFile() const { return m_missingFile; }

  ZPDetailController* detail() const;
  // The window's context and its detail part (the panel's commands); null once the window is gone
  // or has shut the panel down.
  ZPWindowContext* context() const;
  ZPWindowDetail* part() const;
  ZPLibrary* library() const;
  std::shared_ptr<ZPPhoto> photo() const;

 protected:
  // Enabled exactly when there is a photo / when there is a photo whose file is there.
  void enableWithPhoto(QWidget* control) { m_photoControls.push_back(control); }
  void enableWithFile(QWidget* control) { m_fileControls.push_back(control); }
  // Signals redrawPhoto for the photo (the grid redraws its cell).
  void postRedraw(const std::shared_ptr<ZPPhoto>& photo) const;

  bool m_editingStarted = false;

 private:
  QPointer<ZPDetailController> m_detail;
  ZPLibrary* m_library = nullptr;
  bool m_havePhoto = false;
  bool m_missingFile = true;
  std::vector<QPointer<QWidget>> m_photoControls;
  std::vector<QPointer<QWidget>> m_fileControls;
};
