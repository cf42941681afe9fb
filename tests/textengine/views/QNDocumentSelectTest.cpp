// Mouse selection through the document object: each gesture's granularity and first selection,
// drags by each granularity, the end of tracking and where a selection ends at a chapter's head.

#include "QNDocument.h"

#include "QNDocViewSupport.h"

#include "../core/QNTestDocs.h"

#include "QNCpLocator.h"
#include "QNDraft.h"
#include "QNEdit.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

namespace {

using qnviewtest::DocFixture;
using qnviewtest::FakeView;
using qnviewtest::kBody;

// The rectangle of the unit at cp of the pane.
QRectF RectAt(QuintorDoc* doc, Pane* pane, uint32_t cp) {
  CpLocator loc;
  loc.doc = doc;
  loc.pane = pane;
  loc.cp = cp;
  QRectF r;
  EXPECT_TRUE(GetRectContainingCp(&loc, false, &r));
  return r;
}

// A point in the left part of the unit at cp of the pane (a click there puts the caret before it).
QPointF PointAt(QuintorDoc* doc, Pane* pane, uint32_t cp) {
  const QRectF r = RectAt(doc, pane, cp);
  return QPointF(r.x() + r.width() / 4, r.y() + r.height() / 2);
}

const QString kText = QStringLiteral(
    "The quick brown fox. Jumps over it.\n"
    "Second paragraph here.\n");

class SelectGestures : public DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    m_doc = std::make_unique<QNDocument>();
    qnviewtest::SetText(m_doc.get(), kText);
    m_pane = qnviewtest::Show(m_doc.get(), &m_view);
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(m_doc->quintorDoc(), m_pane, &n));
    ASSERT_GE(n, 2u);
  }
  void TearDown() override {
    m_doc.reset();
    DocFixture::TearDown();
  }
  // The cp of the index-th occurrence of a word of the text.
  uint32_t Cp(const char* word, int offset = 0) {
    return kBody + uint32_t(kText.indexOf(QLatin1String(word))) + offset;
  }
  QPointF At(uint32_t cp) { return PointAt(m_doc->quintorDoc(), m_pane, cp); }
  QPointF LeftOfLine(quint64 line) {
    DraftLine d{};
    m_pane->lineTable->getEntry(&d, line);
    return QPointF(d.x - 6, d.y + d.height / 2);
  }
  std::pair<uint32_t, uint32_t> Sel() const { return {m_pane->selStart, m_pane->selEnd}; }

  FakeView m_view{QRectF(0, 0, 600, 300)};
  std::unique_ptr<QNDocument> m_doc;
  Pane* m_pane = nullptr;
};

TEST_F(SelectGestures, EachGestureSelectsItsUnit) {
  const uint32_t para2 = Cp("Second");
  struct Case {
    const char* what;
    int32_t gesture;
    Qt::KeyboardModifiers modifiers;
    QPointF point;
    uint32_t granularity;
    uint32_t start, end;
  };
  const Case cases[] = {
      {"plain click", kQNGesturePlainClick, Qt::NoModifier, At(Cp("quick", 2)), kGrainCharacter, Cp("quick", 2),
       Cp("quick", 2)},
      {"double click: the word and its space", kQNGestureDoubleClick, Qt::NoModifier, At(Cp("quick", 2)), kGrainWord,
       Cp("quick"), Cp("brown")},
      {"double click with Alt: the word alone", kQNGestureDoubleClick, Qt::AltModifier, At(Cp("quick", 2)), kGrainWord,
       Cp("quick"), Cp("quick", 5)},
      {"Ctrl-click: the sentence", kQNGestureCommandClick, Qt::NoModifier, At(Cp("brown")), kGrainSentence, kBody,
       Cp("Jumps")},
      {"Ctrl-click in the second sentence, up to its line feed", kQNGestureCommandClick, Qt::NoModifier, At(Cp("over")),
       kGrainSentence, Cp("Jumps"), Cp("Second") - 1},
      {"click left of a line: the line", kQNGesturePlainClick, Qt::NoModifier, LeftOfLine(1), kGrainLine, para2,
       uint32_t(kBody + kText.size())},
      {"double click left of a line: the paragraph", kQNGestureDoubleClick, Qt::NoModifier, LeftOfLine(1),
       kGrainParagraph, para2, uint32_t(kBody + kText.size())},
  };
  for (const Case& c : cases) {
    SelectCpsCore(m_doc->quintorDoc(), kBody, kBody, false, false);
    m_doc->startSelection(c.point, &m_view, c.gesture, c.modifiers);
    EXPECT_TRUE(m_doc->selectionBegun()) << c.what;
    EXPECT_TRUE(m_doc->mouseTracking()) << c.what;
    EXPECT_EQ(m_pane->granularity, c.granularity) << c.what;
    EXPECT_EQ(Sel(), std::make_pair(c.start, c.end)) << c.what;
    m_doc->endSelection();
    EXPECT_FALSE(m_doc->selectionBegun()) << c.what;
    EXPECT_EQ(m_doc->quintorDoc()->selectionTracking, nullptr) << c.what;
    EXPECT_EQ(Sel(), std::make_pair(c.start, c.end)) << c.what << " after the mouse-up";
  }
}

