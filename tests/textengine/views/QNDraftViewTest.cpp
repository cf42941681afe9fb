// The draft view showing the help document: what a person sees at zoom 1 and 2 with a double-
// clicked word and marks, light and dark (written to PNG files for a look), the flash of a caret
// and of a picture, the find marks that a selection key clears, mouse gestures reaching the
// selection, and what the view lets go of.

#include "QNDraftViewFixture.h"

#include "../core/QNTestDocs.h"
#include "QNBookmarks.h"
#include "QNBorders.h"
#include "QNDraft.h"
#include "QNEdit.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNNotifications.h"
#include "QNProps.h"
#include "QNSelection.h"
#include "QNTables.h"

#include "KXArrayCP.h"
#include "KXKernel.h"
#include "NotificationCenter.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qnviewtest::DraftViewTest;
using qnviewtest::TestDraftView;

QString OutputPath(const QString& name) {
  QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/test-output"));
  return QStringLiteral(ZV_BINARY_DIR "/test-output/") + name;
}

// The bounding box of the pixels near a colour, in rows first..last (all rows by default).
QRect BoxOf(const QImage& image, QColor colour, int tolerance = 6, int first = 0, int last = -1) {
  QRect box;
  if (last < 0) last = image.height() - 1;
  for (int y = std::max(first, 0); y <= std::min(last, image.height() - 1); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        box |= QRect(x, y, 1, 1);
    }
  return box;
}

// The longest unbroken row of pixels of a colour in rows first..last: the selection's ground
// shows as such a row above and below the glyphs, anti-aliased edges never do.
QRect LongestRun(const QImage& image, QColor colour, int first, int last) {
  QRect best;
  for (int y = std::max(first, 0); y <= std::min(last, image.height() - 1); ++y) {
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
      const bool on = x < image.width() && image.pixelColor(x, y) == colour;
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (x - start > best.width()) best = QRect(start, y, x - start, 1);
        start = -1;
      }
    }
  }
  return best;
}

double MeanGray(const QImage& image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
  return sum / (image.width() * image.height());
}

// The rectangle (view units) of line index i of the pane's line table.
QRectF LineRect(Pane* pane, quint64 i) {
  DraftLine d{};
  pane->lineTable->getEntry(&d, i);
  return QRectF(d.x, d.y, d.width, d.height);
}

// The rectangle (view units) of the line holding the selection's start.
QRectF SelectionLine(QuintorDoc* doc, Pane* pane) {
  CpLocator locator;
  locator.doc = doc;
  locator.pane = pane;
  locator.cp = pane->selStart;
  QRectF unit;
  if (!GetRectContainingCp(&locator, false, &unit)) return QRectF();
  return unit;
}

// A text line of the pane that holds a word of at least four letters; its point in view units.
bool FindWordPoint(QuintorDoc* doc, Pane* pane, QPointF* point) {
  for (quint64 i = 0; i + 1 < pane->lineTable->count(); ++i) {
    DraftLine d{};
    pane->lineTable->getEntry(&d, i);
    if (d.lineKind != 0 || d.width < 120) continue;
    const auto first = static_cast<uint32_t>(pane->lineTable->cpAtIndex(i));
    const auto lim = static_cast<uint32_t>(pane->lineTable->cpAtIndex(i + 1));
    const QString text = RawTextString(doc, first, lim);
    if (!text.contains(QRegularExpression(QStringLiteral("^[A-Za-z]{4,} ")))) continue;
    *point = QPointF(d.x + 12, d.y + d.height / 2);
    return true;
  }
  return false;
}

class DraftViewLook : public DraftViewTest {
 protected:
  void TearDown() override {
    g_darkMode = false;
    g_quintorConfig = saved;
    QGuiApplication::setPalette(originalPalette);
    DraftViewTest::TearDown();
  }
  QImage Grab(const QString& name) {
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(OutputPath(name));
    return image;
  }
  QuintorConfig saved = g_quintorConfig;
  QPalette originalPalette = QGuiApplication::palette();
};

