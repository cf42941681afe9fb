// Keyboard movement: every key with its modifiers on a small document, vertical moves between
// laid-out lines, page keys, and walks that must end on text that gives them nothing to stop at.

#include "QNKeyMove.h"

#include "QNDraft.h"
#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace {

using qntest::kBodyStart;

constexpr uint32_t B = kBodyStart;

// Records the scroll requests of the keys.
class KeyView : public qntest::FakePaneView {
 public:
  using FakePaneView::FakePaneView;
  void paneAutoScroll(int direction, bool vertical) override { autoScrolls.push_back(vertical ? direction : -1); }
  std::vector<int> autoScrolls;
};

// "Alpha one two" B+0..B+13, "Bravo, three. Four five." B+14..B+38, "Charlie" B+39..B+46.
constexpr const char* kText = "Alpha one two\nBravo, three. Four five.\nCharlie\n";

class KeyMoveTest : public qntest::EngineTest {
 protected:
  void Lay(const QString& body = QString::fromLatin1(kText)) {
    m_doc = qntest::LayoutDoc(body);
    ASSERT_TRUE(m_doc);
    m_doc->docProps.ignoreMargins = 1;
    m_pane = qntest::ShowInView(m_doc.get(), &m_view);
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(m_doc.get(), m_pane, &n));
    DocRange r;
    GetPaneRange(m_doc.get(), m_pane, &r);
    m_last = r.cpLim - 1;
    m_lim = r.cpLim;
  }
  void Select(uint32_t start, uint32_t end, uint32_t granularity = 0) {
    SelectCpsCore(m_doc.get(), start, end, false, false);
    m_pane->granularity = granularity;
  }
  void Key(uint32_t key, uint32_t modifiers = 0) { SelectKeyDraft(m_doc.get(), key, modifiers, false); }
  uint32_t LineCp(quint64 i) { return static_cast<uint32_t>(m_pane->lineTable->cpAtIndex(i)); }

  KeyView m_view{QRectF(0, 0, 400, 300)};
  QuintorDocPtr m_doc;
  Pane* m_pane = nullptr;
  uint32_t m_last = 0;
  uint32_t m_lim = 0;
};

