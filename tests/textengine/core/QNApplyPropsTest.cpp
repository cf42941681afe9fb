// Giving a range new props: the restyled lines are drawn again and join the open group of edits.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNDraft.h"
#include "QNEdit.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNRuns.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

namespace {

using qntest::kBodyStart;
// Every cp in the cases is an offset from the start of the body text: "aaaa\n" is B..B+5, "bbbb\n"
// B+5..B+10 and "eeee\n" B+20..B+25.
constexpr uint32_t B = kBodyStart;

class ApplyPropsTest : public qntest::EngineTest {};

// Reads line i of the pane's line table into a fresh zeroed record.
DraftLine lineAt(Pane* pane, quint64 i) {
  DraftLine d{};
  pane->lineTable->getEntry(&d, i);
  return d;
}

TEST_F(ApplyPropsTest, RestyledLinesAreRedrawnWithTheirGroupOfEdits) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint32_t first, lim;          // the range given
    uint32_t wantFirst, wantLim;  // what is redrawn: a para record reaches whole paragraphs
    bool deferred;
  };
  // In the third case the range B+6..B+7 lies inside "bbbb\n", and a paragraph record widens what
  // is redrawn to the whole paragraph, B+5..B+10. The character cases keep their own range.
  const Case cases[] = {
      {"a word made bold", kCharPropsKind, B + 5, B + 9, B + 5, B + 9, false},
      {"a word made bold in a group", kCharPropsKind, B + 5, B + 9, B + 5, B + 9, true},
      {"part of a paragraph centred in a group", kParaPropsKind, B + 6, B + 7, B + 5, B + 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qntest::FakePaneView view(QRectF(0, 0, 400, 300));
    QuintorDocPtr doc = qntest::LayoutDoc(QStringLiteral("aaaa\nbbbb\ncccc\ndddd\neeee\n"));
    doc->pageWidth = 300;
    doc->docProps.leftMargin = doc->docProps.rightMargin = 0;
    Pane* pane = qntest::ShowInView(doc.get(), &view);
    ASSERT_TRUE(CalculateLines(doc.get(), pane, nullptr));
    // One line a paragraph.
    const quint64 bbbb = pane->lineTable->indexOfCp(static_cast<qint32>(B + 5));
    const quint64 eeee = pane->lineTable->indexOfCp(static_cast<qint32>(B + 20));
    ASSERT_EQ(pane->lineTable->cpAtIndex(bbbb), qint32(B + 5));
    ASSERT_EQ(pane->lineTable->cpAtIndex(eeee), qint32(B + 20));
    // Clearing every dirty flag first means any flag set after this comes from ApplyPropsToRange.
    for (quint64 i = 0; i < pane->lineTable->count(); ++i) {
      DraftLine d = lineAt(pane, i);
      d.dirty = 0;
      pane->lineTable->replaceEntryAtIndex(i, &d);
    }
    // The props start as the ones already at c.first, so only bold or alignment differs from the
    // text's own.
    Props props = MakeProps(c.kind);
    if (c.kind == kCharPropsKind) {
      FetchCharProps(doc.get(), c.first, nullptr, &props);
      props.ch.bold = 1;
    } else {
      FetchParaProps(doc.get(), pane, c.first, nullptr, &props);
      props.para.alignment = 1;
    }
    DocRange range{doc.get(), c.first, c.lim};
    DocRange gathered{};
    {
      // DeferredRange is read while the scope is open; once it closes, DeferDepth must be back to
      // 0.
      DeferScope group(c.deferred);
      ASSERT_TRUE(ApplyPropsToRange(&range, &props));
      gathered = DeferredRange();
    }
    // The line of "bbbb" is to be laid out and drawn again; the last lines are not.
    EXPECT_TRUE(lineAt(pane, bbbb).dirty);
    EXPECT_FALSE(lineAt(pane, eeee).dirty);
    if (c.deferred) {
      EXPECT_EQ(gathered.doc, doc.get());
      EXPECT_EQ(gathered.cpFirst, c.wantFirst);
      EXPECT_EQ(gathered.cpLim, c.wantLim);
    } else {
      // Without a group nothing is gathered, so the range keeps a null document.
      EXPECT_EQ(gathered.doc, nullptr);
    }
    EXPECT_EQ(DeferDepth(), 0u);
    // Both run before the view, a local of this loop, goes away at the end of the iteration.
    FreeAllPanes(doc.get());
    doc->window = nullptr;
  }
}

}  // namespace
