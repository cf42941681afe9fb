#pragma once

// The help window's text view: a draft view that zooms (its bounds are its size divided by the
// zoom, the painter is scaled and event points divided by it), gives its scroll view the limits
// of the topic shown, and tells its window's controller when it gets the keyboard focus.
// Main thread only.

#include "QNDraftView.h"

#include <QPointer>

class KXQuintorHelpWC;

class KXQuintorHelpView : public QNDraftView {
  Q_OBJECT
 public:
  explicit KXQuintorHelpView(QWidget* parent = nullptr);
  ~KXQuintorHelpView() override;

  // Out of line: the guarded pointer needs the whole window controller class.
  KXQuintorHelpWC* windowController() const;
  void setWindowController(KXQuintorHelpWC* controller);

  // Zooms the text: the pane's scale follows, the lines are laid out afresh, the scroll limits
  // follow a moment later and "qnv.zoomChange" is posted with the view. Nothing without a pane or
  // when nothing changes; a zoom that is no positive number is ignored.
  void setZoomValue(double zoom) override;
  // The vertical scroll bar spans the cps of the topic shown; the help text never scrolls
  // sideways.
  void setScrollLimits() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QPointer<KXQuintorHelpWC> m_windowController;
};
