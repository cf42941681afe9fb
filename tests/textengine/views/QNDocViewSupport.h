#pragma once

// Helpers for the document-object tests: a started engine per test, a fake view of fixed size
// that records what the engine asks of it, text for a document object and showing it in a view.

#include "../core/QNLayoutSupport.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

class QNDocument;
struct Pane;

namespace qnviewtest {

class DocFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The layout tests' fake view, also answering focus, cursor and auto-scroll requests.
class FakeView : public qntest::FakePaneView {
 public:
  explicit FakeView(QRectF bounds) : FakePaneView(bounds) {}
  void paneAutoScroll(int direction, bool vertical) override { autoScrolls.emplace_back(direction, vertical); }
  void paneTakeFocus() override { focused = true; }
  void paneSetCursor(Qt::CursorShape shape) override {
    cursor = shape;
    ++cursorSets;
  }

  int cursorSets = 0;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  std::vector<std::pair<int, bool>> autoScrolls;
};

// Puts text (paragraphs ended by "\n") into the document object's body, before its last
// paragraph mark; the body starts at cp 14, after the chapter head.
void SetText(QNDocument* doc, const QString& text);
constexpr uint32_t kBody = 14;
// Shows the document object's engine document in view with one draft pane drawing its selection.
Pane* Show(QNDocument* doc, FakeView* view);
// The view drawn by the document object into a white image of the view's size, clipped to clip.
QImage Draw(QNDocument* doc, FakeView* view, const QRectF& clip);
// Rows of [y0, y1) of the image holding any pixel that is not white.
int InkedRows(const QImage& image, int y0, int y1);

}  // namespace qnviewtest
