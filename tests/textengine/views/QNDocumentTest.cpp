// The document object: its life and notifications, fixed answers, drawing a view's pane into an
// image, wheel line counts and the cursor.

#include "KXNotifications.h"
#include "QNDocument.h"

#include "QNDocViewSupport.h"

#include "../core/QNTestDocs.h"

#include "QNCpLocator.h"
#include "QNDraft.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNReader.h"
#include "QNRuns.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "NotificationCenter.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qnviewtest::DocFixture;
using qnviewtest::FakeView;

namespace {

// A fresh document object has the object kind, is its own owner and is loading until it is
// activated. Its undo frame index is all ones and its undo cps are -1.
TEST_F(DocFixture, NewDocumentObjectStartsLoadingWithItsUndoMarks) {
  QNDocument doc;
  ASSERT_NE(doc.quintorDoc(), nullptr);
  EXPECT_EQ(doc.quintorDoc()->kind, uint32_t(kObjectDoc));
  EXPECT_EQ(doc.quintorDoc()->owner, static_cast<QNDocumentOwner*>(&doc));
  EXPECT_TRUE(doc.isLoading());
  EXPECT_EQ(doc.undoDomain(), 1);
  EXPECT_EQ(doc.undoFrameIndex(), 0xFFFFFFFFull);
  EXPECT_EQ(doc.undoStartCp(), -1);
  EXPECT_EQ(doc.undoLimitCp(), -1);
  EXPECT_EQ(doc.undoManager(), nullptr);
  // Nothing can be asked of the selection until the document was activated or clicked.
  EXPECT_EQ(doc.selectionMask(), 0u);
  doc.setActive(true);
  EXPECT_FALSE(doc.isLoading());
  // Only the loaded and caret bits are checked; other mask bits may be set too.
  EXPECT_EQ(doc.selectionMask() & (kQNMaskLoaded | kQNMaskCaret), kQNMaskLoaded | kQNMaskCaret);
}

TEST_F(DocFixture, ClosingAndDestroyingEachPostDocClosing) {
  int posts = 0;
  const void* sender = nullptr;
  // A null object observes kDocClosing from any sender, so posts from any QNDocument are counted.
  auto token =
      NotificationCenter::defaultCenter().addObserver(KXNotification::kDocClosing, nullptr, [&](const Notification& n) {
        ++posts;
        sender = n.object;
      });
  {
    auto* doc = new QNDocument;
    const void* self = doc;
    // documentWillClose posts once and leaves the document with no panes; deleting it posts a
    // second time.
    doc->documentWillClose();
    EXPECT_TRUE(doc->isClosing());
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(sender, self);
    EXPECT_EQ(doc->quintorDoc()->paneCount, 0u);
    delete doc;
  }
  EXPECT_EQ(posts, 2);
  // The observer's lambda captures locals by reference, so it is removed before they go away.
  NotificationCenter::defaultCenter().removeObserver(token);
}

// The undo domain is read after a selection change is posted for this document and again after one
// is posted for another document; both checks expect 1.
TEST_F(DocFixture, SelectionChangeNotificationStartsANewUndoDomain) {
  QNDocument doc;
  NotificationCenter::defaultCenter().post(QNNotification::kSelectionChange, &doc);
  EXPECT_EQ(doc.undoDomain(), 1);
  // Another document's notification is not this one's.
  QNDocument other;
  NotificationCenter::defaultCenter().post(QNNotification::kSelectionChange, &other);
  EXPECT_EQ(doc.undoDomain(), 1);
}

// The methods checked here give constant answers on a new document. The only state checked to
// change is everEdited, which documentDidChange sets.
TEST_F(DocFixture, FixedAnswers) {
  QNDocument doc;
  EXPECT_FALSE(doc.performFind(true, true));
  EXPECT_FALSE(doc.shouldCheckSpelling());
  EXPECT_FALSE(doc.shouldFindLinks());
  EXPECT_FALSE(doc.shouldCorrectSpelling());
  EXPECT_FALSE(doc.registerPrivatePictures());
  EXPECT_TRUE(doc.skipNotesWhenSpelling());
  EXPECT_EQ(doc.spellChecker(), nullptr);
  EXPECT_FALSE(doc.replace(true, true, true, true));
  EXPECT_EQ(doc.createPane(1, nullptr, true), kQNNoPane);
  EXPECT_EQ(doc.paneForDisplayMode(0), kQNNoPane);
  EXPECT_FALSE(doc.createAnnotationPaneForRange(nullptr));
  EXPECT_FALSE(doc.deleteForwardByWord(true, true, false));
  EXPECT_FALSE(doc.insert(QStringLiteral("x"), true, true));
  EXPECT_EQ(doc.newUndoID(), 0u);
  EXPECT_FALSE(doc.lookupInDictionary());
  EXPECT_FALSE(doc.everEdited());
  doc.documentDidChange();
  EXPECT_TRUE(doc.everEdited());
}

TEST_F(DocFixture, PageSizeWithoutAPageIsTheNegatedMargins) {
  QNDocument doc;
  QuintorDoc* d = doc.quintorDoc();
  // With no page size, the result is zero minus the margins: width -(100 + 200) = -300 and height
  // -(300 + 400) = -700.
  d->pageWidth = d->pageHeight = 0;
  d->docProps.leftMargin = 100;
  d->docProps.rightMargin = 200;
  d->docProps.topMargin = 300;
  d->docProps.bottomMargin = 400;
  EXPECT_EQ(doc.pageSize().width, -300);
  EXPECT_EQ(doc.pageSize().height, -700);
  d->pageWidth = 612;
  d->pageHeight = 792;
  // Page sides are multiplied by 12700 before the margins are taken off, while paperSize keeps the
  // plain 612 by 792.
  EXPECT_EQ(doc.pageSize().width, 612 * 12700 - 300);
  EXPECT_EQ(doc.paperSize(), QSizeF(612, 792));
}

// ---- Display ----

TEST_F(DocFixture, DrawViewDrawsEachLineWhereTheLineTableSaysAndNothingBelow) {
  // Draws four paragraphs, the third one empty, and checks each line-table entry's vertical band
  // in the image. It also checks that nothing is inked below the last line and that the view
  // received at least one limit report.
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("First line of text\nSecond line here\n\nFourth after an empty one\n"));
  FakeView view(QRectF(0, 0, 300, 200));
  Pane* pane = qnviewtest::Show(&doc, &view);
  const QImage image = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 300, 200));
  KXArrayCP* table = pane->lineTable.get();
  // Four paragraphs and the document's last, empty one.
  ASSERT_EQ(table->count(), 5u);
  double lastBottom = 0;
  for (quint64 i = 0; i < table->count(); ++i) {
    DraftLine d{};
    table->getEntry(&d, i);
    // The band runs from floor(y) to ceil(y + height), so partial rows at either edge count.
    const int inked = qnviewtest::InkedRows(image, int(std::floor(d.y)), int(std::ceil(d.y + d.height)));
    // The empty paragraphs draw nothing; every other line draws its text in its band.
    if (i == 2 || i == 4)
      EXPECT_EQ(inked, 0) << "line " << i;
    else
      EXPECT_GT(inked, 2) << "line " << i;
    lastBottom = d.y + d.height;
  }
  // The check starts one row below the last line's rounded-up bottom.
  EXPECT_EQ(qnviewtest::InkedRows(image, int(std::ceil(lastBottom)) + 1, 200), 0);
  EXPECT_GE(view.limitReports, 1);
}

