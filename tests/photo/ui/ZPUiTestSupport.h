#pragma once

#include "Defaults.h"
#include "KXAlert.h"
#include "KXDocumentWC.h"
#include "KXDocumentWindow.h"
#include "KXFilePanel.h"
#include "KXWindowTabManager.h"
#include "KXWindowTabsFrame.h"
#include "MenuDriver.h"
#include "TestEnv.h"
#include "WorkQueue.h"
#include "ZPAppController.h"
#include "ZPAppSettings.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPFilterEntry.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPImageView.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPPhoto.h"
#include "ZPRealAlerts.h"
#include "ZPTestEffects.h"
#include "ZPWindowController.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace zpuitest {

// Lets deferred deletions and short timers run.
inline void settle(int ms = 5) {
  QTest::qWait(ms);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void closeAllWindows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    for (QWidget* window : KXWindowTabManager::documentWindowsIn(w))
      if (KXDocumentWC* c = KXDocumentWC::controllerForWindow(window)) c->windowWillClose();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<KXWindowTabsFrame*>(w))
      w->deleteLater();  // a tab group goes with all its pages
    else
      w->close();
  }
  settle();
}

// A folder of someone's own files where a library may be put (a text, and a folder holding
// another), and whether it is all still in its place or all in the home Trash, where the user
// can get it back.
struct FolderOfFiles {
  QString path;
  bool write() const {
    return zvtest::writeFile(path + QStringLiteral("/notes.txt"), "my notes") &&
           zvtest::writeFile(path + QStringLiteral("/drafts/plan.txt"), "the plan");
  }
  QString trash() const { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash"); }
  void expectInPlace() const {
    EXPECT_EQ(zvtest::readFile(path + QStringLiteral("/notes.txt")), QByteArray("my notes"));
    EXPECT_EQ(zvtest::readFile(path + QStringLiteral("/drafts/plan.txt")), QByteArray("the plan"));
    EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("drafts"), QStringLiteral("notes.txt")}));
    EXPECT_FALSE(QFileInfo::exists(trash() + QStringLiteral("/files/") + QFileInfo(path).fileName()));
  }
  void expectInTrash() const {
    const QString name = QFileInfo(path).fileName();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/notes.txt")));
    EXPECT_EQ(zvtest::readFile(trash() + QStringLiteral("/files/") + name + QStringLiteral("/notes.txt")),
              QByteArray("my notes"));
    EXPECT_EQ(zvtest::readFile(trash() + QStringLiteral("/files/") + name + QStringLiteral("/drafts/plan.txt")),
              QByteArray("the plan"));
    EXPECT_EQ(zvtest::trashedFrom(name), path);
  }
};

// Writes a library package: groups named in `layout`, each with the folders listed (a folder
// name containing '/' becomes a subfolder of the folder before the slash).
inline void writeLibrary(const QString& package, const std::vector<std::pair<QString, QStringList>>& layout) {
  QDir().mkpath(package);
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(package));
  library.groups().clear();
  for (const auto& [groupName, folders] : layout) {
    auto group = std::make_shared<ZPGroup>(&library);
    group->setName(groupName);
    for (const QString& folderName : folders) {
      const qsizetype slash = folderName.indexOf(QLatin1Char('/'));
      if (slash < 0) {
        group->makeNewFolder()->setName(folderName);
        continue;
      }
      for (const auto& parent : group->folders())
        if (parent->name() == folderName.left(slash)) parent->makeNewFolder()->setName(folderName.mid(slash + 1));
    }
    library.groups().push_back(group);
  }
  ASSERT_TRUE(library.save());
  library.prepareToClose();
}

// Drags the data over the view to the point and drops it there as the window system does: it
// drops only what the view accepted while the drag moved over it. Answers whether it dropped.
inline bool dragAndDrop(QWidget* viewport, QPoint at, QMimeData* data) {
  const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
  QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  if (!move.isAccepted()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    return false;
  }
  QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(move.dropAction());
  QApplication::sendEvent(viewport, &drop);
  return true;
}

