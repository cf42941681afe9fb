// Commands a person gives that leave the library as it was: they take no step, so Edit still
// offers to redo what was undone, the title gets no mark of unsaved changes and nothing is saved.

#include "KXPropertyView.h"
#include "KXUndoManager.h"
#include "NotificationCenter.h"
#include "ZPDetailController.h"
#include "ZPDetailEffectVC.h"
#include "ZPEffectDialog.h"
#include "ZPEffectSets.h"
#include "ZPEffectView.h"
#include "ZPImageView.h"
#include "ZPNavigatorModel.h"
#include "ZPNotifications.h"
#include "ZPOutlineView.h"
#include "ZPPhotoPasteboard.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

constexpr QSize kUnchangingPictureSize(60, 40);

// The Trips library in its window with the detail panel, its folder Rome showing three photos of
// real pictures: 0 cropped, 1 without effects, 2 with the effects of the set "Inverted". All of it
// is saved: Photo.xml holds it and the title has no mark.
class UnchangingCommandsTest : public TripsLibraryTest {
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
      appendPhotoOfFile(
          wc->library(), rome,
          writeHalvesPng(home.file(QStringLiteral("pictures/rome-%1.png").arg(i)), kUnchangingPictureSize, 20));
    photo(0)->setCropRect(QRectF(10, 0, 35, 40), QSizeF(kUnchangingPictureSize));
    ZPEffectSets::shared().storeSet(QStringLiteral("Inverted"), {ZPFilterEntry(QStringLiteral("CIColorInvert"))});
    // The Effects menus list the set, as after it was saved.
    NotificationCenter::defaultCenter().post(ZPNotification::kEffectSets);
    photo(2)->setFilterDicts(ZPEffectSets::shared().sets().value(QStringLiteral("Inverted")));
    wc->resetList(rome);
    settle(20);
    wc->markDirty();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->window()->isWindowModified(); }, 5000));
    catalogue = zvtest::readFile(path + QStringLiteral("/Photo.xml"));
    ASSERT_FALSE(catalogue.isEmpty());
  }
  void TearDown() override {
    ZPEffectSets::shared().sets().remove(QStringLiteral("Inverted"));
    NotificationCenter::defaultCenter().post(ZPNotification::kEffectSets);
    TripsLibraryTest::TearDown();
  }
  std::shared_ptr<ZPPhoto> photo(std::size_t i) const { return rome->photos()[i]; }
  // The window in front with the photo selected in the grid, which has the keyboard.
  void select(std::size_t i) {
    controller->orderFront(wc->window());
    wc->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()));
    wc->thumbnailView()->selectIndexes({std::uint32_t(i)});
    wc->thumbnailView()->setFocus();
    settle(20);
  }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    settle(20);
  }
  QString undoAndRedo() { return undoAndRedoTitles(wc); }
  // The effect pane of the detail panel, showing the selected photo.
  ZPEffectView* effectPane() const {
    ZPDetailController* detail = wc->parts().detail->detailController();
    auto* pane = detail ? qobject_cast<ZPDetailEffectVC*>(detail->propertyView()->levelView(4)) : nullptr;
    return pane ? pane->effectView() : nullptr;
  }
  // A button of the effect pane, clicked.
  void clickPaneButton(const QString& title) {
    ZPEffectView* pane = effectPane();
    ASSERT_NE(pane, nullptr);
    QPushButton* button = pushButtonTitled(pane, title);
    ASSERT_NE(button, nullptr) << title.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    settle(20);
  }
  // Drags the navigator's row of the container onto the point `at` gives for the row of `onto`.
  void dragInNavigator(const QString& dragged, const QString& onto, const std::function<QPoint(QRect)>& at) {
    ZPOutlineView* outline = wc->outline();
    outline->expandAll();
    settle(20);
    ZPGroup* target = containerNamed(wc->library(), onto);
    ASSERT_NE(target, nullptr);
    const QRect row = outline->visualRect(wc->navigatorModel()->indexForItem(target));
    ASSERT_FALSE(row.isEmpty());
    std::unique_ptr<QMimeData> data(
        outline->model()->mimeData({wc->navigatorModel()->indexForItem(containerNamed(wc->library(), dragged))}));
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(dragAndDrop(outline->viewport(), at(row), data.get())) << "the navigator takes the drop";
    settle(20);
  }

  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  QByteArray catalogue;
};

}  // namespace

