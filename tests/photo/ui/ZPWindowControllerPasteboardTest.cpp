#include "ZPWindowController.h"

#include "FifoGuard.h"
#include "FileChooserDriver.h"
#include "KXFileOps.h"
#include "KXFilePanel.h"
#include "KXKernel.h"
#include "KXUndoManager.h"
#include "ZPFileRef.h"
#include "ZPNavigatorModel.h"
#include "ZPOrphanDialog.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPPhotoPasteboard.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowPasteboard.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zpuitest;
namespace PB = ZPPhotoPasteboard;

namespace {

class ZPWindowControllerPasteboardTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    otherPath = package(QStringLiteral("Other"));
    writeLibrary(otherPath, {{QStringLiteral("Elsewhere"), {QStringLiteral("Inbox")}}});
    wc = openWindow(path);
    other = openWindow(otherPath);
    ASSERT_TRUE(wc && other);
    const QString pics = home.file(QStringLiteral("pics"));
    QDir().mkpath(pics);
    for (int i = 0; i < 3; ++i) {
      QImage image(30 + i, 20, QImage::Format_RGB32);
      image.fill(Qt::blue);
      const QString file = pics + QStringLiteral("/rome-%1.jpg").arg(i);
      ASSERT_TRUE(image.save(file, "JPEG"));
      folderOf(wc, QStringLiteral("Rome"))->photos().push_back(photoFor(wc, file));
      folderOf(other, QStringLiteral("Inbox"))->photos().push_back(photoFor(other, file));
    }
    wc->undo().manager()->clearUndo();
  }
  ZPWindowController* openWindow(const QString& package) {
    QWidget* window = controller->openLibrary(package, QString());
    settle(250);
    return qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
  }
  static std::shared_ptr<ZPPhoto> photoFor(ZPWindowController* w, const QString& file) {
    auto photo = std::make_shared<ZPPhoto>(w->library());
    photo->setFileRef(w->library()->fileRefForPath(file));
    return photo;
  }
  static ZPGroup* find(ZPWindowController* w, const QString& name) { return containerNamed(w->library(), name); }
  static ZPFolder* folderOf(ZPWindowController* w, const QString& name) {
    return static_cast<ZPFolder*>(find(w, name));
  }
  static std::shared_ptr<ZPFolder> sharedFolder(ZPWindowController* w, const QString& name) {
    ZPGroup* raw = find(w, name);
    for (const auto& f : raw->parentContainer()->folders())
      if (f.get() == raw) return f;
    return nullptr;
  }
  static std::shared_ptr<ZPGroup> sharedGroup(ZPWindowController* w, const QString& name) {
    for (const auto& g : w->library()->groups())
      if (g->name() == name) return g;
    return nullptr;
  }
  static QMimeData* photoDrag(const ZPPhotoList& photos) {
    auto* data = new QMimeData;
    std::vector<quint64> ids;
    for (const auto& p : photos) ids.push_back(PB::idForPhoto(p));
    data->setData(PB::kDragPhoto, PB::encodeIds(ids));
    return data;
  }
  static QString names(const ZPWindowController* w) {
    QStringList out;
    std::function<void(const ZPFolderList&, int)> walk = [&](const ZPFolderList& folders, int depth) {
      for (const auto& f : folders) {
        out << QString(depth, QLatin1Char(' ')) + f->name() + QStringLiteral("(%1)").arg(f->photos().size());
        walk(f->folders(), depth + 1);
      }
    };
    for (const auto& g : w->library()->groups()) {
      out << g->name();
      walk(g->folders(), 1);
    }
    return out.join(QLatin1Char('|'));
  }

  QString otherPath;
  ZPWindowController* wc = nullptr;
  ZPWindowController* other = nullptr;
  int beeps = 0;
  FnBeeper beeper{[this] { ++beeps; }};
};

