#include "ZPEffectDialog.h"

#include "Defaults.h"
#include "DrawingLinks.h"
#include "JobLatch.h"
#include "KXCoordinateView.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXJobProgress.h"
#include "KXUndoManager.h"
#include "ZPEffectContainerView.h"
#include "ZPEffectPreviewRenderer.h"
#include "ZPEffectSetDialog.h"
#include "ZPEffectUIManager.h"
#include "ZPEffectView.h"
#include "ZPFileRef.h"
#include "ZPFilterCatalogue.h"
#include "ZPNewEffectSetDialog.h"
#include "ZPPhoto.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowUndo.h"

#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

const QString kEdtSepia = QStringLiteral("CISepiaTone");
const QString kEdtBlur = QStringLiteral("CIGaussianBlur");

int EdtRow(const QString& name) { return int(ZPFilterCatalogue::shared().tagForFilter(name) / 1000); }

// The Trips library open in its window, with a photo of a real 800 x 600 JPEG in Rome.
class ZPEffectDialogTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    QImage picture(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 255 / 800, y * 255 / 600, 160));
    const QString file = home.file(QStringLiteral("pictures/rome.jpg"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(QImageWriter(file, "jpeg").write(picture));
    photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file));
    rome()->photos().push_back(photo);
    wc->library()->setDirty(false);
    wc->library()->setWindowEdited(false);
  }
  void TearDown() override {
    if (dialog) dialog->cancel();
    settle();
    TripsLibraryTest::TearDown();
  }
  ZPFolder* rome() const {
    for (const auto& group : wc->library()->groups())
      for (const auto& f : group->folders())
        if (f->name() == QStringLiteral("Rome")) return f.get();
    return nullptr;
  }
  void open() {
    dialog = ZPEffectDialog::editPhotoEffects(photo, wc);
    // A photo whose size was never learnt has it read on a worker first: the dialog comes up then.
    if (!dialog) {
      ASSERT_TRUE(
          QTest::qWaitFor([this] { return (dialog = wc->window()->findChild<ZPEffectDialog*>()) != nullptr; }, 10000));
    }
    waitForPreview();
  }
  // Waits until the newest preview asked for has been delivered.
  void waitForPreview() {
    ZPEffectPreviewRenderer* r = dialog->previewRenderer();
    ASSERT_TRUE(
        QTest::qWaitFor([r] { return !r->isRendering() && r->deliveredRequest() == r->latestRequest(); }, 10000));
  }
  QStringList workingChain() const {
    QStringList names;
    for (const ZPFilterEntry& e : dialog->workingPhoto()->filterDicts()) names << e.filterName();
    return names;
  }
  QStringList greyRows() const {
    QStringList rows;
    for (QTreeWidgetItem* group : dialog->effectList()->findItems(QStringLiteral("*"), Qt::MatchWildcard))
      for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->foreground(0).color() == QColor(Qt::gray))
          rows << group->text(0) + QStringLiteral("/") + group->child(i)->text(0);
    return rows;
  }
  template <class T>
  T* control(const QString& filter, int input) const {
    const qint64 tag = ZPFilterCatalogue::shared().tagForFilter(filter) * 100 + input;
    for (T* w : dialog->containerView()->findChildren<T*>())
      if (w->property("tag").toLongLong() == tag) return w;
    return nullptr;
  }
  static void drag(QSlider* s, double value) {
    const double lo = s->property("sliderMin").toDouble(), hi = s->property("sliderMax").toDouble();
    s->setValue(int(std::lround((value - lo) / (hi - lo) * ZPEffectUIManager::kSliderSteps)));
  }
  static double intensity(const ZPEffectChain& chain, const QString& filter) {
    for (const ZPFilterEntry& e : chain)
      if (e.filterName() == filter)
        if (const ZPFilterValue* v = e.value(QStringLiteral("inputIntensity")))
          if (const double* d = std::get_if<double>(v)) return *d;
    return -1;
  }

  // Clicks the filter's row in the group as a user would, scrolling it into view first.
  void clickRow(int group, const QString& name) const {
    QTreeWidget* list = dialog->effectList();
    QTreeWidgetItem* item = dialog->filterItem(group, name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  }
  // The row the list shows as current: "group/row", or the group's own title.
  QString currentRow() const {
    const QTreeWidgetItem* item = dialog->effectList()->currentItem();
    if (!item) return QString();
    return item->parent() ? item->parent()->text(0) + QStringLiteral("/") + item->text(0) : item->text(0);
  }
  QStringList appliedRows() const {
    QStringList names;
    QTreeWidgetItem* group = dialog->groupItem(ZPEffectDialog::kAppliedGroup);
    for (int i = 0; i < group->childCount(); ++i) names << group->child(i)->data(0, Qt::UserRole + 2).toString();
    return names;
  }

  ZPWindowController* wc = nullptr;
  std::shared_ptr<ZPPhoto> photo;
  QPointer<ZPEffectDialog> dialog;
};

}  // namespace

