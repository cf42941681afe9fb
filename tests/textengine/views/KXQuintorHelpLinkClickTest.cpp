// A click on a link follows its address through the help's link rules; with Alt it selects the
// link instead; a damaged link knot, without the kink that ends its address, follows nothing.

#include "KXArrayCP.h"
#include "KXQuintorHelpViewHooks.h"
#include "QNDocViewSupport.h"
#include "QNDocument.h"
#include "QNDraft.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

using qnviewtest::DocFixture;
using qnviewtest::FakeView;
using qnviewtest::kBody;

class HelpLinkClickTest : public DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    SetHelpDesktopHandlers({[this](const QUrl& url) {
                              opened.push_back(url);
                              return true;
                            },
                            [](const QString&) { return true; }, [this] { ++beeps; }});
  }
  void TearDown() override {
    SetHelpDesktopHandlers({});
    DocFixture::TearDown();
  }
  // A document "Go <link> now" whose link knot wraps the address with kinks kinks.
  void makeLink(QNDocument* doc, uint32_t kinks) {
    qnviewtest::SetText(doc, QStringLiteral("Go https://example.org/a now\n"));
    DocRange range{doc->quintorDoc(), kBody + 3, kBody + 24};
    ASSERT_TRUE(InsertKnotCore(&range, kKnotLink, kinks, 0, nullptr, 0, nullptr, kKnotWrapFirst));
    linkFirst = range.cpFirst;
    linkLim = range.cpLim;
  }
  // Clicks the middle of the unit at cp (laying the lines out first); a link shows as one object
  // at its first cp.
  void clickAt(QNDocument* doc, FakeView* view, uint32_t cp, Qt::KeyboardModifiers modifiers) {
    Pane* pane = doc->paneForView(view);
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(doc->quintorDoc(), pane, &n));
    CpLocator where;
    where.doc = doc->quintorDoc();
    where.pane = pane;
    where.cp = cp;
    QRectF rect;
    ASSERT_TRUE(GetRectContainingCp(&where, false, &rect));
    doc->startSelection(rect.center(), view, 7, modifiers);
    doc->endSelection();
  }

  std::vector<QUrl> opened;
  int beeps = 0;
  uint32_t linkFirst = 0, linkLim = 0;
};

TEST_F(HelpLinkClickTest, AClickFollowsAltSelects) {
  QNDocument doc;
  makeLink(&doc, 3);
  FakeView view(QRectF(0, 0, 500, 200));
  Pane* pane = qnviewtest::Show(&doc, &view);
  clickAt(&doc, &view, linkFirst, Qt::NoModifier);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/a")));
  EXPECT_EQ(beeps, 0);
  clickAt(&doc, &view, linkFirst, Qt::AltModifier);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(pane->selStart, linkFirst);
  EXPECT_EQ(pane->selEnd, linkLim);
}

TEST_F(HelpLinkClickTest, ALinkWithoutItsAddressKinkFollowsNothing) {
  QNDocument doc;
  makeLink(&doc, 3);
  // A damaged document: the entry of the kink that ends the address is gone.
  QuintorDoc* qd = doc.quintorDoc();
  KnotInfo info{};
  FetchKnot(qd, linkFirst, &info, kKnotLink);
  ASSERT_EQ(info.kinkCount, 3u);
  qd->knots->deleteEntries(1, qd->knots->indexOfCp(qint32(info.kinks[1])));
  FetchKnot(qd, linkFirst, &info, kKnotLink);
  ASSERT_EQ(info.kinkCount, 2u);
  FakeView view(QRectF(0, 0, 500, 200));
  qnviewtest::Show(&doc, &view);
  for (uint32_t cp = linkFirst; cp < linkLim; ++cp) clickAt(&doc, &view, cp, Qt::NoModifier);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(beeps, 0);
}

}  // namespace
