#include "ZPWindowContext.h"

#include "KXDocumentWC.h"

// Every library window's controller is a document window controller that is also its parts'
// context; any other document window has none.
ZPWindowContext* ZPWindowContext::forView(QWidget* view) {
  return dynamic_cast<ZPWindowContext*>(KXDocumentWC::controllerForWidget(view));
}