// Trying, adding and removing filters: what the working copy holds, whether a filter is being
// tried, the buttons, the name label and the grey rows after each step; the photo itself never
// changes before OK, and OK is one "Effects" step.
TEST_F(ZPEffectDialogTest, OutlineActions) {
  open();
  const QColor standard = dialog->filterNameField()->palette().color(QPalette::WindowText);
  const QString blurGroup = QStringLiteral("Blur"), colorEffect = QStringLiteral("Color Effect");
  struct Step {
    const char* what;
    std::function<void()> act;
    QStringList chain;
    bool trying;
    bool add, remove;
    QString label;
    QStringList grey;
  };
  const Step steps[] = {
      {"select Sepia Tone",
       [&] { dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia); },
       {kEdtSepia},
       true,
       true,
       false,
       "Sepia Tone (trial)",
       {"Applied Effects/Sepia Tone", colorEffect + "/Sepia Tone"}},
      {"select Gaussian Blur",
       [&] { dialog->selectFilter(EdtRow(kEdtBlur), kEdtBlur); },
       {kEdtBlur},
       true,
       true,
       false,
       "Gaussian Blur (trial)",
       {"Applied Effects/Gaussian Blur", blurGroup + "/Gaussian Blur"}},
      {"Add", [&] { dialog->addButton()->click(); }, {kEdtBlur}, false, false, true, "Gaussian Blur", {}},
      {"select Sepia Tone again",
       [&] { dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia); },
       {kEdtBlur, kEdtSepia},
       true,
       true,
       false,
       "Sepia Tone (trial)",
       {"Applied Effects/Sepia Tone", colorEffect + "/Sepia Tone"}},
      {"select the applied Gaussian Blur",
       [&] { dialog->selectFilter(ZPEffectDialog::kAppliedGroup, kEdtBlur); },
       {kEdtBlur},
       false,
       false,
       true,
       "Gaussian Blur",
       {}},
      {"Remove", [&] { dialog->removeButton()->click(); }, {}, false, false, false, "", {}},
      {"select Sepia Tone, Add",
       [&] {
         dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia);
         dialog->addButton()->click();
       },
       {kEdtSepia},
       false,
       false,
       true,
       "Sepia Tone",
       {}},
      {"select Color Controls",
       [&] { dialog->selectFilter(0, QStringLiteral("CIColorControls")); },
       {"CIColorControls", kEdtSepia},
       true,
       true,
       false,
       "Color Controls (trial)",
       {"Applied Effects/Color Controls", "Standard Effects/Color Controls"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(workingChain(), s.chain);
    EXPECT_EQ(dialog->isTrying(), s.trying);
    EXPECT_EQ(dialog->addButton()->isEnabled(), s.add);
    EXPECT_EQ(dialog->removeButton()->isEnabled(), s.remove);
    EXPECT_EQ(dialog->filterNameField()->text(), s.label);
    EXPECT_EQ(dialog->filterNameField()->palette().color(QPalette::WindowText),
              s.trying ? ZPEffectDialog::trialColor() : standard);
    QStringList grey = greyRows();
    grey.sort();
    QStringList expected = s.grey;
    expected.sort();
    EXPECT_EQ(grey, expected);
    QStringList applied;
    QTreeWidgetItem* group = dialog->groupItem(ZPEffectDialog::kAppliedGroup);
    for (int i = 0; i < group->childCount(); ++i) applied << group->child(i)->data(0, Qt::UserRole + 2).toString();
    EXPECT_EQ(applied, s.chain) << "the Applied Effects group lists the working chain";
    EXPECT_TRUE(photo->filterDicts().empty()) << "nothing reaches the photo before OK";
  }
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());

  // OK commits the list, the filter being tried included, as one step.
  dialog->setEffects();
  settle();
  EXPECT_FALSE(dialog);
  ASSERT_EQ(photo->filterDicts().size(), 2u);
  EXPECT_EQ(photo->filterDicts()[0].filterName(), QStringLiteral("CIColorControls"));
  EXPECT_EQ(photo->filterDicts()[1].filterName(), kEdtSepia);
  EXPECT_TRUE(wc->library()->isDirty());
  EXPECT_EQ(wc->detailPhoto(), photo);
  QString title;
  wc->undo().manager()->validateState(true, &title);
  EXPECT_EQ(title, QStringLiteral("Undo Effects"));
  wc->undo().undoEdit();
  EXPECT_TRUE(rome()->photos().back()->filterDicts().empty());
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
}