// Drops on the navigator, as a table: what the drop carries, where it lands, what the library
// looks like afterwards (unchanged when refused), and whether the other library stayed as it was.
TEST_F(ZPWindowControllerPasteboardTest, NavigatorDropsDoWhatTheyCarryOrNothing) {
  struct Case {
    const char* name;
    std::function<QMimeData*()> data;
    bool fromThisProcess;
    std::function<ZPGroup*()> item;
    int childIndex;
    bool locked;
    bool accepted;
    QString tree;                                 // empty: as before
    Qt::KeyboardModifiers keys = Qt::NoModifier;  // held as the drop lands
  };
  const QString before = QStringLiteral("Travel| Rome(3)|  Day 1(0)| Paris(0)|Family| 2024(0)| Empty(0)");
  auto rome = [this] { return folderOf(wc, QStringLiteral("Rome"))->photos(); };
  auto paris = [this] { return static_cast<ZPGroup*>(folderOf(wc, QStringLiteral("Paris"))); };
  const Case cases[] = {
      {"photos moved",
       [&] {
         return photoDrag({rome()[0], rome()[2]});
       },
       true, paris, -1, false, true, QStringLiteral("Travel| Rome(1)|  Day 1(0)| Paris(2)|Family| 2024(0)| Empty(0)")},
      {"photos copied with Ctrl held", [&] { return photoDrag({rome()[1]}); }, true, paris, -1, false, true,
       QStringLiteral("Travel| Rome(3)|  Day 1(0)| Paris(1)|Family| 2024(0)| Empty(0)"), Qt::ControlModifier},
      {"photos of another library are copied",
       [&] { return photoDrag(folderOf(other, QStringLiteral("Inbox"))->photos()); }, true, paris, -1, false, true,
       QStringLiteral("Travel| Rome(3)|  Day 1(0)| Paris(3)|Family| 2024(0)| Empty(0)")},
      {"photos onto a group go to its last folder", [&] { return photoDrag({rome()[0]}); }, true,
       [this] { return find(wc, QStringLiteral("Family")); }, -1, false, true,
       QStringLiteral("Travel| Rome(3)|  Day 1(0)| Paris(0)|Family| 2024(0)| Empty(1)"), Qt::ControlModifier},
      {"photos from another process", [&] { return photoDrag({rome()[0]}); }, false, paris, -1, false, false, {}},
      {"a stale photo id",
       [&] {
         auto gone = std::make_shared<ZPPhoto>(wc->library());
         return photoDrag({rome()[0], gone});
       },
       true,
       paris,
       -1,
       false,
       false,
       {}},
      {"a forged photo id",
       [&] {
         auto* data = new QMimeData;
         data->setData(PB::kDragPhoto, PB::encodeIds({0x0123456789abcdefULL}));
         return data;
       },
       true,
       paris,
       -1,
       false,
       false,
       {}},
      {"photos on the empty area",
       [&] { return photoDrag({rome()[0]}); },
       true,
       [] { return nullptr; },
       3,
       false,
       false,
       {}},
      {"photos into a locked library", [&] { return photoDrag({rome()[0]}); }, true, paris, -1, true, false, {}},
      {"a folder into its own subfolder",
       [&] {
         auto* data = new QMimeData;
         PB::writeContainerDrag(data, sharedFolder(wc, QStringLiteral("Rome")));
         return data;
       },
       true,
       [this] { return find(wc, QStringLiteral("Day 1")); },
       -1,
       false,
       false,
       {}},
      {"a folder moved into another group",
       [&] {
         auto* data = new QMimeData;
         PB::writeContainerDrag(data, sharedFolder(wc, QStringLiteral("Paris")));
         return data;
       },
       true, [this] { return find(wc, QStringLiteral("Family")); }, 1, false, true,
       QStringLiteral("Travel| Rome(3)|  Day 1(0)|Family| 2024(0)| Paris(0)| Empty(0)")},
      {"a folder of another library is copied",
       [&] {
         auto* data = new QMimeData;
         PB::writeContainerDrag(data, sharedFolder(other, QStringLiteral("Inbox")));
         return data;
       },
       true, [this] { return find(wc, QStringLiteral("Family")); }, -1, false, true,
       QStringLiteral("Travel| Rome(3)|  Day 1(0)| Paris(0)|Family| 2024(0)| Empty(0)| Inbox(3)")},
      {"a folder from another process",
       [&] {
         auto* data = new QMimeData;
         PB::writeContainerDrag(data, sharedFolder(wc, QStringLiteral("Paris")));
         return data;
       },
       false,
       [this] { return find(wc, QStringLiteral("Family")); },
       -1,
       false,
       false,
       {}},
      {"a group onto another group's row goes before it",
       [&] {
         auto* data = new QMimeData;
         PB::writeContainerDrag(data, sharedGroup(wc, QStringLiteral("Family")));
         return data;
       },
       true, [this] { return find(wc, QStringLiteral("Travel")); }, -1, false, true,
       QStringLiteral("Family| 2024(0)| Empty(0)|Travel| Rome(3)|  Day 1(0)| Paris(0)")},
      {"a group of another library dropped after the last group ends up last",
       [&] {
         auto* data = new QMimeData;
         PB::writeContainerDrag(data, sharedGroup(other, QStringLiteral("Elsewhere")));
         return data;
       },
       true, [] { return nullptr; }, 2, false, true,
       QStringLiteral("Travel| Rome(3)|  Day 1(0)| Paris(0)|Family| 2024(0)| Empty(0)|Elsewhere| Inbox(3)")},
  };
  const QString otherBefore = names(other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(names(wc), before);
    wc->library()->setLocked(c.locked);
    std::unique_ptr<QMimeData> data(c.data());
    const bool done =
        wc->parts().pasteboard->acceptNavigatorDrop(data.get(), c.fromThisProcess, c.item(), c.childIndex, c.keys);
    EXPECT_EQ(done, c.accepted);
    EXPECT_EQ(names(wc), c.tree.isEmpty() ? before : c.tree);
    EXPECT_EQ(wc->undo().manager()->isUndoAvailable(), c.accepted);
    EXPECT_EQ(names(other), otherBefore);
    if (c.accepted) {
      wc->undo().undoEdit();
      EXPECT_EQ(names(wc), before);
    }
  }
}

