// Hostile input for the selection and display entry points: seeded random clicks of every
// gesture, drags, wheel deltas, clips, scanner calls and column collapses on documents with
// every kind of object, on a damaged one and on an empty one. Nothing may crash, and every
// answer stays in range.

#include "QNDocument.h"

#include "QNDocViewSupport.h"

#include "QNCpLocator.h"
#include "QNDraft.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNReader.h"
#include "QNSelection.h"
#include "QNWordScan.h"
#include "QuintorDoc.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qnviewtest::DocFixture;
using qnviewtest::FakeView;

// Returns a double in [lo, hi), because generateDouble yields values in [0, 1).
double Pick(QRandomGenerator& rng, double lo, double hi) { return lo + rng.generateDouble() * (hi - lo); }

// Shows the document in a 320 by 240 fake view and runs `steps` random actions drawn from one
// seeded generator, so a failing seed replays the same sequence. After every step the pane's
// selection must stay ordered and end no later than cpMac.
void Sweep(QNDocument* doc, uint32_t seed, int steps, uint32_t chapter = kQNNone) {
  FakeView view(QRectF(0, 0, 320, 240));
  Pane* pane = qnviewtest::Show(doc, &view);
  pane->chapterIndex = chapter;
  pane->firstCp = 0;
  // With a chapter given, GetPaneRange fills r with the pane's range, and the scroll start moves
  // to its first cp instead of 0.
  if (chapter != kQNNone) {
    DocRange r{doc->quintorDoc(), 0, 0};
    GetPaneRange(doc->quintorDoc(), pane, &r);
    pane->firstCp = r.cpFirst;
  }
  QuintorDoc* d = doc->quintorDoc();
  d->active = 1;
  QRandomGenerator rng(seed);
  // Eight gestures and four modifier sets, indexed below by bounded(8) and bounded(4).
  const int32_t gestures[] = {kQNGestureDoubleClick,         kQNGestureExtend,     kQNGestureFocusClick,
                              kQNGestureTripleClickSentence, kQNGesturePlainClick, kQNGestureCommandClick,
                              kQNGestureTableColumn,         kQNGestureColumnEdge};
  const Qt::KeyboardModifiers mods[] = {Qt::NoModifier, Qt::AltModifier, Qt::ShiftModifier,
                                        Qt::ControlModifier | Qt::AltModifier};
  // Wheel deltas that are not ordinary numbers: both signed zeros, a tiny value, huge values of
  // either sign, NaN and both infinities.
  const double weird[] = {0.0,
                          -0.0,
                          1e-9,
                          -1e30,
                          1e30,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (int step = 0; step < steps; ++step) {
    // Points reach 40 units past every edge of the 320 by 240 view, so some clicks and drags land
    // outside it.
    const QPointF p(Pick(rng, -40, 360), Pick(rng, -40, 280));
    // bounded(9) yields 0 to 8: cases 0 to 7, plus the default for 8.
    switch (rng.bounded(9)) {
      case 0:
        doc->startSelection(p, &view, gestures[rng.bounded(8)], mods[rng.bounded(4)]);
        for (int i = 0, n = int(rng.bounded(5)); i < n; ++i)
          doc->continueSelection(QPointF(Pick(rng, -40, 360), Pick(rng, -40, 280)));
        // One time in four the selection is left open, so the next gesture can start while a drag
        // is still in progress. The endSelection after the loop closes any that remain.
        if (rng.bounded(4) != 0) doc->endSelection();
        break;
      case 1: {
        // Half the time the delta comes from the odd values above. Either way the count must stay
        // between 1 and 40.
        const uint64_t lines =
            doc->lineCountForDelta(rng.bounded(2) ? weird[rng.bounded(8)] : Pick(rng, -500, 500), &view);
        EXPECT_GE(lines, 1u);
        EXPECT_LE(lines, 40u);
        break;
      }
      case 2:
        qnviewtest::Draw(doc, &view,
                         QRectF(Pick(rng, -50, 300), Pick(rng, -50, 250), Pick(rng, -10, 400), Pick(rng, -10, 300)));
        break;
      case 3:
        // Amounts run from -cpMac to cpMac + 2. For example, with cpMac 10, bounded(23) gives 0 to
        // 22, which minus 10 gives -10 to 12. The mode is 0 to 2.
        doc->scrollDraft(&view, int32_t(rng.bounded(2 * d->cpMac + 3)) - int32_t(d->cpMac), int32_t(rng.bounded(3)),
                         rng.bounded(4) != 0);
        break;
      case 4: {
        // Both ends may reach cpMac + 2, past the text, yet the selection checks at the end of the
        // step must still hold.
        const uint32_t a = rng.bounded(d->cpMac + 3), b = rng.bounded(d->cpMac + 3);
        SelectCpsCore(d, a, b, rng.bounded(2), rng.bounded(2));
        break;
      }
      case 5: {
        const uint32_t cp = rng.bounded(d->cpMac + 2);
        // cp may reach cpMac + 1, and the start search begins at cp - 1, which is -1 when cp is 0.
        const uint32_t s = StartOfWord(int64_t(cp) - 1, 0, d->cpMac, FetchDocWordChar, d);
        const uint32_t e = EndOfWord(cp, 0, d->cpMac, FetchDocWordChar, rng.bounded(2), d);
        EXPECT_LE(s, cp);
        // The lower bound uses min(cp, cpMac) because cp can lie past the end.
        EXPECT_GE(e, std::min(cp, d->cpMac));
        EXPECT_LE(SentenceStart(d, std::min(cp, d->cpMac)), std::max(cp, d->cpMac));
        EXPECT_LE(SentenceLimit(d, std::min(cp, d->cpMac)), d->cpMac);
        break;
      }
      case 6:
        // columnFirst is 0 to 3, and columnLast is 1 to 3 beyond it, so the column span is never
        // empty.
        pane->columnFirst = rng.bounded(4);
        pane->columnLast = pane->columnFirst + 1 + rng.bounded(3);
        CollapseColumnSelection(d, rng.bounded(2));
        break;
      case 7: {
        CpLocator loc;
        doc->setCursor(p, &view, &loc);
        break;
      }
      default:
        doc->blinkInsertionPoint();
        doc->selectionMask();
        // Query calls whose results are not checked; they must only not crash or break the
        // selection.
        doc->draftCpExtent(&view, doc->paneRange(&view));
        break;
    }
    // ASSERT stops the loop at the first bad step, and the step index is printed so the seed can
    // be replayed to it.
    ASSERT_LE(pane->selStart, pane->selEnd) << "step " << step;
    ASSERT_LE(pane->selEnd, d->cpMac) << "step " << step;
  }
  doc->endSelection();
  // Clears the document's window field before the local view is destroyed on return.
  d->window = nullptr;
}

TEST_F(DocFixture, SweepOfClicksDragsWheelAndClipsOnEveryKindOfDocument) {
  // An empty body, for which SetText is skipped; a line of sentence ends, quotes, decimals, a
  // thousands comma, an apostrophe and a tab; and 30 copies of a line long enough to wrap.
  const QString bodies[] = {
      QString(),
      QStringLiteral("One sentence. Another one! \"Quoted.\" 3.50 and 1,000 don't\tstop\n"),
      QString(QStringLiteral("Line after line of words to wrap around the view width a few times.\n")).repeated(30),
  };
  // Each body gets its own seed: 35, 36 and 37.
  uint32_t seed = 35;
  for (const QString& body : bodies) {
    QNDocument doc;
    if (!body.isEmpty()) qnviewtest::SetText(&doc, body);
    Sweep(&doc, seed++, 400);
  }
}

TEST_F(DocFixture, SweepOnTheHelpDocument) {
  // Lists, links, pictures, tables and chapters, one topic after another.
  const QString path = QFileInfo(QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite")).absoluteFilePath();
  ASSERT_TRUE(QFileInfo::exists(path)) << "no help document at " << path.toStdString();
  QNDocument doc;
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(path, doc.quintorDoc(), &failure)) << failure.toStdString();
  doc.quintorDoc()->kind = kHelpDoc;
  // ZV_SWEEP_STEPS overrides the step count when it is positive. qEnvironmentVariableIntValue
  // returns 0 for an unset or non-numeric variable, which falls back to 150.
  const int steps =
      qEnvironmentVariableIntValue("ZV_SWEEP_STEPS") > 0 ? qEnvironmentVariableIntValue("ZV_SWEEP_STEPS") : 150;
  for (uint32_t topic = 0; topic < ChapterCount(doc.quintorDoc()); ++topic) {
    QuintorDoc* d = doc.quintorDoc();
    // Odd topics are swept read-only and even ones writable.
    d->readOnly = topic % 2;
    // Each topic gets its own seed, and the pane is confined to that chapter.
    Sweep(&doc, 3500 + topic, steps, topic);
  }
}

TEST_F(DocFixture, SweepOnADamagedDocument) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Some text\nmore text here\n"));
  QuintorDoc* d = doc.quintorDoc();
  // Main text claimed shorter than it is, then empty.
  d->cpEndMain = 5;
  // Sweeps once with cpEndMain at 5 and once with it at 0, using different seeds.
  Sweep(&doc, 351, 200);
  d->cpEndMain = 0;
  Sweep(&doc, 352, 200);
}

}  // namespace
