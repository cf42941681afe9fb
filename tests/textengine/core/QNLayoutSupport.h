#pragma once

// Helpers for the layout tests: documents in DejaVu Sans, a fake view of fixed size for panes,
// and laying out one line.

#include "QNDraft.h"
#include "QNLayout.h"
#include "QNPaneView.h"
#include "QNTestDocs.h"

#include <QObject>
#include <QRectF>

#include <vector>

namespace qntest {

// A view of fixed size that records what the engine asks of it.
class FakePaneView : public QObject, public QNPaneView {
 public:
  explicit FakePaneView(QRectF bounds) : m_bounds(bounds) {}
  QRectF paneBounds() const override { return m_bounds; }
  QRectF paneVisibleRect() const override { return m_bounds; }
  bool paneIsFocused() const override { return focused; }
  void paneNeedsDisplay() override { ++fullRedraws; }
  void paneNeedsDisplayInRect(const QRectF& rect) override { redrawRects.push_back(rect); }
  void paneSetScrollLimits() override { ++limitReports; }
  void paneScrollToVertical(double position, bool relative, bool redraw) override {
    (void)relative, (void)redraw;
    positions.push_back(position);
  }
  void setBounds(QRectF bounds) { m_bounds = bounds; }

  bool focused = false;
  int fullRedraws = 0;
  int limitReports = 0;
  std::vector<QRectF> redrawRects;
  std::vector<double> positions;

 private:
  QRectF m_bounds;
};

// The font every layout test uses (fonts-dejavu-core).
constexpr const char* kTestFont = "DejaVu Sans";

// Gives every unit of the document 12-point DejaVu Sans (or size quarter points).
void UseTestFont(QuintorDoc* doc, uint16_t size = 48);
// BuildDoc with the test font.
QuintorDocPtr LayoutDoc(const QString& body);
QuintorDocPtr LayoutDoc(const DocSpec& spec);

// A prepared line record released at the end of its scope.
struct LineScope {
  FormattedLine line;
  LineScope(QuintorDoc* doc, uint32_t flags, Pane* pane = nullptr);
  ~LineScope();
  FormattedLine* operator->() { return &line; }
  FormattedLine* get() { return &line; }
};

// Lays out the line at cp within width points.
void Format(LineScope& scope, uint32_t cp, float widthPoints);

// The lines of [first, lim) at width points: first cps, limits and heights.
struct LaidLine {
  uint32_t first, lim, endKind, kind;
  float height, startX, penRight;
};
std::vector<LaidLine> LayOut(QuintorDoc* doc, uint32_t first, uint32_t lim, float widthPoints, uint32_t flags = 0);

// Makes the document shown in a window with one pane on view; the view must outlive the doc.
Pane* ShowInView(QuintorDoc* doc, FakePaneView* view);

}  // namespace qntest