// Drags through the navigator itself: data written as the program writes a drag, brought over
// the view's viewport and dropped there as the window system delivers it (enter, move, drop), so
// the view's own checks decide before the library is asked. Gaps between top-level rows and the
// empty area below the rows take what the rules place there; the rest is refused and leaves no
// undo step.
TEST_F(ZPWindowControllerPasteboardTest, DropsThroughTheNavigatorBetweenRowsAndOnItsEmptyArea) {
  enum Where { GapAbove, GapBelow, EmptyArea, OnRow };
  struct Case {
    const char* name;
    std::function<QMimeData*()> data;
    const char* row;  // the row the position is taken from (none for the empty area)
    Where where;
    QString tree;  // empty: refused, as before
  };
  auto containerDrag = [this](const QString& name) {
    return [this, name]() -> QMimeData* {
      ZPOutlineView* outline = wc->outline();
      return outline->model()->mimeData({wc->navigatorModel()->indexForItem(find(wc, name))});
    };
  };
  auto files = [this] {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const char* name : {"new-1.jpg", "new-2.jpg"})
      urls << QUrl::fromLocalFile(
          writeSolidJpeg(home.file(QStringLiteral("dropped/") + QLatin1String(name)), QSize(12, 8), Qt::green));
    data->setUrls(urls);
    return data;
  };
  auto markedPhotos = [this] {
    QMimeData* data = photoDrag({folderOf(wc, QStringLiteral("Rome"))->photos()[0]});
    PB::markWrittenHere(data);
    return data;
  };
  const Case cases[] = {
      {"a group into the gap above the first group goes where the line was drawn, first",
       containerDrag(QStringLiteral("Family")), "Travel", GapAbove,
       QStringLiteral("Family| 2024(0)| Empty(0)|Travel| Rome(3)|  Day 1(0)| Paris(0)")},
      {"a group into the gap after the last (collapsed) group goes last", containerDrag(QStringLiteral("Travel")),
       "Family", GapBelow, QStringLiteral("Family| 2024(0)| Empty(0)|Travel| Rome(3)|  Day 1(0)| Paris(0)")},
      {"a group on the empty area", containerDrag(QStringLiteral("Travel")), nullptr, EmptyArea, {}},
      {"a folder into the gap above a group goes to the end of that group", containerDrag(QStringLiteral("Paris")),
       "Family", GapAbove, QStringLiteral("Travel| Rome(3)|  Day 1(0)|Family| 2024(0)| Empty(0)| Paris(0)")},
      {"a folder on the empty area goes to the end of the last group", containerDrag(QStringLiteral("Rome")), nullptr,
       EmptyArea, QStringLiteral("Travel| Paris(0)|Family| 2024(0)| Empty(0)| Rome(3)|  Day 1(0)")},
      {"files on the empty area join the folder the grid shows", files, nullptr, EmptyArea,
       QStringLiteral("Travel| Rome(5)|  Day 1(0)| Paris(0)|Family| 2024(0)| Empty(0)")},
      {"files into the gap above a group join the folder the grid shows", files, "Family", GapAbove,
       QStringLiteral("Travel| Rome(5)|  Day 1(0)| Paris(0)|Family| 2024(0)| Empty(0)")},
      {"photos on the empty area", markedPhotos, nullptr, EmptyArea, {}},
      {"photos onto a folder's row move there", markedPhotos, "Paris", OnRow,
       QStringLiteral("Travel| Rome(2)|  Day 1(0)| Paris(1)|Family| 2024(0)| Empty(0)")},
      {"a folder drag that another process wrote",
       [containerDrag] {
         std::unique_ptr<QMimeData> ours(containerDrag(QStringLiteral("Paris"))());
         auto* foreign = new QMimeData;
         for (const QString& type : ours->formats()) foreign->setData(type, ours->data(type));
         return foreign;
       },
       "Family",
       GapAbove,
       {}},
  };
  const QString before = names(wc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(names(wc), before);
    wc->resetList(folderOf(wc, QStringLiteral("Rome")));
    ZPOutlineView* outline = wc->outline();
    outline->expandAll();
    if (c.where == GapBelow) outline->collapse(wc->navigatorModel()->indexForItem(find(wc, c.row)));
    settle();
    QPoint at;
    if (c.row) {
      const QRect r = outline->visualRect(wc->navigatorModel()->indexForItem(find(wc, c.row)));
      ASSERT_FALSE(r.isEmpty());
      at = QPoint(r.center().x(), c.where == GapAbove   ? r.top() + 1
                                  : c.where == GapBelow ? r.bottom() - 1
                                                        : r.center().y());
    } else {
      at = QPoint(outline->viewport()->width() / 2, outline->viewport()->height() - 4);
      ASSERT_FALSE(outline->indexAt(at).isValid()) << "the rows leave room below them";
    }
    std::unique_ptr<QMimeData> data(c.data());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(dragAndDrop(outline->viewport(), at, data.get()), !c.tree.isEmpty());
    if (!c.tree.isEmpty()) zvtest::waitUntil([&] { return names(wc) == c.tree; }, 5000);
    EXPECT_EQ(names(wc), c.tree.isEmpty() ? before : c.tree);
    EXPECT_EQ(wc->undo().manager()->isUndoAvailable(), !c.tree.isEmpty());
  }
}

// A copy within the library gets new GUIDs; a move keeps the photo objects.
TEST_F(ZPWindowControllerPasteboardTest, PhotosMovedOrCopiedByGuid) {
  ZPPhotoList rome = folderOf(wc, QStringLiteral("Rome"))->photos();
  std::unique_ptr<QMimeData> copyData(photoDrag({rome[0]}));
  ASSERT_TRUE(wc->parts().pasteboard->acceptNavigatorDrop(copyData.get(), true, find(wc, QStringLiteral("Paris")), -1,
                                                          Qt::ControlModifier));
  ZPFolder* paris = folderOf(wc, QStringLiteral("Paris"));
  ASSERT_EQ(paris->photos().size(), 1u);
  EXPECT_NE(paris->photos()[0]->guid(), rome[0]->guid());
  EXPECT_EQ(paris->photos()[0]->fileRef(), rome[0]->fileRef());
  std::unique_ptr<QMimeData> moveData(photoDrag({rome[1]}));
  ASSERT_TRUE(wc->parts().pasteboard->acceptNavigatorDrop(moveData.get(), true, paris, -1, {}));
  EXPECT_EQ(paris->photos()[1], rome[1]);
}

