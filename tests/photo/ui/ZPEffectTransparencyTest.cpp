// A picture with a transparent ground, given an effect by the user: the image view, the
// thumbnail (in this run and, read back from its cache, in the next) and the copies saved with
// Save Photo As show the ground as the same picture without effects shows it.

#include "FileChooserDriver.h"
#include "KXPropertyView.h"
#include "ZPDetailController.h"
#include "ZPDetailEffectVC.h"
#include "ZPDisplayImages.h"
#include "ZPEffectDialog.h"
#include "ZPEffectPreviewRenderer.h"
#include "ZPEffectSets.h"
#include "ZPEffectView.h"
#include "ZPImageView.h"
#include "ZPPhotoPasteboard.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowSave.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// Opaque red up to x = 24, fully transparent (srgba(0,0,0,0)) beyond.
constexpr QSize kGlassSize(80, 40);
constexpr int kGlassSplit = 24;
// A point of each part, far enough from the split that a blur of radius 2 doesn't reach it.
constexpr QPoint kGlassSolid(5, 20);
constexpr QPoint kGlassClear(70, 20);

bool glassNear(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QString glassWrite(const QString& file) {
  QDir().mkpath(QFileInfo(file).path());
  QImage image(kGlassSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < kGlassSize.height(); ++y)
    for (int x = 0; x < kGlassSplit; ++x) image.setPixel(x, y, qRgba(255, 0, 0, 255));
  EXPECT_TRUE(image.save(file, "PNG"));
  return file;
}

ZPFilterEntry glassEntry(const char* name, std::initializer_list<std::pair<const char*, double>> values) {
  ZPFilterEntry entry(QString::fromLatin1(name));
  for (const auto& [key, value] : values) entry.setValue(QString::fromLatin1(key), value);
  return entry;
}

struct GlassCase {
  const char* label;
  ZPEffectChain chain;
};

std::vector<GlassCase> glassCases() {
  return {
      {"Sepia Tone at 0", {glassEntry("CISepiaTone", {{"inputIntensity", 0.0}})}},
      {"Gaussian Blur", {glassEntry("CIGaussianBlur", {{"inputRadius", 2.0}})}},
      {"Color Invert", {glassEntry("CIColorInvert", {})}},
      {"a set of two",
       {glassEntry("CISepiaTone", {{"inputIntensity", 0.8}}), glassEntry("CIGaussianBlur", {{"inputRadius", 2.0}})}},
  };
}

// The Trips library's window showing Rome, with the effect set "Look" on F1.
class ZPEffectTransparencyTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    savedSets = ZPEffectSets::shared().sets();
    savedFormat = ZPAppSettings::saveFormat();
    savedSize = ZPAppSettings::saveSizeOption();
    ZPAppSettings::setSaveSizeOption(0);
    KXFilePanel::setResponder({});  // the real Save Photo As panel
    // The detail panel shows the photo's panes: the effect pane's Edit… opens the effect sheet.
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    Defaults::standard().setValue(QStringLiteral("zvphoto.detailOpen"), QVariant());
    alertAnswer = [](const KXAlertRequest&) { return 0; };
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  }
  void TearDown() override {
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    ZPEffectSets::shared().sets() = savedSets;
    if (controller) controller->effectSetsChanged();
    ZPAppSettings::setSaveFormat(savedFormat);
    ZPAppSettings::setSaveSizeOption(savedSize);
    TripsLibraryTest::TearDown();
  }
  ZPFolder* rome() const { return static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome"))); }
  void select(std::uint32_t index) {
    if (wc->shownFolder() != rome()) wc->resetList(rome());
    wc->thumbnailView()->selectIndexes({index});
    settle(20);
  }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    controller->orderFront(wc->window());
    settle(20);
    QTest::keyClick(wc->thumbnailView(), Qt::Key(key), modifiers);
    settle(50);
  }
  // File > Save Photo As… of the selected photo in the format (0 JPEG, 2 PNG, 3 TIFF), through
  // the real panel; the copy as read back.
  QImage saveCopy(qint64 format, const QString& name) {
    ZPAppSettings::setSaveFormat(format);
    const char* extension = format == 0 ? ".jpg" : format == 2 ? ".png" : ".tiff";
    const QString file = home.file(QStringLiteral("out/") + name + QLatin1String(extension));
    if (!chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…"))) return {};
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    if (!panel) return {};
    zvtest::typeIntoFileChooser(panel, file);
    if (!zvtest::waitUntil([&] { return QFileInfo::exists(file) && !wc->parts().save->hasPendingSaves(); })) return {};
    return QImage(file);
  }
  // The image view, once it shows the selected photo's picture, as grabbed.
  QImage viewShot(QPoint* clear, QPoint* solid) {
    ZPImageView* view = wc->imageView();
    const bool shown = QTest::qWaitFor(
        [view] {
          ZPDisplayImageLoader::waitUntilIdle();
          QCoreApplication::processEvents();
          return !view->isLoading() && !view->displayImage().isNull();
        },
        5000);
    if (!shown) return {};
    const QRectF r = view->imageRect();
    const auto at = [&](QPoint p) {
      return QPointF(r.x() + (p.x() + 0.5) * r.width() / kGlassSize.width(),
                     r.y() + (p.y() + 0.5) * r.height() / kGlassSize.height())
          .toPoint();
    };
    *clear = at(kGlassClear);
    *solid = at(kGlassSolid);
    return view->grab().toImage();
  }
  // The effect sheet opened with the effect pane's Edit… on the selected photo, once its preview
  // is drawn: the preview as grabbed, with a point of the picture's transparent part and one of
  // the sheet's ground beside the picture. The sheet is cancelled.
  QImage previewShot(QPoint* clear, QPoint* beside) {
    ZPDetailController* detail = wc->parts().detail->detailController();
    auto* pane = detail ? qobject_cast<ZPDetailEffectVC*>(detail->propertyView()->levelView(4)) : nullptr;
    if (!pane) return {};
    for (QPushButton* b : pane->effectView()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
      if (b->text() == QStringLiteral("Edit…")) b->click();
    settle(20);
    QPointer<ZPEffectDialog> dialog;
    for (ZPEffectDialog* d : wc->window()->findChildren<ZPEffectDialog*>())
      if (d->isVisible()) dialog = d;
    if (!dialog) return {};
    ZPEffectPreviewRenderer* r = dialog->previewRenderer();
    const bool drawn = QTest::qWaitFor(
        [&] { return !r->isRendering() && r->deliveredRequest() == r->latestRequest() && !r->image().isNull(); },
        10000);
    QImage shot;
    if (drawn) {
      QLabel* preview = dialog->preview();
      shot = preview->grab().toImage();
      // The picture is shown at its own size (it is smaller than the preview), centred.
      const QPoint origin((preview->width() - kGlassSize.width()) / 2, (preview->height() - kGlassSize.height()) / 2);
      *clear = origin + kGlassClear;
      *beside = QPoint(origin.x() + kGlassSize.width() + 10, preview->height() / 2);
    }
    dialog->cancel();
    settle(20);
    return shot;
  }
  static bool thumbnailMade(const std::shared_ptr<ZPPhoto>& photo) {
    return !photo->waitingForThumbnail() && ZPThumbnails::hasThumbnail(*photo) &&
           !ZPThumbnails::isPlaceholder(ZPThumbnails::thumbnail(photo));
  }
  // The colour behind a transparent part, in the view and in every thumbnail.
  static QColor ground() { return QGuiApplication::palette().color(QPalette::Mid); }

  ZPWindowController* wc = nullptr;
  QMap<QString, ZPEffectChain> savedSets;
  qint64 savedFormat = 0;
  qint64 savedSize = 0;
};

}  // namespace

