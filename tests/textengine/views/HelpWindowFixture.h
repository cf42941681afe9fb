#pragma once

// The real help window in a test: an isolated home, the engine started, the help read from the
// source tree and beeps counted; afterwards the window is closed and everything put back.
// openHelp shows the window as a person has it (a fixed size, the active window) and settle lets
// the event loop run (layout, drawing, scroll limits, timers) until what it shows stays put, so
// tests assert on the window as drawn rather than on the engine before it has run.

#include "../core/QNTestDocs.h"
#include "Defaults.h"
#include "HelpDocumentGenerator.h"
#include "KXArrayCP.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "QNDraftScrollView.h"
#include "QNEngine.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <functional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace helptest {

inline const QString kHelpSource = QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite");

class HelpWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Defaults::resetForTesting();
    ASSERT_TRUE(StartQuintorEngine());
    KXQuintorHelpWC::resetOpenTopicsForTesting();
    KXQuintorHelpWC::setHelpPathForTesting(kHelpSource);
    SetHelpDesktopHandlers({{}, {}, [this] { ++beeps; }});
  }
  void TearDown() override {
    closeHelp();
    KXQuintorHelpWC::setHelpPathForTesting(QString());
    SetHelpDesktopHandlers({});
    StopQuintorEngine();
    Defaults::resetForTesting();
  }

  // Closes the open help window and waits until its controller is gone.
  static void closeHelp() {
    if (QPointer<KXQuintorHelpWC> wc = KXQuintorHelpWC::applicationHelpController()) {
      wc->window()->close();
      EXPECT_TRUE(zvtest::waitUntil([&] { return wc.isNull(); }, 3000));
    }
  }

  // Asks for the program's help at topic (kNotFound: the topic and place last left, as the Help
  // menu asks), gives the window a fixed size, makes it the active window and settles it.
  static KXQuintorHelpWC* openHelp(quint64 topic, QSize size = QSize(1000, 640)) {
    KXQuintorHelpWC::displayHelp(topic);
    KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
    if (!wc) return nullptr;
    wc->window()->resize(size);
    wc->window()->show();
    QApplication::setActiveWindow(wc->window());
    EXPECT_TRUE(zvtest::waitUntil([&] { return wc->window()->isActiveWindow(); }, 3000));
    EXPECT_TRUE(settle(wc));
    return wc;
  }

  // Runs the event loop until the text view has laid out and drawn its lines and nothing it
  // shows has changed for a while: the first line, the scroll position, the lines and the
  // selection. Answers NO when the window never got there.
  static bool settle(KXQuintorHelpWC* wc, int quietMs = 250) {
    if (!wc || !wc->textView()) return false;
    using Snapshot = std::tuple<quint64, uint32_t, float, double, quint64, uint32_t, uint32_t>;
    auto snapshot = [&] {
      const Pane* pane = CurrentPane(wc->quintorDoc());
      const QNDraftScrollView* scroller = wc->scrollView();
      return Snapshot(wc->currentTopic(), pane ? pane->firstCp : 0, pane ? pane->firstLineOffset : 0.f,
                      scroller ? scroller->currentPosition(true) : -1.0,
                      pane && pane->lineTable ? pane->lineTable->count() : 0, pane ? pane->selStart : 0,
                      pane ? pane->selEnd : 0);
    };
    Snapshot last = snapshot();
    QElapsedTimer quiet;
    quiet.start();
    return zvtest::waitUntil(
        [&] {
          const Snapshot now = snapshot();
          const bool drawn = std::get<4>(now) > 0 && std::get<3>(now) >= 0;
          if (now != last || !drawn) {
            last = now;
            quiet.restart();
            return false;
          }
          return quiet.elapsed() >= quietMs;
        },
        5000);
  }

  // The cps of the lines the view shows whole, [first, limit), as the last drawing laid them out.
  static std::pair<uint32_t, uint32_t> shownCps(KXQuintorHelpWC* wc) {
    const Pane* pane = CurrentPane(wc->quintorDoc());
    if (!pane || !pane->lineTable || pane->lineTable->count() == 0) return {0, 0};
    KXArrayCP* table = pane->lineTable.get();
    const double bottom = wc->textView()->height() / wc->textView()->zoomValue();
    quint64 n = 0;
    while (n < table->count()) {
      DraftLine line{};
      table->getEntry(&line, n);
      if (line.y + line.height > bottom) break;
      ++n;
    }
    return {uint32_t(table->cpAtIndex(0)), uint32_t(table->cpAtIndex(n))};
  }

  // The first picture of the topic shown (its knot's first cp), or 0 when it has none.
  static uint32_t firstPicture(KXQuintorHelpWC* wc) {
    QuintorDoc* qd = wc->quintorDoc();
    DocRange topic{qd, 0, 0};
    GetPaneRange(qd, CurrentPane(qd), &topic);
    for (uint32_t cp = topic.cpFirst; cp < topic.cpLim; ++cp) {
      KnotInfo knot;
      FetchKnot(qd, cp, &knot, 0);
      if (knot.index != kQNNone && knot.cpFirst == cp && knot.entry.type == kKnotPicture) return cp;
    }
    return 0;
  }

  // The window's menu item for a command (its object name is the command's name), validated as
  // when its menu opens.
  static QAction* menuItem(KXQuintorHelpWC* wc, const QString& command) {
    QAction* found = nullptr;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
      Q_EMIT menu->aboutToShow();
      for (QAction* a : menu->actions()) {
        if (a->menu())
          walk(a->menu());
        else if (!found && a->objectName() == command)
          found = a;
      }
      Q_EMIT menu->aboutToHide();
    };
    for (QAction* a : wc->window()->menuBar()->actions())
      if (a->menu()) walk(a->menu());
    return found;
  }

  // The box around the pixels of shown that are darker there than in other, a picture of the
  // same view without what is sought (the caret elsewhere, or the keys elsewhere so that the text
  // draws no caret). Empty when none are.
  static QRect darkerIn(const QImage& shown, const QImage& other) {
    QRect box;
    for (int y = 0; y < shown.height() && y < other.height(); ++y)
      for (int x = 0; x < shown.width() && x < other.width(); ++x)
        if (qGray(shown.pixel(x, y)) + 64 < qGray(other.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
  }

  // How many pixels of image, within area, are of the colour every selection is drawn in.
  static int selectionPixels(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += image.pixel(x, y) == qRgb(192, 192, 192);
    return n;
  }

  // Keys as the desktop sends them: to the window that has the focus.
  static void pressKey(KXQuintorHelpWC* wc, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* focus = QGuiApplication::focusWindow();
    QTest::keyClick(focus ? focus : wc->window()->windowHandle(), key, modifiers);
  }

  // The rectangle of the unit at cp in the text view's own pixels (the engine lays out unzoomed);
  // an empty one when it is not laid out.
  static QRectF unitRect(KXQuintorHelpWC* wc, uint32_t cp) {
    CpLocator loc;
    loc.doc = wc->quintorDoc();
    loc.pane = CurrentPane(wc->quintorDoc());
    loc.cp = cp;
    QRectF rect;
    if (!GetRectContainingCp(&loc, false, &rect)) return QRectF();
    const double z = wc->textView()->zoomValue();
    return QRectF(rect.x() * z, rect.y() * z, rect.width() * z, rect.height() * z);
  }

  // A plain click at point of the text view, after one at its top inset far from it, so that it
  // never counts as the second of a double click (nor as the click that gives the text the keys).
  static void clickText(KXQuintorHelpWC* wc, QPoint point) {
    KXQuintorHelpView* view = wc->textView();
    const QPoint away(point.x() > view->width() / 2 ? 20 : view->width() - 40, 2);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, away);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, point);
  }

  // Chooses the font in the Fonts panel as a person does: Fonts…, the font, OK; the desktop makes
  // the help window active again once the panel has gone.
  static void chooseFont(KXQuintorHelpWC* wc, const QFont& font) {
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* panel = qobject_cast<QFontDialog*>(QApplication::activeModalWidget())) {
        panel->setCurrentFont(font);
        panel->accept();
        chosen = true;
      }
    });
    poll.start(20);
    QAction* fonts = menuItem(wc, QStringLiteral("showFonts:"));
    ASSERT_NE(fonts, nullptr);
    fonts->trigger();
    poll.stop();
    ASSERT_TRUE(chosen);
    QApplication::setActiveWindow(wc->window());
    ASSERT_TRUE(zvtest::waitUntil([&] { return wc->window()->isActiveWindow(); }, 3000));
    ASSERT_TRUE(settle(wc));
  }

  // The text view as drawn now.
  static QImage shownText(KXQuintorHelpWC* wc) {
    return wc->textView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Chooses topic in the outline with a click on its row, as a person does; settles the window.
  static void chooseInOutline(KXQuintorHelpWC* wc, quint64 topic) {
    QTreeView* outline = wc->topicList();
    const QModelIndexList rows = outline->model()->match(outline->model()->index(0, 0), Qt::DisplayRole,
                                                         ChapterName(wc->quintorDoc(), uint32_t(topic)), 1,
                                                         Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(rows.size(), 1);
    outline->scrollTo(rows.first());
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(rows.first()).center());
    ASSERT_TRUE(settle(wc));
  }

  // What Ctrl+C puts on the clipboard for the window's selection (something else is put there
  // first, so that a copy that leaves the clipboard as it was shows).
  static std::string copiedByKeys(KXQuintorHelpWC* wc) {
    QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
    pressKey(wc, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(
        zvtest::waitUntil([] { return QGuiApplication::clipboard()->text() != QLatin1String("copied before"); }, 3000))
        << "the copy left the clipboard as it was";
    return QGuiApplication::clipboard()->text().toStdString();
  }

  // The text view as it stands on the screen now: what its drawings so far left in the window's
  // backing store, without drawing it again as grab() does. A part of the view that a change
  // failed to mark for drawing still shows what was there before.
  static QImage onScreenText(KXQuintorHelpWC* wc) {
    QWidget* view = wc->textView();
    QWidget* top = view->window();
    const QPoint at = view->mapTo(top, QPoint(0, 0));
    return top->screen()
        ->grabWindow(top->winId(), at.x(), at.y(), view->width(), view->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // A help package in the test's home holding body after its first chapter's head; its path.
  QString package(const QString& name, const QString& body) {
    qntest::DocSpec spec;
    spec.body = body;
    QString error;
    QuintorDocPtr doc = qntest::BuildDoc(spec, &error);
    EXPECT_TRUE(doc) << error.toStdString();
    const QString path = home.file(name + QStringLiteral("/Help.ZVwrite"));
    EXPECT_TRUE(doc && qntest::WriteStoredPackage(doc.get(), path));
    return path;
  }

  // A help package made from the source of one topic, as the program's help is made.
  QString helpOfOneTopic(const QString& source) {
    const QString sources = home.file(QStringLiteral("topics"));
    EXPECT_TRUE(QDir().mkpath(sources));
    EXPECT_TRUE(zvtest::writeFile(sources + QStringLiteral("/00-topic.txt"), source.toUtf8()));
    HelpPackageFiles files;
    QString error;
    const QString package = home.file(QStringLiteral("Topic.ZVwrite"));
    EXPECT_TRUE(GenerateHelpPackage(sources, &files, &error)) << error.toStdString();
    EXPECT_TRUE(WriteHelpPackage(files, package, &error)) << error.toStdString();
    return package;
  }

  zvtest::ScopedHome home;
  int beeps = 0;
};

}  // namespace helptest
