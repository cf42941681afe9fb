/*
 * Checks the save-format accessory and the ZPSaveSettings it reads: how the stored size option
 * limits the image size, how the JPEG and TIFF settings become a writer compression value, how
 * extensions and format indices map both ways, and how a typed file name and the format menu keep
 * each other in step, alone and inside a file panel. The size, format and compression settings are
 * process-wide, so every test opens with a SaveSettingsScope to put them back when it ends.
 */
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
  // The members take their values when the scope is built, so it must be declared before a test
  // changes any setting; the destructor writes those values back.
  qint64 format = ZPAppSettings::saveFormat(), size = ZPAppSettings::saveSizeOption();
  double jpeg = ZPAppSettings::saveJpeg();
  bool tiff = ZPAppSettings::saveTiff();
  ~SaveSettingsScope() {
    ZPAppSettings::setSaveFormat(format);
    ZPAppSettings::setSaveSizeOption(size);
    ZPAppSettings::setSaveJpeg(jpeg);
    ZPAppSettings::setSaveTiff(tiff);
  }
};

}  // namespace

TEST(ZPSaveFormatViewController, FinalSizeLimitsTheLongerSide) {
  SaveSettingsScope scope;
  struct Case {
    qint64 option;
    QSizeF in, out;
  };
  // Option 3 caps the longer side at 600, so 4000 x 3000 gives 600 x 450 and a smaller 500 x 400
  // is not enlarged. Option 1 caps at 2000: 4000 * 2000 / 6000 is 1333.3, giving 1333. Option 2
  // caps at 1000: 3 * 1000 / 1001 is 2.997, which gives 2, so fractions are dropped rather than
  // rounded. Options 0, 9 and -1 leave the size as it is.
  const Case cases[] = {
      {3, {4000, 3000}, {600, 450}},   {3, {3000, 4000}, {450, 600}},   {3, {500, 400}, {500, 400}},
      {0, {4000, 3000}, {4000, 3000}}, {1, {6000, 4000}, {2000, 1333}}, {4, {1000, 1000}, {300, 300}},
      {2, {1001, 3}, {1000, 2}},       {9, {4000, 3000}, {4000, 3000}}, {-1, {4000, 3000}, {4000, 3000}},
  };
  for (const Case& c : cases) {
    ZPAppSettings::setSaveSizeOption(c.option);
    // current() is read again after each setting change, so each case sees only its own option.
    EXPECT_EQ(ZPSaveSettings::current().finalImageSize(c.in), c.out) << "option " << c.option;
  }
}

TEST(ZPSaveFormatViewController, WriterQualityExtensionsAndFormats) {
  SaveSettingsScope scope;
  ZPAppSettings::setSaveJpeg(7);
  ZPAppSettings::setSaveFormat(0);
  // A stored JPEG value of 7 becomes 0.7 for format 0; TIFF (3) gives 0 or 1 by its flag, and PDF
  // and PNG give 1.
  EXPECT_DOUBLE_EQ(ZPSaveSettings::current().compression(), 0.7);
  ZPAppSettings::setSaveFormat(3);
  ZPAppSettings::setSaveTiff(false);
  EXPECT_DOUBLE_EQ(ZPSaveSettings::current().compression(), 0.0);
  ZPAppSettings::setSaveTiff(true);
  EXPECT_DOUBLE_EQ(ZPSaveSettings::current().compression(), 1.0);
  ZPAppSettings::setSaveFormat(1);
  EXPECT_DOUBLE_EQ(ZPSaveSettings::current().compression(), 1.0);
  ZPAppSettings::setSaveFormat(2);
  EXPECT_DOUBLE_EQ(ZPSaveSettings::current().compression(), 1.0);

  const QStringList extensions = {"jpg", "pdf", "png", "tiff"};
  // Indices 0 to 3 are JPEG, PDF, PNG and TIFF; any other index gives a null string.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ZPSaveFormatViewController::extensionForFormat(i), extensions.at(i));
  EXPECT_TRUE(ZPSaveFormatViewController::extensionForFormat(4).isNull());
  EXPECT_TRUE(ZPSaveFormatViewController::extensionForFormat(-1).isNull());

  // Matching ignores case and accepts jpeg and tif; an unknown or empty extension gives 4, which
  // is no format.
  const std::pair<const char*, int> formats[] = {{"jpg", 0}, {"JPEG", 0}, {"tif", 3}, {"TIFF", 3}, {"png", 2},
                                                 {"Pdf", 1}, {"gif", 4},  {"", 4},    {"heic", 4}};
  for (const auto& [extension, format] : formats)
    EXPECT_EQ(ZPSaveFormatViewController::formatForExtension(QString::fromLatin1(extension)), format) << extension;
}