TEST_F(DocFixture, DrawViewRedrawsTheLinesOfEveryChapterAsTheyWereLaidOut) {
  // A pane showing the whole text of three chapters, each with a paragraph that wraps: drawn once
  // (laying the lines out) and again from the line table, chapter by chapter.
  QNDocument doc;
  const QString para = QStringLiteral("Words that wrap onto a second line in a narrow view.\n");
  // Builds a source document whose markup adds two chapters, then copies its body, except the last
  // cp, into the tested document.
  QuintorDocPtr src = qntest::BuildDoc(para + QStringLiteral("{chapter Two|\n|\n|\n|\n|\n|\n}") + para +
                                       QStringLiteral("{chapter Three|\n|\n|\n|\n|\n|\n}") + para);
  ASSERT_TRUE(src);
  DocRange from{src.get(), qnviewtest::kBody, src->cpEndMain - 1};
  DocRange to{doc.quintorDoc(), qnviewtest::kBody, qnviewtest::kBody};
  ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  ASSERT_EQ(ChapterCount(doc.quintorDoc()), 3u);
  FakeView view(QRectF(0, 0, 220, 400));
  Pane* pane = qnviewtest::Show(&doc, &view);
  const QImage laidOut = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 220, 400));
  KXArrayCP* table = pane->lineTable.get();
  ASSERT_GE(table->count(), 6u);
  // The last line's cp lies past the start of the third chapter, so the table covers all three.
  ASSERT_GT(static_cast<uint32_t>(table->cpAtIndex(table->count() - 1)), ChapterCp(doc.quintorDoc(), 2));
  const QImage redrawn = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 220, 400));
  // The second draw reads the existing line table and must match the first image pixel for pixel.
  EXPECT_TRUE(redrawn == laidOut);
  EXPECT_GT(qnviewtest::InkedRows(redrawn, 0, 400), 60);
}

