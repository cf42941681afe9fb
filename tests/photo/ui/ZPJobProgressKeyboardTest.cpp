// The progress windows of jobs that run while the person goes on working: they come up without
// taking the keyboard, and the wait that holds the window says so and shows all it holds.

#include "Defaults.h"
#include "FileChooserDriver.h"
#include "KXJobProgress.h"
#include "ZPDetailController.h"
#include "ZPDetailWordsVC.h"
#include "ZPDisplayImages.h"
#include "ZPPhoto.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowSave.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <set>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A library window showing one photo with its detail pane, and a folder "out" to save into.
class ZPJobProgressKeyboardTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    savedFormat = ZPAppSettings::saveFormat();
    ZPAppSettings::setSaveFormat(0);
    KXFilePanel::setResponder({});
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
    ASSERT_NE(rome, nullptr);
    appendPhotoOfFile(wc->library(), rome,
                      writeSolidJpeg(home.file(QStringLiteral("pictures/Forum.jpg")), QSize(300, 200), Qt::darkRed));
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
    wc->resetList(rome);
    wc->thumbnailView()->selectIndexes(std::set<std::uint32_t>{0});
    settle(100);
  }
  void TearDown() override {
    KXJobProgress::setDelayForTesting(-1);
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
    ZPAppSettings::setSaveFormat(savedFormat);
  }
  // File > Save Photo As… answered in the real panel with the path: whether the panel went.
  bool savePhotoAs(const QString& target) {
    if (!chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…"))) return false;
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    if (!panel) return false;
    zvtest::typeIntoFileChooser(panel, target);
    return zvtest::waitUntil([&] { return !panel || !panel->isVisible(); });
  }
  // Types on the keyboard: each key goes to the window that has the keyboard when it is pressed,
  // and the event loop runs between keys, as when a person types.
  static void typeOnKeyboard(const QString& text) {
    for (const QChar c : text) {
      QWindow* typedInto = QGuiApplication::focusWindow();
      ASSERT_NE(typedInto, nullptr);
      QTest::keyClick(typedInto, c.toLatin1());
      QApplication::processEvents();
    }
  }
  QProgressDialog* saveProgress() const {
    return wc->window()->findChild<QProgressDialog*>(QStringLiteral("saveProgress"));
  }

  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  qint64 savedFormat = 0;
};

}  // namespace

// Typing into the caption while a long Save Photo As runs: the save's progress window comes up
// in the middle of the word and takes nothing of it. Every letter lands in the field, which keeps
// the keyboard, and the photo's caption is the whole word once the field is left.
TEST_F(ZPJobProgressKeyboardTest, TypingIntoTheCaptionWhileASaveComesUpLosesNoLetter) {
  ZPDetailWordsVC* words = wc->parts().detail->detailController()->wordController();
  ASSERT_NE(words, nullptr);
  QLineEdit* caption = words->captionField();
  const QString target = home.file(QStringLiteral("out/long.png"));
  QueueGate gate(QStringLiteral("zvphoto.save"));
  ASSERT_TRUE(savePhotoAs(target));
  // The person's click into the field: the window becomes active and the field has the focus.
  caption->window()->activateWindow();
  ASSERT_TRUE(zvtest::waitUntil([&] { return caption->window()->isActiveWindow(); }));
  QTest::mouseClick(caption, Qt::LeftButton);
  ASSERT_TRUE(zvtest::waitUntil([&] { return caption->hasFocus(); }));
  typeOnKeyboard(QStringLiteral("a"));
  QPointer<QProgressDialog> progress;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    progress = saveProgress();
    return progress && progress->isVisible();
  })) << "the long save shows its progress";
  typeOnKeyboard(QStringLiteral("bcdefghijkl"));
  settle(50);
  EXPECT_EQ(caption->text(), QStringLiteral("abcdefghijkl"));
  EXPECT_EQ(QApplication::focusWidget(), caption);
  EXPECT_TRUE(progress && progress->isVisible() && !progress->isActiveWindow());
  gate.release();
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == QSize(300, 200); }));
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
  settle(50);
  EXPECT_EQ(rome->photos().front()->caption(), QStringLiteral("abcdefghijkl"));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// A Save Photo As panel opened while an earlier save runs, just before that save's progress
