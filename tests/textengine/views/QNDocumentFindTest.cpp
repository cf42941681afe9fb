// The document object's find runs the engine's find by the global find type.

#include "QNDocument.h"

#include "QNDocViewSupport.h"

#include "QNFind.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include <gtest/gtest.h>

using qnviewtest::DocFixture;
using qnviewtest::kBody;

namespace {

class DocFindFixture : public DocFixture {
 protected:
  // The find globals are cleared here because performFind reads them, and values left from one
  // test would carry into the next.
  void TearDown() override {
    g_findType = kFindNothing;
    g_findString.clear();
    g_findOptions = 0;
    DocFixture::TearDown();
  }
};

TEST_F(DocFindFixture, PerformFindSelectsTheNextAndPreviousHit) {
  QNDocument doc;
  // "find" stands at offsets 0 and 14 of this text, so the expected hits start at kBody and kBody
  // + 14.
  qnviewtest::SetText(&doc, QStringLiteral("find me, then find me again\n"));
  g_findType = kFindText;
  g_findString = QStringLiteral("find");
  g_findOptions = kFindWrap;
  ASSERT_TRUE(doc.performFind(true, true));
  Pane* pane = CurrentPane(doc.quintorDoc());
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->selStart, kBody);
  EXPECT_EQ(pane->selEnd, kBody + 4);
  ASSERT_TRUE(doc.performFind(false, true));
  EXPECT_EQ(pane->selStart, kBody + 14);
  // With its second argument false, the call goes from the hit at kBody + 14 back to the one at
  // kBody.
  ASSERT_TRUE(doc.performFind(false, false));
  EXPECT_EQ(pane->selStart, kBody);
  // A string absent from the text gives false even with kFindWrap set.
  g_findString = QStringLiteral("absent");
  EXPECT_FALSE(doc.performFind(false, true));
}

}  // namespace