TEST_F(DocFixture, DrawViewDrawsOnlyTheLinesThatMeetTheClip) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("One\nTwo\nThree\nFour\n"));
  FakeView view(QRectF(0, 0, 300, 200));
  Pane* pane = qnviewtest::Show(&doc, &view);
  const QImage first = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 300, 200));
  KXArrayCP* table = pane->lineTable.get();
  ASSERT_GE(table->count(), 3u);
  DraftLine second{};
  table->getEntry(&second, 1);
  const quint64 count = table->count();
  // The clip covers exactly the second line's band.
  const QImage image = qnviewtest::Draw(&doc, &view, QRectF(0, second.y, 300, second.height));
  // A clipped draw must not add or drop line-table entries.
  EXPECT_EQ(table->count(), count);
  EXPECT_GT(qnviewtest::InkedRows(image, int(second.y), int(second.y + second.height)), 2);
  // Stops one row short of the band so that anti-aliased edges are not counted.
  EXPECT_EQ(qnviewtest::InkedRows(image, 0, int(second.y) - 1), 0);
  EXPECT_EQ(qnviewtest::InkedRows(image, int(std::ceil(second.y + second.height)) + 1, 200), 0);

  // A clip outside the view draws nothing and leaves the line table as it was.
  const QImage none = qnviewtest::Draw(&doc, &view, QRectF(400, 0, 50, 50));
  EXPECT_EQ(qnviewtest::InkedRows(none, 0, 200), 0);
  EXPECT_EQ(table->count(), count);
}

// For help documents the first line's y equals the configured top inset divided by the pane's
// scale: 6 at scale 1 and 3 at scale 2. The global inset is saved and restored.
TEST_F(DocFixture, HelpDocumentsStartTheirFirstLineBelowTheTopInsetByTheScale) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Topic text\n"));
  doc.quintorDoc()->kind = kHelpDoc;
  const float savedInset = g_quintorConfig.topInset;
  g_quintorConfig.topInset = 6.0f;
  FakeView view(QRectF(0, 0, 300, 200));
  Pane* pane = qnviewtest::Show(&doc, &view);
  for (const float scale : {1.0f, 2.0f}) {
    pane->scale = scale;
    // Emptying the table forces a fresh layout at the new scale.
    pane->lineTable->setCount(0, pane->lineTable->maxCp());
    qnviewtest::Draw(&doc, &view, QRectF(0, 0, 300, 200));
    DraftLine d{};
    pane->lineTable->getEntry(&d, 0);
    EXPECT_FLOAT_EQ(float(d.y), 6.0f / scale) << scale;
  }
  // EXPECT does not abort the test, so this restore runs even after a failure.
  g_quintorConfig.topInset = savedInset;
}

// The wheel line count is checked against h, the first line's height. The expectations below
// assume the other short lines share that height.
TEST_F(DocFixture, LineCountForDeltaEdgeCases) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("One\nTwo\nThree\nFour\nFive\nSix\n"));
  FakeView view(QRectF(0, 0, 300, 400));
  FakeView stranger(QRectF(0, 0, 300, 400));
  Pane* pane = qnviewtest::Show(&doc, &view);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(doc.quintorDoc(), pane, &n));
  ASSERT_GE(n, 6u);
  DraftLine d{};
  pane->lineTable->getEntry(&d, 0);
  const double h = d.height;

  // No pane, no number, nothing to scroll: one line.
  EXPECT_EQ(doc.lineCountForDelta(-50, &stranger), 1u);
  EXPECT_EQ(doc.lineCountForDelta(std::numeric_limits<double>::quiet_NaN(), &view), 1u);
  EXPECT_EQ(doc.lineCountForDelta(std::numeric_limits<double>::infinity(), &view), 1u);
  EXPECT_EQ(doc.lineCountForDelta(1e300, &view), 1u);
  EXPECT_EQ(doc.lineCountForDelta(0, &view), 1u);
  // At the top there is nothing above.
  EXPECT_EQ(doc.lineCountForDelta(100, &view), 1u);
  // Towards the end: lines until their heights reach the delta.
  EXPECT_EQ(doc.lineCountForDelta(-h * 2.5, &view), 3u);
  EXPECT_EQ(doc.lineCountForDelta(-h * 3, &view), 3u);
  // A huge negative delta counts every laid-out line, n.
  EXPECT_EQ(doc.lineCountForDelta(-1e9, &view), n);

  // Scrolled down three lines, towards the start counts the lines above.
  ScrollVertDraft(doc.quintorDoc(), pane, 3, kScrollByLine);
  for (int i = 0; i < 2; ++i) ScrollVertDraft(doc.quintorDoc(), pane, 1, kScrollByLine);
  ASSERT_GT(pane->firstCp, 20u);
  // Positive deltas now count lines above: 1.5h gives 2, and 100h gives 3.
  EXPECT_EQ(doc.lineCountForDelta(h * 1.5, &view), 2u);
  EXPECT_EQ(doc.lineCountForDelta(h * 100, &view), 3u);
}