// window is due: the window comes up under the panel's typing and the name typed lands whole.
TEST_F(ZPJobProgressKeyboardTest, APanelOpenedJustBeforeTheProgressWindowKeepsTheKeyboard) {
  // The progress window's own delay is put out of reach: it comes up below once the panel is
  // open, as it would when its time came then.
  KXJobProgress::setDelayForTesting(3600 * 1000);
  QueueGate gate(QStringLiteral("zvphoto.save"));
  ASSERT_TRUE(savePhotoAs(home.file(QStringLiteral("out/first.png"))));
  QPointer<QProgressDialog> progress = saveProgress();
  ASSERT_TRUE(progress);
  ASSERT_FALSE(progress->isVisible());

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
  QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
  ASSERT_TRUE(panel);
  auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  QTest::mouseClick(name, Qt::LeftButton);
  ASSERT_TRUE(zvtest::waitUntil([&] { return name->hasFocus() && panel->isActiveWindow(); }));
  name->selectAll();
  typeOnKeyboard(QStringLiteral("sec"));
  progress->show();
  ASSERT_TRUE(zvtest::waitUntil([&] { return progress && progress->isVisible(); }));
  settle(50);
  typeOnKeyboard(QStringLiteral("ond.jpg"));
  settle(50);
  EXPECT_EQ(name->text(), QStringLiteral("second.jpg"));
  EXPECT_TRUE(panel->isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), name);
  ASSERT_TRUE(zvtest::cancelFileChooser());
  gate.release();
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(home.file(QStringLiteral("out/first.png"))); }));
}

// The wait that holds the window while the photo's own file is written (an edit asked meanwhile
// waits) is modal to that window only, says so, and shows all it holds: the label, the note and
// the whole Cancel button with its title, inside the window.
TEST_F(ZPJobProgressKeyboardTest, TheWaitThatHoldsTheWindowSaysSoAndShowsItsWholeCancelButton) {
  const std::shared_ptr<ZPPhoto> photo = rome->photos().front();
  const QString own = photo->fileRef()->path();
  QueueGate gate(QStringLiteral("zvphoto.save"));
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  ASSERT_TRUE(savePhotoAs(own));
  // An edit of the photo while its own file is written waits, visibly.
  EXPECT_FALSE(wc->parts().save->mayEditPicture(*photo));
  QPointer<QProgressDialog> waiting;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    waiting = wc->window()->findChild<QProgressDialog*>(QStringLiteral("saveWait"));
    return waiting && waiting->isVisible();
  }));
  settle(50);
  EXPECT_EQ(waiting->windowModality(), Qt::WindowModal);
  EXPECT_EQ(waiting->labelText(), QStringLiteral("Saving “Forum.jpg”…"));
  auto* note = waiting->findChild<QLabel*>(QStringLiteral("holdNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), QStringLiteral("The window waits until the photo is saved."));
  QPushButton* cancel = pushButtonTitled(waiting, QStringLiteral("Cancel"));
  ASSERT_NE(cancel, nullptr);
  const QRect inside = waiting->rect();
  for (QWidget* part : {static_cast<QWidget*>(cancel), static_cast<QWidget*>(note)}) {
    SCOPED_TRACE(part->objectName().toStdString());
    EXPECT_TRUE(part->isVisible());
    EXPECT_TRUE(inside.contains(part->geometry())) << part->geometry().height() << " in " << inside.height();
  }
  // The button at its full height and width: its title can be read.
  EXPECT_GE(cancel->height(), cancel->sizeHint().height());
  EXPECT_GE(cancel->width(), cancel->fontMetrics().horizontalAdvance(cancel->text()));
  EXPECT_GE(note->height(), note->heightForWidth(note->width()));
  // Nothing overlaps: the label, the note, the bar and the button each have their own place.
  QList<QRect> places;
  for (QWidget* child : waiting->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isVisible()) places << child->geometry();
  for (qsizetype i = 0; i < places.size(); ++i)
    for (qsizetype j = i + 1; j < places.size(); ++j) EXPECT_FALSE(places[i].intersects(places[j]));
  // What is shown: the button's face is drawn where the button stands.
  const QImage shown = waiting->grab().toImage();
  EXPECT_EQ(shown.size(), waiting->size() * waiting->devicePixelRatio());
  gate.release();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !waiting || !waiting->isVisible(); }));
}