// An applied filter shows its stored values and can be removed; Cancel after any trials and
// changes leaves the photo, its thumbnail state, the library and the undo history as they were.
TEST_F(ZPEffectDialogTest, CancelLeavesEverythingAsItWas) {
  ZPFilterEntry sepia(kEdtSepia);
  sepia.setValue(QStringLiteral("inputIntensity"), 0.3);
  photo->setFilterDicts({sepia});
  const bool cropChanged = photo->cropChanged();
  open();
  ASSERT_TRUE(dialog->selectFilter(ZPEffectDialog::kAppliedGroup, kEdtSepia));
  EXPECT_TRUE(dialog->removeButton()->isEnabled());
  QSlider* slider = control<QSlider>(kEdtSepia, 1);
  QLineEdit* field = control<QLineEdit>(kEdtSepia, 1);
  ASSERT_TRUE(slider && field);
  EXPECT_NEAR(ZPEffectUIManager::sliderValue(slider), 0.3, 1e-3);
  EXPECT_EQ(field->text(), QStringLiteral("0.300"));
  drag(slider, 0.9);
  EXPECT_NEAR(intensity(dialog->workingPhoto()->filterDicts(), kEdtSepia), 0.9, 1e-3);
  EXPECT_EQ(intensity(photo->filterDicts(), kEdtSepia), 0.3) << "the entries are the dialog's own";
  dialog->selectFilter(EdtRow(kEdtBlur), kEdtBlur);
  dialog->addButton()->click();
  dialog->selectFilter(0, QStringLiteral("CIUnsharpMask"));
  waitForPreview();

  dialog->cancel();
  settle();
  EXPECT_FALSE(dialog);
  ASSERT_EQ(photo->filterDicts().size(), 1u);
  EXPECT_EQ(intensity(photo->filterDicts(), kEdtSepia), 0.3);
  EXPECT_EQ(photo->cropChanged(), cropChanged) << "the thumbnail is not made again";
  EXPECT_FALSE(wc->library()->isDirty());
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());
}

// Group open states are kept whole in the settings and come back in a later run; Applied
// Effects is open on opening whatever was stored.
TEST_F(ZPEffectDialogTest, OpenStatesPersistAcrossRuns) {
  open();
  const int blurRow = EdtRow(kEdtBlur);
  dialog->groupItem(blurRow)->setExpanded(false);
  dialog->groupItem(ZPEffectDialog::kAppliedGroup)->setExpanded(false);
  dialog->groupItem(0)->setExpanded(false);
  dialog->groupItem(0)->setExpanded(true);
  dialog->cancel();
  settle();
  Defaults::standard().synchronize();
  const QVariantMap stored = Defaults::standard().mapValue(QStringLiteral("zvphoto.filterCatOpen"));
  EXPECT_EQ(stored.value(QStringLiteral("CICategoryBlur")), QVariant(false));
  EXPECT_EQ(stored.value(QStringLiteral("ZPStandardFilters")), QVariant(true));
  EXPECT_EQ(stored.value(QStringLiteral("ZPPhotoFilters")), QVariant(false));

  Defaults::resetForTesting();  // a later run reads the settings file afresh
  open();
  for (const int group : ZPEffectDialog::categoryObjects())
    EXPECT_EQ(dialog->groupItem(group)->isExpanded(), group != blurRow) << group;
}