TEST_F(SelectGestures, ShiftClickAnchorsAtTheFarEdgeOfTheOldSelection) {
  QuintorDoc* doc = m_doc->quintorDoc();
  // After the selection: anchored at its start.
  SelectCpsCore(doc, Cp("quick"), Cp("brown"), false, false);
  m_doc->startSelection(At(Cp("Jumps", 2)), &m_view, kQNGestureExtend, Qt::ShiftModifier);
  m_doc->endSelection();
  EXPECT_EQ(Sel(), std::make_pair(Cp("quick"), Cp("Jumps", 2)));
  // Before it: anchored at its end.
  SelectCpsCore(doc, Cp("quick"), Cp("brown"), false, false);
  m_doc->startSelection(At(Cp("The", 1)), &m_view, kQNGestureExtend, Qt::ShiftModifier);
  m_doc->endSelection();
  EXPECT_EQ(Sel(), std::make_pair(Cp("The", 1), Cp("brown")));
  // A word selection extends by words.
  m_doc->startSelection(At(Cp("brown", 1)), &m_view, kQNGestureDoubleClick, Qt::NoModifier);
  m_doc->endSelection();
  m_doc->startSelection(At(Cp("over", 1)), &m_view, kQNGestureExtend, Qt::ShiftModifier);
  m_doc->endSelection();
  EXPECT_EQ(Sel(), std::make_pair(Cp("brown"), Cp("it")));
}

TEST_F(SelectGestures, DoubleClickDragKeepsTheClickedWordAndGrowsByWords) {
  m_doc->startSelection(At(Cp("brown", 2)), &m_view, kQNGestureDoubleClick, Qt::NoModifier);
  EXPECT_EQ(Sel(), std::make_pair(Cp("brown"), Cp("fox")));
  // Backward into "quick": the whole clicked word stays, the start goes word by word.
  m_doc->continueSelection(At(Cp("quick", 3)));
  EXPECT_EQ(Sel(), std::make_pair(Cp("quick"), Cp("fox")));
  m_doc->continueSelection(At(Cp("The", 1)));
  EXPECT_EQ(Sel(), std::make_pair(Cp("The"), Cp("fox")));
  // Forward past the anchor: the clicked word and the words up to the pointer.
  m_doc->continueSelection(At(Cp("fox", 1)));
  EXPECT_EQ(Sel(), std::make_pair(Cp("brown"), Cp("fox", 3)));
  m_doc->endSelection();
  EXPECT_EQ(Sel(), std::make_pair(Cp("brown"), Cp("fox", 3)));
}

TEST_F(SelectGestures, DraggingBelowTheTextSelectsToItsVeryEnd) {
  m_doc->startSelection(At(Cp("Jumps")), &m_view, kQNGesturePlainClick, Qt::NoModifier);
  m_doc->continueSelection(QPointF(40, 280));
  EXPECT_EQ(Sel(), std::make_pair(Cp("Jumps"), m_doc->quintorDoc()->cpEndMain));
  // Past the bottom of the view the scroll view is asked to scroll towards the end.
  m_doc->continueSelection(QPointF(40, 320));
  ASSERT_FALSE(m_view.autoScrolls.empty());
  EXPECT_EQ(m_view.autoScrolls.back(), std::make_pair(0, true));
  m_doc->endSelection();
}

