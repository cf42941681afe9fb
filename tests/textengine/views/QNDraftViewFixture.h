#pragma once

// A draft view in its scroll view inside a small window, showing a document object the way the
// help window sets one up: locked, a help document wrapped to the window, one pane of kind 1 with
// the view. The test view adds what the help window's view adds to the base view: a zoom and
// the scroll limits fed from the pane's range.

#include "QNDocument.h"
#include "QNDraftScrollView.h"
#include "QNDraftView.h"
#include "QNViewService.h"

#include "QNEngine.h"
#include "QNPane.h"
#include "QNReader.h"
#include "QuintorDoc.h"

#include <QString>
#include <QWidget>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace qnviewtest {

class TestHost : public QNViewService {
 public:
  bool standard = false;
  bool respond = true;
  int selectAlls = 0;
  int blockBlinks = 0;
  void plain(QObject*) override {}
  void selectAll(QObject*) override { ++selectAlls; }
  bool useStandardKeys() override { return standard; }
  bool mayRespond() override { return respond; }
  bool hasBlockBlink() const override { return true; }
  void setBlockBlink(bool block) override { blockBlinks += block ? 1 : -1; }
};

// The base view with a zoom (the painter and the points follow it) and scroll limits.
class TestDraftView : public QNDraftView {
 public:
  using QNDraftView::QNDraftView;
  void setZoomValue(double zoom) override {
    Pane* p = pane();
    if (!p || (zoomValue() == zoom && p->scale == float(zoom))) return;
    storeZoomValue(zoom);
    p->scale = static_cast<float>(zoom);
    update();
    if (document()) document()->trashDisplay(this);
    setScrollLimits();
  }
  void setScrollLimits() override {
    QNDraftScrollView* sv = scrollView();
    if (!document() || !pane() || !sv) return;
    const QNRange r = document()->paneRange(this);
    sv->setScrollPosition(sv->currentPosition(true), double(r.length) - 1, document()->draftCpExtent(this, r), true);
    sv->setScrollPosition(0, 0, 0, false);
  }
};

// Reads the program's help document into doc; an empty failure text means it worked.
inline QString LoadHelp(QuintorDoc* doc) {
  QString failure;
  if (!ReadQuintorDocument(QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite"), doc, &failure) && failure.isEmpty())
    failure = QStringLiteral("not read");
  return failure;
}

class DraftViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override {
    window.reset();
    document.reset();
    StopQuintorEngine();
  }

  // Builds the window around a document object; load fills its engine document first.
  template <typename Load>
  void Build(Load load, int width = 420, int height = 300, uint32_t topic = 0) {
    document = std::make_unique<QNDocument>();
    QuintorDoc* doc = document->quintorDoc();
    ASSERT_NE(doc, nullptr);
    load(doc);
    document->setLocked(true);
    document->setBlockChanges(true);
    doc->kind = kHelpDoc;
    doc->docProps.ignoreMargins = 1;
    doc->docProps.leftMargin = doc->docProps.rightMargin = doc->docProps.topMargin = doc->docProps.bottomMargin = 0;
    doc->pageWidth = doc->pageHeight = 864;
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    doc->window = window.get();
    scroll = new QNDraftScrollView(window.get());
    scroll->setGeometry(0, 0, width, height);
    view = new TestDraftView(scroll);
    view->setDocument(document.get());
    view->setViewService(&host);
    document->closeAllPanes();
    ASSERT_TRUE(SetupPane(doc, view, 1, topic));
    pane()->leftMargin = 8.0f;
    pane()->selectionDrawingEnabled = 1;
    scroll->setDocument(document.get());
    scroll->setDocumentView(view);
    scroll->setup(false);
    window->show();
    view->setFocus();
  }
  void BuildHelp(int width = 420, int height = 300, uint32_t topic = 0) {
    Build([](QuintorDoc* doc) { ASSERT_EQ(LoadHelp(doc), QString()); }, width, height, topic);
  }
  // Paints the view now, as the screen would (lays out its lines).
  void Paint() { view->grab(); }
  Pane* pane() const { return document->paneForView(view); }
  QuintorDoc* doc() const { return document->quintorDoc(); }

  TestHost host;
  std::unique_ptr<QNDocument> document;
  std::unique_ptr<QWidget> window;
  QNDraftScrollView* scroll = nullptr;
  TestDraftView* view = nullptr;
};

}  // namespace qnviewtest