// Grid drops: a move within the folder, a copy with Ctrl held, a drop onto the dragged photos'
// own place refused; forged ids and foreign drags never reach the folder.
TEST_F(ZPWindowControllerPasteboardTest, GridDropsReorderOrCopy) {
  wc->resetList(folderOf(wc, QStringLiteral("Rome")));
  ZPThumbnailView* grid = wc->thumbnailView();
  ZPPhotoList start = folderOf(wc, QStringLiteral("Rome"))->photos();
  grid->selectIndexes({0});
  std::unique_ptr<QMimeData> move(photoDrag({start[0]}));
  EXPECT_FALSE(grid->performGridDrop(move.get(), true, 1));  // its own place
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
  EXPECT_FALSE(grid->performGridDrop(move.get(), false, 3));  // another process
  ASSERT_TRUE(grid->performGridDrop(move.get(), true, 3));
  EXPECT_EQ(folderOf(wc, QStringLiteral("Rome"))->photos(), (ZPPhotoList{start[1], start[2], start[0]}));
  EXPECT_EQ(grid->selectedIndexes(), (KXPictureCollection::IndexSet{2}));
  std::unique_ptr<QMimeData> copy(photoDrag({start[1]}));
  ASSERT_TRUE(grid->performGridDrop(copy.get(), true, 0, Qt::ControlModifier));
  ZPPhotoList after = folderOf(wc, QStringLiteral("Rome"))->photos();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_NE(after[0]->guid(), start[1]->guid());
  EXPECT_EQ(after[0]->fileRef(), start[1]->fileRef());
  wc->library()->setLocked(true);
  EXPECT_FALSE(grid->performGridDrop(copy.get(), true, 0, Qt::ControlModifier));
}

// Copy puts the copy form (and for one photo its picture as PNG) on the clipboard; Paste makes
// new photos after the last selected one, referring to the same files, as one "Paste" step.
TEST_F(ZPWindowControllerPasteboardTest, CopyAndPasteRoundTrip) {
  ZPFolder* rome = folderOf(wc, QStringLiteral("Rome"));
  wc->resetList(rome);
  wc->thumbnailView()->selectIndexes({1});
  ASSERT_TRUE(wc->parts().pasteboard->copy());
  ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(PB::kCopyPhoto));
  ASSERT_TRUE(zvtest::waitUntil([] { return QGuiApplication::clipboard()->mimeData()->hasFormat(PB::kPng); }));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data->hasFormat(PB::kCopyPhoto));
  EXPECT_EQ(QImage::fromData(data->data(PB::kPng), "PNG").size(), QSize(31, 20));
  // A copy of two photos right after a copy of one: the picture made for the first never joins it.
  wc->thumbnailView()->selectIndexes({1});
  ASSERT_TRUE(wc->parts().pasteboard->copy());
  wc->thumbnailView()->selectIndexes({0, 2});
  ASSERT_TRUE(wc->parts().pasteboard->copy());
  ZPWindowPasteboard::waitForCopiedPictures();
  settle(50);
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(PB::kPng));

  // Paste into the other library: new photos there, found by path.
  other->resetList(folderOf(other, QStringLiteral("Inbox")));
  other->thumbnailView()->selectIndexes({0});
  other->parts().pasteboard->paste();
  ZPFolder* inbox = folderOf(other, QStringLiteral("Inbox"));
  ASSERT_EQ(inbox->photos().size(), 5u);
  EXPECT_EQ(inbox->photos()[1]->fileRef()->path(), rome->photos()[0]->fileRef()->path());
  EXPECT_EQ(inbox->photos()[1]->library(), other->library());
  EXPECT_EQ(other->thumbnailView()->selectedIndexes(), (KXPictureCollection::IndexSet{1, 2}));
  QString title;
  other->undo().manager()->validateState(true, &title);
  EXPECT_EQ(title, QStringLiteral("Undo Paste"));

  // Into a locked library nothing is pasted.
  other->library()->setLocked(true);
  EXPECT_FALSE(other->parts().pasteboard->validatePaste());
  other->parts().pasteboard->paste();
  EXPECT_EQ(folderOf(other, QStringLiteral("Inbox"))->photos().size(), 5u);
}