TEST_F(DraftViewLook, HelpTextWithADoubleClickedWordAndMarks) {
  g_quintorConfig.darkModeColors = 1;
  g_quintorConfig.topInset = 6.0f;
  BuildHelp(560, 420, 1);
  document->setActive(true);
  Paint();
  ASSERT_GT(pane()->lineTable->count(), 3u);

  QPointF point;
  ASSERT_TRUE(FindWordPoint(doc(), pane(), &point));
  // Qt's test double click is the second press alone; the release follows.
  QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
  EXPECT_TRUE(view->selectionInProgress());
  EXPECT_EQ(view->selectionType(), QNDraftView::kGestureDoubleClick);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
  EXPECT_FALSE(view->selectionInProgress());
  ASSERT_LT(pane()->selStart, pane()->selEnd);
  const QString word = RawTextString(doc(), pane()->selStart, pane()->selEnd).trimmed();
  EXPECT_TRUE(word.contains(QRegularExpression(QStringLiteral("^[A-Za-z]{4,}$")))) << word.toStdString();

  // The word is shown in the selection grey under the click.
  const QColor grey(0xC0, 0xC0, 0xC0);
  const QImage light = Grab(QStringLiteral("draftview-light-zoom1.png"));
  const QRectF wordLine1 = SelectionLine(doc(), pane());
  const QRect box1 = LongestRun(light, grey, int(wordLine1.top()), int(wordLine1.bottom()));
  ASSERT_FALSE(box1.isEmpty());
  EXPECT_LE(box1.left(), point.x());
  EXPECT_GE(box1.right(), point.x());
  EXPECT_LT(box1.width(), 200);
  EXPECT_GT(MeanGray(light), 200);

  // Marks add the paragraph ends; the picture changes but the word stays selected.
  document->toggleShowMarks();
  const QImage marks = Grab(QStringLiteral("draftview-light-zoom1-marks.png"));
  EXPECT_NE(marks, light);
  EXPECT_EQ(LongestRun(marks, grey, int(wordLine1.top()), int(wordLine1.bottom())).width(), box1.width());
  document->toggleShowMarks();

  // Zoom 2: the same word at twice the size.
  view->setZoomValue(2.0);
  const QImage zoomed = Grab(QStringLiteral("draftview-light-zoom2.png"));
  const QRectF wordLine2 = SelectionLine(doc(), pane());
  const QRect box2 = LongestRun(zoomed, grey, int(wordLine2.top() * 2), int(wordLine2.bottom() * 2));
  ASSERT_FALSE(box2.isEmpty());
  EXPECT_NEAR(double(box2.width()) / box1.width(), 2.0, 0.25);

  // Dark: the text background follows the palette and the text is light on it.
  QPalette dark = originalPalette;
  dark.setColor(QPalette::Window, QColor(36, 36, 36));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  QGuiApplication::setPalette(dark);
  g_darkMode = true;
  view->setZoomValue(1.0);
  const QImage darkImage = Grab(QStringLiteral("draftview-dark-zoom1.png"));
  EXPECT_EQ(darkImage.pixelColor(darkImage.width() - 3, 3), QColor(30, 30, 30));
  // The paragraph under the heading is light text on the dark ground.
  const QImage paragraph = darkImage.copy(0, int(wordLine1.top()), darkImage.width(), 60);
  EXPECT_LT(MeanGray(paragraph), 90);
  int lightInk = 0;
  for (int y = 0; y < paragraph.height(); ++y)
    for (int x = 0; x < paragraph.width(); ++x) lightInk += qGray(paragraph.pixel(x, y)) > 180;
  EXPECT_GT(lightInk, 300);
  document->toggleShowMarks();
  view->setZoomValue(2.0);
  Grab(QStringLiteral("draftview-dark-zoom2-marks.png"));
}