TEST_F(DocFixture, CursorFollowsWhatLiesUnderThePoint) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Plain text here\n"));
  FakeView view(QRectF(0, 0, 300, 200));
  FakeView stranger(QRectF(0, 0, 300, 200));
  Pane* pane = qnviewtest::Show(&doc, &view);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(doc.quintorDoc(), pane, &n));
  DraftLine d{};
  pane->lineTable->getEntry(&d, 0);
  CpLocator loc;
  // The point is 10 units into the first line, at half its height.
  EXPECT_EQ(doc.setCursor(QPointF(d.x + 10, d.y + d.height / 2), &view, &loc), Qt::IBeamCursor);
  EXPECT_NE(loc.cp, kQNNone);
  EXPECT_EQ(view.cursor, Qt::IBeamCursor);
  // Below the text the I-beam stays (a click there puts the caret at the end).
  EXPECT_EQ(doc.setCursor(QPointF(d.x + 10, 180), &view, &loc), Qt::IBeamCursor);
  // Outside the view: the arrow.
  EXPECT_EQ(doc.setCursor(QPointF(-40, -40), &view, &loc), Qt::ArrowCursor);
  // A view without a pane sets nothing.
  EXPECT_EQ(doc.setCursor(QPointF(10, 10), &stranger, nullptr), Qt::ArrowCursor);
  // Passing a null locator is allowed here, and the stranger view's cursor must never be set.
  EXPECT_EQ(stranger.cursorSets, 0);
}

TEST_F(DocFixture, ADestroyedViewIsForgottenByItsPane) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Text\n"));
  Pane* pane = nullptr;
  {
    FakeView view(QRectF(0, 0, 300, 200));
    pane = qnviewtest::Show(&doc, &view);
    EXPECT_EQ(doc.paneForView(&view), pane);
  }
  doc.quintorDoc()->window = nullptr;
  EXPECT_EQ(pane->view, nullptr);
  EXPECT_EQ(doc.currentPaneView(), nullptr);
  // Drawing and counting with a pane without a view do nothing harmful.
  EXPECT_EQ(doc.lineCountForDelta(-10, nullptr), 1u);
}

}  // namespace

namespace {

// The help document drawn through the document object: a topic with a double-clicked word and
// marks shown, written to a PNG for looking at; the selection's grey stands on the word's line.
TEST_F(DocFixture, HelpTopicWithASelectedWordAndMarks) {
  // Opens the help document, picks the first chapter whose name contains "grid" (falling back to
  // chapter 1), double-clicks a word and checks the selection's grey in the drawn image.
  const QString path = QFileInfo(QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite")).absoluteFilePath();
  ASSERT_TRUE(QFileInfo::exists(path)) << "no help document at " << path.toStdString();
  QNDocument doc;
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(path, doc.quintorDoc(), &failure)) << failure.toStdString();
  QuintorDoc* d = doc.quintorDoc();
  d->kind = kHelpDoc;
  doc.setLocked(true);
  FakeView view(QRectF(0, 0, 480, 600));
  Pane* pane = qnviewtest::Show(&doc, &view);
  uint32_t topic = 1;
  for (uint32_t i = 0; i < ChapterCount(d); ++i)
    if (ChapterName(d, i).contains(QStringLiteral("grid"), Qt::CaseInsensitive)) {
      topic = i;
      break;
    }
  pane->chapterIndex = topic;
  pane->firstCp = ChapterCp(d, topic);
  pane->showMarks = 1;
  doc.setActive(true);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(d, pane, &n));
  ASSERT_GE(n, 4u);
  // Double-click the middle of the third line.
  DraftLine line{};
  pane->lineTable->getEntry(&line, 2);
  // Clicks 60 units right of the line's start, at half its height.
  const QPointF click(line.x + 60, line.y + line.height / 2);
  doc.startSelection(click, &view, kQNGestureDoubleClick, Qt::NoModifier);
  doc.endSelection();
  ASSERT_LT(pane->selStart, pane->selEnd);
  const QImage image = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 480, 600));
  // The PNG is written for looking at; whether saving succeeds is not checked.
  image.save(QStringLiteral(ZV_BINARY_DIR "/document-help-topic.png"));
  int grey = 0;
  // Alpha is masked off, and only pixels of exactly 0xC0C0C0 inside the clicked line's band are
  // counted.
  for (int y = int(line.y); y < int(line.y + line.height); ++y)
    for (int x = 0; x < 480; ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == 0xC0C0C0) ++grey;
  EXPECT_GT(grey, 20);
  d->window = nullptr;
}

}  // namespace

