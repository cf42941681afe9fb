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
#include "QNKnot.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <QTest>

#include <functional>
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
