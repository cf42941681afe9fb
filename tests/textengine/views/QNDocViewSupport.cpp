/*
 * Runs the document-view test helpers. Each fixture test runs between an engine start and stop.
 * SetText inserts at the body start. Show binds the engine document to a fake view with one fresh
 * pane. Draw renders into a white image, and InkedRows measures where ink landed in it.
 */
#include "QNDocViewSupport.h"

#include "QNDocument.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include <QPainter>

#include <algorithm>

namespace qnviewtest {

void DocFixture::SetUp() { ASSERT_TRUE(StartQuintorEngine()); }

void DocFixture::TearDown() { StopQuintorEngine(); }

void SetText(QNDocument* doc, const QString& text) {
  DocRange at{doc->quintorDoc(), kBody, kBody};
  ReplaceRangeSimpleWithString(&at, nullptr, text);
}

Pane* Show(QNDocument* doc, FakeView* view) {
  QuintorDoc* d = doc->quintorDoc();
  d->window = view;
  // Lines wrap to the view.
  d->docProps.ignoreMargins = 1;
  // Existing panes are freed first so that CurrentPane returns the pane set up on the next line.
  FreeAllPanes(d);
  SetupPane(d, view, 1, kQNNone);
  Pane* pane = CurrentPane(d);
  pane->selectionDrawingEnabled = 1;
  return pane;
}

QImage Draw(QNDocument* doc, FakeView* view, const QRectF& clip) {
  const QSize size = view->paneBounds().size().toSize();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  doc->drawView(view, clip, &painter);
  return image;
}

int InkedRows(const QImage& image, int y0, int y1) {
  int rows = 0;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Alpha is masked off, so only colour counts as ink; white is the fill Draw starts from.
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

}  // namespace qnviewtest
