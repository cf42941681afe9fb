#include "QNTestDocs.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNRuns.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXArrayString.h"

#include <gtest/gtest.h>

using qntest::BuildDoc;
using qntest::CheckIntegrity;
using qntest::DescribeText;
using qntest::kBodyStart;

namespace {

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override { StopQuintorEngine(); }
};

constexpr uint32_t B = kBodyStart;

QString Body(QuintorDoc* doc) { return DescribeText(doc, B, doc->cpMac); }

bool Replace(QuintorDoc* doc, uint32_t first, uint32_t lim, const QString& text) {
  DocRange r{doc, first, lim};
  return ReplaceRangeCore(&r, nullptr, reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<uint32_t>(text.size()), false);
}

bool Simple(QuintorDoc* doc, uint32_t first, uint32_t lim, const QString& text) {
  DocRange r{doc, first, lim};
  return ReplaceRangeSimple(&r, nullptr, reinterpret_cast<const char16_t*>(text.utf16()),
                            static_cast<uint32_t>(text.size()));
}

}  // namespace

TEST_F(ReplaceTest, RegisteredRangesFollowEdits) {
  struct Case {
    const char* what;
    uint32_t first, lim, flags;
    uint32_t editFirst, editLim, inserted;
    uint32_t wantFirst, wantLim;
  };
  const Case cases[] = {
      {"insert at the end", 5, 10, 0, 10, 10, 3, 5, 13},
      {"insert at the start", 5, 10, 0, 5, 5, 3, 5, 13},
      {"insert at the start, moving", 5, 10, kRegisterMoveAtLimit, 5, 5, 3, 8, 13},
      {"empty kept empty", 5, 5, kRegisterKeepEmpty, 5, 5, 3, 5, 5},
      {"delete over the start", 4, 9, 0, 3, 6, 0, 3, 6},
      {"delete up to the start", 6, 9, 0, 3, 6, 0, 3, 6},
      {"same length", 5, 10, 0, 2, 7, 5, 5, 10},
      {"before the edit", 1, 2, 0, 3, 6, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QStringLiteral("0123456789abcdefghij\n"));
    DocRange r{doc.get(), B + c.first, B + c.lim};
    RegisteredRangeScope keep(&r, c.flags);
    ASSERT_TRUE(Simple(doc.get(), B + c.editFirst, B + c.editLim, QString(c.inserted, QLatin1Char('x'))));
    EXPECT_EQ(r.cpFirst, B + c.wantFirst);
    EXPECT_EQ(r.cpLim, B + c.wantLim);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  }
}

TEST_F(ReplaceTest, SmokeKnotsSurviveDeletionsAndInsertions) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("a{link http://x|name}b\n{list one\ntwo\n}after\n"));
  ASSERT_EQ(CheckIntegrity(doc.get()), QString());
  for (uint32_t f = B; f < doc->cpMac; ++f) {
    for (uint32_t l = f; l <= doc->cpMac && l < f + 12; ++l) {
      QuintorDocPtr d = BuildDoc(QStringLiteral("a{link http://x|name}b\n{list one\ntwo\n}after\n"));
      Replace(d.get(), f, l, QString());
      ASSERT_EQ(CheckIntegrity(d.get()), QString()) << f << "-" << l << " " << Body(d.get()).toStdString();
      QuintorDocPtr e = BuildDoc(QStringLiteral("a{link http://x|name}b\n{list one\ntwo\n}after\n"));
      Replace(e.get(), f, l, QStringLiteral("XY"));
      ASSERT_EQ(CheckIntegrity(e.get()), QString()) << f << "-" << l << " " << Body(e.get()).toStdString();
    }
  }
}