// The preview renders off the main thread at its own size: the image file is decoded once, at
// that scale, while a slider is dragged at most one render runs and stale results are dropped;
// nothing enters the library's image cache.
TEST_F(ZPEffectDialogTest, PreviewRendersOffTheMainThreadLatestWins) {
  QImage other(10, 10, QImage::Format_RGB32);
  other.fill(Qt::red);
  wc->library()->storeImage(other, QStringLiteral("another-photo"));
  const int cached = wc->library()->imageCache().count();
  const int decodes = ZPEffectPreviewRenderer::decodes();
  const int mainDecodes = ZPEffectPreviewRenderer::decodesOnMainThread();
  open();
  ZPEffectPreviewRenderer* renderer = dialog->previewRenderer();
  const QImage plain = renderer->image();
  ASSERT_FALSE(plain.isNull());
  EXPECT_LE(plain.width(), ZPEffectDialog::kPreviewWidth * 2);
  EXPECT_LE(plain.height(), ZPEffectDialog::kPreviewHeight * 2);
  EXPECT_LT(plain.width(), 800) << "decoded at the preview's scale";

  dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia);
  QSlider* slider = control<QSlider>(kEdtSepia, 1);
  ASSERT_NE(slider, nullptr);
  const quint64 before = renderer->latestRequest();
  for (int i = 0; i < 40; ++i) {  // never the value it starts from
    drag(slider, (i + 0.5) / 40.0);
    EXPECT_LE(int(renderer->isRendering()), 1);
  }
  EXPECT_EQ(renderer->latestRequest(), before + 40);
  waitForPreview();
  EXPECT_LT(renderer->rendersRun(), int(renderer->latestRequest())) << "requests made during a render wait";
  EXPECT_EQ(renderer->mostRunningAtOnce(), 1);
  EXPECT_EQ(ZPEffectPreviewRenderer::decodes(), decodes + 1) << "decoded once";
  EXPECT_EQ(ZPEffectPreviewRenderer::decodesOnMainThread(), mainDecodes);
  EXPECT_NE(renderer->image(), plain);
  EXPECT_FALSE(dialog->preview()->pixmap().isNull());
  EXPECT_EQ(wc->library()->imageCache().count(), cached);
  EXPECT_FALSE(wc->library()->imageForGuid(QStringLiteral("another-photo")).isNull());
}

// Closing the library's window with the dialog up cancels the dialog: nothing is committed and
// no dialog is left behind.
TEST_F(ZPEffectDialogTest, ClosingTheWindowCancelsTheDialog) {
  open();
  dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia);
  dialog->addButton()->click();
  QPointer<KXDocumentWindow> window = wc->window();
  window->close();
  settle(50);
  EXPECT_FALSE(dialog);
  EXPECT_TRUE(photo->filterDicts().empty());
}

// The effect pane's Edit button opens the dialog as a sheet on the pane's library window.
TEST_F(ZPEffectDialogTest, PaneEditOpensASheetOnItsWindow) {
  auto* pane = new ZPEffectView(wc->library(), wc->window());
  pane->setPhoto(photo);
  pane->editEffect();
  // The photo's size is read first: the dialog comes up once it is known.
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->window()->findChildren<ZPEffectDialog*>().isEmpty(); }));
  settle();
  const QList<ZPEffectDialog*> dialogs = wc->window()->findChildren<ZPEffectDialog*>();
  ASSERT_EQ(dialogs.size(), 1);
  dialog = dialogs.first();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->originalPhoto(), photo);
  EXPECT_NE(dialog->workingPhoto()->guid(), photo->guid());
  waitForPreview();
}

// Quitting with the dialog up cancels it too.
TEST_F(ZPEffectDialogTest, QuittingCancelsTheDialog) {
  open();
  dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia);
  dialog->addButton()->click();
  controller->terminate();
  settle(50);
  EXPECT_TRUE(controller->hasTerminated());
  EXPECT_FALSE(dialog);
  EXPECT_TRUE(photo->filterDicts().empty());
}