TEST(ZPSaveFormatViewController, OpensOnTheStoredChoicesAndShowsTheFinalSize) {
  SaveSettingsScope scope;
  ZPAppSettings::setSaveFormat(0);
  ZPAppSettings::setSaveSizeOption(0);
  ZPAppSettings::setSaveJpeg(7);
  ZPAppSettings::setSaveTiff(true);
  ZPSaveFormatViewController accessory(QSizeF(4000, 3000));
  EXPECT_EQ(accessory.formatButton()->currentIndex(), 0);
  EXPECT_EQ(accessory.sizeButton()->currentIndex(), 0);
  // The accessory reports the stored 7 as it is, not the 0.7 that compression() gives.
  EXPECT_DOUBLE_EQ(accessory.jpegCompression(), 7);
  EXPECT_TRUE(accessory.tiffCompression());
  EXPECT_EQ(accessory.sizeDescription()->text(), QStringLiteral("4000 x 3000"));
  accessory.sizeButton()->setCurrentIndex(3);
  // Setting the menu index alone does not store the option; changeSize() stores it and updates the
  // size text.
  accessory.changeSize();
  EXPECT_EQ(ZPAppSettings::saveSizeOption(), 3);
  EXPECT_EQ(accessory.sizeDescription()->text(), QStringLiteral("600 x 450"));
  EXPECT_EQ(accessory.finalImageSize(), QSizeF(600, 450));
}

TEST(ZPSaveFormatViewController, TheNameKeepsInStepWithTheFormat) {
  SaveSettingsScope scope;
  ZPAppSettings::setSaveFormat(0);
  ZPSaveFormatViewController accessory(QSizeF(100, 100));
  struct Case {
    int formatBefore;
    const char* typed;
    const char* name;
    int formatAfter;
  };
  // "St. Mawes" has no extension that names a format, so ".png" is added after the whole name;
  // ".jpg" has no name before the dot and becomes "Untitled.jpg".
  const Case cases[] = {
      {0, "Photo.TIFF", "Photo.TIFF", 3},  // a format's extension chooses it, kept in its letters
      {0, "Photo.gif", "Photo.jpg", 0},    // anything else gets the chosen format's
      {2, "Trip.jpeg", "Trip.jpeg", 0},   {1, "Holiday", "Holiday.pdf", 1}, {2, "a.b.tif", "a.b.tif", 3},
      {1, "Pier.jpe", "Pier.jpe", 0},     {0, "Dock.TIF", "Dock.TIF", 3},   {0, ".jpg", "Untitled.jpg", 0},
      {0, "UP.JPG", "UP.JPG", 0},         {3, "Scan.Png", "Scan.Png", 2},   {2, "St. Mawes", "St. Mawes.png", 2},
      {0, "Pier.GIF", "Pier.jpg", 0},
  };
  for (const Case& c : cases) {
    // Both the stored setting and the menu are set, so each case starts from its own format and
    // not from the one the last case left.
    ZPAppSettings::setSaveFormat(c.formatBefore);
    accessory.formatButton()->setCurrentIndex(c.formatBefore);
    EXPECT_EQ(accessory.panelUserEnteredFilename(QString::fromLatin1(c.typed), true), QString::fromLatin1(c.name))
        << c.typed;
    EXPECT_EQ(ZPAppSettings::saveFormat(), c.formatAfter) << c.typed;
    EXPECT_EQ(accessory.formatButton()->currentIndex(), c.formatAfter) << c.typed;
  }
  // Choosing PNG while the name is Trip.jpg renames it.
  accessory.setExtension(QStringLiteral("jpg"), QStringLiteral("Trip.jpg"));
  accessory.formatButton()->setCurrentIndex(2);
  // changeFormat() swaps the extension of the current name, so Trip.jpg becomes Trip.png.
  accessory.changeFormat();
  EXPECT_EQ(accessory.panelFileName(), QStringLiteral("Trip.png"));
  EXPECT_EQ(ZPAppSettings::saveFormat(), 2);
  // An extension of no format changes nothing.
  EXPECT_TRUE(accessory.setExtension(QStringLiteral("gif"), QStringLiteral("x.gif")).isNull());
  EXPECT_EQ(ZPAppSettings::saveFormat(), 2);
  EXPECT_TRUE(accessory.enforceFormat(QString()).isEmpty());
}

TEST(ZPSaveFormatViewController, InAPanelTheNameFieldAndAllowedTypeFollowTheFormat) {
  SaveSettingsScope scope;
  ZPAppSettings::setSaveFormat(0);
  KXFilePanelRequest request;
  request.save = true;
  request.name = QStringLiteral("Trip.jpg");
  request.allowedTypes = {"jpg", "jpeg", "tiff", "tif", "pdf", "png"};
  KXFilePanel panel(request);
  auto* accessory = new ZPSaveFormatViewController(QSizeF(100, 100));
  // Once linked to the panel, a change of format narrows the panel's allowed types to that
  // format's one extension.
  accessory->setSavePanel(&panel);
  panel.setAccessoryView(accessory);
  accessory->setExtension(QStringLiteral("jpg"), QStringLiteral("Trip.jpg"));
  accessory->formatButton()->setCurrentIndex(2);
  accessory->changeFormat();
  EXPECT_EQ(accessory->panelFileName(), QStringLiteral("Trip.png"));
  EXPECT_EQ(panel.request().allowedTypes, QStringList{QStringLiteral("png")});
}
