#include "ZPWindowContext.h"

#include "KXDocumentWC.h"
#include "KXDocumentWindow.h"
#include "KXFilePanel.h"
#include "ZPLibrary.h"
#include "ZPPictureRequest.h"
#include "ZPThumbnailView.h"

#include <QPointer>
#include <QStringList>

// Every library window's controller is a document window controller that is also its parts'
// context; any other document window has none.
ZPWindowContext* ZPWindowContext::forView(QWidget* view) {
  return dynamic_cast<ZPWindowContext*>(KXDocumentWC::controllerForWidget(view));
}

bool ZPWindowContext::canChangeSelectedPhotos() const {
  return !selectedIndexes().empty() && library() && !library()->isLocked();
}

void ZPWindowContext::beginFileSheet(const KXFilePanelRequest& request,
                                     const std::function<void(KXFilePanel& panel)>& prepare,
                                     std::function<void(const QStringList& paths)> chosen) {
  auto* panel = new KXFilePanel(request, window());
  if (prepare) prepare(*panel);
  QPointer<QObject> alive(lifetime());
  panel->beginSheet(window(), [alive, chosen = std::move(chosen)](const QStringList& paths) {
    if (alive && chosen) chosen(paths);
  });
}

void ZPWindowContext::showFilesAsTheyAre(ZPThumbnailView* grid) {
  QObject* window = lifetime();
  if (!grid || !window) return;
  // A cell as it is drawn, scrolled in or of a folder just shown, shows its file as it is now.
  QObject::connect(grid, &ZPThumbnailView::photosDrawn, window,
                   [](const ZPPhotoList& photos) { ZPPictureRequest::freshen(photos); });
}