// The controller of the window showing the path, or null.
inline ZPWindowController* windowControllerFor(KXDocumentAppDelegate& delegate, const QString& path) {
  return qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(delegate.windowForFile(path)));
}

// The window's menu with the title, or null.
inline QMenu* menuNamed(ZPWindowController* controller, const QString& title) {
  for (QAction* action : controller->window()->menuBar()->actions())
    if (action->menu() && action->text() == title) return action->menu();
  return nullptr;
}

// The menu's item with the title, or null.
inline QAction* menuItem(QMenu* menu, const QString& title) {
  for (QAction* action : menu->actions())
    if (action->text() == title) return action;
  return nullptr;
}

// Whether the image view gives up on the picture of its photo ("Can't Load Image") within the
// limit.
inline bool viewGivesUp(ZPImageView* view, int limitMs) {
  return QTest::qWaitFor(
      [view] {
        ZPDisplayImageLoader::waitUntilIdle();
        QCoreApplication::processEvents();
        return !view->isLoading() && view->loadFailed();
      },
      limitMs);
}

// Chooses the item of the window's menu as a person does: a click on the menu's title opens it
// (its items are brought up to date), and a click on the item chooses it when it is enabled; the
// menu closes before the item acts. Answers whether it was chosen.
inline bool chooseMenuItem(ZPWindowController* controller, const QString& menuTitle, const QString& itemTitle) {
  return zvtest::chooseMenuPath(controller->window(), {menuTitle, itemTitle});
}

// Edit's Undo and Redo items as the open menu shows them: "Undo Mark, Redo (off)".
inline QString undoAndRedoTitles(ZPWindowController* controller) {
  QMenu* edit = menuNamed(controller, QStringLiteral("&Edit"));
  if (!edit) return QStringLiteral("(no Edit menu)");
  Q_EMIT edit->aboutToShow();
  QStringList shown;
  for (QAction* item : edit->actions().mid(0, 2))
    shown << item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (off)"));
  Q_EMIT edit->aboutToHide();
  return shown.join(QStringLiteral(", "));
}

// The item at the end of a path of titles ("&Folder", "Sort", "By Name"), each menu on the way
// opened first so that its items are validated as a person would see them; null when missing.
inline QAction* menuPathItem(ZPWindowController* controller, const QStringList& titles) {
  QMenu* menu = menuNamed(controller, titles.value(0));
  QAction* found = nullptr;
  for (qsizetype i = 1; menu && i < titles.size(); ++i) {
    Q_EMIT menu->aboutToShow();
    found = menuItem(menu, titles.at(i));
    menu = found ? found->menu() : nullptr;
  }
  return found;
}

// The library's first group or folder (depth first) with the name, or null.
inline ZPGroup* containerNamed(ZPLibrary* library, const QString& name) {
  ZPGroup* found = nullptr;
  std::function<void(const ZPFolderList&)> walk = [&](const ZPFolderList& folders) {
    for (const auto& f : folders) {
      if (f->name() == name && !found) found = f.get();
      walk(f->folders());
    }
  };
  for (const auto& group : library->groups()) {
    if (group->name() == name) return group.get();
    walk(group->folders());
  }
  return found;
}

// A JPEG of one colour written at the path; the path.
inline QString writeSolidJpeg(const QString& file, QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  EXPECT_TRUE(QImageWriter(file, "jpeg").write(image));
  return file;
}

// A PNG with an alpha channel, its left part (up to `split` pixels) red and the rest blue.
inline QString writeHalvesPng(const QString& file, QSize size, int split) {
  QDir().mkpath(QFileInfo(file).path());
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  QPainter painter(&image);
  painter.fillRect(0, 0, split, size.height(), Qt::red);
  painter.end();
  EXPECT_TRUE(image.save(file, "PNG"));
  return file;
}