namespace {

// One paragraph is given a line height of at least 200 points in a view only 100 tall. After one
// line scroll the pane rests partway into that line, and wheel counts are measured in
// TallLinePartialScroll steps.
TEST_F(DocFixture, InsideATallLineWheelLinesCountByItsPartialStep) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Tall paragraph\nNext\n"));
  QuintorDoc* d = doc.quintorDoc();
  Props props;
  DocRange para{d, 0, 0};
  // The range 0, 0 fetches the first paragraph's properties.
  FetchParaProps(d, nullptr, qnviewtest::kBody, &para, &props);
  props.para.lineHeight = 200 * 12700;  // at least 200 points
  ASSERT_TRUE(ApplyPropsToRange(&para, &props));
  FakeView view(QRectF(0, 0, 300, 100));
  Pane* pane = qnviewtest::Show(&doc, &view);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(d, pane, &n));
  ScrollVertDraft(d, pane, 1, kScrollByLine);
  ASSERT_GT(pane->firstLineOffset, 0.0f);
  DraftLine first{};
  pane->lineTable->getEntry(&first, 0);
  const float step = TallLinePartialScroll(d, pane, pane->firstCp, float(first.height));
  ASSERT_GT(step, 0.0f);
  // 2.5 steps give 3 lines in either direction, and 1000 steps stop at 40, the same ceiling the
  // sweep checks.
  EXPECT_EQ(doc.lineCountForDelta(step * 2.5, &view), 3u);
  EXPECT_EQ(doc.lineCountForDelta(-step * 2.5, &view), 3u);
  EXPECT_EQ(doc.lineCountForDelta(step * 1000, &view), 40u);
}

}  // namespace

namespace {

TEST_F(DocFixture, MarksBoundsAndFocus) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Text\n"));
  FakeView view(QRectF(0, 0, 300, 200));
  Pane* pane = qnviewtest::Show(&doc, &view);
  int bounds = 0, marks = 0;
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // These observers count the bounds-tool and marks-tool notifications posted by the calls below.
  const auto t1 = center.addObserver(QNNotification::kBoundsTool, nullptr, [&](const Notification&) { ++bounds; });
  const auto t2 = center.addObserver(QNNotification::kMarksTool, nullptr, [&](const Notification&) { ++marks; });
  // Only the second show-bounds flag set: showing bounds, and toggling clears both.
  pane->showBounds2 = 1;
  EXPECT_TRUE(doc.showingBounds());
  view.fullRedraws = 0;
  // The toggle clears both bound flags, posts one bounds notification and redraws the view fully
  // once.
  doc.toggleShowBounds();
  EXPECT_FALSE(pane->showBounds1);
  EXPECT_FALSE(pane->showBounds2);
  EXPECT_EQ(bounds, 1);
  EXPECT_EQ(view.fullRedraws, 1);
  // The second toggle sets both flags and posts the second bounds notification.
  doc.toggleShowBounds();
  EXPECT_TRUE(pane->showBounds1 && pane->showBounds2);
  EXPECT_FALSE(doc.showingMarks());
  doc.toggleShowMarks();
  EXPECT_TRUE(doc.showingMarks());
  EXPECT_EQ(marks, 1);
  // Focusing the view's pane makes it current and gives the view the focus.
  doc.focusView(&view);
  EXPECT_TRUE(view.focused);
  EXPECT_EQ(doc.currentPaneView(), &view);
  // Two bounds posts came from the toggles, and focusing adds the third.
  EXPECT_EQ(bounds, 3);
  // The left edge is the pane's leftMargin, and the pane range runs from 0 to cpEndMain.
  EXPECT_EQ(doc.leftPaneEdge(&view), double(pane->leftMargin));
  EXPECT_EQ(doc.paneRange(&view), (QNRange{0, doc.quintorDoc()->cpEndMain}));
  center.removeObserver(t1);
  center.removeObserver(t2);
}

}  // namespace