TEST_F(DraftViewLook, ACaretFlashes) {
  BuildHelp(520, 360, 1);
  document->setActive(true);
  Paint();
  // A caret a few units into the third line.
  ASSERT_GT(pane()->lineTable->count(), 3u);
  const auto lineCp = static_cast<uint32_t>(pane()->lineTable->cpAtIndex(2));
  const QRectF line = LineRect(pane(), 2);
  document->setSelection(QNRange{lineCp + 3, 0});
  ASSERT_EQ(pane()->selStart, lineCp + 3);
  CpLocator locator;
  locator.doc = doc();
  locator.pane = pane();
  locator.cp = lineCp + 3;
  QRectF unit;
  ASSERT_TRUE(GetRectContainingCp(&locator, false, &unit));

  NotificationCenter::defaultCenter().post(QNNotification::kFlash, static_cast<const QObject*>(view));
  ASSERT_TRUE(view->flashRunning());
  const QRectF flash = view->flashRect();
  // 16 wide, centred on the caret, as high as the caret's line.
  EXPECT_DOUBLE_EQ(flash.width(), 16.0);
  EXPECT_NEAR(flash.center().x(), unit.x(), 0.01);
  EXPECT_NEAR(flash.top(), line.top(), 0.01);
  EXPECT_NEAR(flash.height(), line.height(), 0.01);
  // It grows in, stays full size from 0.17 to 0.83 (20 wider each side, 6 above and below),
  // and shrinks out.
  const QRectF full = flash.adjusted(-20, -6, 20, 6);
  for (float p : {0.17f, 0.5f, 0.83f}) {
    const QRectF r = view->flashFrameRect(p);
    EXPECT_NEAR(r.left(), std::rint(full.left()), 0.51) << p;
    EXPECT_NEAR(r.top(), std::rint(full.top()), 0.51) << p;
    EXPECT_NEAR(r.width(), full.width(), 1.01) << p;
    EXPECT_NEAR(r.height(), full.height(), 1.01) << p;
  }
  EXPECT_NEAR(view->flashFrameRect(0.085f).width(), 16 + 20, 1.01);
  EXPECT_NEAR(view->flashFrameRect(1.0f).width(), 16, 1.01);
  EXPECT_EQ(view->flashArea(), view->flashFrameRect(0.5f));

  // A frame shows the highlight around the caret; the flash does not block the event loop and
  // leaves nothing behind.
  view->setFlashProgress(0.5f);
  const QImage frame = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
  const QRect box = BoxOf(frame, highlight, 10);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_TRUE(box.contains(QPoint(int(unit.x()), int(line.center().y()))));
  EXPECT_EQ(pane()->flashDrawing, 0);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !view->flashRunning(); }, 3000));
  EXPECT_TRUE(view->flashRect().isEmpty());
  const QImage after = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(BoxOf(after, highlight, 10).isEmpty());
}

// The longest row of the find marks' grey across the rows of rect: a mark is a filled block,
// anti-aliased glyph edges never make such a row.
int GreyRun(const QImage& image, const QRectF& rect) {
  return LongestRun(image, QColor(192, 192, 192), int(std::ceil(rect.top())), int(rect.bottom()) - 1).width();
}