TEST_F(KeyMoveTest, KeysAndModifiersMoveTheSelection) {
  Lay();
  constexpr uint32_t S = kModShift, C = kModCommand, K = kModControl, O = kModOption;
  constexpr uint32_t kLast = 0xFFFF0000u;  // stands for the last place of the range
  struct Case {
    const char* name;
    uint32_t start, end;
    uint32_t key, modifiers;
    uint32_t wantStart, wantEnd;
    uint32_t granularity = 0;
  };
  const Case cases[] = {
      {"right moves a caret", B + 2, B + 2, kKeyRight, 0, B + 3, B + 3},
      {"left moves a caret", B + 2, B + 2, kKeyLeft, 0, B + 1, B + 1},
      {"left at the first place stays", B, B, kKeyLeft, 0, B, B},
      {"left collapses a range to its start", B + 2, B + 5, kKeyLeft, 0, B + 2, B + 2},
      {"right collapses a range to its end", B + 2, B + 5, kKeyRight, 0, B + 5, B + 5},
      {"right at the last place stays", kLast, kLast, kKeyRight, 0, kLast, kLast},
      {"shift-right extends the end", B + 2, B + 2, kKeyRight, S, B + 2, B + 3},
      {"shift-left extends the start", B + 2, B + 2, kKeyLeft, S, B + 1, B + 2},
      {"shift-left on a range grows it", B + 2, B + 5, kKeyLeft, S, B + 1, B + 5},
      {"command-right to the word's end", B + 14, B + 14, kKeyRight, C, B + 19, B + 19},
      {"command-right skips punctuation", B + 19, B + 19, kKeyRight, C, B + 26, B + 26},
      {"command-left to the word's start", B + 23, B + 23, kKeyLeft, C, B + 21, B + 21},
      {"command-left skips punctuation", B + 21, B + 21, kKeyLeft, C, B + 14, B + 14},
      {"command-down to the paragraph's end", B + 2, B + 2, kKeyDown, C, B + 14, B + 14},
      {"command-up to the paragraph's start", B + 16, B + 16, kKeyUp, C, B + 14, B + 14},
      {"command-up from a paragraph start", B + 14, B + 14, kKeyUp, C, B, B},
      {"control-right to the sentence's end", B + 14, B + 14, kKeyRight, K, B + 28, B + 28},
      {"control-left to the sentence's start", B + 30, B + 30, kKeyLeft, K, B + 28, B + 28},
      {"option-left to the line's start", B + 5, B + 5, kKeyLeft, O, B, B},
      {"option-down goes to the end", B + 2, B + 2, kKeyDown, O, kLast, kLast},
      {"option-up goes to the start", B + 20, B + 20, kKeyUp, O, B, B},
      {"end", B + 2, B + 2, kKeyEnd, 0, kLast, kLast},
      {"home", B + 20, B + 22, kKeyHome, 0, B, B},
      {"shift-home extends the start", B + 20, B + 22, kKeyHome, S, B, B + 22},
      {"shift-command-left selects the word", B + 23, B + 23, kKeyLeft, S | C, B + 21, B + 26},
      {"in words shift-left goes word by word", B + 21, B + 26, kKeyLeft, S, B + 14, B + 26, kGrainWord},
      {"key codes above 7 do nothing", B + 2, B + 2, 8, 0, B + 2, B + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto at = [&](uint32_t cp) { return cp == kLast ? m_last : cp; };
    Select(at(c.start), at(c.end), c.granularity);
    Key(c.key, c.modifiers);
    EXPECT_EQ(m_pane->selStart, at(c.wantStart));
    EXPECT_EQ(m_pane->selEnd, at(c.wantEnd));
  }
}

TEST_F(KeyMoveTest, OptionRightEndsTheLineWithTheCaretAtItsEnd) {
  // Long enough to wrap: the line end is not a paragraph end, and the caret shows after the
  // line's last character rather than at the next line's start.
  Lay(QString(QStringLiteral("word ")).repeated(40) + QStringLiteral("\n"));
  ASSERT_GE(m_pane->lineTable->count(), 3u);
  const uint32_t second = LineCp(1);
  Select(B + 2, B + 2);
  Key(kKeyRight, kModOption);
  EXPECT_EQ(m_pane->selStart, m_pane->selEnd);
  EXPECT_LE(m_pane->selStart, second);
  EXPECT_GT(m_pane->selStart, B + 2);
  EXPECT_EQ(m_pane->caretAtLineEnd, 1);
  // Option-left from there goes back to the line's start.
  Key(kKeyLeft, kModOption);
  EXPECT_EQ(m_pane->selStart, B);
}

TEST_F(KeyMoveTest, UpAndDownMoveBetweenLinesKeepingTheColumn) {
  Lay();
  Select(B + 3, B + 3);
  Key(kKeyDown);
  EXPECT_GE(m_pane->selStart, B + 14);
  EXPECT_LT(m_pane->selStart, B + 20);  // under "Alp|ha", inside "Bravo"
  const uint32_t onSecond = m_pane->selStart;
  Key(kKeyDown);
  EXPECT_GE(m_pane->selStart, B + 39);
  EXPECT_LT(m_pane->selStart, B + 45);
  Key(kKeyUp);
  EXPECT_EQ(m_pane->selStart, onSecond);
  Key(kKeyUp);
  EXPECT_EQ(m_pane->selStart, B + 3);
  // Up on the first line of the range goes to its start; down on the last to its last place,
  // not at a line end.
  Key(kKeyUp);
  EXPECT_EQ(m_pane->selStart, B);
  Select(B + 41, B + 41);
  Key(kKeyDown);
  EXPECT_EQ(m_pane->selStart, m_last);
  EXPECT_EQ(m_pane->caretAtLineEnd, 0);
  // Shift-down extends the end to the next line.
  Select(B + 3, B + 3);
  Key(kKeyDown, kModShift);
  EXPECT_EQ(m_pane->selStart, B + 3);
  EXPECT_GE(m_pane->selEnd, B + 14);
  EXPECT_EQ(m_pane->lastMove, 1);
}

TEST_F(KeyMoveTest, PageKeysScrollWithoutMovingTheCaret) {
  Lay();
  Select(B + 3, B + 5);
  Key(kKeyPageDown);
  Key(kKeyPageUp);
  EXPECT_EQ(m_pane->selStart, B + 3);
  EXPECT_EQ(m_pane->selEnd, B + 5);
  EXPECT_EQ(m_view.autoScrolls, (std::vector<int>{4, 5}));
  EXPECT_EQ(m_doc->pageKeyHint, 1u);
  // Shift-page-down extends to the end of what is laid out, and stops when scrolling brings
  // no new lines in (the fake view does not scroll).
  Select(B + 3, B + 3);
  Key(kKeyPageDown, kModShift);
  EXPECT_EQ(m_pane->selStart, B + 3);
  EXPECT_GT(m_pane->selEnd, B + 39);
  EXPECT_LE(m_pane->selEnd, m_lim);
}

TEST_F(KeyMoveTest, WalksEndOnTextWithNothingToStopAt) {
  // Only punctuation and spaces: word stops find no word, and each walk must still end inside
  // the range.
  Lay(QStringLiteral(".,;: ... !!! ,,, ???\n--- ...\n"));
  for (uint32_t cp = B; cp <= m_last; ++cp) {
    EXPECT_LE(EndOfRealText(m_doc.get(), cp, m_last), m_last);
    EXPECT_LE(StartOfRealText(m_doc.get(), cp, B), cp);
    for (uint32_t flags = 0; flags < 8; ++flags) {
      const uint32_t safe = SafeMoveCp(m_doc.get(), cp, kQNNone, flags);
      EXPECT_GE(safe, B);
      EXPECT_LE(safe, m_lim);
    }
  }
  Select(B + 2, B + 2);
  for (uint32_t m : {0u, kModCommand, kModShift | kModCommand}) {
    Key(kKeyRight, m);
    Key(kKeyLeft, m);
  }
  EXPECT_LE(m_pane->selEnd, m_lim);
}

TEST_F(KeyMoveTest, RandomKeysOnObjectsListsAndTablesStayInRange) {
  Lay(
      QStringLiteral("a{checkbox}b {link x|http://e} c\n{list one\ntwo\n}{table{row a|b}{row c\nmore|}}"
                     "after\n{bookmark g|n} end\n"));
  QRandomGenerator rng(36);
  for (int step = 0; step < 600; ++step) {
    if (rng.bounded(5) == 0) {
      const uint32_t a = B + rng.bounded(m_lim - B + 1), b = B + rng.bounded(m_lim - B + 1);
      Select(std::min(a, b), std::max(a, b), rng.bounded(2) ? uint32_t(kGrainWord) : 0u);
    }
    Key(rng.bounded(9), rng.bounded(128));
    ASSERT_LE(m_pane->selStart, m_pane->selEnd) << "step " << step;
    ASSERT_LE(m_pane->selEnd, m_lim) << "step " << step;
    ASSERT_GE(m_pane->selStart, B) << "step " << step;
  }
}

}  // namespace
