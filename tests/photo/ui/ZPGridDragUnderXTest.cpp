// Photos dragged out of the grid under a real X server, with the mouse and the Ctrl key pressed
// and released as a person does (through XTest, so Qt's own drag loop reads the keys from the
// window system): Ctrl held as the photos land copies them, no key moves them, whether they land
// on a folder in the navigator or on the grid itself; the navigator's counts on the screen follow.
//
// The test starts an X server of its own and runs this test program again on it, as a child
// that performs one drag in a library window and saves the library; the test then reads the
// saved Photo.xml. The child's half is registered only in that child.

#include "XTestInput.h"
#include "XvfbServer.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace zpuitest;

const char* const kLibraryVariable = "ZV_XDRAG_LIBRARY";
const char* const kTargetVariable = "ZV_XDRAG_TARGET";
const char* const kCtrlVariable = "ZV_XDRAG_CTRL";

// What the window saw of the drag, for the thread that drives the mouse and the keys: each step
// waits for the one before to have reached the window.
class XDragWatch : public QObject {
 public:
  XDragWatch(QWidget* target, const QRect& area) : m_area(area) { target->installEventFilter(this); }

  std::atomic<bool> started{false};
  std::atomic<bool> over{false};
  std::atomic<bool> overWithCtrl{false};
  std::atomic<bool> dropped{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> failed{false};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragMove) {
      const auto* move = static_cast<QDragMoveEvent*>(event);
      if (m_area.contains(move->position().toPoint())) {
        over = true;
        if (move->modifiers().testFlag(Qt::ControlModifier)) overWithCtrl = true;
      }
    } else if (event->type() == QEvent::Drop) {
      dropped = true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QRect m_area;
};

// Polls the condition on the driving thread, up to limitMs.
bool XDragPoll(const std::function<bool()>& done, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A person's drag: press on the photo, hold still until the drag begins, move to the target,
// (press Ctrl), let go, (release Ctrl). The pointer is nudged at the target until the window
// has seen it there (with Ctrl, when Ctrl is held), so no step depends on how fast the window is.
void XDragDrive(const QByteArray& display, XDragWatch* watch, QPoint from, QPoint to, bool ctrl) {
  XTestInput input(display);
  const auto fail = [&] {
    input.leftButton(false);
    input.control(false);
    watch->failed = true;
    watch->finished = true;
  };
  if (!input.isOpen()) return fail();
  input.moveTo(from);
  input.leftButton(true);
  if (!XDragPoll([&] { return watch->started.load(); }, 60000)) return fail();
  for (int step = 1; step <= 8; ++step) input.moveTo(from + (to - from) * step / 8);
  const auto nudgeUntil = [&](const std::atomic<bool>& seen) {
    for (int i = 0; i < 600; ++i) {
      if (XDragPoll([&] { return seen.load(); }, 100)) return true;
      input.moveTo(to + QPoint(i % 2, 0));
    }
    return false;
  };
  if (!nudgeUntil(watch->over)) return fail();
  if (ctrl) {
    input.control(true);
    if (!nudgeUntil(watch->overWithCtrl)) return fail();
  }
  input.leftButton(false);
  const bool dropped = XDragPoll([&] { return watch->dropped.load(); }, 60000);
  if (ctrl) input.control(false);
  if (!dropped) return fail();
  watch->finished = true;
}

// The child's half: the library named by the environment opened in its window on the X server,
// the first photo of Rome dragged onto Paris in the navigator or onto the grid's empty cell after
// the last photo, and the library saved with File > Save.
class ZPGridDragUnderXChild : public UiTest {
 public:
  void TestBody() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString path = qEnvironmentVariable(kLibraryVariable);
    const bool onNavigator = qEnvironmentVariable(kTargetVariable) == QStringLiteral("navigator");
    const bool ctrl = qEnvironmentVariable(kCtrlVariable) == QStringLiteral("1");
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), true);
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), false);
    ZPAppController controller;
    controller.applicationWillFinishLaunching();
    controller.applicationDidFinishLaunching();
    settle();
    closeAllWindows();
    auto* wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(controller.openLibrary(path, {})));
    ASSERT_NE(wc, nullptr);
    QWidget* top = wc->window()->window();
    top->setGeometry(60, 60, 1000, 640);
    controller.orderFront(wc->window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top, 30000));
    auto* rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
    auto* paris = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Paris")));
    ASSERT_TRUE(rome && paris);
    wc->resetList(rome);
    ZPThumbnailView* grid = wc->thumbnailView();
    ASSERT_TRUE(zvtest::waitUntil([&] { return grid->folder().get() == rome && grid->isVisible(); }, 30000));
    ASSERT_EQ(rome->photos().size(), 3u);

    QWidget* target = grid;
    QRect area = grid->rectForPicture(3).toAlignedRect();
    if (onNavigator) {
      ZPOutlineView* outline = wc->outline();
      target = outline->viewport();
      area = outline->visualRect(wc->navigatorModel()->indexForItem(paris));
    }
    ASSERT_FALSE(area.isEmpty());
    XDragWatch watch(target, area);
    QObject::connect(grid, &KXPictureCollection::externalDragRequested, grid, [&watch] { watch.started = true; });
    const QPoint from = grid->mapToGlobal(grid->rectForPicture(0).center().toPoint());
    const QPoint to = target->mapToGlobal(area.center());
    std::thread driver(XDragDrive, qgetenv("DISPLAY"), &watch, from, to, ctrl);
    const bool finished = zvtest::waitUntil([&] { return watch.finished.load(); }, 240000);
    if (!finished) watch.failed = true;
    driver.join();
    ASSERT_FALSE(watch.failed.load()) << "started " << watch.started << ", over the target " << watch.over
                                      << ", with Ctrl " << watch.overWithCtrl << ", dropped " << watch.dropped;
    ASSERT_TRUE(zvtest::waitUntil([&] { return wc->library()->isDirty(); }, 30000)) << "the drop changed nothing";
    // The navigator's photo counts as the X server shows them are those it would draw now.
    ZPOutlineView* outline = wc->outline();
    const auto countShown = [&](ZPFolder* folder) {
      const QRect cell = outline->visualRect(wc->navigatorModel()->indexForItem(folder, ZPNavigatorModel::CountColumn));
      if (cell.isEmpty()) return false;
      const QPoint at = outline->viewport()->mapTo(top, cell.topLeft());
      const QImage screen =
          top->screen()->grabWindow(top->winId(), at.x(), at.y(), cell.width(), cell.height()).toImage();
      const QImage drawn = outline->viewport()->grab(cell).toImage();
      return !screen.isNull() &&
             screen.convertToFormat(QImage::Format_RGB32) == drawn.convertToFormat(QImage::Format_RGB32);
    };
    for (ZPFolder* folder : {rome, paris})
      EXPECT_TRUE(zvtest::waitUntil([&] { return countShown(folder); }, 10000))
          << folder->name().toStdString() << "'s count on the screen is not its count";
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->library()->isDirty(); }, 30000));
    closeAllWindows();
  }
};