TEST_F(DraftViewLook, EverySelectionKeyClearsTheFindMarks) {
  struct Case {
    const char* what;
    Qt::Key key;
    int caretLine, hitLine;  // indexes among the first text lines shown
  };
  const Case cases[] = {
      {"Shift+Page Down", Qt::Key_PageDown, 2, 0},
      {"Shift+Page Up", Qt::Key_PageUp, 1, 4},
      {"Shift+Down", Qt::Key_Down, 2, 0},
      {"Shift+End", Qt::Key_End, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.reset();
    document.reset();
    BuildHelp(520, 360, 1);
    document->setActive(true);
    Paint();
    // The text lines at the top of the help, wide enough to hold a mark.
    std::vector<quint64> lines;
    for (quint64 i = 0; i + 1 < pane()->lineTable->count() && lines.size() < 6; ++i) {
      DraftLine d{};
      pane()->lineTable->getEntry(&d, i);
      if (d.lineKind == 0 && d.width > 100) lines.push_back(i);
    }
    ASSERT_EQ(lines.size(), 6u);
    auto shownCp = [&](int line) {
      return VisibleCpCore(doc(), pane(), static_cast<uint32_t>(pane()->lineTable->cpAtIndex(lines[size_t(line)])),
                           true, true);
    };
    const uint32_t caret = shownCp(c.caretLine), hit = shownCp(c.hitLine);
    const QRectF hitLine = LineRect(pane(), lines[size_t(c.hitLine)]);
    document->setSelection(QNRange{caret, 0});
    const uint32_t length = 3;
    ASSERT_TRUE(doc()->findHits->insertEntry(&length, 0, static_cast<qint32>(hit)));
    TrashDraft(doc(), pane(), false);
    ASSERT_GT(GreyRun(Grab(QStringLiteral("find-marks-before.png")), hitLine), 10);

    QTest::keyClick(view, c.key, Qt::ShiftModifier);
    EXPECT_GT(pane()->selEnd, pane()->selStart);
    EXPECT_EQ(doc()->findHits->count(), 0u);
    // Where the mark was, nothing grey is left (when that line is still shown).
    const QImage after = Grab(QStringLiteral("find-marks-after.png"));
    CpLocator locator;
    locator.doc = doc();
    locator.pane = pane();
    locator.cp = hit;
    QRectF unit;
    if (GetRectContainingCp(&locator, false, &unit)) {
      EXPECT_LT(GreyRun(after, unit), 3);
    }
  }
}

TEST_F(DraftViewLook, APictureFlashesItsImageWithoutItsBorder) {
  // A 40 by 30 point picture with a box border, in running text and in a table cell (whose row
  // line does not lay the picture out itself).
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 40));
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2835);
  const double imageWidth = 40 * 72.0 / (2835 * 0.0254);
  struct Case {
    const char* what;
    const char* body;
    uint32_t picture;  // offset in the body
    uint32_t table;    // offset of the table's beg kink, or kQNNone
  };
  const Case cases[] = {
      {"in running text", "Look {pic} here\n", 5, kQNNone},
      {"in a table cell", "Look\n{table{row {pic}\n|two\n}}After\n", 7, 5},
  };
  // (the fixture puts the settings back)
  g_quintorConfig.keypadEnterNotReturn = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.reset();
    document.reset();
    const uint32_t picture = qntest::kBodyStart + c.picture;
    Build([&](QuintorDoc* doc) {
      QuintorDocPtr src = qntest::BuildDoc(QString::fromUtf8(c.body));
      ASSERT_TRUE(src);
      ASSERT_EQ(StorePicture(src.get(), image), 0u);
      DocRange from{src.get(), qntest::kBodyStart, src->cpEndMain - 1};
      DocRange to{doc, qntest::kBodyStart, qntest::kBodyStart};
      ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
      Props border = MakeProps(kBorderPropsKind);
      border.border.kind = kBorderBox;
      border.border.width = 3 * 12700;
      border.border.offset = 2 * 12700;
      border.border.color = 0x64000000;
      ASSERT_TRUE(qntest::SetKnotProps(doc, picture, border));
      if (c.table != kQNNone) {
        Props tp;
        SetBaseProperties(kTablePropsKind, &tp);
        tp.table.columns = 2;
        tp.table.columnWidths[0] = tp.table.columnWidths[1] = 150 * 12700;
        ASSERT_TRUE(qntest::SetKnotProps(doc, qntest::kBodyStart + c.table, tp));
        InvalidateTableCaches(doc);
      }
    });
    document->setActive(true);
    Paint();
    CpLocator locator;
    locator.doc = doc();
    locator.pane = pane();
    locator.cp = picture;
    QRectF located;
    ASSERT_TRUE(GetRectContainingCp(&locator, false, &located));
    // The unit holds the border's room besides the image.
    ASSERT_GT(located.width(), imageWidth + 2);

    // A click on the picture selects it; keypad Enter with Alt shows the selection with a flash.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, located.center().toPoint());
    ASSERT_EQ(std::make_pair(pane()->selStart, pane()->selEnd), std::make_pair(picture, picture + 1));
    QTest::keyClick(view, Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
    ASSERT_TRUE(view->flashRunning());
    const QRectF flash = view->flashRect();
    EXPECT_NEAR(flash.width(), imageWidth, 0.5);
    EXPECT_GT(flash.left(), located.left());
    EXPECT_LT(flash.right(), located.right());
    EXPECT_GE(flash.top(), located.top());
    EXPECT_LE(flash.bottom(), located.bottom());
    ASSERT_TRUE(zvtest::waitUntil([&] { return !view->flashRunning(); }, 3000));
  }
}

