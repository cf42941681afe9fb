// The program's help document lays out: every topic's body becomes lines that follow one another
// without gaps, the picture is scaled down into a narrow window, list items are indented and the
// tables become row lines.

#include "QNEngineFixture.h"
#include "QNKnot.h"
#include "QNLayoutSupport.h"
#include "QNReader.h"
#include "QuintorDoc.h"

#include <QString>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using qntest::EngineTest;

TEST_F(EngineTest, HelpDocumentTopicsLayOut) {
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite"), doc.get(), &failure))
      << failure.toStdString();
  // The page the help window gives its document: a picture is fitted into it.
  doc->pageWidth = doc->pageHeight = 864;
  doc->docProps.leftMargin = doc->docProps.rightMargin = doc->docProps.topMargin = doc->docProps.bottomMargin = 0;
  const float width = 360;
  int rows = 0, indented = 0;
  float tallest0 = 0;
  for (uint32_t i = 0; i < ChapterCount(doc.get()); ++i) {
    SCOPED_TRACE(i);
    const uint32_t first = KnotLimitCp(doc.get(), ChapterCp(doc.get(), i));
    const uint32_t lim = i + 1 < ChapterCount(doc.get()) ? ChapterCp(doc.get(), i + 1) : doc->cpEndMain;
    const std::vector<qntest::LaidLine> lines = qntest::LayOut(doc.get(), first, lim, width);
    ASSERT_FALSE(lines.empty());
    uint32_t cp = first;
    for (const qntest::LaidLine& l : lines) {
      EXPECT_EQ(l.first, cp);
      EXPECT_GT(l.lim, l.first);
      EXPECT_GT(l.height, 0);
      EXPECT_GE(l.startX, 0);
      if (l.kind == kLineTableRow) ++rows;
      if (l.startX > 0) ++indented;
      if (i == 0) tallest0 = std::max(tallest0, l.height);
      cp = l.lim;
    }
    EXPECT_GE(cp, lim);
  }
  EXPECT_GT(rows, 10);
  EXPECT_GT(indented, 50);
  // The 440 x 250 drawing in 360 points: about 205 points high with its paragraph's spacing.
  EXPECT_GT(tallest0, 200);
  EXPECT_LT(tallest0, 230);
}

}  // namespace