// Edit > Copy of one photo puts its copy form on the clipboard at once and its picture once a
// worker has made it: neither the command nor another program reading the clipboard renders or
// encodes the whole picture on the main thread. The picture shows the crop the photo had when
// it was copied, and a copy that the clipboard no longer holds never comes back with it.
TEST_F(ZPWindowControllerPasteboardTest, CopyMakesThePictureOnAWorkerAndThenOffersIt) {
  ZPFolder* rome = folderOf(wc, QStringLiteral("Rome"));
  const std::shared_ptr<ZPPhoto> photo = rome->photos()[2];
  photo->setCropRect(QRectF(4, 2, 20, 10));
  photo->updateForFilters();
  wc->resetList(rome);
  wc->thumbnailView()->selectIndexes({2});
  settle(100);

  const int rendersBefore = ZPPhoto::rendersOnMainThread();
  const int encodesBefore = PB::pictureEncodesOnMainThread();
  QAction* copy = menuPathItem(wc, {QStringLiteral("&Edit"), QStringLiteral("Copy")});
  ASSERT_TRUE(copy && copy->isEnabled());
  copy->trigger();
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_NE(clipboard->mimeData(), nullptr);
  const QByteArray xml = clipboard->mimeData()->data(PB::kCopyPhoto);
  EXPECT_FALSE(xml.isEmpty()) << "the copy form is there at once";
  // The crop changes after the copy: what was copied is what another program gets.
  photo->setCropRect(QRectF(0, 0, 8, 8));
  photo->updateForFilters();

  ASSERT_TRUE(zvtest::waitUntil([&] { return clipboard->mimeData()->hasFormat(PB::kPng); }));
  const QMimeData* data = clipboard->mimeData();
  EXPECT_EQ(data->data(PB::kCopyPhoto), xml);
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    const QImage picture = QImage::fromData(data->data(PB::kPng), "PNG");
    EXPECT_EQ(picture.size(), QSize(20, 10));
  }
  EXPECT_EQ(ZPPhoto::rendersOnMainThread(), rendersBefore) << "the picture was rendered on the main thread";
  EXPECT_EQ(PB::pictureEncodesOnMainThread(), encodesBefore) << "the picture was encoded on the main thread";

  // Another program copies before the picture is ready: the clipboard stays its.
  copy->trigger();
  auto* foreign = new QMimeData;
  foreign->setText(QStringLiteral("from elsewhere"));
  clipboard->setMimeData(foreign);
  ZPWindowPasteboard::waitForCopiedPictures();
  settle(50);
  EXPECT_EQ(clipboard->mimeData()->text(), QStringLiteral("from elsewhere"));
  EXPECT_FALSE(clipboard->mimeData()->hasFormat(PB::kPng));
  EXPECT_FALSE(clipboard->mimeData()->hasFormat(PB::kCopyPhoto));
  EXPECT_EQ(ZPPhoto::rendersOnMainThread(), rendersBefore);
}

// The copied picture is made from the photo as it was at the Copy, never from the library's
// cache of renderings, which holds the photo as it is by the time the worker gets to it: a crop
// cleared right after Copy, and shown (so rendered into the cache) before the picture is made,
// never reaches the clipboard.
TEST_F(ZPWindowControllerPasteboardTest, TheCopiedPictureIsThePhotoAtTheCopyNotTheCachedOne) {
  ZPFolder* rome = folderOf(wc, QStringLiteral("Rome"));
  const std::shared_ptr<ZPPhoto> photo = rome->photos()[2];
  photo->setCropRect(QRectF(4, 2, 20, 10));
  photo->updateForFilters();
  wc->resetList(rome);
  wc->thumbnailView()->selectIndexes({2});
  settle(50);
  QClipboard* clipboard = QGuiApplication::clipboard();
  {
    QueueGate gate(QStringLiteral("zvphoto.copyPicture"));
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Clear Crop")));
    ASSERT_TRUE(photo->cropRect().isEmpty());
    // The photo as it is now is rendered into the cache, as the window showing it does.
    photo->requestRenderedImage([](const QImage&) {});
    ASSERT_TRUE(zvtest::waitUntil([&] { return photo->cachedRenderedImage().size() == QSize(32, 20); }));
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return clipboard->mimeData()->hasFormat(PB::kPng); }));
  EXPECT_EQ(QImage::fromData(clipboard->mimeData()->data(PB::kPng), "PNG").size(), QSize(20, 10));
}

// Copy, Cut and Paste from the Edit menus of two library windows: the menu validates Paste by
// what the clipboard holds, and the pasted photos arrive after the selected one as one step.
TEST_F(ZPWindowControllerPasteboardTest, EditMenusCopyCutAndPasteBetweenLibraries) {
  QApplication::clipboard()->clear();
  const ZPPhotoList rome = folderOf(wc, QStringLiteral("Rome"))->photos();
  wc->resetList(folderOf(wc, QStringLiteral("Rome")));
  other->resetList(folderOf(other, QStringLiteral("Inbox")));
  other->thumbnailView()->selectIndexes({0});
  QAction* paste = menuPathItem(other, {QStringLiteral("&Edit"), QStringLiteral("Paste")});
  ASSERT_NE(paste, nullptr);
  EXPECT_FALSE(paste->isEnabled()) << "nothing of ours on the clipboard";

  wc->thumbnailView()->selectIndexes({1});
  menuPathItem(wc, {QStringLiteral("&Edit"), QStringLiteral("Copy")})->trigger();
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(PB::kCopyPhoto));
  paste = menuPathItem(other, {QStringLiteral("&Edit"), QStringLiteral("Paste")});
  ASSERT_TRUE(paste->isEnabled());
  paste->trigger();
  ZPFolder* inbox = folderOf(other, QStringLiteral("Inbox"));
  ASSERT_EQ(inbox->photos().size(), 4u);
  EXPECT_EQ(inbox->photos()[1]->fileRef()->path(), rome[1]->fileRef()->path());
  EXPECT_EQ(inbox->photos()[1]->library(), other->library());
  EXPECT_NE(menuPathItem(other, {QStringLiteral("&Edit"), QStringLiteral("Undo Paste")}), nullptr);

  // Cut takes the photos out of their folder and leaves them on the clipboard for a paste.
  wc->thumbnailView()->selectIndexes({0, 2});
  QAction* cut = menuPathItem(wc, {QStringLiteral("&Edit"), QStringLiteral("Cut")});
  ASSERT_TRUE(cut && cut->isEnabled());
  cut->trigger();
  EXPECT_EQ(folderOf(wc, QStringLiteral("Rome"))->photos(), ZPPhotoList{rome[1]});
  other->thumbnailView()->selectIndexes({3});
  menuPathItem(other, {QStringLiteral("&Edit"), QStringLiteral("Paste")})->trigger();
  ASSERT_EQ(inbox->photos().size(), 6u);
  EXPECT_EQ(inbox->photos()[4]->fileRef()->path(), rome[0]->fileRef()->path());
  EXPECT_EQ(inbox->photos()[5]->fileRef()->path(), rome[2]->fileRef()->path());
}