// The help buttons open their topics: the effect dialog 15, the set manager 16, the new-set
// dialog 19.
TEST_F(ZPEffectDialogTest, HelpButtonsOpenTheirTopics) {
  QStringList topics;
  KXDocumentAppDelegate::ProgramHooks hooks;
  hooks.openHelp = [&](const QString& topic) { topics << topic; };
  KXDocumentAppDelegate::setProgramHooks(hooks);
  open();
  auto clickHelp = [](QWidget* dialog) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("?")) b->click();
  };
  clickHelp(dialog);
  ZPEffectSetDialog manager;
  clickHelp(&manager);
  ZPNewEffectSetDialog newSet;
  clickHelp(&newSet);
  KXDocumentAppDelegate::setProgramHooks({});
  EXPECT_EQ(topics, (QStringList{"15", "16", "19"}));
}

// A photo whose image file is gone: the preview says why, filters can still be tried and kept,
// and OK commits them; Escape cancels like Cancel.
TEST_F(ZPEffectDialogTest, LostImageFileStillEdits) {
  QFile::remove(photo->fileRef()->path());
  open();
  EXPECT_TRUE(dialog->preview()->pixmap().isNull());
  EXPECT_FALSE(dialog->preview()->text().isEmpty());
  ASSERT_TRUE(dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia));
  EXPECT_TRUE(dialog->isTrying());
  QTest::keyClick(dialog, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(dialog);
  EXPECT_TRUE(photo->filterDicts().empty());

  open();
  dialog->selectFilter(EdtRow(kEdtSepia), kEdtSepia);
  dialog->setEffects();
  settle();
  ASSERT_EQ(photo->filterDicts().size(), 1u);
  EXPECT_EQ(photo->filterDicts()[0].filterName(), kEdtSepia);
}

// An entry whose filter this system lacks (from another machine's catalogue) is listed under its
// name, kept through OK unless removed, and can be removed.
TEST_F(ZPEffectDialogTest, UnknownFiltersAreListedAndKept) {
  photo->setFilterDicts({ZPFilterEntry(QStringLiteral("NoSuchFilter")), ZPFilterEntry(kEdtSepia)});
  open();
  QTreeWidgetItem* applied = dialog->groupItem(ZPEffectDialog::kAppliedGroup);
  ASSERT_EQ(applied->childCount(), 2);
  EXPECT_EQ(applied->child(0)->text(0), QStringLiteral("NoSuchFilter"));
  ASSERT_TRUE(dialog->selectFilter(ZPEffectDialog::kAppliedGroup, QStringLiteral("NoSuchFilter")));
  EXPECT_TRUE(dialog->removeButton()->isEnabled());
  EXPECT_TRUE(dialog->containerView()->findChildren<QWidget*>().isEmpty());
  dialog->selectFilter(ZPEffectDialog::kAppliedGroup, kEdtSepia);
  dialog->setEffects();
  settle();
  ASSERT_EQ(photo->filterDicts().size(), 2u);
  EXPECT_EQ(photo->filterDicts()[0].filterName(), QStringLiteral("NoSuchFilter"));

  open();
  dialog->selectFilter(ZPEffectDialog::kAppliedGroup, QStringLiteral("NoSuchFilter"));
  dialog->removeButton()->click();
  EXPECT_EQ(workingChain(), QStringList{kEdtSepia});
  dialog->setEffects();
  settle();
  ASSERT_EQ(photo->filterDicts().size(), 1u);
}

