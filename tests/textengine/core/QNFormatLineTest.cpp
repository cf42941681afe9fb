// Line formatting: line ends, heights, breaks, runs.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include <gtest/gtest.h>

using namespace qntest;

namespace {

class FormatLineTest : public EngineTest {};

TEST_F(FormatLineTest, Smoke) {
  auto doc = LayoutDoc(QStringLiteral("Hello world, this is a line of text that should wrap somewhere.\nNext\n"));
  ASSERT_TRUE(doc);
  auto lines = LayOut(doc.get(), 0, doc->cpEndMain, 200);
  for (auto& l : lines) printf("line %u-%u end %u kind %u h %.1f x %.1f r %.1f\n", l.first, l.lim, l.endKind, l.kind, l.height, l.startX, l.penRight);
}

}  // namespace
