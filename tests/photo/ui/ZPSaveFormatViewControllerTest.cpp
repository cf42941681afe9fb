#include "KXFilePanel.h"
#include "TestEnv.h"
#include "ZPAppSettings.h"
#include "ZPSaveFormatViewController.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Keeps the process-wide save settings of a test to itself.
struct SaveSettingsScope {
  qint64 format = g_saveFormat, size = g_sizeOption;
  double jpeg = g_jpegCompression;
  bool tiff = g_tiffCompression;
  ~SaveSettingsScope() {
    g_saveFormat = format;
    g_sizeOption = size;
    g_jpegCompression = jpeg;
    g_tiffCompression = tiff;
  }
};

}  // namespace

TEST(ZPSaveFormatViewController, FinalSizeLimitsTheLongerSide) {
  SaveSettingsScope scope;
  struct Case {
    qint64 option;
    QSizeF in, out;
  };
  const Case cases[] = {
      {3, {4000, 3000}, {600, 450}},   {3, {3000, 4000}, {450, 600}},   {3, {500, 400}, {500, 400}},
      {0, {4000, 3000}, {4000, 3000}}, {1, {6000, 4000}, {2000, 1333}}, {4, {1000, 1000}, {300, 300}},
      {2, {1001, 3}, {1000, 2}},       {9, {4000, 3000}, {4000, 3000}}, {-1, {4000, 3000}, {4000, 3000}},
  };
  for (const Case& c : cases) {
    g_sizeOption = c.option;
    EXPECT_EQ(ZPSaveFormatViewController::finalImageSize(c.in), c.out) << "option " << c.option;
  }
}

TEST(ZPSaveFormatViewController, WriterQualityExtensionsAndFormats) {
  SaveSettingsScope scope;
  g_jpegCompression = 7;
  g_saveFormat = 0;
  EXPECT_DOUBLE_EQ(ZPSaveFormatViewController::exportCompression(), 0.7);
  g_saveFormat = 3;
  g_tiffCompression = false;
  EXPECT_DOUBLE_EQ(ZPSaveFormatViewController::exportCompression(), 0.0);
  g_tiffCompression = true;
  EXPECT_DOUBLE_EQ(ZPSaveFormatViewController::exportCompression(), 1.0);
  g_saveFormat = 1;
  EXPECT_DOUBLE_EQ(ZPSaveFormatViewController::exportCompression(), 1.0);
  g_saveFormat = 2;
  EXPECT_DOUBLE_EQ(ZPSaveFormatViewController::exportCompression(), 1.0);

  const QStringList extensions = {"jpg", "pdf", "png", "tiff"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ZPSaveFormatViewController::extensionForFormat(i), extensions.at(i));
  EXPECT_TRUE(ZPSaveFormatViewController::extensionForFormat(4).isNull());
  EXPECT_TRUE(ZPSaveFormatViewController::extensionForFormat(-1).isNull());

  const std::pair<const char*, int> formats[] = {{"jpg", 0}, {"JPEG", 0}, {"tif", 3}, {"TIFF", 3}, {"png", 2},
                                                 {"Pdf", 1}, {"gif", 4},  {"", 4},    {"heic", 4}};
  for (const auto& [extension, format] : formats)
    EXPECT_EQ(ZPSaveFormatViewController::formatForExtension(QString::fromLatin1(extension)), format) << extension;
}

TEST(ZPSaveFormatViewController, OpensOnTheStoredChoicesAndShowsTheFinalSize) {
  SaveSettingsScope scope;
  g_saveFormat = 0;
  g_sizeOption = 0;
  g_jpegCompression = 7;
  g_tiffCompression = true;
  ZPSaveFormatViewController accessory(QSizeF(4000, 3000));
  EXPECT_EQ(accessory.formatButton()->currentIndex(), 0);
  EXPECT_EQ(accessory.sizeButton()->currentIndex(), 0);
  EXPECT_DOUBLE_EQ(accessory.jpegCompression(), 7);
  EXPECT_TRUE(accessory.tiffCompression());
  EXPECT_EQ(accessory.sizeDescription()->text(), QStringLiteral("4000 x 3000"));
  accessory.sizeButton()->setCurrentIndex(3);
  accessory.changeSize();
  EXPECT_EQ(g_sizeOption, 3);
  EXPECT_EQ(accessory.sizeDescription()->text(), QStringLiteral("600 x 450"));
  EXPECT_EQ(accessory.finalImageSize(), QSizeF(600, 450));
}