// Edit > Copy when the clipboard does not keep the photos (another program took it over at once):
// the alert says so and names the command that saves a copy instead as the menus title it.
TEST_F(ZPWindowControllerPasteboardTest, ACopyTheClipboardLostNamesFileSavePhotoAs) {
  wc->resetList(folderOf(wc, QStringLiteral("Rome")));
  wc->thumbnailView()->selectIndexes({1});
  QClipboard* clipboard = QGuiApplication::clipboard();
  bool taken = false;
  const QMetaObject::Connection takeOver = QObject::connect(clipboard, &QClipboard::dataChanged, [&] {
    if (taken) return;
    taken = true;
    clipboard->clear();
  });
  alerts.clear();
  QAction* copy = menuPathItem(wc, {QStringLiteral("&Edit"), QStringLiteral("Copy")});
  ASSERT_TRUE(copy && copy->isEnabled());
  copy->trigger();
  QObject::disconnect(takeOver);
  ASSERT_TRUE(taken);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0].toStdString(),
            "Copy failed. | I could not copy the photo. Try using File > Save Photo As… instead.");
  QAction* saveAs = menuPathItem(wc, {QStringLiteral("&File"), QStringLiteral("Save Photo As…")});
  EXPECT_TRUE(saveAs && saveAs->isEnabled()) << "the command named is there, under that menu";
}

// A paste that is refused, or that reads only part of what another program put on the clipboard,
// beeps through the window's beeper (where a test hears it); a whole one pastes without a beep.
TEST_F(ZPWindowControllerPasteboardTest, RefusedOrPartPasteBeepsThroughTheWindowsBeeper) {
  other->setBeeper(&beeper);
  other->resetList(folderOf(other, QStringLiteral("Inbox")));
  const QString pics = home.file(QStringLiteral("pics"));
  const auto element = [&](const QString& path) {
    return QStringLiteral("<photo source=\"x\"><path>%1</path></photo>").arg(path);
  };
  const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<photos>");
  const QString first = element(pics + QStringLiteral("/rome-0.jpg"));
  struct Case {
    const char* name;
    QString text;
    int pasted;
    int beeps;
  };
  const Case cases[] = {
      {"whole", head + first + element(pics + QStringLiteral("/rome-1.jpg")) + QStringLiteral("</photos>"), 2, 0},
      {"cut short", head + first + QStringLiteral("<photo source=\"x\"><path>/p/b"), 1, 1},
      {"relative path", head + element(QStringLiteral("pics/rome-1.jpg")) + first + QStringLiteral("</photos>"), 1, 1},
      {"not XML", QStringLiteral("\x01\x02 garbage"), 0, 1},
  };
  for (const Case& c : cases) {
    auto* data = new QMimeData;
    data->setData(PB::kCopyPhoto, c.text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
    other->thumbnailView()->selectIndexes({0});
    const std::size_t before = folderOf(other, QStringLiteral("Inbox"))->photos().size();
    beeps = 0;
    ASSERT_TRUE(chooseMenuItem(other, QStringLiteral("&Edit"), QStringLiteral("Paste"))) << c.name;
    EXPECT_EQ(folderOf(other, QStringLiteral("Inbox"))->photos().size(), before + std::size_t(c.pasted)) << c.name;
    EXPECT_EQ(beeps, c.beeps) << c.name;
  }

  // A locked library takes nothing: Paste is disabled in the menu, and asked for anyway it beeps.
  other->library()->setLocked(true);
  const std::size_t before = folderOf(other, QStringLiteral("Inbox"))->photos().size();
  beeps = 0;
  EXPECT_FALSE(chooseMenuItem(other, QStringLiteral("&Edit"), QStringLiteral("Paste")));
  other->parts().pasteboard->paste();
  EXPECT_EQ(folderOf(other, QStringLiteral("Inbox"))->photos().size(), before);
  EXPECT_EQ(beeps, 1);
  other->setBeeper(nullptr);
}

}  // namespace