TEST_F(SelectGestures, LineAndParagraphDragsGrowByWholeUnits) {
  const uint32_t end = uint32_t(kBody + kText.size());
  m_doc->startSelection(At(Cp("over")), &m_view, kQNGestureCommandClick, Qt::NoModifier);
  m_doc->continueSelection(At(Cp("paragraph", 2)));
  EXPECT_EQ(Sel(),
            std::make_pair(Cp("Jumps"), Cp("Second") + uint32_t(QStringLiteral("Second paragraph here.").size())));
  m_doc->endSelection();

  m_doc->startSelection(LeftOfLine(0), &m_view, kQNGestureDoubleClick, Qt::NoModifier);
  EXPECT_EQ(m_pane->granularity, uint32_t(kGrainParagraph));
  m_doc->continueSelection(At(Cp("here")));
  EXPECT_EQ(Sel(), std::make_pair(m_pane->selStart, end));
  EXPECT_LE(m_pane->selStart, kBody);
  m_doc->endSelection();
}

TEST_F(SelectGestures, EndingTrackingAnyTimeIsSafe) {
  // A mouse-up that never came: ending tracking later (a lost grab) leaves no record behind.
  m_doc->endSelection();
  EXPECT_FALSE(m_doc->selectionBegun());
  m_doc->startSelection(At(Cp("quick")), &m_view, kQNGesturePlainClick, Qt::NoModifier);
  m_doc->continueSelection(At(Cp("brown")));
  m_doc->endSelection();
  m_doc->endSelection();
  m_doc->continueSelection(At(Cp("fox")));
  EXPECT_EQ(Sel(), std::make_pair(Cp("quick"), Cp("brown")));
  EXPECT_EQ(m_doc->quintorDoc()->selectionTracking, nullptr);
  // A view that is not the document's starts nothing.
  FakeView stranger(QRectF(0, 0, 100, 100));
  m_doc->startSelection(QPointF(5, 5), &stranger, kQNGesturePlainClick, Qt::NoModifier);
  EXPECT_FALSE(m_doc->selectionBegun());
  EXPECT_FALSE(m_doc->mouseTracking());
}

TEST_F(SelectGestures, SelectionMaskAndRange) {
  m_doc->setActive(true);
  SelectCpsCore(m_doc->quintorDoc(), Cp("quick"), Cp("quick"), false, false);
  EXPECT_EQ(m_doc->selectionMask(), uint64_t(kQNMaskLoaded | kQNMaskCaret));
  m_doc->setSelection(QNRange{Cp("quick"), 5});
  EXPECT_EQ(m_doc->selectionMask(), uint64_t(kQNMaskLoaded | kQNMaskRange));
  EXPECT_EQ(m_doc->selectionRange(), (QNRange{Cp("quick"), 5}));
  m_pane->selectedFrame = 0;
  EXPECT_EQ(m_doc->selectionRange().location, QNRange::NotFound);
}