TEST(ZPSaveFormatViewController, TheNameKeepsInStepWithTheFormat) {
  SaveSettingsScope scope;
  g_saveFormat = 0;
  ZPSaveFormatViewController accessory(QSizeF(100, 100));
  struct Case {
    int formatBefore;
    const char* typed;
    const char* name;
    int formatAfter;
  };
  const Case cases[] = {
      {0, "Photo.TIFF", "Photo.TIFF", 3},  // a format's extension chooses it, kept in its letters
      {0, "Photo.gif", "Photo.jpg", 0},    // anything else gets the chosen format's
      {2, "Trip.jpeg", "Trip.jpeg", 0},   {1, "Holiday", "Holiday.pdf", 1}, {2, "a.b.tif", "a.b.tif", 3},
      {1, "Pier.jpe", "Pier.jpe", 0},     {0, "Dock.TIF", "Dock.TIF", 3},   {0, ".jpg", "Untitled.jpg", 0},
      {0, "UP.JPG", "UP.JPG", 0},         {3, "Scan.Png", "Scan.Png", 2},   {2, "St. Mawes", "St. Mawes.png", 2},
      {0, "Pier.GIF", "Pier.jpg", 0},
  };
  for (const Case& c : cases) {
    g_saveFormat = c.formatBefore;
    accessory.formatButton()->setCurrentIndex(c.formatBefore);
    EXPECT_EQ(accessory.panelUserEnteredFilename(QString::fromLatin1(c.typed), true), QString::fromLatin1(c.name))
        << c.typed;
    EXPECT_EQ(g_saveFormat, c.formatAfter) << c.typed;
    EXPECT_EQ(accessory.formatButton()->currentIndex(), c.formatAfter) << c.typed;
  }
  // Choosing PNG while the name is Trip.jpg renames it.
  accessory.setExtension(QStringLiteral("jpg"), QStringLiteral("Trip.jpg"));
  accessory.formatButton()->setCurrentIndex(2);
  accessory.changeFormat();
  EXPECT_EQ(accessory.panelFileName(), QStringLiteral("Trip.png"));
  EXPECT_EQ(g_saveFormat, 2);
  // An extension of no format changes nothing.
  EXPECT_TRUE(accessory.setExtension(QStringLiteral("gif"), QStringLiteral("x.gif")).isNull());
  EXPECT_EQ(g_saveFormat, 2);
  EXPECT_TRUE(accessory.enforceFormat(QString()).isEmpty());
}

TEST(ZPSaveFormatViewController, InAPanelTheNameFieldAndAllowedTypeFollowTheFormat) {
  SaveSettingsScope scope;
  g_saveFormat = 0;
  KXFilePanelRequest request;
  request.save = true;
  request.name = QStringLiteral("Trip.jpg");
  request.allowedTypes = {"jpg", "jpeg", "tiff", "tif", "pdf", "png"};
  KXFilePanel panel(request);
  auto* accessory = new ZPSaveFormatViewController(QSizeF(100, 100));
  accessory->setSavePanel(&panel);
  panel.setAccessoryView(accessory);
  accessory->setExtension(QStringLiteral("jpg"), QStringLiteral("Trip.jpg"));
  accessory->formatButton()->setCurrentIndex(2);
  accessory->changeFormat();
  EXPECT_EQ(accessory->panelFileName(), QStringLiteral("Trip.png"));
  EXPECT_EQ(panel.request().allowedTypes, QStringList{QStringLiteral("png")});
}