// Each effect (a colour map at no strength, a blur, an inversion, a set of two) is given by the
// user with an effect set's key; then the view and the effect sheet's preview show the window's
// ground through the transparent part, Save Photo As in PNG and TIFF and Copy keep its alpha, a JPEG copy is flattened
// as the plain copy of the same picture is, and the thumbnail shows the ground as the plain one does, also when read
// back from its cache after a relaunch.
TEST_F(ZPEffectTransparencyTest, AnEffectKeepsThePicturesTransparencyEverywhere) {
  const std::vector<GlassCase> cases = glassCases();
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  for (std::size_t i = 0; i < cases.size(); ++i)
    photos.push_back(appendPhotoOfFile(wc->library(), rome(),
                                       glassWrite(home.file(QStringLiteral("pictures/Glass %1.png").arg(i)))));
  wc->resetList(rome());
  settle(50);

  // The picture without effects, as a plain copy and a thumbnail show it today.
  select(0);
  const QImage plainJpeg = saveCopy(0, QStringLiteral("plain"));
  ASSERT_FALSE(plainJpeg.isNull());
  ASSERT_TRUE(zvtest::waitUntil([&] { return thumbnailMade(photos[0]); }, 10000));
  const QColor plainThumbClear = ZPThumbnails::thumbnail(photos[0]).bitmap().pixelColor(kGlassClear);
  ASSERT_TRUE(glassNear(plainThumbClear, ground(), 12)) << plainThumbClear.name().toStdString();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GlassCase& c = cases[i];
    SCOPED_TRACE(c.label);
    ZPEffectSets::shared().sets().clear();
    ZPEffectSets::shared().sets()[QStringLiteral("Look")] = c.chain;
    controller->effectSetsChanged();
    select(std::uint32_t(i));
    key(Qt::Key_F1);
    ASSERT_EQ(photos[i]->filterDicts().size(), c.chain.size()) << "the set's key gave the photo its effects";

    QPoint clear, solid;
    const QImage shot = viewShot(&clear, &solid);
    ASSERT_FALSE(shot.isNull()) << "the view shows the picture";
    const QColor seen = shot.pixelColor(clear);
    EXPECT_TRUE(glassNear(seen, wc->imageView()->palette().color(QPalette::Mid), 2))
        << "the view shows " << seen.name().toStdString() << " through the transparent part";
    EXPECT_FALSE(glassNear(shot.pixelColor(solid), seen, 30)) << "the solid part is drawn";

    QPoint previewClear, previewBeside;
    const QImage preview = previewShot(&previewClear, &previewBeside);
    ASSERT_FALSE(preview.isNull()) << "the effect sheet's preview is drawn";
    EXPECT_TRUE(glassNear(preview.pixelColor(previewClear), preview.pixelColor(previewBeside), 2))
        << "the preview shows " << preview.pixelColor(previewClear).name().toStdString()
        << " through the transparent part, its ground is " << preview.pixelColor(previewBeside).name().toStdString();

    for (const qint64 format : {2, 3}) {
      SCOPED_TRACE(format == 2 ? "PNG" : "TIFF");
      const QImage copy = saveCopy(format, QStringLiteral("copy %1").arg(i));
      ASSERT_FALSE(copy.isNull()) << "the copy was written";
      EXPECT_TRUE(copy.hasAlphaChannel());
      EXPECT_EQ(qAlpha(copy.pixel(kGlassClear)), 0) << "the transparent part stays transparent";
      EXPECT_EQ(qAlpha(copy.pixel(kGlassSolid)), 255) << "the solid part stays solid";
    }

    // Edit > Copy by its key: the picture on the clipboard keeps its alpha too.
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(zvtest::waitUntil([] {
      const QMimeData* data = QGuiApplication::clipboard()->mimeData();
      return data && data->hasFormat(ZPPhotoPasteboard::kPng);
    }));
    const QImage copied =
        QImage::fromData(QGuiApplication::clipboard()->mimeData()->data(ZPPhotoPasteboard::kPng), "PNG");
    ASSERT_EQ(copied.size(), kGlassSize);
    EXPECT_EQ(qAlpha(copied.pixel(kGlassClear)), 0) << "the clipboard's picture is transparent there";
    EXPECT_EQ(qAlpha(copied.pixel(kGlassSolid)), 255);

    const QImage jpeg = saveCopy(0, QStringLiteral("copy %1").arg(i));
    ASSERT_FALSE(jpeg.isNull()) << "the JPEG copy was written";
    EXPECT_TRUE(glassNear(jpeg.pixelColor(kGlassClear), plainJpeg.pixelColor(kGlassClear), 6))
        << "the JPEG copy shows " << jpeg.pixelColor(kGlassClear).name().toStdString() << " where the plain one shows "
        << plainJpeg.pixelColor(kGlassClear).name().toStdString();

    ASSERT_TRUE(zvtest::waitUntil([&] { return thumbnailMade(photos[i]); }, 10000));
    const QColor thumb = ZPThumbnails::thumbnail(photos[i]).bitmap().pixelColor(kGlassClear);
    EXPECT_TRUE(glassNear(thumb, plainThumbClear, 6)) << "the thumbnail shows " << thumb.name().toStdString();
  }

  // The next launch reads the thumbnails back from their cache: the files hold the ground too.
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  settle(50);
  std::vector<quint64> dates;
  for (const auto& photo : photos) dates.push_back(photo->thumbnailDate());
  relaunch();
  wc = windowControllerFor(*controller, path);
  if (!wc) wc = openTripsWindow();
  ASSERT_NE(wc, nullptr);
  wc->resetList(rome());
  settle(50);
  const ZPPhotoList reopened = rome()->photos();
  ASSERT_EQ(reopened.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    ASSERT_TRUE(zvtest::waitUntil([&] { return thumbnailMade(reopened[i]); }, 10000));
    EXPECT_EQ(reopened[i]->filterDicts().size(), cases[i].chain.size());
    EXPECT_EQ(reopened[i]->thumbnailDate(), dates[i]) << "read back, not made again";
    const QImage file(ZPThumbnails::thumbnailPath(*reopened[i]));
    ASSERT_FALSE(file.isNull());
    EXPECT_TRUE(glassNear(file.pixelColor(kGlassClear), plainThumbClear, 6))
        << "the cached thumbnail shows " << file.pixelColor(kGlassClear).name().toStdString();
    const QColor shown = ZPThumbnails::thumbnail(reopened[i]).bitmap().pixelColor(kGlassClear);
    EXPECT_TRUE(glassNear(shown, plainThumbClear, 6)) << "the thumbnail shows " << shown.name().toStdString();
  }
}