// Where a selection that meets a chapter's head stands after the mouse-up, in panes showing the
// whole text of a document of three chapters.
TEST_F(SelectGestures, ASelectionStopsBeforeTheHeadOfTheChapterItReaches) {
  QNDocument doc;
  FakeView view(QRectF(0, 0, 600, 300));
  const QString body = QStringLiteral(
      "One two three.\n{chapter Second|\n|\n|\n|\n|\n|\n}Four five.\n"
      "{chapter Third|\n|\n|\n|\n|\n|\n}Six seven.\n");
  QuintorDocPtr src = qntest::BuildDoc(body);
  ASSERT_TRUE(src);
  DocRange from{src.get(), kBody, src->cpEndMain - 1};
  DocRange to{doc.quintorDoc(), kBody, kBody};
  ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  QuintorDoc* qd = doc.quintorDoc();
  Pane* pane = qnviewtest::Show(&doc, &view);
  ASSERT_EQ(ChapterCount(qd), 3u);
  const QString text = RawTextString(qd, 0, qd->cpMac);
  auto cp = [&](const char* s) { return uint32_t(text.indexOf(QLatin1String(s))); };
  const uint32_t second = ChapterCp(qd, 1), secondText = KnotLimitCp(qd, second);
  ASSERT_EQ(secondText, cp("Four"));
  const uint32_t mid = second + 7;  // the kink after the chapter's name
  ASSERT_EQ(RawTextString(qd, mid + 1, mid + 2), QStringLiteral("\n"));

  struct Case {
    const char* what;
    uint32_t kind;
    bool internals, readOnly;
    uint32_t start, end;  // the selection a drag left
    uint32_t wantStart, wantEnd;
  };
  const Case cases[] = {
      {"a drag to the start of the next chapter's text ends before its head", 1, false, false, cp("two"), secondText,
       cp("two"), second},
      {"the same in a pane of kind 2", 2, false, false, cp("two"), secondText, cp("two"), second},
      {"a pane of kind 3 keeps the head", 3, false, false, cp("two"), secondText, cp("two"), secondText},
      {"a drag on into that text keeps it all", 1, false, false, cp("two"), cp("five"), cp("two"), cp("five")},
      {"a writable document's final mark is kept", 1, false, false, cp("Six"), qd->cpEndMain, cp("Six"), qd->cpEndMain},
      {"a read-only document's final mark is left out", 1, false, true, cp("Six"), qd->cpEndMain, cp("Six"),
       qd->cpEndMain - 1},
      {"a selection shown as nothing inside a later chapter's head takes the head", 1, true, false, mid, mid + 1,
       second + 1, secondText},
      {"not in a pane of kind 2", 2, true, false, mid, mid + 1, mid + 1, mid + 1},
      {"nor in the first chapter's head", 1, true, false, 7, 8, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pane->kind = c.kind;
    pane->showObjectInternals = c.internals ? 1 : 0;
    qd->readOnly = c.readOnly ? 1 : 0;
    uint32_t n = 0;
    TrashDraft(qd, pane, true);
    ASSERT_TRUE(CalculateLines(qd, pane, &n));
    // A press in the first line's text, then the drag's selection, then the mouse-up.
    doc.startSelection(PointAt(qd, pane, cp("One") + 1), &view, kQNGesturePlainClick, Qt::NoModifier);
    pane->selStart = c.start;
    pane->selEnd = c.end;
    doc.endSelection();
    EXPECT_EQ(std::make_pair(pane->selStart, pane->selEnd), std::make_pair(c.wantStart, c.wantEnd));
  }
  qd->readOnly = 0;
  pane->kind = 1;
  pane->showObjectInternals = 0;

  // The same end reached by dragging the mouse there.
  TrashDraft(qd, pane, true);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(qd, pane, &n));
  doc.startSelection(PointAt(qd, pane, cp("two")), &view, kQNGesturePlainClick, Qt::NoModifier);
  doc.continueSelection(PointAt(qd, pane, secondText));
  ASSERT_EQ(pane->selEnd, secondText);
  doc.endSelection();
  EXPECT_EQ(std::make_pair(pane->selStart, pane->selEnd), std::make_pair(cp("two"), second));
}

// Every bit of the selection mask from the selection it describes, in a document with a word, a
// divider, a link and a list.
class SelectObjects : public DocFixture {};