// A new photo of the library for the file, appended to the folder.
inline std::shared_ptr<ZPPhoto> appendPhotoOfFile(ZPLibrary* library, ZPFolder* folder, const QString& file) {
  auto photo = std::make_shared<ZPPhoto>(library);
  photo->setFileRef(library->fileRefForPath(file));
  folder->photos().push_back(photo);
  return photo;
}

// The whole tree as text, for comparing a library before and after a change: each container's
// name and GUID ("!" where a folder's parent is not the container holding it), each photo's GUID,
// file name, crop, mark, caption and effect names, in order.
inline void libraryTreeText(const ZPFolderList& folders, const ZPGroup* holder, QString& out, int depth) {
  for (const auto& f : folders) {
    out += QString(depth * 2, ' ') + f->name() + ' ' + f->guid() + (f->parent() == holder ? "" : "!") + '\n';
    for (const auto& p : f->photos()) {
      QString effects;
      for (const ZPFilterEntry& e : p->filterDicts()) effects += e.filterName() + ';';
      const QRectF c = p->cropRect();
      out += QString(depth * 2 + 2, ' ') + p->guid() + ' ' +
             (p->fileRef() ? p->fileRef()->path().section('/', -1) : QString()) +
             QStringLiteral(" %1,%2,%3,%4 m%5 '%6' %7\n")
                 .arg(c.x())
                 .arg(c.y())
                 .arg(c.width())
                 .arg(c.height())
                 .arg(p->isMarked())
                 .arg(p->caption(), effects);
    }
    libraryTreeText(f->folders(), f.get(), out, depth + 1);
  }
}

inline QString libraryTreeText(ZPLibrary* library) {
  QString out;
  for (const auto& group : library->groups()) {
    out += group->name() + ' ' + group->guid() + '\n';
    libraryTreeText(group->folders(), group.get(), out, 1);
  }
  return out;
}

// Every test here runs in its own home, answers alerts and panels through responders and
// leaves no window, engine or responder behind.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No key is held as a test begins: the application takes the keyboard's state from the last
    // key event, and a test's last Ctrl+S leaves Control held for the next test's clicks.
    QWidget keyboard;
    QTest::keyRelease(&keyboard, Qt::Key_Control, Qt::NoModifier);
    ZPLibraryPackage::setThumbnailCacheFolder(home.file(QStringLiteral("cache/Thumbnails")));
    KXAlert::setResponder([this](const KXAlertRequest& r, bool*) {
      alerts << r.message + QStringLiteral(" | ") + r.moreInfo;
      return alertAnswer ? alertAnswer(r) : (r.buttonStrings.size() >= 3 ? 2 : 0);
    });
    KXFilePanel::setResponder([this](const KXFilePanelRequest& r) {
      panels << r;
      return panelAnswer;
    });
  }
  void TearDown() override {
    closeAllWindows();
    KXAlert::setResponder({});
    KXFilePanel::setResponder({});
    KXDocumentAppDelegate::setReopenSuppressed(false);
    settle();
  }
  QString package(const QString& name) const {
    return home.file(QStringLiteral("Libraries/") + name + QStringLiteral(".ZVphoto"));
  }

  zvtest::ScopedHome home;
  QStringList alerts;
  std::function<int(const KXAlertRequest&)> alertAnswer;
  QList<KXFilePanelRequest> panels;
  QStringList panelAnswer;
};