[[maybe_unused]] const bool kChildRegistered = [] {
  if (!qEnvironmentVariableIsSet(kLibraryVariable)) return false;
  ::testing::RegisterTest("ZPGridDragUnderXChild", "DragsOnePhotoAndSaves", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new ZPGridDragUnderXChild; });
  return true;
}();

// The saved library's folder: its photos' file names and GUIDs, in order.
struct XDragFolder {
  QStringList names;
  QStringList guids;
};

XDragFolder XDragSaved(const QString& package, const QString& name) {
  XDragFolder folder;
  ZPLibrary library;
  EXPECT_TRUE(library.loadNativeFile(package));
  if (auto* found = static_cast<ZPFolder*>(containerNamed(&library, name)))
    for (const auto& photo : found->photos()) {
      folder.names << photo->fileRef()->path().section(QLatin1Char('/'), -1);
      folder.guids << photo->guid();
    }
  library.prepareToClose();
  return folder;
}

TEST(ZPGridDragUnderX, CtrlHeldAsThePhotosLandCopiesThemAndNoKeyMovesThem) {
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  struct Case {
    const char* name;
    const char* target;
    bool ctrl;
    QStringList rome, paris;
    bool copied;  // the photo that arrived has a GUID of its own
  };
  const QStringList abc{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
  const Case cases[] = {
      {"onto a folder in the navigator, Ctrl held", "navigator", true, abc, {"a.jpg"}, true},
      {"onto a folder in the navigator, no key", "navigator", false, {"b.jpg", "c.jpg"}, {"a.jpg"}, false},
      {"after the last photo of the grid, Ctrl held", "grid", true, {"a.jpg", "b.jpg", "c.jpg", "a.jpg"}, {}, true},
      {"after the last photo of the grid, no key", "grid", false, {"b.jpg", "c.jpg", "a.jpg"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ScopedHome home;
    const QString package = home.file(QStringLiteral("Libraries/Trips.ZVphoto"));
    writeLibrary(package, {{QStringLiteral("Travel"), {QStringLiteral("Rome"), QStringLiteral("Paris")}}});
    {
      ZPLibrary library;
      ASSERT_TRUE(library.loadNativeFile(package));
      auto* rome = static_cast<ZPFolder*>(containerNamed(&library, QStringLiteral("Rome")));
      ASSERT_NE(rome, nullptr);
      const std::pair<const char*, QColor> photos[] = {{"a", Qt::red}, {"b", Qt::green}, {"c", Qt::blue}};
      for (const auto& [name, colour] : photos)
        appendPhotoOfFile(
            &library, rome,
            writeSolidJpeg(home.file(QStringLiteral("p/%1.jpg").arg(QLatin1String(name))), QSize(64, 48), colour));
      ASSERT_TRUE(library.save());
      library.prepareToClose();
    }
    const XDragFolder before = XDragSaved(package, QStringLiteral("Rome"));
    ASSERT_EQ(before.names, abc);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QString::fromLatin1(kLibraryVariable), package);
    env.insert(QString::fromLatin1(kTargetVariable), QString::fromLatin1(c.target));
    env.insert(QString::fromLatin1(kCtrlVariable), c.ctrl ? QStringLiteral("1") : QStringLiteral("0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString output = home.file(QStringLiteral("child.log"));
    child.setStandardOutputFile(output);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ZPGridDragUnderXChild.*"), QStringLiteral("--gtest_brief=0")});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    const bool ended = child.waitForFinished(300000);
    if (!ended) child.kill();
    const QString said = QString::fromLocal8Bit(zvtest::readFile(output));
    // The child ran its one test (a filter that matches nothing passes too).
    ASSERT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                said.contains(QStringLiteral("[  PASSED  ] 1 test.")))
        << said.right(4000).toStdString()
        << "\nX server: " << QString::fromLocal8Bit(server.log()).right(1000).toStdString();

    const XDragFolder rome = XDragSaved(package, QStringLiteral("Rome"));
    const XDragFolder paris = XDragSaved(package, QStringLiteral("Paris"));
    EXPECT_EQ(rome.names, c.rome);
    EXPECT_EQ(paris.names, c.paris);
    // The photo that arrived: a copy with a GUID of its own beside the original, or the original.
    const XDragFolder& landed = c.paris.isEmpty() ? rome : paris;
    const QString arrived = c.paris.isEmpty() ? rome.guids.value(c.copied ? 3 : 2) : paris.guids.value(0);
    EXPECT_EQ(arrived == before.guids.at(0), !c.copied) << landed.guids.join(QLatin1Char(' ')).toStdString();
    if (c.copied) {
      EXPECT_EQ(rome.guids.at(0), before.guids.at(0)) << "the original stays where it was";
    }
  }
}

}  // namespace
