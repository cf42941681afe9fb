#pragma once

#include <QPointer>
#include <QSplitter>

class KXDocumentWindow;
class KXSidePanelAnimation;
class QWidget;
class ZPDetailController;
class ZPLibrary;
class ZPWindowContext;
struct ZPFindCriteria;
struct ZPWindowParts;

// The detail panel of one library window: it stands at the right edge of the window beside the
// panes, in one host without a layout that is the window's central widget; View > Show Detail
// ("toggleDetail:") slides it in or out (0.33 s) and the choice is kept for new windows. The
// window's parts hold it; the command table's rows of these commands run here. It sees the window
// through its context; its buttons run the commands of the parts that own them (stepping through
// the photos and Delete are the photos part's, Trash the trash's, the quick search the find's), and
// the panes it stands beside are handed to it when the panel is built.
class ZPWindowDetail {
 public:
  ZPWindowDetail(ZPWindowContext& context, const ZPWindowParts& parts);
  ZPWindowDetail(const ZPWindowDetail&) = delete;
  ZPWindowDetail& operator=(const ZPWindowDetail&) = delete;

  // Makes the panel and the host, moves the window's panes (the splitter of the navigator, the
  // grid and the image view) into it and shows it in the window. The panel's controller is a child
  // of the window's lifetime object; the host and the panel's view are widgets of the window.
  void buildDetailPanel(KXDocumentWindow* window, QSplitter* panes);
  ZPDetailController* detailController() const;
  QWidget* detailView() const;
  // The host of the panes and the panel; the window lays it out again on every resize of it.
  QWidget* detailHost() const { return m_detailHost; }
  bool isDetailShown() const { return m_detailShown; }
  bool isDetailSliding() const;
  // Slides the panel in or out; without animation it is placed at once.
  void toggleDetail(bool animate);
  // The panes take the host's width less the shown panel's; nothing moves while it slides.
  void layoutDetailHost();
  // The panel's previous/next control.
  void stepDetailPhoto(bool forward);
  // The file pane's Delete and Trash buttons.
  void deleteDetailPhoto();
  void trashDetailPhoto();
  bool canTrashDetailPhoto() const;
  // The panel's search field.
  void quickSearch(ZPFindCriteria* criteria);
  // The window went to the background: the keyboard focus doesn't stay in the panel, so coming
  // back, keys go to the grid.
  void windowDidResignMain();

 private:
  ZPLibrary* library() const;

  ZPWindowContext& m_context;
  const ZPWindowParts& m_parts;
  // The window's panes, which the panel stands beside.
  QPointer<QSplitter> m_panes;
  QPointer<ZPDetailController> m_detailController;
  QWidget* m_detailHost = nullptr;
  QPointer<KXSidePanelAnimation> m_detailAnimation;
  bool m_detailShown = true;
};
