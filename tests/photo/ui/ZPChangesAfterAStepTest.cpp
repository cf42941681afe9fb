// A change made while an undo step is still open (an effect slider moved, and moved back later)
// belongs to no step: when the slider's step is withdrawn because the photo is as it was, the
// library stays changed, Close asks to save it, and the saved catalogue holds that change.

#include "KXDocumentWindow.h"
#include "KXPropertyView.h"
#include "ZPDetailController.h"
#include "ZPDetailEffectVC.h"
#include "ZPDetailFileVC.h"
#include "ZPEffectView.h"
#include "ZPFileRef.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPRealAlerts.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// The Trips library in its window with the detail panel; Rome shows p0.jpg, p1.jpg and p2.jpg,
// and p2 holds the effect of the effect pane's first slider at a value the slider shows exactly.
// All of it is saved, and alerts come up for real.
class ChangesAfterAStepTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    Defaults::standard().setValue(QStringLiteral("zvphoto.detailOpen"), QVariant());
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
    ASSERT_NE(rome, nullptr);
    for (int i = 0; i < 3; ++i)
      appendPhotoOfFile(wc->library(), rome,
                        writeSolidJpeg(home.file(QStringLiteral("pictures/p%1.jpg").arg(i)), QSize(60, 40), Qt::gray));
    wc->resetList(rome);
    settle(20);
    ASSERT_NO_FATAL_FAILURE(selectP2());
    ASSERT_NO_FATAL_FAILURE(stepSlider(Qt::Key_PageUp));
    ASSERT_FALSE(p2()->filterDicts().empty());
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->window()->isWindowModified(); }, 5000));
    saved = p2()->filterDicts();
    realAlerts = std::make_unique<RealAlerts>();
  }
  void TearDown() override {
    realAlerts.reset();
    TripsLibraryTest::TearDown();
  }
  std::shared_ptr<ZPPhoto> p2() const { return rome->photos()[2]; }
  // p2 clicked in the grid, its window in front; the effect pane shows its sliders.
  void selectP2() {
    controller->orderFront(wc->window());
    wc->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
    ZPThumbnailView* grid = wc->thumbnailView();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(2).center().toPoint());
    ASSERT_TRUE(zvtest::waitUntil([&] { return slider() != nullptr; }, 5000));
  }
  ZPDetailController* detail() const { return wc->parts().detail->detailController(); }
  QSlider* slider() const {
    ZPDetailController* panel = detail();
    auto* pane = panel ? qobject_cast<ZPDetailEffectVC*>(panel->propertyView()->levelView(4)) : nullptr;
    if (!pane || pane->effectView()->photo() != p2()) return nullptr;
    return pane->effectView()->controlsView()->findChildren<QSlider*>().value(0);
  }
  // One step of the slider by its key, as a person moves it with the keyboard.
  void stepSlider(Qt::Key key) {
    QSlider* shown = slider();
    ASSERT_NE(shown, nullptr);
    const int before = shown->value();
    shown->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shown, key);
    settle(20);
    ASSERT_NE(shown->value(), before) << "the key moved the slider";
  }

  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  ZPEffectChain saved;
  std::unique_ptr<RealAlerts> realAlerts;
};

}  // namespace

// The slider moved (a step), then a change that takes no step, then the slider moved back and
// the Edit menu opened: the slider's step is gone, and with it nothing else. The title keeps its
// mark, File > Close asks to save, and Save writes the change into Photo.xml.
TEST_F(ChangesAfterAStepTest, AChangeMadeAfterAWithdrawnStepStaysToBeSaved) {
  const QString renamed = QStringLiteral("p2renamed.jpg");
  const auto savedP2Is = [&](ZPLibrary& library, const QString& name) {
    auto* folder = static_cast<ZPFolder*>(containerNamed(&library, QStringLiteral("Rome")));
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder->photos().size(), 3u);
    EXPECT_EQ(QFileInfo(folder->photos()[2]->fileRef()->path()).fileName(), name);
  };
  const struct {
    const char* name;
    std::function<void()> change;
    std::function<void(ZPLibrary& saved)> inCatalogue;
  } cases[] = {
      {"the group Family collapsed by its arrow in the navigator",
       [&] {
         ZPOutlineView* outline = wc->outline();
         const QModelIndex family =
             wc->navigatorModel()->indexForItem(containerNamed(wc->library(), QStringLiteral("Family")));
         ASSERT_TRUE(outline->isExpanded(family));
         const QRect row = outline->visualRect(family);
         QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                           QPoint(row.left() - outline->indentation() / 2, row.center().y()));
         settle(20);
         ASSERT_FALSE(outline->isExpanded(family)) << "the click collapsed the group";
       },
       [&](ZPLibrary& library) {
         ZPGroup* family = containerNamed(&library, QStringLiteral("Family"));
         ASSERT_NE(family, nullptr);
         EXPECT_TRUE(family->isClosed());
       }},
      {"p2's file renamed in the file pane's Name field",
       [&] {
         auto* file = qobject_cast<ZPDetailFileVC*>(detail()->propertyView()->levelView(1));
         ASSERT_NE(file, nullptr);
         QLineEdit* field = file->nameField();
         // The window has the keyboard again after the menus it showed (the offscreen platform
         // leaves it with the last one).
         wc->window()->activateWindow();
         ASSERT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == wc->window(); }));
         QTest::mouseClick(field, Qt::LeftButton);
         ASSERT_EQ(QApplication::focusWidget(), field);
         field->selectAll();
         QTest::keyClicks(field, renamed);
         QTest::keyClick(field, Qt::Key_Return);
         settle(50);
         ASSERT_EQ(QFileInfo(p2()->fileRef()->path()).fileName(), renamed);
       },
       [&](ZPLibrary& library) { savedP2Is(library, renamed); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(stepSlider(Qt::Key_PageUp));
    ASSERT_NE(p2()->filterDicts(), saved);
    ASSERT_TRUE(wc->window()->isWindowModified());
    ASSERT_NO_FATAL_FAILURE(c.change());
    ASSERT_NO_FATAL_FAILURE(selectP2());
    ASSERT_NO_FATAL_FAILURE(stepSlider(Qt::Key_PageDown));
    ASSERT_EQ(p2()->filterDicts(), saved) << "the slider is back where it was saved";
    // The Edit menu, opened, shows that the slider's step was withdrawn.
    EXPECT_EQ(undoAndRedoTitles(wc), QStringLiteral("Undo (off), Redo (off)"));

    EXPECT_TRUE(wc->window()->isWindowModified()) << "the title keeps its *";
    QPointer<QWidget> window = wc->window();
    AlertClicker answer{QStringLiteral("Save")};
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Close")));
    EXPECT_TRUE(zvtest::waitUntil([&] { return answer.clicked || !window || !window->isVisible(); }, 5000));
    EXPECT_TRUE(answer.asked.startsWith(QStringLiteral("Save changes to Trips?"))) << answer.asked.toStdString();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !window || !window->isVisible(); }, 5000));
    settle(50);

    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(path));
    c.inCatalogue(library);
    EXPECT_EQ(static_cast<ZPFolder*>(containerNamed(&library, QStringLiteral("Rome")))->photos()[2]->filterDicts(),
              saved);
    library.prepareToClose();
  }
}