// After Mark and Undo, Edit offers "Redo Mark". Each command here, given as a person gives it,
// finds nothing to change: Redo Mark stays offered, the title gets no mark, Photo.xml stays as
// saved, the photos keep their crops and effects, and Redo still marks the photo.
TEST_F(UnchangingCommandsTest, ACommandThatChangesNothingLeavesRedoAndTheSavedState) {
  const struct {
    const char* name;
    std::size_t photo;  // the one selected, marked and unmarked
    std::function<void()> nothing;
  } cases[] = {
      {"Ctrl+R, then Return with the crop as it was", 0,
       [&] {
         key(Qt::Key_R, Qt::ControlModifier);
         ASSERT_TRUE(zvtest::waitUntil([&] { return wc->isCropping(); }, 5000));
         key(Qt::Key_Return);
         ASSERT_FALSE(wc->isCropping());
       }},
      {"the effect pane's Edit…, then OK with nothing changed", 2,
       [&] {
         clickPaneButton(QStringLiteral("Edit…"));
         ZPEffectDialog* dialog = wc->window()->findChild<ZPEffectDialog*>();
         ASSERT_NE(dialog, nullptr);
         QPushButton* ok = pushButtonTitled(dialog, QStringLiteral("OK"));
         ASSERT_NE(ok, nullptr);
         QTest::mouseClick(ok, Qt::LeftButton);
         settle(50);
         ASSERT_EQ(wc->window()->findChild<ZPEffectDialog*>(), nullptr);
       }},
      {"the effect pane's Reset on a photo without effects", 1, [&] { clickPaneButton(QStringLiteral("Reset")); }},
      {"the effect set the photo has, by its key F1", 2, [&] { key(Qt::Key_F1); }},
      {"the effect set the photo has, from the Effects menu", 2,
       [&] {
         ASSERT_TRUE(zvtest::chooseMenuPath(wc->window(), {QStringLiteral("Effe&cts"), QStringLiteral("Inverted")}));
       }},
      {"the effect set the photo has, from the effect pane's pull-down", 2,
       [&] {
         ZPEffectView* pane = effectPane();
         ASSERT_NE(pane, nullptr);
         pane->setupEffectSetPopup();
         QAction* item = nullptr;
         for (QAction* a : pane->effectSetPopup()->menu()->actions())
           if (a->data().toString() == QStringLiteral("Inverted")) item = a;
         ASSERT_NE(item, nullptr);
         item->trigger();
         settle(20);
       }},
      {"a folder dragged onto its own group, whose last folder it is", 0,
       [&] { dragInNavigator(QStringLiteral("Paris"), QStringLiteral("Travel"), [](QRect r) { return r.center(); }); }},
      {"the first group dragged into the gap above itself", 0,
       [&] {
         dragInNavigator(QStringLiteral("Travel"), QStringLiteral("Travel"),
                         [](QRect r) { return QPoint(r.center().x(), r.top() + 1); });
       }},
      {"the last photo dragged onto its own folder", 2,
       [&] {
         ZPOutlineView* outline = wc->outline();
         const QRect row = outline->visualRect(wc->navigatorModel()->indexForItem(rome));
         ASSERT_FALSE(row.isEmpty());
         std::unique_ptr<QMimeData> data(new QMimeData);
         data->setData(ZPPhotoPasteboard::kDragPhoto,
                       ZPPhotoPasteboard::encodeIds({ZPPhotoPasteboard::idForPhoto(photo(2))}));
         ZPPhotoPasteboard::markWrittenHere(data.get());
         ASSERT_TRUE(dragAndDrop(outline->viewport(), row.center(), data.get())) << "the navigator takes the drop";
         settle(20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each command from the same start: the library as saved, opened anew.
    TearDown();
    SetUp();
    const QString tree = libraryTreeText(wc->library());
    select(c.photo);
    const std::shared_ptr<ZPPhoto> shown = photo(c.photo);
    key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(shown->isMarked());
    ASSERT_TRUE(wc->window()->isWindowModified());
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_FALSE(shown->isMarked());
    ASSERT_EQ(undoAndRedo(), QStringLiteral("Undo (off), Redo Mark"));
    ASSERT_FALSE(wc->window()->isWindowModified());

    c.nothing();
    EXPECT_EQ(undoAndRedo(), QStringLiteral("Undo (off), Redo Mark"));
    EXPECT_FALSE(wc->window()->isWindowModified()) << "no * in the title";
    EXPECT_FALSE(wc->library()->isDirty());
    EXPECT_EQ(libraryTreeText(wc->library()), tree);
    EXPECT_EQ(zvtest::readFile(path + QStringLiteral("/Photo.xml")), catalogue);

    // Redo gives the Mark back, and Undo takes it again for the next command.
    select(c.photo);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown->isMarked());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(shown->isMarked());
  }
}