// A launched application controller in multiple-library mode and a "Trips" library on disk
// (Travel: Rome, Rome/Day 1, Paris; Family: 2024, Empty) for tests of the library window.
class TripsLibraryTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), true);
    // The detail panel stays hidden unless a test shows it: the offscreen screen is narrow, and the
    // pane positions the tests check are the splitter's alone.
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), false);
    controller = std::make_unique<ZPAppController>();
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    settle();
    closeAllWindows();
    path = package(QStringLiteral("Trips"));
    writeLibrary(path, {{QStringLiteral("Travel"),
                         {QStringLiteral("Rome"), QStringLiteral("Rome/Day 1"), QStringLiteral("Paris")}},
                        {QStringLiteral("Family"), {QStringLiteral("2024"), QStringLiteral("Empty")}}});
  }
  void TearDown() override {
    closeAllWindows();
    controller.reset();
    UiTest::TearDown();
  }
  // The program started anew in the same home, with the settings and files the last run left:
  // every window gone, a new application controller through its launch.
  void relaunch() {
    closeAllWindows();
    controller.reset();
    controller = std::make_unique<ZPAppController>();
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    settle(250);
  }
  // Opens the Trips library in its window; the window's controller (null when it didn't open).
  ZPWindowController* openTripsWindow() {
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    return qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
  }
  // The library of the window saved with File > Save, the window closed and the library opened
  // again, as after a relaunch; the new window's controller.
  ZPWindowController* saveAndReopenTripsWindow(ZPWindowController* wc) {
    wc->markDirty();
    EXPECT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    settle(50);
    wc->window()->close();
    settle(50);
    return openTripsWindow();
  }
  // The window's grid shows the folder of that name, once the window has restored what it showed
  // when the library was saved; the folder (null when there is none).
  ZPFolder* showFolderNamed(ZPWindowController* wc, const QString& name) {
    auto* folder = static_cast<ZPFolder*>(containerNamed(wc->library(), name));
    if (!folder) return nullptr;
    EXPECT_TRUE(zvtest::waitUntil([&] { return !wc->isRestoringState(); }));
    if (wc->shownFolder() != folder) wc->resetList(folder);
    settle(50);
    return folder;
  }
  // Another window comes to the front and then this one again: the photos in sight are looked at.
  void activateAgain(ZPWindowController* wc) {
    sendBehind();
    controller->orderFront(wc->window());
    settle(50);
    ASSERT_TRUE(wc->window()->isActiveWindow());
  }
  // Another library's window comes to the front (opened the first time); the one a test works
  // in is then behind it. A test that closes the windows forgets it (elsewhere = nullptr).
  void sendBehind() {
    if (!elsewhere) {
      const QString package = this->package(QStringLiteral("Elsewhere"));
      writeLibrary(package, {{QStringLiteral("Travel"), {QStringLiteral("Oslo")}}});
      elsewhere = controller->openLibrary(package, QString());
      settle(250);
      ASSERT_NE(elsewhere, nullptr);
    }
    controller->orderFront(elsewhere);
    settle(50);
  }

  std::unique_ptr<ZPAppController> controller;
  QString path;
  QWidget* elsewhere = nullptr;
};

// Holds one of the program's work queues until released: a job handed to it meanwhile waits
// behind, as behind a large photo being written. A gate given a time opens by itself after it,
// so that a fault that makes the main thread wait for the queue ends the test instead of
// hanging it.
class QueueGate {
 public:
  explicit QueueGate(const QString& queue, std::chrono::milliseconds opensAfter = std::chrono::milliseconds(0)) {
    WorkQueue::programQueue(queue).async([open = m_open, opensAfter] {
      const auto deadline = std::chrono::steady_clock::now() + opensAfter;
      while (!open->load() && (opensAfter.count() == 0 || std::chrono::steady_clock::now() < deadline))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  }
  ~QueueGate() { release(); }
  QueueGate(const QueueGate&) = delete;
  QueueGate& operator=(const QueueGate&) = delete;
  void release() { m_open->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(false);
};

// The push button titled so in the widget (the last one, as a sheet lists them), or null.
inline QPushButton* pushButtonTitled(QWidget* within, const QString& title) {
  QPushButton* found = nullptr;
  if (within)
    for (QPushButton* b : within->findChildren<QPushButton*>())
      if (b->text() == title) found = b;
  return found;
}

}  // namespace zpuitest