TEST_F(SelectObjects, EachSelectionAnswersItsBits) {
  QNDocument doc;
  FakeView view(QRectF(0, 0, 600, 300));
  // "Pick ~ a https://x.org/ now\nitem\n" with the divider at ~, the link around the address
  // and a list around "item".
  qnviewtest::SetText(&doc, QStringLiteral("Pick  a https://x.org/ now\nitem\n"));
  QuintorDoc* qd = doc.quintorDoc();
  DocRange divider{qd, kBody + 5, kBody + 5};
  ASSERT_TRUE(InsertKnotCore(&divider, kKnotDivider, 0, 0, nullptr, 0, nullptr, kKnotAtCaret));
  const uint32_t dividerCp = divider.cpFirst;
  const uint32_t address = dividerCp + 4;
  DocRange link{qd, address, address + 14};
  ASSERT_TRUE(InsertKnotCore(&link, kKnotLink, 3, 0, nullptr, 0, nullptr, kKnotWrapFirst));
  const uint32_t item = link.cpLim + 5;
  DocRange list{qd, item, item + 5};
  ASSERT_TRUE(InsertKnotCore(&list, kKnotList, 0, 0, nullptr, 0, nullptr, kKnotWrapFirst));
  Pane* pane = qnviewtest::Show(&doc, &view);

  // Until the first click (or activation) the document still counts as loading.
  doc.setLoading(true);
  EXPECT_EQ(doc.selectionMask(), 0u);
  doc.setLoading(false);

  struct Case {
    const char* what;
    uint32_t start, end;
    uint64_t mask;
  };
  const Case cases[] = {
      {"caret", kBody + 1, kBody + 1, 0x0101},
      {"a word", kBody, kBody + 4, 0x0201},
      {"from the divider", dividerCp, dividerCp + 3, 0x0281},
      {"inside the link", link.cpFirst + 2, link.cpFirst + 6, 0x8201},
      {"a caret inside the link is no link selection", link.cpFirst + 2, link.cpFirst + 2, 0x0101},
      {"inside the list", list.cpFirst + 1, list.cpFirst + 3, 0x2201},
      {"a caret in the list", list.cpFirst + 2, list.cpFirst + 2, 0x2101},
  };
  for (const Case& c : cases) {
    pane->selStart = c.start;
    pane->selEnd = c.end;
    EXPECT_EQ(doc.selectionMask(), c.mask) << c.what;
  }
  qd->readOnly = 1;
  pane->selStart = pane->selEnd = kBody + 1;
  EXPECT_EQ(doc.selectionMask(), 0x4101u);
  qd->readOnly = 0;

  // The styles record: the kinds that are filled answer a style, the others stay -1.
  QNSelectionStyles styles;
  styles.slots.fill(7);
  pane->selStart = kBody;
  pane->selEnd = kBody + 4;
  doc.selectionMaskCore(&styles);
  for (int kind : {3, 4, 5, 6, 7, 8}) EXPECT_EQ(styles.slots[kind], -1) << kind;
  for (int kind : {0, 1, 2}) EXPECT_GE(styles.slots[kind], 0) << kind;
  pane->selStart = pane->selEnd = list.cpFirst + 2;
  doc.selectionMaskCore(&styles);
  EXPECT_GE(styles.slots[5], 0);
}

// What a click that did not drag does on an object, and a Ctrl-click beside a list line.
TEST_F(SelectObjects, ClicksOnObjectsAndBesideALine) {
  QNDocument doc;
  FakeView view(QRectF(0, 0, 600, 300));
  qnviewtest::SetText(&doc, QStringLiteral("Pick  a word now\nitem one\nafter\n"));
  QuintorDoc* qd = doc.quintorDoc();
  DocRange divider{qd, kBody + 5, kBody + 5};
  ASSERT_TRUE(InsertKnotCore(&divider, kKnotDivider, 0, 0, nullptr, 0, nullptr, kKnotAtCaret));
  const uint32_t item = divider.cpLim + 12;
  DocRange list{qd, item, item + 9};
  ASSERT_TRUE(InsertKnotCore(&list, kKnotList, 0, 0, nullptr, 0, nullptr, kKnotWrapFirst));
  Pane* pane = qnviewtest::Show(&doc, &view);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(qd, pane, &n));
  auto rectOf = [&](uint32_t cp) { return RectAt(qd, pane, cp); };
  auto click = [&](QPointF at, int32_t gesture, Qt::KeyboardModifiers modifiers) {
    doc.startSelection(at, &view, gesture, modifiers);
    doc.endSelection();
    return std::make_pair(pane->selStart, pane->selEnd);
  };
  const QRectF d = rectOf(divider.cpFirst);
  const QRectF l = rectOf(list.cpFirst + 2);
  struct Case {
    const char* what;
    QPointF at;
    int32_t gesture;
    Qt::KeyboardModifiers modifiers;
    std::pair<uint32_t, uint32_t> selection;
  };
  const Case cases[] = {
      {"a click on a divider selects it",
       d.center(),
       kQNGesturePlainClick,
       Qt::NoModifier,
       {divider.cpFirst, divider.cpFirst + 1}},
      {"the click that focused the view keeps the selection it found",
       d.center(),
       kQNGestureFocusClick,
       Qt::NoModifier,
       {kBody, kBody}},
      {"a plain click in the list puts the caret",
       QPointF(l.x() + 1, l.center().y()),
       kQNGesturePlainClick,
       Qt::NoModifier,
       {list.cpFirst + 2, list.cpFirst + 2}},
      {"a Ctrl-click left of a list line selects the list",
       QPointF(2, l.center().y()),
       kQNGestureCommandClick,
       Qt::ControlModifier,
       {list.cpFirst, list.cpLim}},
  };
  for (const Case& c : cases) {
    pane->selStart = pane->selEnd = kBody;
    EXPECT_EQ(click(c.at, c.gesture, c.modifiers), c.selection) << c.what;
  }
}

}  // namespace