namespace {

// Advanced mode, Shift at the drop: the image files move into the directory of the target
// folder's last photo, the registry follows them, and the history is cleared; a file in the
// way is never replaced and stops the move with its alert.
TEST_F(ZPWindowControllerPasteboardTest, ShiftDropMovesImageFilesInAdvancedMode) {
  const bool advanced = g_advancedUser;
  g_advancedUser = true;
  const QString there = home.file(QStringLiteral("there"));
  QDir().mkpath(there);
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(there + QStringLiteral("/anchor.jpg"), "JPEG"));
  ASSERT_TRUE(image.save(there + QStringLiteral("/rome-2.jpg"), "JPEG"));  // in the way
  ZPFolder* paris = folderOf(wc, QStringLiteral("Paris"));
  paris->photos().push_back(photoFor(wc, there + QStringLiteral("/anchor.jpg")));
  ZPPhotoList rome = folderOf(wc, QStringLiteral("Rome"))->photos();
  const QString oldPath = rome[0]->fileRef()->path();
  std::unique_ptr<QMimeData> data(photoDrag({rome[0], rome[2], rome[1]}));
  ASSERT_TRUE(wc->parts().pasteboard->acceptNavigatorDrop(data.get(), true, paris, -1, Qt::ShiftModifier));
  g_advancedUser = advanced;

  EXPECT_EQ(rome[0]->fileRef()->path(), there + QStringLiteral("/rome-0.jpg"));
  EXPECT_TRUE(QFile::exists(there + QStringLiteral("/rome-0.jpg")));
  EXPECT_FALSE(QFile::exists(oldPath));
  EXPECT_EQ(wc->library()->fileRefForPathIfExists(there + QStringLiteral("/rome-0.jpg")), rome[0]->fileRef());
  EXPECT_EQ(wc->library()->fileRefForPathIfExists(oldPath), nullptr);
  // The second file met one of its name: it stays, the one there too, and the third is not moved.
  EXPECT_TRUE(QFile::exists(rome[2]->fileRef()->path()));
  EXPECT_NE(rome[2]->fileRef()->path(), there + QStringLiteral("/rome-2.jpg"));
  EXPECT_NE(rome[1]->fileRef()->path().left(there.size()), there);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("File move failed. | I can't move \"")))
      << alerts.first().toStdString();
  // The photos handled, the failing one included, moved in the library; the rest stayed.
  EXPECT_EQ(folderOf(wc, QStringLiteral("Paris"))->photos().size(), 3u);
  EXPECT_EQ(folderOf(wc, QStringLiteral("Rome"))->photos(), ZPPhotoList{rome[1]});
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
}

// Image files dropped on the grid are imported after the cell they were dropped on.
TEST_F(ZPWindowControllerPasteboardTest, FilesDroppedOnTheGridAreImportedThere) {
  wc->resetList(folderOf(wc, QStringLiteral("Rome")));
  const QString file = home.file(QStringLiteral("new/dropped.jpg"));
  QImage image(9, 9, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(file, "JPEG"));
  ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("new/notes.txt")), "text"));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(home.file(QStringLiteral("new/notes.txt")))});
  int finished = 0;
  QObject::connect(wc, &ZPWindowController::importFinished, wc, [&] { ++finished; });
  ASSERT_TRUE(wc->thumbnailView()->performGridDrop(&data, false, 0));
  ASSERT_TRUE(zvtest::waitUntil([&] { return finished == 1; }));
  const ZPPhotoList& photos = folderOf(wc, QStringLiteral("Rome"))->photos();
  ASSERT_EQ(photos.size(), 4u);
  EXPECT_EQ(photos[1]->fileRef()->path(), file);
}