// Clicking rows, the arrow keys and typing a row's first letters, while trials come and go and
// the Applied Effects rows shift: after every step the list, the name label and the buttons
// agree with the working copy and the row the user chose is the current one. No row is taken
// out of the list or put into it while the list is still handling the click or key that
// selected a row: the list goes on using that row, and a row deleted under it crashed later.
TEST_F(ZPEffectDialogTest, ClickingArrowingAndTypingThroughTheList) {
  ZPFilterEntry sepia(kEdtSepia);
  sepia.setValue(QStringLiteral("inputIntensity"), 0.3);
  photo->setFilterDicts({sepia});
  open();
  QTreeWidget* list = dialog->effectList();
  int rowsChangedInInput = 0;
  bool inInput = false;
  for (auto signal : {&QAbstractItemModel::rowsAboutToBeRemoved, &QAbstractItemModel::rowsAboutToBeInserted})
    QObject::connect(list->model(), signal, dialog, [&] { rowsChangedInInput += int(inInput); });
  auto key = [list](Qt::Key k) { return [list, k] { QTest::keyClick(list, k); }; };
  // A pause first, so that the letters start a new search instead of extending the last one.
  auto type = [list](const char* letters) {
    return [list, letters] {
      QTest::qWait(QApplication::keyboardInputInterval() + 50);
      QTest::keyClicks(list, QString::fromLatin1(letters));
    };
  };
  const QString controls = QStringLiteral("CIColorControls"), unsharp = QStringLiteral("CIUnsharpMask");
  const QString applied = QStringLiteral("Applied Effects/"), standard = QStringLiteral("Standard Effects/");
  const int appliedGroup = ZPEffectDialog::kAppliedGroup;
  struct Step {
    const char* what;
    std::function<void()> act;
    QString current;
    QString label;
    QStringList chain;
    bool trying;
    bool inList = true;  // a click or key in the list
  };
  const Step steps[] = {
      {"click the applied Sepia Tone",
       [&] { clickRow(appliedGroup, kEdtSepia); },
       applied + "Sepia Tone",
       "Sepia Tone",
       {kEdtSepia},
       false},
      {"click Color Controls: tried, listed first",
       [&] { clickRow(0, controls); },
       standard + "Color Controls",
       "Color Controls (trial)",
       {controls, kEdtSepia},
       true},
      {"click the applied Sepia Tone below the trial's row",
       [&] { clickRow(appliedGroup, kEdtSepia); },
       applied + "Sepia Tone",
       "Sepia Tone",
       {kEdtSepia},
       false},
      {"click Gaussian Blur: tried, listed last",
       [&] { clickRow(EdtRow(kEdtBlur), kEdtBlur); },
       "Blur/Gaussian Blur",
       "Gaussian Blur (trial)",
       {kEdtSepia, kEdtBlur},
       true},
      {"click the trial's own applied row",
       [&] { clickRow(appliedGroup, kEdtBlur); },
       applied + "Gaussian Blur",
       "Gaussian Blur (trial)",
       {kEdtSepia, kEdtBlur},
       true},
      {"Add",
       [&] { QTest::mouseClick(dialog->addButton(), Qt::LeftButton); },
       applied + "Gaussian Blur",
       "Gaussian Blur",
       {kEdtSepia, kEdtBlur},
       false,
       false},
      {"Up", key(Qt::Key_Up), applied + "Sepia Tone", "Sepia Tone", {kEdtSepia, kEdtBlur}, false},
      {"type g", type("g"), applied + "Gaussian Blur", "Gaussian Blur", {kEdtSepia, kEdtBlur}, false},
      {"type u: Unsharp Mask tried",
       type("u"),
       standard + "Unsharp Mask",
       "Unsharp Mask (trial)",
       {unsharp, kEdtSepia, kEdtBlur},
       true},
      {"Up onto Color Controls",
       key(Qt::Key_Up),
       standard + "Color Controls",
       "Color Controls (trial)",
       {controls, kEdtSepia, kEdtBlur},
       true},
      {"Up onto a group's title", key(Qt::Key_Up), "Standard Effects", "", {kEdtSepia, kEdtBlur}, false},
      {"Down onto Color Controls",
       key(Qt::Key_Down),
       standard + "Color Controls",
       "Color Controls (trial)",
       {controls, kEdtSepia, kEdtBlur},
       true},
      {"click the trial's own applied row, the first",
       [&] { clickRow(appliedGroup, controls); },
       applied + "Color Controls",
       "Color Controls (trial)",
       {controls, kEdtSepia, kEdtBlur},
       true},
      {"type s: the applied Sepia Tone moves up as the trial goes",
       type("s"),
       applied + "Sepia Tone",
       "Sepia Tone",
       {kEdtSepia, kEdtBlur},
       false},
      {"type u again",
       type("u"),
       standard + "Unsharp Mask",
       "Unsharp Mask (trial)",
       {unsharp, kEdtSepia, kEdtBlur},
       true},
      {"Up onto Color Controls again",
       key(Qt::Key_Up),
       standard + "Color Controls",
       "Color Controls (trial)",
       {controls, kEdtSepia, kEdtBlur},
       true},
      {"Up onto the group's title again", key(Qt::Key_Up), "Standard Effects", "", {kEdtSepia, kEdtBlur}, false},
      {"Up onto the applied Gaussian Blur",
       key(Qt::Key_Up),
       applied + "Gaussian Blur",
       "Gaussian Blur",
       {kEdtSepia, kEdtBlur},
       false},
      {"Up", key(Qt::Key_Up), applied + "Sepia Tone", "Sepia Tone", {kEdtSepia, kEdtBlur}, false},
      {"Up onto the Applied Effects title", key(Qt::Key_Up), "Applied Effects", "", {kEdtSepia, kEdtBlur}, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    rowsChangedInInput = 0;
    inInput = s.inList;
    s.act();
    inInput = false;
    EXPECT_EQ(rowsChangedInInput, 0) << "rows changed while the list was still selecting";
    ASSERT_TRUE(zvtest::waitUntil([&] { return dialog && currentRow() == s.current; }, 5000))
        << currentRow().toStdString();
    settle();
    EXPECT_EQ(dialog->filterNameField()->text(), s.label);
    EXPECT_EQ(workingChain(), s.chain);
    EXPECT_EQ(appliedRows(), s.chain) << "the Applied Effects group lists the working chain";
    EXPECT_EQ(dialog->isTrying(), s.trying);
    EXPECT_EQ(dialog->addButton()->isEnabled(), s.trying);
    EXPECT_EQ(dialog->removeButton()->isEnabled(), !s.trying && !s.label.isEmpty());
    EXPECT_EQ(greyRows().size(), s.trying ? 2 : 0);
    EXPECT_EQ(list->selectedItems().size(), s.label.isEmpty() ? 0 : 1);
  }
  dialog->cancel();
  settle();
  EXPECT_FALSE(dialog);
  ASSERT_EQ(photo->filterDicts().size(), 1u);
  EXPECT_EQ(intensity(photo->filterDicts(), kEdtSepia), 0.3);
}

// A number typed outside its slider's range is limited to the range and stored, whether the edit
// ends with Tab, Shift+Tab or Return (which also closes the dialog with OK); the field shows the
// limit.
TEST_F(ZPEffectDialogTest, ATypedValueOutsideTheRangeIsLimitedAndStored) {
  const struct {
    const char* filter;
    const char* key;
    const char* typed;
    Qt::Key end;
    bool toMaximum;
  } cases[] = {
      {"CIStraightenFilter", "inputAngle", "200", Qt::Key_Tab, true},
      {"CIStraightenFilter", "inputAngle", "-500", Qt::Key_Backtab, false},
      {"CIUnsharpMask", "inputIntensity", "2", Qt::Key_Return, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.typed);
    const QString filter = QString::fromLatin1(c.filter), key = QString::fromLatin1(c.key);
    photo->setFilterDicts({});
    open();
    clickRow(EdtRow(filter), filter);
    ASSERT_TRUE(zvtest::waitUntil([&] { return dialog && dialog->isTrying(); }));
    const FilterDescription* d = ZPFilterCatalogue::shared().description(filter);
    ASSERT_TRUE(d);
    const int input = int(d->inputKeys().indexOf(key));
    QLineEdit* field = control<QLineEdit>(filter, input);
    auto* slider = control<QSlider>(filter, input);
    ASSERT_TRUE(field && slider);
    const double limit = slider->property(c.toMaximum ? "sliderMax" : "sliderMin").toDouble();
    const double shownLimit = key == QLatin1String("inputAngle") ? limit * 180 / M_PI : limit;
    dialog->activateWindow();
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    QTest::keyClick(field, c.end, c.end == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    settle();
    const ZPEffectChain chain = dialog ? dialog->workingPhoto()->filterDicts() : photo->filterDicts();
    if (c.end == Qt::Key_Return) {
      EXPECT_FALSE(dialog && dialog->isVisible()) << "Return is OK";
    } else {
      ASSERT_TRUE(dialog);
      EXPECT_NEAR(QLocale::c().toDouble(field->text()), shownLimit, 1e-3) << field->text().toStdString();
    }
    double stored = -1000;
    for (const ZPFilterEntry& e : chain)
      if (e.filterName() == filter)
        if (const ZPFilterValue* v = e.value(key))
          if (const double* n = std::get_if<double>(v)) stored = *n;
    EXPECT_NEAR(stored, limit, 1e-9);
    if (dialog) dialog->cancel();
    settle();
  }
}

// The effect pane's Edit… for a photo whose size was never learnt reads it on the header worker
// while a progress window holds the window; the dialog comes up once the size is known, its
// position pad drawn for the picture, and nothing of the file is read on the main thread.
TEST_F(ZPEffectDialogTest, EditingAPhotoOfUnknownSizeReadsItOnAWorker) {
  ASSERT_TRUE(photo->fileRef()->knownPhotoSize().isEmpty());
  struct DelayRestored {
    ~DelayRestored() { KXJobProgress::setDelayForTesting(-1); }
  } delayRestored;
  KXJobProgress::setDelayForTesting(0);
  const int mainReads = ZPFileRef::sizeReadsOnMainThread();
  auto* pane = new ZPEffectView(wc->library(), wc->window());
  pane->setPhoto(photo);
  {
    zvtest::JobLatch latch("header");
    pane->editEffect();
    ASSERT_TRUE(latch.waitUntilHeld());
    EXPECT_TRUE(wc->window()->findChildren<ZPEffectDialog*>().isEmpty()) << "the dialog waits for the size";
    auto* progress = wc->window()->findChild<KXJobProgress*>(QStringLiteral("sizeWaitProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(zvtest::waitUntil([&] { return progress->isVisible(); }));
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return (dialog = wc->window()->findChild<ZPEffectDialog*>()) != nullptr; }));
  EXPECT_EQ(photo->fileRef()->knownPhotoSize(), QSizeF(800, 600));
  const QString pointillize = QStringLiteral("CIPointillize");
  ASSERT_TRUE(dialog->selectFilter(EdtRow(pointillize), pointillize));
  EXPECT_EQ(dialog->containerView()->findChildren<KXCoordinateView*>().size(), 1);
  EXPECT_EQ(ZPFileRef::sizeReadsOnMainThread(), mainReads) << "no size is read on the main thread";
  const auto* progress = wc->window()->findChild<KXJobProgress*>(QStringLiteral("sizeWaitProgress"));
  EXPECT_TRUE(!progress || !progress->isVisible());
  waitForPreview();
}

// A photo whose picture is refused with a reason of a sentence or two: the preview says the whole
// reason, wrapped within its frame, not cut off at both sides.
TEST_F(ZPEffectDialogTest, TheReasonForNoPreviewWrapsWithinTheFrame) {
  QByteArray many = zvtest::plainDrawing();
  many.replace("</svg>", QByteArray(QByteArray("<g/>").repeated(100'001) + "</svg>"));
  const QString file = home.file(QStringLiteral("pictures/many.svg"));
  ASSERT_TRUE(zvtest::writeFile(file, many));
  photo->setFileRef(wc->library()->fileRefForPath(file));
  open();
  QLabel* preview = dialog->preview();
  EXPECT_TRUE(preview->pixmap().isNull());
  ASSERT_TRUE(preview->text().startsWith(QStringLiteral("I can't open this drawing:")))
      << preview->text().toStdString();
  // The text's ink: the columns and the bands of rows it covers.
  const QImage shot = preview->grab().toImage();
  const QColor ground = shot.pixelColor(shot.width() / 2, 3);
  int left = shot.width(), right = -1, bands = 0;
  bool inBand = false;
  for (int y = 2; y < shot.height() - 2; ++y) {
    bool inked = false;
    for (int x = 2; x < shot.width() - 2; ++x)
      if (std::abs(shot.pixelColor(x, y).lightness() - ground.lightness()) > 60) {
        inked = true;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    if (inked && !inBand) ++bands;
    inBand = inked;
  }
  EXPECT_GE(bands, 2) << "the reason takes more than one line";
  EXPECT_GT(left, 4) << "the text starts inside the frame";
  EXPECT_LT(right, shot.width() - 5) << "the text ends inside the frame";
}
