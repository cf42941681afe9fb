// Hostile input for the keys: seeded random arrow, page, Home and End keys with every modifier
// combination, between random selections, on plain text with objects and tables, on every help
// topic (read-only and not), on a damaged document and on an empty one. Every key must end
// (no walk may spin) and leave the selection inside the document.

#include "QNDocument.h"

#include "QNDocViewSupport.h"

#include "QNDraft.h"
#include "QNPane.h"
#include "QNReader.h"
#include "QNSelection.h"
#include "QuintorDoc.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using qnviewtest::DocFixture;
using qnviewtest::FakeView;

// Answers how many keys moved the selection.
int KeySweep(QNDocument* doc, uint32_t seed, int steps, uint32_t chapter = kQNNone) {
  FakeView view(QRectF(0, 0, 320, 240));
  Pane* pane = qnviewtest::Show(doc, &view);
  QuintorDoc* d = doc->quintorDoc();
  pane->chapterIndex = chapter;
  pane->firstCp = 0;
  if (chapter != kQNNone) {
    DocRange r{d, 0, 0};
    GetPaneRange(d, pane, &r);
    pane->firstCp = r.cpFirst;
  }
  d->active = 1;
  QRandomGenerator rng(seed);
  int moved = 0;
  for (int step = 0; step < steps; ++step) {
    if (rng.bounded(6) == 0) {
      const uint32_t a = rng.bounded(d->cpMac + 3), b = rng.bounded(d->cpMac + 3);
      SelectCpsCore(d, a, b, rng.bounded(2), rng.bounded(2));
      pane->granularity = rng.bounded(6);
    }
    // Key codes past the last one and modifier bits nobody sends are part of the sweep.
    const uint32_t start = pane->selStart, end = pane->selEnd;
    doc->performSelectionKey(int32_t(rng.bounded(10)) - 1, rng.bounded(128), &view);
    moved += start != pane->selStart || end != pane->selEnd;
    EXPECT_LE(pane->selStart, pane->selEnd) << "step " << step;
    EXPECT_LE(pane->selEnd, d->cpMac) << "step " << step;
    if (pane->selStart > pane->selEnd || pane->selEnd > d->cpMac) break;
  }
  d->window = nullptr;
  return moved;
}

TEST_F(DocFixture, KeySweepOnTextObjectsAndTables) {
  const QString bodies[] = {
      QString(),
      QStringLiteral("One sentence. Another one! \"Quoted.\" 3.50 and 1,000 don't\tstop\n"),
      QString(QStringLiteral("Line after line of words to wrap around the view width a few times.\n")).repeated(30),
      QStringLiteral(".,;: ... !!! ,,,\n\n\n--- ???\n"),
  };
  uint32_t seed = 3600;
  for (const QString& body : bodies) {
    QNDocument doc;
    if (!body.isEmpty()) qnviewtest::SetText(&doc, body);
    const int moved = KeySweep(&doc, seed++, 400);
    if (!body.isEmpty()) {
      EXPECT_GT(moved, 100);
    }
  }
}

TEST_F(DocFixture, KeySweepOnTheHelpDocument) {
  // Lists, links, pictures, tables and chapters, one topic after another.
  const QString path = QFileInfo(QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite")).absoluteFilePath();
  ASSERT_TRUE(QFileInfo::exists(path)) << "no help document at " << path.toStdString();
  QNDocument doc;
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(path, doc.quintorDoc(), &failure)) << failure.toStdString();
  doc.quintorDoc()->kind = kHelpDoc;
  for (uint32_t topic = 0; topic < ChapterCount(doc.quintorDoc()); ++topic) {
    doc.quintorDoc()->readOnly = topic % 2;
    EXPECT_GT(KeySweep(&doc, 3610 + topic, 120, topic), 10) << "topic " << topic;
  }
}

TEST_F(DocFixture, KeySweepOnADamagedDocument) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Some text\nmore text here\n"));
  QuintorDoc* d = doc.quintorDoc();
  // Main text claimed shorter than it is, then empty.
  d->cpEndMain = 5;
  KeySweep(&doc, 361, 200);
  d->cpEndMain = 0;
  KeySweep(&doc, 362, 200);
}

}  // namespace
