#pragma once

// Helpers for the document-object tests: a started engine per test, a fake view of fixed size
// that records what the engine asks of it, text for a document object and showing it in a view.

#include "QNPaneView.h"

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

class FakeView : public QObject, public QNPaneView {
 public:
  explicit FakeView(QRectF bounds) : m_bounds(bounds) {}
  QRectF paneBounds() const override { return m_bounds; }
  QRectF paneVisibleRect() const override { return m_bounds; }
  bool paneIsFocused() const override { return focused; }
  void paneNeedsDisplay() override { ++fullRedraws; }
  void paneNeedsDisplayInRect(const QRectF& rect) override { redrawRects.push_back(rect); }
  void paneSetScrollLimits() override { ++limitReports; }
  void paneAutoScroll(int direction, bool vertical) override { autoScrolls.emplace_back(direction, vertical); }
  void paneTakeFocus() override { focused = true; }
  void paneSetCursor(Qt::CursorShape shape) override {
    cursor = shape;
    ++cursorSets;
  }
  void forget() {
    fullRedraws = 0;
    redrawRects.clear();
  }

  bool focused = false;
  int fullRedraws = 0;
  int limitReports = 0;
  int cursorSets = 0;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  std::vector<QRectF> redrawRects;
  std::vector<std::pair<int, bool>> autoScrolls;

 private:
  QRectF m_bounds;
};

// Puts text (paragraphs ended by "\n") into the document object's body, before its last
// paragraph mark; the body starts at cp 14, after the chapter head.
void SetText(QNDocument* doc, const QString& text);
constexpr uint32_t kBody = 14;
// Shows the document object's engine document in view with one draft pane drawing its selection.
Pane* Show(QNDocument* doc, FakeView* view);
// Rows of [y0, y1) of the image holding any pixel that is not white.
int InkedRows(const QImage& image, int y0, int y1);

}  // namespace qnviewtest