// A file moved to another file system and back by Shift-drops in advanced mode is a new file
// each time (another device and inode). The other library, whose photo names the file where it is
// again, still knows it under any spelling of its folder: Find Orphans… there through a link to
// the folder finds no orphan, before the moves and after.
TEST_F(ZPWindowControllerPasteboardTest, AFileMovedToAnotherFileSystemAndBackIsStillKnownElsewhere) {
  struct Advanced {
    bool was = g_advancedUser;
    ~Advanced() {
      g_advancedUser = was;
      KXFileOps::setFaultInjectorForTesting({});
    }
  } advanced;
  g_advancedUser = true;
  KXFilePanel::setResponder({});
  const QString pics = home.file(QStringLiteral("pics"));
  const QString moved = pics + QStringLiteral("/rome-0.jpg");
  // Another file system when the machine has one beside the test's home; otherwise the rename
  // answers as between two, and the same copy and removal follow.
  QTemporaryDir shm(QStringLiteral("/dev/shm/zvmove-XXXXXX"));
  struct stat homeStat, shmStat;
  const bool twoFileSystems = shm.isValid() && ::stat(QFile::encodeName(pics).constData(), &homeStat) == 0 &&
                              ::stat(QFile::encodeName(shm.path()).constData(), &shmStat) == 0 &&
                              homeStat.st_dev != shmStat.st_dev;
  const QString there = twoFileSystems ? shm.path() : home.file(QStringLiteral("there"));
  QDir().mkpath(there);
  if (!twoFileSystems)
    KXFileOps::setFaultInjectorForTesting([](KXFileOps::Op op, const QString& from, const QString&) {
      return op == KXFileOps::Op::Rename && QFileInfo(from).fileName() == QLatin1String("rome-0.jpg") ? EXDEV : 0;
    });
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(there + QStringLiteral("/anchor.jpg"), "JPEG"));
  folderOf(wc, QStringLiteral("Paris"))->photos().push_back(photoFor(wc, there + QStringLiteral("/anchor.jpg")));
  // The file's first inode stays taken, so the file that comes back can't be given it again.
  QDir().mkpath(home.file(QStringLiteral("keep")));
  ASSERT_TRUE(QFile::link(pics, home.file(QStringLiteral("alias"))));
  ASSERT_EQ(::link(QFile::encodeName(moved).constData(),
                   QFile::encodeName(home.file(QStringLiteral("keep/rome-0.jpg"))).constData()),
            0);
  struct stat before;
  ASSERT_EQ(::stat(QFile::encodeName(moved).constData(), &before), 0);

  const auto noOrphansThroughTheLink = [&](const char* when) {
    SCOPED_TRACE(when);
    alerts.clear();
    controller->orderFront(other->window());
    settle(20);
    ASSERT_TRUE(chooseMenuItem(other, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(home.file(QStringLiteral("alias"))));
    ASSERT_TRUE(zvtest::waitUntil([&] { return other->window()->findChild<ZPOrphanDialog*>() || !alerts.isEmpty(); }));
    if (ZPOrphanDialog* offered = other->window()->findChild<ZPOrphanDialog*>()) {
      ADD_FAILURE() << "a file of the library's is offered as an orphan";
      offered->cancel();
      settle(20);
    } else {
      EXPECT_TRUE(alerts.front().startsWith(QStringLiteral("No orphan files found."))) << alerts.front().toStdString();
    }
  };
  noOrphansThroughTheLink("before the moves");

  // Shift held at the drop on a folder of the navigator moves the files into its photos' folder.
  const auto shiftDrop = [&](const std::shared_ptr<ZPPhoto>& photo, const QString& folder) {
    controller->orderFront(wc->window());
    settle(20);
    ZPOutlineView* outline = wc->outline();
    outline->expandAll();
    settle();
    const QRect row = outline->visualRect(wc->navigatorModel()->indexForItem(find(wc, folder)));
    ASSERT_FALSE(row.isEmpty());
    const QPoint at = row.center();
    // The drag of the grid, as this program writes it.
    std::unique_ptr<QMimeData> data(photoDrag({photo}));
    PB::markWrittenHere(data.get());
    const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(outline->viewport(), &enter);
    QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(outline->viewport(), &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), actions, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    drop.setDropAction(move.dropAction());
    QApplication::sendEvent(outline->viewport(), &drop);
    settle(20);
  };
  // The file's date goes with it, whichever way: its modification time, not when it was last read.
  const struct timespec times[2] = {{1400000000, 0}, {1500000000, 250000000}};  // accessed, modified
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(moved).constData(), times, 0), 0);
  const auto modified = [](const QString& file) {
    struct stat st;
    return ::stat(QFile::encodeName(file).constData(), &st) == 0
               ? std::pair<qint64, qint64>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)
               : std::pair<qint64, qint64>(0, 0);
  };
  const std::pair<qint64, qint64> kept{1500000000, 250000000};
  const std::shared_ptr<ZPPhoto> photo = folderOf(wc, QStringLiteral("Rome"))->photos()[0];
  alerts.clear();
  shiftDrop(photo, QStringLiteral("Paris"));
  ASSERT_EQ(photo->fileRef()->path(), QString(there + QStringLiteral("/rome-0.jpg")));
  ASSERT_FALSE(QFileInfo::exists(moved));
  EXPECT_EQ(modified(photo->fileRef()->path()), kept);
  shiftDrop(photo, QStringLiteral("Rome"));
  ASSERT_EQ(photo->fileRef()->path(), moved);
  EXPECT_EQ(modified(moved), kept);
  ASSERT_TRUE(alerts.isEmpty()) << alerts.front().toStdString();
  struct stat after;
  ASSERT_EQ(::stat(QFile::encodeName(moved).constData(), &after), 0);
  ASSERT_TRUE(after.st_ino != before.st_ino || after.st_dev != before.st_dev) << "the file is the same file";

  noOrphansThroughTheLink("after the moves");
}

}  // namespace

// Edit > Copy of a photo whose file was replaced by a named pipe leaves the copy form alone on
// the clipboard, as for any picture that can't be read, and no worker waits on the pipe: the
// next photo copied comes with its picture.
TEST_F(ZPWindowControllerPasteboardTest, ACopyOfAPhotoWhoseFileIsAPipeHoldsNoWorker) {
  ZPFolder* rome = folderOf(wc, QStringLiteral("Rome"));
  const QString file = rome->photos()[1]->fileRef()->path();
  ASSERT_TRUE(QFile::remove(file));
  // Freed when the test ends, so that a worker stuck on it fails the test instead of hanging it.
  zvtest::FifoGuard pipe(file, std::chrono::minutes(2));
  ASSERT_TRUE(pipe.made());
  wc->resetList(rome);
  wc->thumbnailView()->selectIndexes({1});
  settle(50);
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
  ASSERT_TRUE(clipboard->mimeData() && clipboard->mimeData()->hasFormat(PB::kCopyPhoto));
  settle(200);
  EXPECT_FALSE(clipboard->mimeData()->hasFormat(PB::kPng));

  wc->thumbnailView()->selectIndexes({2});
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
  EXPECT_TRUE(zvtest::waitUntil([&] { return clipboard->mimeData()->hasFormat(PB::kPng); }, 5000))
      << "the next photo's picture never came";
  pipe.free();
  EXPECT_FALSE(pipe.readerWasHeld()) << "a worker waited on the pipe";
}