TEST_F(DraftViewTest, MouseGesturesReachTheSelection) {
  BuildHelp(520, 360, 1);
  Paint();
  QPointF point;
  ASSERT_TRUE(FindWordPoint(doc(), pane(), &point));
  // A plain click sets a caret; a drag extends it.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
  EXPECT_EQ(pane()->selStart, pane()->selEnd);
  const uint32_t caret = pane()->selStart;
  // Presses elsewhere (beyond the double-click distance) count as first clicks.
  const QPoint second = (point + QPointF(0, 40)).toPoint();
  const QPoint third = (point + QPointF(0, 80)).toPoint();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, point.toPoint() + QPoint(0, 20));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, point.toPoint() + QPoint(0, 20));
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
  EXPECT_TRUE(view->selectionInProgress());
  EXPECT_EQ(view->selectionType(), QNDraftView::kGestureClick);
  // The first step of a drag starts from the click; the next ones follow the pointer.
  QTest::mouseMove(view, (point + QPointF(60, 0)).toPoint());
  QTest::mouseMove(view, (point + QPointF(120, 30)).toPoint());
  EXPECT_GE(pane()->selStart, caret);
  EXPECT_GT(pane()->selEnd, caret);
  // Keys are dropped while the mouse selects.
  host.standard = true;
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(host.selectAlls, 0);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, (point + QPointF(120, 30)).toPoint());
  EXPECT_FALSE(view->selectionInProgress());
  EXPECT_EQ(host.blockBlinks, 0);
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(host.selectAlls, 1);

  // A press whose release goes elsewhere: losing the focus ends it as a release would, and keys
  // work again.
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, second);
  ASSERT_TRUE(view->selectionInProgress());
  EXPECT_NE(DocSelectionTracking(doc()), nullptr);
  QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(view, &out);
  EXPECT_FALSE(view->selectionInProgress());
  EXPECT_EQ(DocSelectionTracking(doc()), nullptr);
  EXPECT_FALSE(document->selectionBegun());
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(host.selectAlls, 2);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, second);

  // A press with the button already up in the next move (a lost release) ends the same way.
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, third);
  ASSERT_TRUE(view->selectionInProgress());
  QMouseEvent move(QEvent::MouseMove, QPointF(third), view->mapToGlobal(QPointF(third)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  EXPECT_FALSE(view->selectionInProgress());
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, third);

  // A host that may not respond makes the view ignore presses.
  host.respond = false;
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
  EXPECT_FALSE(view->selectionInProgress());
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
}

TEST_F(DraftViewTest, AGoneViewIsForgottenByItsPane) {
  BuildHelp();
  Paint();
  Pane* p = pane();
  ASSERT_NE(p, nullptr);
  delete view;
  view = nullptr;
  EXPECT_EQ(p->view, nullptr);
  EXPECT_EQ(scroll->documentView(), nullptr);
  // The engine finds no view and does nothing with it.
  scroll->autoScroll(0, true);
  QApplication::processEvents();
}

TEST_F(DraftViewTest, TheRuleStartsHiddenAndTheLookUpPassesOn) {
  QNDraftView bare;
  EXPECT_TRUE(std::isnan(bare.rulePosition().x()));
  EXPECT_TRUE(std::isnan(bare.rulePosition().y()));
  EXPECT_EQ(bare.zoomValue(), 1.0);
  bare.setZoomValue(3.0);
  EXPECT_EQ(bare.zoomValue(), 1.0);
  EXPECT_FALSE(bare.lookUpAt(QPointF(1, 1)));
  EXPECT_EQ(bare.variantPopupWindow(), nullptr);
  // Without a document nothing is drawn, tracked or located.
  bare.resize(100, 60);
  bare.grab();
  EXPECT_FALSE(bare.hasMouseTracking());
  // With a document it follows the pointer, also before its pane exists; a closing document
  // ends that.
  {
    QNDocument document;
    bare.setDocument(&document);
    EXPECT_TRUE(bare.hasMouseTracking());
    bare.grab();
  }
  EXPECT_EQ(bare.document(), nullptr);
  EXPECT_FALSE(bare.hasMouseTracking());
}

}  // namespace
