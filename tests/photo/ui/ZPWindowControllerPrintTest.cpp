#include "CameraPhoto.h"
#include "Defaults.h"
#include "FifoGuard.h"
#include "FileChooserDriver.h"
#include "JobLatch.h"
#include "KXFileOps.h"
#include "KXJobProgress.h"
#include "WorkQueue.h"
#include "ZPDisplayImages.h"
#include "ZPEffectChain.h"
#include "ZPEffectSets.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPPhoto.h"
#include "ZPPrintOptionVC.h"
#include "ZPPrintView.h"
#include "ZPRealAlerts.h"
#include "ZPSaveFormatViewController.h"
#include "ZPSaveImage.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowPrint.h"
#include "ZPWindowSave.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// Holds the save queue until released.
class SaveQueueGate : public QueueGate {
 public:
  explicit SaveQueueGate(std::chrono::milliseconds opensAfter = std::chrono::milliseconds(0))
      : QueueGate(QStringLiteral("zvphoto.save"), opensAfter) {}
};

// A library window showing a folder of photos over generated JPEG files.
class ZPWindowControllerPrintTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    saved = {ZPAppSettings::saveFormat(), ZPAppSettings::saveSizeOption(), ZPAppSettings::printLayout(),
             ZPAppSettings::cropSize()};
    savedJpeg = ZPAppSettings::saveJpeg();
    ZPAppSettings::setSaveFormat(0);
    ZPAppSettings::setSaveSizeOption(0);
    ZPAppSettings::setPrintLayout(0);
    ZPAppSettings::setCropSize(0);
    ZPAppSettings::setSaveJpeg(7);
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    wc->parts().print->setPanels(&printPanels);
    rome = static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get());
  }
  void TearDown() override {
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
    ZPAppSettings::setSaveFormat(saved[0]);
    ZPAppSettings::setSaveSizeOption(saved[1]);
    ZPAppSettings::setPrintLayout(saved[2]);
    ZPAppSettings::setCropSize(saved[3]);
    ZPAppSettings::setSaveJpeg(savedJpeg);
  }
  QString picture(const QString& name, QSize size, QColor colour) {
    return writeSolidJpeg(home.file(QStringLiteral("pictures/") + name), size, colour);
  }
  std::shared_ptr<ZPPhoto> addPhoto(const QString& file) { return appendPhotoOfFile(wc->library(), rome, file); }
  // One photo of a new picture shown, for the real panel (no responder), with a folder "out".
  std::shared_ptr<ZPPhoto> showForRealPanel(const QString& name, QSize size, QColor colour) {
    KXFilePanel::setResponder({});
    auto photo = addPhoto(picture(name, size, colour));
    show({0});
    EXPECT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
    return photo;
  }
  // File > Save Photo As…, and the real panel it opens (null when none came up).
  QFileDialog* openSavePhotoAs() {
    if (!chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…"))) return nullptr;
    return zvtest::waitForFileChooser();
  }
  // File > Save Photo As… for the photo at `index` of the shown album, cropped to 150 x 100, with
  // every question answered Replace: the real panel, or null.
  QFileDialog* openSavePhotoAsReplacing(const std::shared_ptr<ZPPhoto>& photo, std::uint32_t index) {
    photo->setCropRect(QRectF(0, 0, 150, 100));
    show({index});
    alerts.clear();
    alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
    return openSavePhotoAs();
  }
  // File > Save Photo As… answered in the real panel by typing `target` and Return: whether the
  // panel took it and went away.
  bool savePhotoAsTyping(const QString& target) {
    QPointer<QFileDialog> panel = openSavePhotoAs();
    if (!panel) return false;
    zvtest::typeIntoFileChooser(panel, target);
    return zvtest::waitUntil([&] { return !panel || !panel->isVisible(); });
  }
  // Saves a picture already made and waits for the end of the save: whether it was written.
  bool saveAndWait(const std::shared_ptr<ZPPhoto>& photo, const QImage& image, const QString& target,
                   double compression, const QSizeF& size) {
    auto answer = std::make_shared<std::optional<bool>>();
    wc->parts().save->saveImage(photo, image, target, compression, size, [answer](bool written) { *answer = written; });
    zvtest::waitUntil([&] { return answer->has_value(); });
    return answer->value_or(false);
  }
  void show(std::vector<std::uint32_t> selection) {
    wc->resetList(rome);
    wc->thumbnailView()->selectIndexes(std::set<std::uint32_t>(selection.begin(), selection.end()));
  }

  // The print dialog a print command opened, answered as a person does: "Print to File (PDF)"
  // into `pdf`, the layout chosen in the program's tab, then Print.
  void printIntoPdfThroughTheDialog(const QString& pdf, qint64 layout) {
    QPrintDialog* dialog = nullptr;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QPrintDialog*>(w); d && d->isVisible()) dialog = d;
      return dialog != nullptr;
    })) << "the print dialog opens";
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    const int toFile = printers->findText(QStringLiteral("Print to File (PDF)"));
    ASSERT_GE(toFile, 0) << "a PDF file is offered";
    printers->setFocus();
    for (int guard = 0; printers->currentIndex() != toFile && guard < 50; ++guard)
      QTest::keyClick(printers, printers->currentIndex() < toFile ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(printers->currentIndex(), toFile);
    auto* fileField = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(fileField, nullptr);
    QTest::mouseClick(fileField, Qt::LeftButton);
    QTest::keyClick(fileField, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(fileField, Qt::Key_Backspace);
    QTest::keyClicks(fileField, pdf);
    auto* options = dialog->findChild<ZPPrintOptionVC*>();
    ASSERT_NE(options, nullptr) << "the Zarvo Photo tab";
    QAbstractButton* layoutChoice = options->layoutButton(layout);
    ASSERT_NE(layoutChoice, nullptr);
    QTest::mouseClick(layoutChoice, Qt::LeftButton);
    ASSERT_EQ(ZPAppSettings::printLayout(), layout);
    QPushButton* print = pushButtonTitled(dialog, QStringLiteral("&Print"));
    if (!print) print = pushButtonTitled(dialog, QStringLiteral("Print"));
    ASSERT_NE(print, nullptr);
    QTest::mouseClick(print, Qt::LeftButton);
  }
  // Whether the print job wrote `pdf` and ended, waiting for it.
  bool waitForPrintedPdf(const QString& pdf) {
    return zvtest::waitUntil(
        [&] {
          return QFile::exists(pdf) && wc->parts().print->printJobView() &&
                 !wc->parts().print->printJobView()->isPrinting();
        },
        60000);
  }
  // The number of pages of a PDF file (pdfinfo), 0 when it can't be read.
  static int pdfPageCount(const QString& pdf) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(60000)) return 0;
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return pages.hasMatch() ? pages.captured(1).toInt() : 0;
  }
  // Page `page` (1-based) of a PDF file rendered at 72 dots per inch (pdftoppm).
  QImage pdfPage(const QString& pdf, int page) {
    const QString prefix = home.file(QStringLiteral("pages/page%1").arg(page));
    QDir().mkpath(QFileInfo(prefix).path());
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                              QString::number(page), QStringLiteral("-l"), QString::number(page),
                                              QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix});
    if (!render.waitForFinished(60000)) return {};
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
  }
  // The pixels of a page that are not paper white.
  static int inkedPixels(const QImage& page) {
    int inked = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x)
        if (qGray(page.pixel(x, y)) < 235) ++inked;
    return inked;
  }

  ZPWindowController* wc = nullptr;
  FnPrintPanels printPanels;
  ZPFolder* rome = nullptr;
  std::array<qint64, 4> saved{};
  double savedJpeg = 7;
};

}  // namespace

TEST_F(ZPWindowControllerPrintTest, PrintingRunsTheJobOnACopyOfThePageSetupWithTheOptionsTab) {
  addPhoto(picture(QStringLiteral("a.jpg"), QSize(640, 480), Qt::red));
  addPhoto(picture(QStringLiteral("b.jpg"), QSize(640, 480), Qt::blue));
  show({1});
  ASSERT_TRUE(ZPAppSettings::printInfo());
  const QPageLayout stored = ZPAppSettings::printInfo()->pageLayout();
  const QString pdf = home.file(QStringLiteral("out/folder.pdf"));
  QString tabTitle, docName;
  printPanels.print = [&](QPrinter* printer, ZPPrintOptionVC* options) {
    tabTitle = options->windowTitle();
    docName = printer->docName();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10)));
    return true;
  };
  wc->parts().print->printFolder();
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return QFile::exists(pdf) && wc->parts().print->printJobView() && !wc->parts().print->printJobView()->isPrinting();
  }));
  EXPECT_EQ(tabTitle, QStringLiteral("Zarvo Photo"));
  EXPECT_EQ(docName, QStringLiteral("Zarvo Photo"));
  EXPECT_EQ(wc->parts().print->printJobView()->totalPages(), 2u);
  EXPECT_EQ(wc->parts().print->printJobView()->printedPhotoCount(), 2);
  // The job's settings were its own.
  EXPECT_TRUE(ZPAppSettings::printInfo()->pageLayout().isEquivalentTo(stored));

  // Print Selected prints the selection only; Cancel prints nothing.
  QFile::remove(pdf);
  wc->parts().print->printSelected();
  ASSERT_TRUE(
      zvtest::waitUntil([&] { return QFile::exists(pdf) && !wc->parts().print->printJobView()->isPrinting(); }));
  EXPECT_EQ(wc->parts().print->printJobView()->totalPages(), 1u);
  QFile::remove(pdf);
  printPanels.print = [](QPrinter*, ZPPrintOptionVC*) { return false; };
  wc->parts().print->printSelected();
  settle(50);
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(ZPWindowControllerPrintTest, PrintingAcceptsTheCropBeingEdited) {
  auto photo = addPhoto(picture(QStringLiteral("a.jpg"), QSize(800, 600), Qt::green));
  show({0});
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ZPDisplayImageLoader::waitUntilIdle();
    QCoreApplication::processEvents();
    return !wc->imageView()->isLoading() && !wc->imageView()->displayImage().isNull();
  }));
  wc->imageView()->startCrop();
  ASSERT_TRUE(wc->isCropping());
  printPanels.print = [](QPrinter*, ZPPrintOptionVC*) { return false; };
  wc->parts().print->printSelected();
  EXPECT_FALSE(wc->isCropping());
  EXPECT_FALSE(photo->cropRect().isEmpty());
}

TEST_F(ZPWindowControllerPrintTest, PageSetupIsStoredOnlyByOk) {
  ASSERT_TRUE(ZPAppSettings::printInfo());
  const QString key = ZPAppSettings::key(ZPAppSettings::kPrintInfo);
  const QPageLayout before = ZPAppSettings::printInfo()->pageLayout();
  const QVariant storedBefore = Defaults::standard().value(key);
  const QPageLayout a5(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(20, 20, 20, 20));
  printPanels.pageSetup = [&](QPrinter* printer) {
    printer->setPageLayout(a5);
    return false;
  };
  wc->parts().print->pageSetup();
  EXPECT_TRUE(ZPAppSettings::printInfo()->pageLayout().isEquivalentTo(before));
  EXPECT_EQ(Defaults::standard().value(key), storedBefore);
  printPanels.pageSetup = [&](QPrinter* printer) {
    printer->setPageLayout(a5);
    return true;
  };
  wc->parts().print->pageSetup();
  EXPECT_EQ(ZPAppSettings::printInfo()->pageLayout().pageSize().id(), QPageSize::A5);
  EXPECT_EQ(ZPAppSettings::printInfo()->pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_FALSE(Defaults::standard().stringValue(key).isEmpty());
  ZPAppSettings::setPageLayout(before);
}

TEST_F(ZPWindowControllerPrintTest, SavePhotoAsWritesTheRenderedPhotoInTheChosenFormatAndSize) {
  auto photo = addPhoto(picture(QStringLiteral("Beach.JPG"), QSize(3000, 2000), Qt::yellow));
  photo->setCropRect(QRectF(0, 0, 1500, 2000));
  show({0});
  ZPAppSettings::setSaveSizeOption(3);  // 600 pixels
  const QString target = home.file(QStringLiteral("out/Beach copy.jpg"));
  panelAnswer = {target};
  wc->parts().save->saveImageAs();
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(target); }));
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels[0].message, QStringLiteral("Select a location and a name for the photo"));
  // The name is the file's; its capital extension is not an allowed type as written, so the
  // chosen format's extensions are the ones the panel allows, its usual one first.
  EXPECT_EQ(panels[0].name, QStringLiteral("Beach.JPG"));
  EXPECT_EQ(panels[0].allowedTypes,
            QStringList({QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe")}));
  const QImage written(target);
  EXPECT_EQ(written.size(), QSize(450, 600));
  EXPECT_EQ(QImageReader(target).format(), "jpeg");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();

  // PNG chosen in the panel's name: the accessory follows it and the file is a PNG.
  const QString png = home.file(QStringLiteral("out/Beach small.png"));
  panelAnswer = {png};
  wc->parts().save->saveImageAs();
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(png); }));
  EXPECT_EQ(ZPAppSettings::saveFormat(), 2);
  EXPECT_EQ(QImageReader(png).format(), "png");
}

// File > Save Photo As… answered in the real panel, which starts in the photo's folder: a name
// typed after a folder is written in that folder, a relative one too, and a typed folder opens
// with the proposed name back in the field; the format follows the typed extension. Nothing
// lands in the photo's own folder.
TEST_F(ZPWindowControllerPrintTest, SavePhotoAsInTheRealPanelWritesWhereThePersonTyped) {
  KXFilePanel::setResponder({});
  addPhoto(picture(QStringLiteral("Beach.jpg"), QSize(300, 200), Qt::yellow));
  show({0});
  const QString photoFolder = home.file(QStringLiteral("pictures"));
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const struct {
    const char* label;
    QStringList typed;  // in turn; an empty entry presses Return on what the field shows
    const char* written;
    QByteArray format;
    const char* asked;  // the replace question about a file there before, if any
  } cases[] = {
      {"a name after a folder", {home.file(QStringLiteral("out/edit.jpg"))}, "out/edit.jpg", "jpeg", nullptr},
      {"a relative folder and a PNG name", {QStringLiteral("../out/small.png")}, "out/small.png", "png", nullptr},
      {"a folder, then the proposed name",
       {home.file(QStringLiteral("out/")), QString()},
       "out/Beach.jpg",
       "jpeg",
       nullptr},
      {"a file that is there",
       {QStringLiteral("../out/small.png")},
       "out/small.png",
       "png",
       "\"small.png\" already exists."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString target = home.file(QString::fromLatin1(c.written));
    if (c.asked) {
      ASSERT_TRUE(zvtest::writeFile(target, "someone's file"));
    }
    QPointer<QFileDialog> panel = openSavePhotoAs();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->directory().absolutePath(), photoFolder);
    auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    for (const QString& typed : c.typed) {
      if (!typed.isEmpty()) {
        zvtest::typeIntoFileChooser(panel, typed);
        continue;
      }
      // The folder opened and the panel stayed, with the name it proposed.
      ASSERT_TRUE(zvtest::waitUntil([&] { return panel && panel->directory().absolutePath() == home.file("out"); }));
      EXPECT_TRUE(panel->isVisible());
      EXPECT_EQ(nameField->text(), QStringLiteral("Beach.jpg"));
      QTest::keyClick(nameField, Qt::Key_Return);
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == QSize(300, 200); }));
    EXPECT_FALSE(panel && panel->isVisible());
    EXPECT_EQ(QImageReader(target).format(), c.format);
    if (c.asked) {
      // The program's own question, answered Replace.
      ASSERT_FALSE(alerts.isEmpty());
      EXPECT_TRUE(alerts.takeFirst().startsWith(QString::fromUtf8(c.asked)));
    }
    EXPECT_EQ(QDir(photoFolder).entryList(QDir::Files), QStringList{QStringLiteral("Beach.jpg")});
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  }
}

// A format chosen in the accessory's pop-up after a name was typed with a folder in front: the
// field keeps the folder, the name takes the format's extension with its base selected, and the
// file goes to that folder in that format.
TEST_F(ZPWindowControllerPrintTest, TheFormatPopUpKeepsTheTypedFolder) {
  KXFilePanel::setResponder({});
  addPhoto(picture(QStringLiteral("Beach.jpg"), QSize(120, 80), Qt::green));
  show({0});
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  QPointer<QFileDialog> panel = openSavePhotoAs();
  ASSERT_TRUE(panel);
  auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(accessory && nameField);
  zvtest::typeIntoFileChooser(panel, QStringLiteral("../out/edit"), Qt::Key_End);
  QComboBox* format = accessory->formatButton();
  format->setFocus();
  while (format->currentText() != QStringLiteral("PNG") && format->currentIndex() < format->count() - 1)
    QTest::keyClick(format, Qt::Key_Down);
  ASSERT_EQ(format->currentText(), QStringLiteral("PNG"));
  EXPECT_EQ(nameField->text(), QStringLiteral("../out/edit.png"));
  EXPECT_EQ(nameField->selectedText(), QStringLiteral("edit"));
  QTest::keyClick(nameField, Qt::Key_Return);
  const QString target = home.file(QStringLiteral("out/edit.png"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == QSize(120, 80); }));
  EXPECT_EQ(QImageReader(target).format(), "png");
}

// A format chosen in the pop-up, then a name typed without its extension: the file gets the
// chosen format's extension and is of that format, and the format stays chosen. A dot that starts
// no picture type's extension is part of the name.
TEST_F(ZPWindowControllerPrintTest, ANameTypedAfterChoosingAFormatTakesThatFormat) {
  KXFilePanel::setResponder({});
  addPhoto(picture(QStringLiteral("Beach.jpg"), QSize(120, 80), Qt::green));
  show({0});
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const struct {
    const char* format;
    const char* typed;
    const char* written;
    QByteArray kind;
    qint64 saveFormat;
  } cases[] = {
      {"PNG", "trip", "trip.png", "png", ZPSaveFormatViewController::kPng},
      {"TIFF", "trip", "trip.tiff", "tiff", ZPSaveFormatViewController::kTiff},
      {"PNG", "St. Mawes", "St. Mawes.png", "png", ZPSaveFormatViewController::kPng},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + std::string(" as ") + c.format);
    ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kJpeg);
    QPointer<QFileDialog> panel = openSavePhotoAs();
    ASSERT_TRUE(panel);
    auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
    ASSERT_TRUE(accessory);
    QComboBox* format = accessory->formatButton();
    format->setFocus();
    QTest::keyClick(format, Qt::Key_Home);
    while (format->currentText() != QLatin1String(c.format) && format->currentIndex() < format->count() - 1)
      QTest::keyClick(format, Qt::Key_Down);
    ASSERT_EQ(format->currentText(), QLatin1String(c.format));
    zvtest::typeIntoFileChooser(panel, home.file(QStringLiteral("out/") + QString::fromUtf8(c.typed)));
    const QString target = home.file(QStringLiteral("out/") + QString::fromUtf8(c.written));
    ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == QSize(120, 80); }));
    EXPECT_EQ(QImageReader(target).format(), c.kind);
    EXPECT_EQ(ZPAppSettings::saveFormat(), c.saveFormat) << "the chosen format stays chosen";
    QStringList written = QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files);
    EXPECT_EQ(written, QStringList{QString::fromUtf8(c.written)});
    QFile::remove(target);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  }
}

// Saving a cropped photo over its own file: the size offered is the crop's whole pixels as the
// crop pane shows them, the file is written at that size, and the replace question, which says
// what replacing the photo's file costs, comes once.
TEST_F(ZPWindowControllerPrintTest, SavingACropOverItsOwnFileAsksOnceAtTheCropsSize) {
  KXFilePanel::setResponder({});
  const QString file = picture(QStringLiteral("Beach.jpg"), QSize(300, 200), Qt::green);
  auto photo = addPhoto(file);
  photo->setCropRect(QRectF(0.4, 0.3, 151, 100.67));
  show({0});
  QPointer<QFileDialog> panel = openSavePhotoAs();
  ASSERT_TRUE(panel);
  auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
  ASSERT_TRUE(accessory);
  EXPECT_EQ(accessory->sizeDescription()->text(), QStringLiteral("151 x 100"));
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  zvtest::typeIntoFileChooser(panel, QStringLiteral("Beach.jpg"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(file).size() == QSize(151, 100); }));
  settle();
  ASSERT_EQ(alerts.size(), 1) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("\"Beach.jpg\" already exists.")));
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("It is the image file of a photo in this library")))
      << alerts[0].toStdString();
}

// File > Save Photo As… over the photo's own file: the replace question says the photo loses its
// crop only when it has one, and the file its pixels only when the crop makes the new one smaller
// (in either side or both). Over the file of another photo of the library holding as many pixels
// the other way up, it says so too: the file loses rows.
TEST_F(ZPWindowControllerPrintTest, TheReplaceQuestionSpeaksOfACropOnlyWhenThereIsOne) {
  KXFilePanel::setResponder({});
  const struct {
    const char* file;
    QRectF crop;
    const char* asked;
    const char* over = nullptr;  // the file saved over, 200 × 300, when not the photo's own
  } cases[] = {
      {"Plain.jpg", QRectF(0, 0, 0, 0),
       "\"Plain.jpg\" already exists. Do you want to replace it? | It is the image file of a photo in this library. "
       "Replacing it will overwrite its current contents."},
      {"Cropped.jpg", QRectF(0, 0, 150, 100),
       "\"Cropped.jpg\" already exists. Do you want to replace it? | It is the image file of a photo in this library, "
       "which loses its crop. The new file is 150 × 100 pixels; the file now holds 300 × 200. Replacing it will "
       "overwrite its current contents."},
      // A crop that keeps one side loses pixels all the same.
      {"Wide.jpg", QRectF(0, 0, 300, 100),
       "\"Wide.jpg\" already exists. Do you want to replace it? | It is the image file of a photo in this library, "
       "which loses its crop. The new file is 300 × 100 pixels; the file now holds 300 × 200. Replacing it will "
       "overwrite its current contents."},
      {"Tall.jpg", QRectF(0, 0, 150, 200),
       "\"Tall.jpg\" already exists. Do you want to replace it? | It is the image file of a photo in this library, "
       "which loses its crop. The new file is 150 × 200 pixels; the file now holds 300 × 200. Replacing it will "
       "overwrite its current contents."},
      {"Landscape.jpg", QRectF(0, 0, 0, 0),
       "\"Portrait.jpg\" already exists. Do you want to replace it? | It is the image file of a photo in this "
       "library. The new file is 300 × 200 pixels; the file now holds 200 × 300. Replacing it will overwrite its "
       "current contents.",
       "Portrait.jpg"},
  };
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  std::uint32_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.over) {
      addPhoto(picture(QString::fromLatin1(c.over), QSize(200, 300), Qt::blue));
      ++index;
    }
    const QString file = picture(QString::fromLatin1(c.file), QSize(300, 200), Qt::green);
    auto photo = addPhoto(file);
    photo->setCropRect(c.crop);
    show({index++});
    alerts.clear();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    zvtest::typeIntoFileChooser(panel, QString::fromLatin1(c.over ? c.over : c.file));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts.first().toStdString(), c.asked);
    settle(100);
  }
}

TEST_F(ZPWindowControllerPrintTest, AFileTheExtensionLeadsToIsReplacedOnlyAfterItsOwnQuestion) {
  auto photo = addPhoto(picture(QStringLiteral("a.jpg"), QSize(300, 200), Qt::red));
  const QString other = home.file(QStringLiteral("out/Keep.png"));
  ASSERT_TRUE(zvtest::writeFile(other, QByteArray("someone else's file")));
  const QImage image(QSize(300, 200), QImage::Format_RGB32);
  ZPAppSettings::setSaveFormat(2);                        // PNG, while the confirmed name says jpg
  alertAnswer = [](const KXAlertRequest&) { return 1; };  // Cancel
  EXPECT_FALSE(saveAndWait(photo, image, home.file(QStringLiteral("out/Keep.jpg")), 1.0, QSizeF()));
  EXPECT_EQ(zvtest::readFile(other), QByteArray("someone else's file"));
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("out/Keep.jpg"))));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("\"Keep.png\" already exists."))) << alerts[0].toStdString();

  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  EXPECT_TRUE(saveAndWait(photo, image, home.file(QStringLiteral("out/Keep.jpg")), 1.0, QSizeF()));
  EXPECT_EQ(QImageReader(other).format(), "png");
}

TEST_F(ZPWindowControllerPrintTest, SavingOverALibraryFileRefreshesItsPhotos) {
  const QString file = picture(QStringLiteral("shared.jpg"), QSize(400, 300), Qt::blue);
  auto saved = addPhoto(file);
  auto other = addPhoto(file);
  saved->setCropRect(QRectF(0, 0, 200, 150));
  other->setCropRect(QRectF(10, 10, 100, 100));
  ZPEffectChain chain;
  chain.push_back(ZPFilterEntry(QStringLiteral("CISepiaTone")));
  saved->setFilterDicts(chain);
  show({0});
  wc->library()->setDirty(false);
  int fileChanges = 0;
  auto listener = std::make_unique<QObject>();
  QObject::connect(wc->library()->notifier(), &ZPLibraryNotifier::fileChanged, listener.get(),
                   [&](const ZPFileRef* changed) {
                     if (changed == saved->fileRef().get()) ++fileChanges;
                   });

  QImage rendered(200, 150, QImage::Format_RGB32);
  rendered.fill(Qt::white);
  wc->library()->storeImage(rendered, saved->guid());
  wc->library()->storeImage(rendered, saved->fileRef()->guid());
  alertAnswer = [](const KXAlertRequest&) { return 0; };
  EXPECT_TRUE(saveAndWait(saved, rendered, file, 0.9, QSizeF()));
  listener.reset();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("2 photos in this library"))) << alerts[0].toStdString();
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("loses its effects"))) << alerts[0].toStdString();
  EXPECT_EQ(fileChanges, 1);
  // Crop and effects are in the file now: both photos show the file as it is.
  EXPECT_TRUE(saved->cropRect().isEmpty());
  EXPECT_TRUE(saved->filterDicts().empty());
  EXPECT_TRUE(other->cropRect().isEmpty());
  EXPECT_TRUE(wc->library()->isDirty());
  // Pictures of the old file are forgotten, and its size is read again.
  EXPECT_TRUE(wc->library()->imageForGuid(saved->guid()).isNull());
  EXPECT_TRUE(wc->library()->imageForGuid(saved->fileRef()->guid()).isNull());
  EXPECT_EQ(saved->fileRef()->photoSize(), QSizeF(200, 150));
  EXPECT_EQ(saved->renderedSize(), QSize(200, 150));

  // Declining the question writes nothing.
  alerts.clear();
  alertAnswer = [](const KXAlertRequest&) { return 1; };
  QImage black(50, 50, QImage::Format_RGB32);
  black.fill(Qt::black);
  EXPECT_FALSE(saveAndWait(saved, black, file, 0.9, QSizeF()));
  EXPECT_EQ(QImage(file).size(), QSize(200, 150));
}

TEST_F(ZPWindowControllerPrintTest, SavingALostPhotoOrIntoAnUnwritableFolderFailsWithAnAlert) {
  const QString file = picture(QStringLiteral("gone.jpg"), QSize(300, 200), Qt::red);
  auto photo = addPhoto(file);
  show({0});
  ASSERT_TRUE(QFile::remove(file));
  photo->fileRef()->setFileLost(true);
  panelAnswer = {home.file(QStringLiteral("out/never.jpg"))};
  wc->parts().save->saveImageAs();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }));
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Photo save failed. | "))) << alerts[0].toStdString();
  EXPECT_TRUE(panels.isEmpty());
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("out/never.jpg"))));

  alerts.clear();
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString target = QStringLiteral("/proc/zvphoto-no-such-folder/x.jpg");
  EXPECT_FALSE(saveAndWait(photo, image, target, 0.7, QSizeF()));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Photo save failed. | I couldn't save the photo to \"") + target +
                                   QStringLiteral("\". ")))
      << alerts[0].toStdString();
}

TEST_F(ZPWindowControllerPrintTest, TheFileMenuOffersPrintingAndSavingAsTheSelectionAllows) {
  addPhoto(picture(QStringLiteral("a.jpg"), QSize(64, 48), Qt::red));
  addPhoto(picture(QStringLiteral("b.jpg"), QSize(64, 48), Qt::blue));
  QMenu* file = menuNamed(wc, QStringLiteral("&File"));
  ASSERT_NE(file, nullptr);
  QAction* saveAs = menuItem(file, QStringLiteral("Save Photo As…"));
  QAction* setup = menuItem(file, QStringLiteral("Page Setup…"));
  QAction* folder = menuItem(file, QStringLiteral("Print Folder…"));
  QAction* selected = menuItem(file, QStringLiteral("Print Selected…"));
  ASSERT_TRUE(saveAs && setup && folder && selected);
  show({0, 1});
  Q_EMIT file->aboutToShow();
  EXPECT_TRUE(folder->isEnabled());
  EXPECT_TRUE(selected->isEnabled());
  EXPECT_FALSE(saveAs->isEnabled());
  EXPECT_TRUE(setup->isEnabled());
  show({1});
  Q_EMIT file->aboutToShow();
  EXPECT_TRUE(saveAs->isEnabled());
}

TEST_F(ZPWindowControllerPrintTest, AFullDiskKeepsTheEarlierFile) {
  auto photo = addPhoto(picture(QStringLiteral("a.jpg"), QSize(64, 48), Qt::red));
  const QString target = home.file(QStringLiteral("out/full.png"));
  ASSERT_TRUE(zvtest::writeFile(target, QByteArray("the earlier file")));
  // Noise does not compress: the PNG needs about a megabyte.
  QImage noise(600, 600, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.setPixel(x, y, seed >> 8);
    }
  ZPAppSettings::setSaveFormat(2);
  // No more than 64 KB fit on the "disk": a write past it fails as on a full disk.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = saveAndWait(photo, noise, target, 1.0, QSizeF());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(zvtest::readFile(target), QByteArray("the earlier file"));
  EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Photo save failed. | I couldn't save the photo to \"") + target +
                                   QStringLiteral("\". ")))
      << alerts[0].toStdString();
}

// Photos whose picture can't be printed (a file that is no picture) are left out of the pages,
// and the alert names them; the others print, a picture too thin for its place too.
TEST_F(ZPWindowControllerPrintTest, PhotosThatCantBePrintedAreNamedInAnAlert) {
  addPhoto(picture(QStringLiteral("good.jpg"), QSize(640, 480), Qt::red));
  const QString broken = home.file(QStringLiteral("pictures/broken.jpg"));
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray(4096, 'x')));
  addPhoto(broken);
  const QString thin = home.file(QStringLiteral("pictures/thin.png"));
  QImage line(1, 30000, QImage::Format_RGB32);
  line.fill(Qt::blue);
  ASSERT_TRUE(line.save(thin));
  addPhoto(thin);
  show({0});
  const QString pdf = home.file(QStringLiteral("out/left.pdf"));
  printPanels.print = [&](QPrinter* printer, ZPPrintOptionVC*) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    return true;
  };
  alerts.clear();
  wc->parts().print->printFolder();
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return QFile::exists(pdf) && wc->parts().print->printJobView() && !wc->parts().print->printJobView()->isPrinting();
  }));
  settle();
  EXPECT_EQ(wc->parts().print->printJobView()->printedPhotoCount(), 2);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts.front(), QStringLiteral("Some photos weren't printed. | The pictures of these photos can't be read, "
                                           "so they are left out: broken.jpg"));

  // Every photo printable: no alert.
  alerts.clear();
  QFile::remove(pdf);
  wc->parts().print->printSelected();
  ASSERT_TRUE(
      zvtest::waitUntil([&] { return QFile::exists(pdf) && !wc->parts().print->printJobView()->isPrinting(); }));
  settle();
  EXPECT_TRUE(alerts.isEmpty());
}

// A photo flagged lost (its drive was away when the library opened) is looked for again before
// a job leaves it out: its file may be back. File > Print Folder… prints every photo whose file
// is there again, and File > Save Photo As… writes its copy.
TEST_F(ZPWindowControllerPrintTest, APhotoFlaggedLostWhoseFileIsBackIsPrintedAndSaved) {
  KXFilePanel::setResponder({});
  // A proof sheet's cells need fewer pixels than the photos have: each is decoded at a reduced
  // scale from its file, which a photo flagged lost used to leave out.
  ZPAppSettings::setPrintLayout(ZPPrintView::kProofSheet);
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  for (int i = 0; i < 4; ++i) {
    photos.push_back(addPhoto(picture(QStringLiteral("back-%1.jpg").arg(i), QSize(4000, 3000), Qt::red)));
    photos.back()->fileRef()->setFileLost(true);
  }
  show({0});
  const QString pdf = home.file(QStringLiteral("out/back.pdf"));
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  printPanels.print = [&](QPrinter* printer, ZPPrintOptionVC*) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    return true;
  };
  alerts.clear();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Folder…")));
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return QFile::exists(pdf) && wc->parts().print->printJobView() && !wc->parts().print->printJobView()->isPrinting();
  }));
  settle();
  EXPECT_EQ(wc->parts().print->printJobView()->printedPhotoCount(), 4);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  for (const auto& photo : photos) EXPECT_FALSE(photo->isFileLost());

  photos.front()->fileRef()->setFileLost(true);
  const QString copy = home.file(QStringLiteral("out/back.jpg"));
  ASSERT_TRUE(savePhotoAsTyping(copy));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImageReader(copy).size() == QSize(4000, 3000); }));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// A print held past its progress window's delay: the window comes up while the job waits, and
// when the job ends with photos left out the window is gone before the alert, which stands on the
// library window and names every photo left out. A job that ends before its window is due (the
// delay put out of reach, so that no machine is too slow for it) never shows the window, also
// when nothing at all could be printed.
TEST_F(ZPWindowControllerPrintTest, TheAlertAfterAPrintStandsOnTheLibraryWindowWithNoProgressLeft) {
  RealAlerts realAlerts;
  const QString good = picture(QStringLiteral("good.jpg"), QSize(240, 180), Qt::red);
  for (int i = 0; i < 3; ++i) addPhoto(good);
  const QString broken = home.file(QStringLiteral("pictures/broken.jpg"));
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray(4096, 'x')));
  addPhoto(broken);
  const QString thin = home.file(QStringLiteral("pictures/thin.png"));
  QImage line(1, 100000, QImage::Format_RGB32);
  line.fill(Qt::blue);
  ASSERT_TRUE(line.save(thin));
  addPhoto(thin);
  const QString pdf = home.file(QStringLiteral("out/job.pdf"));
  printPanels.print = [&](QPrinter* printer, ZPPrintOptionVC*) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    return true;
  };
  const auto progressUp = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) return true;
    return false;
  };
  const struct {
    const char* label;
    std::vector<std::uint32_t> selection;
    const char* command;
    bool held;  // held past its delay; otherwise it ends before its window is due
  } cases[] = {
      {"the folder, held past the delay", {0}, "Print Folder…", true},
      {"only the broken picture: nothing printed, before the delay", {3}, "Print Selected…", false},
  };
  struct DelayRestored {
    ~DelayRestored() { KXJobProgress::setDelayForTesting(-1); }
  } delayRestored;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    show(c.selection);
    QFile::remove(pdf);
    // The second photo waits until the window has come up.
    std::optional<zvtest::JobLatch> latch;
    if (c.held) latch.emplace("print", 1);
    KXJobProgress::setDelayForTesting(c.held ? -1 : 24 * 60 * 60 * 1000);
    bool progressSeen = false, progressWithAlert = true;
    QWidget* alertParent = nullptr;
    QString asked;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const bool up = progressUp();
      progressSeen = progressSeen || up;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* alert = qobject_cast<KXAlertController*>(w);
        if (!alert || !alert->isVisible()) continue;
        watch.stop();
        progressWithAlert = up;
        alertParent = alert->parentWidget();
        asked = alert->messageField()->text() + QStringLiteral(" | ") + alert->infoField()->text();
        QTest::mouseClick(alert->button(0), Qt::LeftButton);
        return;
      }
    });
    watch.start();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QString::fromUtf8(c.command)));
    if (latch) {
      ASSERT_TRUE(latch->waitUntilHeld());
      EXPECT_TRUE(zvtest::waitUntil(progressUp, 60000)) << "no progress window while the job was held";
      latch->release();
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return !asked.isEmpty(); }, 60000));
    settle();
    EXPECT_EQ(progressSeen, c.held) << "the progress window came up for a job that ended before it was due";
    EXPECT_FALSE(progressWithAlert) << "the progress window was still up behind the alert";
    EXPECT_FALSE(progressUp()) << "a progress window is left up";
    EXPECT_EQ(alertParent, wc->window());
    EXPECT_EQ(asked, QStringLiteral("Some photos weren't printed. | The pictures of these photos can't be read, so "
                                    "they are left out: broken.jpg"));
  }
}

// A full-size copy of a cropped photo is decoded for the copy alone and cut within that picture:
// the file holds exactly the crop, and neither the whole picture nor the crop stays behind in
// the library's picture cache (a large photo would hold its memory there). A copy with an effect
// is made for the copy alone too, also from a translucent picture.
TEST_F(ZPWindowControllerPrintTest, AFullSizeCopyOfACropKeepsNothingInTheCache) {
  const QString file = writeHalvesPng(home.file(QStringLiteral("pictures/halves.png")), QSize(1200, 800), 600);
  QImage veil(QSize(400, 300), QImage::Format_ARGB32);
  veil.fill(QColor(0, 139, 139, 200));
  QPainter(&veil).fillRect(0, 0, 200, 300, QColor(255, 200, 0, 90));
  const QString veilFile = home.file(QStringLiteral("pictures/veil.png"));
  ASSERT_TRUE(veil.save(veilFile, "PNG"));
  auto whole = addPhoto(file);
  auto left = addPhoto(file);
  left->setCropRect(QRectF(100, 50, 500, 700));
  const ZPEffectChain invert = {ZPFilterEntry(QStringLiteral("CIColorInvert"))};
  auto inverted = addPhoto(file);
  auto invertedLeft = addPhoto(file);
  invertedLeft->setCropRect(QRectF(100, 50, 500, 700));
  auto veiled = addPhoto(veilFile);
  auto veiledCrop = addPhoto(veilFile);
  veiledCrop->setCropRect(QRectF(150, 0, 100, 300));
  for (const auto& photo : {inverted, invertedLeft, veiled, veiledCrop}) {
    photo->setFilterDicts(invert);
    photo->updateForFilters();
  }
  ZPAppSettings::setSaveSizeOption(0);
  const struct {
    std::shared_ptr<ZPPhoto> photo;
    std::uint32_t row;
    const char* name;
    QSize size;
    QColor topLeft, rightEdge;  // invalid: not checked (a translucent picture over black)
  } cases[] = {
      {whole, 0, "whole.png", QSize(1200, 800), Qt::red, Qt::blue},
      {left, 1, "left.png", QSize(500, 700), Qt::red, Qt::red},
      {inverted, 2, "inverted.png", QSize(1200, 800), Qt::cyan, Qt::yellow},
      {invertedLeft, 3, "inverted-left.png", QSize(500, 700), Qt::cyan, Qt::cyan},
      {veiled, 4, "veiled.png", QSize(400, 300), QColor(), QColor()},
      {veiledCrop, 5, "veiled-crop.png", QSize(100, 300), QColor(), QColor()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show({c.row});
    wc->library()->imageCache().removeAll();
    const QString target = home.file(QStringLiteral("out/") + QLatin1String(c.name));
    panelAnswer = {target};
    wc->parts().save->saveImageAs();
    ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(target); }));
    settle();
    const QImage written = QImage(target).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(written.size(), c.size);
    if (c.rightEdge.isValid()) {
      EXPECT_EQ(written.pixelColor(written.width() - 2, written.height() / 2), c.rightEdge);
      EXPECT_EQ(written.pixelColor(1, 1), c.topLeft);
    }
    EXPECT_TRUE(wc->library()->imageForGuid(c.photo->guid()).isNull());
    EXPECT_TRUE(wc->library()->imageForGuid(c.photo->fileRef()->guid()).isNull());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  }
}

// Save Photo As answered in the real panel: the picture is rendered, encoded, given the photo's
// metadata and written on the save queue, never on the main thread, which stays free meanwhile
// (a second Save Photo As opens its panel and is answered while the first waits). The second
// save waits its turn; both files land whole, the copy with the camera's metadata.
TEST_F(ZPWindowControllerPrintTest, SavePhotoAsWritesOffTheMainThreadAndASecondSaveWaitsItsTurn) {
  KXFilePanel::setResponder({});
  addPhoto(zvtest::writeCameraPhoto(home.file(QStringLiteral("pictures/first.jpg")), QSize(320, 240), Qt::red));
  addPhoto(zvtest::writeCameraPhoto(home.file(QStringLiteral("pictures/second.jpg")), QSize(200, 100), Qt::blue));
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const int mainThreadWrites = ZPSaveImage::writesOnMainThread();
  const struct {
    std::uint32_t row;
    const char* typed;
    QSize size;
    QByteArray format;
  } saves[] = {{0, "out/first.jpg", QSize(320, 240), "jpeg"}, {1, "out/second.png", QSize(200, 100), "png"}};
  SaveQueueGate gate;
  for (const auto& save : saves) {
    SCOPED_TRACE(save.typed);
    show({save.row});
    ASSERT_TRUE(savePhotoAsTyping(home.file(QString::fromLatin1(save.typed))));
  }
  settle(50);
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("out/first.jpg"))));
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("out/second.png"))));
  gate.release();
  for (const auto& save : saves) {
    SCOPED_TRACE(save.typed);
    const QString target = home.file(QString::fromLatin1(save.typed));
    ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == save.size; }));
    EXPECT_EQ(QImageReader(target).format(), save.format);
  }
  const QMap<QString, QString> copy = zvtest::readMetadata(home.file(QStringLiteral("out/first.jpg")));
  EXPECT_EQ(copy.value(QStringLiteral("Exif.Image.Model")), QString::fromLatin1(zvtest::kCameraModel));
  EXPECT_EQ(copy.value(QStringLiteral("Exif.Photo.DateTimeOriginal")), QString::fromLatin1(zvtest::kCameraTaken));
  EXPECT_EQ(copy.value(QStringLiteral("Iptc.Application2.Keywords")), QString::fromLatin1(zvtest::kCameraKeyword));
  EXPECT_EQ(ZPSaveImage::writesOnMainThread(), mainThreadWrites) << "a file was written on the main thread";
  EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("first.jpg"), QStringLiteral("second.png")}));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// A long Save Photo As shows its progress after the usual delay, without holding the window. A
// close asked meanwhile waits for the save and the window keeps answering: a progress window
// says what it waits for; Cancel there stops waiting (the window stays open, the file still lands
// whole). Asked again, the close goes on once the file has landed.
TEST_F(ZPWindowControllerPrintTest, ClosingWhileAPhotoIsBeingSavedWaitsVisiblyAndCancelKeepsTheWindow) {
  showForRealPanel(QStringLiteral("Beach.jpg"), QSize(300, 200), Qt::yellow);
  const QString first = home.file(QStringLiteral("out/first.png"));
  const QString second = home.file(QStringLiteral("out/second.png"));
  QPointer<QWidget> window = wc->window();
  {
    // Opens by itself only if the close held up the main thread until then.
    SaveQueueGate gate(std::chrono::seconds(20));
    ASSERT_TRUE(savePhotoAsTyping(first));
    QPointer<QProgressDialog> saving;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      saving = window->findChild<QProgressDialog*>(QStringLiteral("saveProgress"));
      return saving && saving->isVisible();
    })) << "a long save shows its progress";
    EXPECT_EQ(saving->labelText(), QStringLiteral("Saving “first.png”…"));
    EXPECT_FALSE(saving->isModal()) << "the window goes on working while the photo is written";

    window->close();
    settle(20);
    ASSERT_TRUE(window && window->isVisible()) << "the close waits for the save";
    ASSERT_FALSE(QFile::exists(first));
    QPointer<QProgressDialog> waiting;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      waiting = window->findChild<QProgressDialog*>(QStringLiteral("saveWait"));
      return waiting && waiting->isVisible();
    })) << "the wait shows itself";
    EXPECT_EQ(waiting->labelText(), QStringLiteral("Saving “first.png”…"));
    EXPECT_FALSE(saving && saving->isVisible()) << "one progress window at a time";
    QPushButton* cancel = pushButtonTitled(waiting, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !waiting || !waiting->isVisible(); }));
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(first).size() == QSize(300, 200); }));
  settle(100);
  EXPECT_TRUE(window && window->isVisible()) << "Cancel stopped the close";
  EXPECT_EQ(QImageReader(first).format(), "png");

  {
    SaveQueueGate gate(std::chrono::seconds(20));
    ASSERT_TRUE(savePhotoAsTyping(second));
    window->close();
    settle(20);
    ASSERT_TRUE(window && window->isVisible());
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return !window || !window->isVisible(); })) << "the close goes on";
  wc = nullptr;
  EXPECT_EQ(QImage(second).size(), QSize(300, 200));
  EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("first.png"), QStringLiteral("second.png")}));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// Quit while a photo is being written: the quit waits for the save without holding the window,
// and the wait shows itself. Cancel there stops waiting: the file still lands whole and the
// program stays open; a quit asked when nothing is written ends it.
TEST_F(ZPWindowControllerPrintTest, QuittingWhileAPhotoIsBeingSavedWaitsVisiblyAndCancelKeepsTheProgramOpen) {
  showForRealPanel(QStringLiteral("Beach.jpg"), QSize(300, 200), Qt::yellow);
  const QString target = home.file(QStringLiteral("out/stay.png"));
  QPointer<QWidget> window = wc->window();
  QAction* quit = menuPathItem(wc, {QStringLiteral("&File"), QStringLiteral("Quit")});
  ASSERT_NE(quit, nullptr);
  {
    SaveQueueGate gate(std::chrono::seconds(20));
    ASSERT_TRUE(savePhotoAsTyping(target));
    quit->trigger();
    settle(20);
    ASSERT_FALSE(controller->hasTerminated()) << "the quit waits for the save";
    ASSERT_TRUE(window && window->isVisible());
    QPointer<QProgressDialog> waiting;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      waiting = window->findChild<QProgressDialog*>(QStringLiteral("saveWait"));
      return waiting && waiting->isVisible();
    })) << "the wait shows itself";
    EXPECT_EQ(waiting->labelText(), QStringLiteral("Saving “stay.png”…"));
    QPushButton* cancel = pushButtonTitled(waiting, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == QSize(300, 200); }));
  settle(100);
  EXPECT_FALSE(controller->hasTerminated()) << "Cancel stopped the quit";
  EXPECT_TRUE(window && window->isVisible());
  quit = menuPathItem(wc, {QStringLiteral("&File"), QStringLiteral("Quit")});
  ASSERT_NE(quit, nullptr);
  quit->trigger();
  wc = nullptr;
  ASSERT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }));
}

// Quitting while a photo is still waiting to be written: the quit waits for the save without
// holding the window, and goes on once the file has landed whole.
TEST_F(ZPWindowControllerPrintTest, QuittingWhileAPhotoIsBeingSavedKeepsTheFile) {
  showForRealPanel(QStringLiteral("Beach.jpg"), QSize(300, 200), Qt::yellow);
  const QString target = home.file(QStringLiteral("out/quit.png"));
  SaveQueueGate gate(std::chrono::seconds(20));
  ASSERT_TRUE(savePhotoAsTyping(target));
  settle(20);
  ASSERT_FALSE(QFile::exists(target));
  QAction* quit = menuPathItem(wc, {QStringLiteral("&File"), QStringLiteral("Quit")});
  ASSERT_NE(quit, nullptr);
  quit->trigger();
  settle(20);
  ASSERT_FALSE(controller->hasTerminated()) << "the quit held up the window until the save landed";
  gate.release();
  wc = nullptr;
  ASSERT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }));
  EXPECT_EQ(QImage(target).size(), QSize(300, 200));
  EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("quit.png")});
}

// Whether two colours are the same within what encoding and colour handling may change.
bool printTestSameColour(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

// A second Save Photo As of a photo, asked while a first one over the photo's own file is still
// being written, holds what the photo showed at its OK: the crop and the effects once, not again
// over the file the first save has just written.
TEST_F(ZPWindowControllerPrintTest, ASecondSaveWhileTheOwnFileIsWrittenHoldsWhatThePhotoShowed) {
  KXFilePanel::setResponder({});
  ZPAppSettings::setSaveFormat(2);  // PNG: the pixels come back as written
  // Red up to x = 20, blue beyond; the crop keeps 10 red and 20 blue columns, inverted to cyan
  // and yellow.
  const QString own = writeHalvesPng(home.file(QStringLiteral("pictures/Own.png")), QSize(60, 40), 20);
  auto photo = addPhoto(own);
  photo->setCropRect(QRectF(10, 10, 30, 20));
  photo->filterDicts().push_back(ZPFilterEntry(QStringLiteral("CIColorInvert")));
  photo->updateForFilters();
  show({0});
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const QString copy = home.file(QStringLiteral("out/Copy.png"));
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  {
    SaveQueueGate gate;
    ASSERT_TRUE(savePhotoAsTyping(own));
    ASSERT_TRUE(savePhotoAsTyping(copy));
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(copy) && photo->filterDicts().empty(); }));
  settle(50);
  for (const QString& file : {own, copy}) {
    SCOPED_TRACE(file.toStdString());
    const QImage written(file);
    ASSERT_EQ(written.size(), QSize(30, 20));
    EXPECT_TRUE(printTestSameColour(written.pixelColor(3, 5), Qt::cyan))
        << written.pixelColor(3, 5).name().toStdString();
    EXPECT_TRUE(printTestSameColour(written.pixelColor(25, 5), Qt::yellow))
        << written.pixelColor(25, 5).name().toStdString();
  }
  EXPECT_TRUE(photo->cropRect().isEmpty()) << "the crop is in the file now";
  EXPECT_EQ(alerts.size(), 1) << alerts.join(QLatin1Char('\n')).toStdString();  // the replace question
}

// An edit of a photo whose own file is being written waits, visibly, until the file has landed:
// the photo's crop and effects go into the file and come off the photo then, so an edit made
// meanwhile would be lost. Effects > a set while the save writes changes nothing and brings up
// the save's progress window at once; once the file has landed the same command applies the set,
// and File > Save keeps it in Photo.xml, over the file holding the effects written.
TEST_F(ZPWindowControllerPrintTest, AnEditWhileTheOwnFileIsWrittenWaitsVisiblyAndNothingIsLost) {
  KXFilePanel::setResponder({});
  ZPAppSettings::setSaveFormat(2);
  ZPEffectSets& sets = ZPEffectSets::shared();
  const auto savedSets = sets.sets();
  ZPFilterEntry grey(QStringLiteral("CIColorControls"));
  grey.setValue(QStringLiteral("inputSaturation"), 0.0);
  sets.sets().clear();
  sets.sets()[QStringLiteral("Grey")] = {grey};
  controller->effectSetsChanged();
  const QString own = writeHalvesPng(home.file(QStringLiteral("pictures/Edit.png")), QSize(60, 40), 20);
  auto photo = addPhoto(own);
  const ZPEffectChain inverted{ZPFilterEntry(QStringLiteral("CIColorInvert"))};
  photo->setFilterDicts(inverted);
  photo->updateForFilters();
  show({0});
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  QPointer<QWidget> window = wc->window();
  {
    SaveQueueGate gate;
    ASSERT_TRUE(savePhotoAsTyping(own));
    controller->orderFront(window);
    settle(20);
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("Effe&cts"), QStringLiteral("Grey")));
    EXPECT_EQ(photo->filterDicts(), inverted) << "the edit waits for the file";
    QPointer<QProgressDialog> waiting;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      waiting = window->findChild<QProgressDialog*>(QStringLiteral("saveWait"));
      return waiting && waiting->isVisible();
    })) << "and says what it waits for";
    EXPECT_EQ(waiting->labelText(), QStringLiteral("Saving “Edit.png”…"));
    gate.release();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !waiting || !waiting->isVisible(); })) << "until the file lands";
  }
  ASSERT_TRUE(photo->filterDicts().empty()) << "the effects written are in the file";
  controller->orderFront(window);
  settle(20);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("Effe&cts"), QStringLiteral("Grey")));
  EXPECT_EQ(photo->filterDicts(), ZPEffectChain{grey});
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
  settle(50);
  const QString catalogue = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  EXPECT_TRUE(catalogue.contains(QStringLiteral("CIColorControls"))) << "the edit is kept";
  EXPECT_FALSE(catalogue.contains(QStringLiteral("CIColorInvert"))) << "the effect written is not applied twice";
  const QImage written(own);
  EXPECT_TRUE(printTestSameColour(written.pixelColor(5, 5), Qt::cyan)) << written.pixelColor(5, 5).name().toStdString();
  sets.sets() = savedSets;
  controller->effectSetsChanged();
}

// On a file system where case matters: a typed extension that is the chosen format's own, in any
// letters, is kept, so the file written is the one the person named, and the replace question
// comes for it. "UP.JPG" typed over the photo's own "UP.JPG" replaces it; no "UP.jpg" appears.
TEST_F(ZPWindowControllerPrintTest, ATypedExtensionOfTheChosenFormatIsKeptInItsLetters) {
  KXFilePanel::setResponder({});
  const QString own = picture(QStringLiteral("UP.JPG"), QSize(300, 200), Qt::yellow);
  auto photo = addPhoto(own);
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const struct {
    const char* typed;
    const char* written;  // in the photo's folder
    QByteArray format;
    bool asked;
  } cases[] = {
      {"UP.JPG", "UP.JPG", "jpeg", true},        {"Copy.Jpg", "Copy.Jpg", "jpeg", false},
      {"shot.PNG", "shot.PNG", "png", false},    {"scan.TiFf", "scan.TiFf", "tiff", false},
      {"Trip.jpeg", "Trip.jpeg", "jpeg", false}, {"Old.tif", "Old.tif", "tiff", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QPointer<QFileDialog> panel = openSavePhotoAsReplacing(photo, 0);
    ASSERT_TRUE(panel);
    auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    // The photo's own name is offered as it is.
    EXPECT_EQ(nameField->text(), QStringLiteral("UP.JPG"));
    zvtest::typeIntoFileChooser(panel, QString::fromLatin1(c.typed));
    const QString target = home.file(QStringLiteral("pictures/") + QLatin1String(c.written));
    ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == QSize(150, 100); }));
    settle();
    EXPECT_EQ(QImageReader(target).format(), c.format);
    if (c.asked) {
      ASSERT_EQ(alerts.size(), 1);
      EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("\"UP.JPG\" already exists."))) << alerts[0].toStdString();
    } else {
      EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
    }
    const QStringList files = QDir(home.file(QStringLiteral("pictures"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_FALSE(files.contains(QStringLiteral("UP.jpg"))) << files.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files.contains(QString::fromLatin1(c.written))) << files.join(QLatin1Char(',')).toStdString();
    if (!c.asked) QFile::remove(target);
    ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kJpeg);
  }
}

// A photo whose own file ends in an extension the chosen format owns (".jpeg", ".tif") is offered
// under its own name; saving it under that name asks to replace that very file, and no second
// file with the format's usual extension appears beside it.
TEST_F(ZPWindowControllerPrintTest, APhotosOwnExtensionIsOfferedWhenTheFormatOwnsIt) {
  KXFilePanel::setResponder({});
  const struct {
    const char* name;
    const char* format;
    const char* usual;
  } cases[] = {{"Trip.jpeg", "jpeg", "Trip.jpg"}, {"Scan.tif", "tiff", "Scan.tiff"}};
  std::uint32_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString own = home.file(QStringLiteral("pictures/") + QLatin1String(c.name));
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(QImageWriter(own, c.format).write(image));
    QPointer<QFileDialog> panel = openSavePhotoAsReplacing(addPhoto(own), index++);
    ASSERT_TRUE(panel);
    auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->text(), QString::fromLatin1(c.name));
    zvtest::typeIntoFileChooser(panel, QString::fromLatin1(c.name));
    ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(own).size() == QSize(150, 100); }));
    settle();
    EXPECT_EQ(QImageReader(own).format(), QByteArray(c.format));
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("\"%1\" already exists.").arg(QLatin1String(c.name))))
        << alerts[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("pictures/") + QLatin1String(c.usual))));
    ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kJpeg);
  }
}

// Save Photo As on a full disk: the alert says that the disk is full, and the earlier file stays.
TEST_F(ZPWindowControllerPrintTest, SavePhotoAsOnAFullDiskSaysTheDiskIsFull) {
  showForRealPanel(QStringLiteral("Beach.jpg"), QSize(120, 80), Qt::green);
  const QString target = home.file(QStringLiteral("out/Beach.png"));
  struct InjectorReset {
    ~InjectorReset() { KXFileOps::setFaultInjectorForTesting({}); }
  } reset;
  const QString out = home.file(QStringLiteral("out"));
  KXFileOps::setFaultInjectorForTesting([out](KXFileOps::Op op, const QString& path, const QString&) {
    return op == KXFileOps::Op::Write && path.startsWith(out) ? ENOSPC : 0;
  });
  ASSERT_TRUE(savePhotoAsTyping(target));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }));
  settle();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0], QStringLiteral("Photo save failed. | I couldn't save the photo to \"") + target +
                           QStringLiteral("\". The disk is full."));
  EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A Save Photo As that fails says why with nothing over its alert: of a photo whose picture can't
// be read (a small file whose header claims 60000 × 60000 pixels), and of a picture wider than a
// JPEG file can hold, as JPEG. The save's progress window, due at once here, is gone before the
// alert comes up, and stays away until OK; nothing lands.
TEST_F(ZPWindowControllerPrintTest, AFailedSavesAlertComesUpWithNoProgressWindowOverIt) {
  struct DelayRestored {
    ~DelayRestored() { KXJobProgress::setDelayForTesting(-1); }
  } delayRestored;
  KXJobProgress::setDelayForTesting(0);
  RealAlerts realAlerts;
  KXFilePanel::setResponder({});
  const QString out = home.file(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(out));
  const struct {
    const char* file;
    QByteArray bytes;
    const char* target;
    const char* reason;  // the alert's reason, or null for the writer's own
  } cases[] = {
      {"huge.png", zvtest::pngClaiming(60000, 60000), "out/huge.jpg", "The photo's image file can't be read."},
      {"wide.png", zvtest::onePng(QSize(70000, 2), Qt::red), "out/wide.jpg", nullptr},
  };
  std::uint32_t row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = home.file(QStringLiteral("pictures/") + QLatin1String(c.file));
    ASSERT_TRUE(zvtest::writeFile(file, c.bytes));
    addPhoto(file);
    show({row++});
    const QString target = home.file(QLatin1String(c.target));
    AlertClicker ok(QStringLiteral("OK"));
    ASSERT_TRUE(savePhotoAsTyping(target));
    ASSERT_TRUE(zvtest::waitUntil([&] { return ok.clicked; }, 30000)) << "the alert came up and took OK";
    const QString expected = QStringLiteral("Photo save failed. | I couldn't save the photo to \"") + target +
                             QStringLiteral("\". ") + QLatin1String(c.reason ? c.reason : "");
    if (c.reason)
      EXPECT_EQ(ok.asked, expected);
    else
      EXPECT_TRUE(ok.asked.startsWith(expected) && ok.asked.size() > expected.size()) << ok.asked.toStdString();
    EXPECT_FALSE(ok.progressWithAlert) << "the progress window stood over the alert";
    settle(50);
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "a progress window is left up";
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
}

// Saving a cropped photo over its own file clears its crop: the crop pane says so at once, with
// Remove Crop off, as the file pane shows the new file.
TEST_F(ZPWindowControllerPrintTest, SavingOverItsOwnFileShowsTheCropGoneInTheCropPane) {
  KXFilePanel::setResponder({});
  const QString file = picture(QStringLiteral("Beach.jpg"), QSize(300, 200), Qt::green);
  auto photo = addPhoto(file);
  photo->setCropRect(QRectF(10, 20, 120, 80));
  show({0});
  auto* cropSize = wc->window()->findChild<QLabel*>(QStringLiteral("cropSizeField"));
  auto* uncrop = wc->window()->findChild<QPushButton*>(QStringLiteral("uncrop"));
  ASSERT_TRUE(cropSize && uncrop);
  ASSERT_TRUE(zvtest::waitUntil([&] { return cropSize->text() == QStringLiteral("120 x 80"); }));
  EXPECT_TRUE(uncrop->isEnabled());
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  QPointer<QFileDialog> panel = openSavePhotoAs();
  ASSERT_TRUE(panel);
  zvtest::typeIntoFileChooser(panel, QStringLiteral("Beach.jpg"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(file).size() == QSize(120, 80); }));
  ASSERT_TRUE(zvtest::waitUntil([&] { return photo->cropRect().isEmpty(); }));
  settle();
  EXPECT_EQ(cropSize->text(), QStringLiteral("None"));
  EXPECT_FALSE(uncrop->isEnabled());
}

// The crop pane shows the crop the photo has after each change a person makes (Remove Crop, Edit >
// Undo, another photo chosen in the grid while cropping, a save over the photo's own file), with
// the window's listeners connected as it made them and with the image view's connected last: whoever
// changes a photo settles it before the library signals, so no listener relies on another having
// run first.
TEST_F(ZPWindowControllerPrintTest, TheCropPaneShowsTheNewCropWhateverOrderTheListenersWereConnectedIn) {
  KXFilePanel::setResponder({});
  auto* cropSize = wc->window()->findChild<QLabel*>(QStringLiteral("cropSizeField"));
  auto* uncrop = wc->window()->findChild<QPushButton*>(QStringLiteral("uncrop"));
  ZPImageView* view = wc->imageView();
  ZPThumbnailView* grid = wc->thumbnailView();
  ASSERT_TRUE(cropSize && uncrop && view && grid);
  const auto paneShows = [&](const QString& text) {
    return zvtest::waitUntil([&] { return cropSize->text() == text; });
  };
  const auto editedCrop = [&] {
    const QRectF crop = view->cropRect();
    return QStringLiteral("%1 x %2").arg(int(crop.width())).arg(int(crop.height()));
  };
  for (const bool imageViewLast : {false, true}) {
    SCOPED_TRACE(imageViewLast ? "image view connected last" : "as the window connected them");
    // The second round: the image view lets go of the library and takes it again, so its
    // listeners come after those of the detail panel and its panes.
    if (imageViewLast) {
      view->setLibrary(nullptr);
      view->setLibrary(wc->library());
    }
    const QString round = imageViewLast ? QStringLiteral("last") : QStringLiteral("built");
    const QString file = picture(QStringLiteral("Beach-%1.jpg").arg(round), QSize(300, 200), Qt::green);
    const auto beach = addPhoto(file);
    const auto hill = addPhoto(picture(QStringLiteral("Hill-%1.jpg").arg(round), QSize(300, 200), Qt::blue));
    beach->setCropRect(QRectF(10, 20, 120, 80));
    hill->setCropRect(QRectF(0, 0, 50, 40));
    const std::uint32_t beachIndex = std::uint32_t(rome->photos().size() - 2);
    show({beachIndex});
    ASSERT_TRUE(paneShows(QStringLiteral("120 x 80")));

    uncrop->click();
    EXPECT_TRUE(paneShows(QStringLiteral("None"))) << "Remove Crop";
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Undo Crop")));
    EXPECT_TRUE(paneShows(QStringLiteral("120 x 80"))) << "Edit > Undo";

    // Cropping goes on with the next photo chosen: the pane shows the crop being edited.
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Crop")));
    ASSERT_TRUE(view->isCropping());
    const auto click = [&](std::uint32_t index) {
      QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
    };
    click(beachIndex + 1);
    ASSERT_TRUE(view->photo() && view->photo()->guid() == hill->guid());
    EXPECT_TRUE(paneShows(editedCrop())) << "the next photo while cropping";
    wc->cancelCrop();
    EXPECT_TRUE(paneShows(QStringLiteral("50 x 40"))) << "the crop given up";
    click(beachIndex);
    EXPECT_TRUE(paneShows(QStringLiteral("120 x 80"))) << "the photo before";

    // Saved over its own file, the photo has the crop in the file and none of its own.
    alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
    QPointer<QFileDialog> panel = openSavePhotoAs();
    ASSERT_TRUE(panel);
    zvtest::typeIntoFileChooser(panel, QFileInfo(file).fileName());
    ASSERT_TRUE(zvtest::waitUntil([&] { return beach->cropRect().isEmpty(); }));
    settle();
    EXPECT_EQ(cropSize->text(), QStringLiteral("None")) << "saved over its own file";
    EXPECT_FALSE(uncrop->isEnabled());
  }
}

// A name typed in the real panel is written as typed however long the person waits before
// pressing Return: the accessory puts the chosen format into the panel's name only as the panel
// comes up, never behind the person's back later.
TEST_F(ZPWindowControllerPrintTest, ANameTypedIsWrittenAsTypedHoweverLongBeforeReturn) {
  showForRealPanel(QStringLiteral("Beach.jpg"), QSize(120, 80), Qt::green);
  QPointer<QFileDialog> panel = openSavePhotoAs();
  ASSERT_TRUE(panel);
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameField, nullptr);
  EXPECT_EQ(nameField->text(), QStringLiteral("Beach.jpg"));
  zvtest::typeIntoFileChooser(panel, QStringLiteral("../out/late.png"), Qt::Key_End);
  settle(300);
  EXPECT_EQ(nameField->text(), QStringLiteral("../out/late.png"));
  QTest::keyClick(nameField, Qt::Key_Return);
  const QString target = home.file(QStringLiteral("out/late.png"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(target).size() == QSize(120, 80); }));
  EXPECT_EQ(QImageReader(target).format(), "png");
  EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files), QStringList{QStringLiteral("late.png")});
}

// Printed through the real print dialog into a PDF file: the photos whose pictures can't be read
// take no place, so every page holds photos that printed, as one per page and as four per page;
// a picture of 1 x 100,000 pixels is no reason to leave a photo out: it prints as a line.
TEST_F(ZPWindowControllerPrintTest, PhotosLeftOutTakeNoPlaceAndEveryPageHoldsPrints) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) << "poppler-utils are needed";
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) << "poppler-utils are needed";
  const QString broken = home.file(QStringLiteral("pictures/broken.jpg"));
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray(4096, 'x')));
  const QString bomb = home.file(QStringLiteral("pictures/bomb.png"));
  ASSERT_TRUE(zvtest::writeFile(bomb, zvtest::pngClaiming(60000, 60000)));
  const QString thin = home.file(QStringLiteral("pictures/thin.png"));
  QImage line(1, 100000, QImage::Format_RGB32);
  line.fill(Qt::black);
  ASSERT_TRUE(line.save(thin));
  const QColor colours[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::magenta, Qt::darkCyan, Qt::darkYellow};
  // Nine photos, three left out among them.
  addPhoto(picture(QStringLiteral("p0.jpg"), QSize(640, 480), colours[0]));
  addPhoto(broken);
  addPhoto(picture(QStringLiteral("p1.jpg"), QSize(480, 640), colours[1]));
  addPhoto(picture(QStringLiteral("p2.jpg"), QSize(640, 480), colours[2]));
  addPhoto(bomb);
  addPhoto(thin);
  addPhoto(picture(QStringLiteral("p3.jpg"), QSize(640, 480), colours[3]));
  addPhoto(broken);
  addPhoto(picture(QStringLiteral("p4.jpg"), QSize(640, 480), colours[4]));
  show({0, 1, 2, 3, 4, 5, 6, 7, 8});
  const struct {
    const char* label;
    qint64 layout;
    int pages;
    std::vector<int> printsOnPage;  // pictures seen on each page
  } cases[] = {
      {"one per page", 0, 6, {1, 1, 1, 1, 1, 1}},
      {"four per page", 4, 2, {4, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString pdf = home.file(QStringLiteral("out/%1.pdf").arg(c.layout));
    QDir().mkpath(QFileInfo(pdf).path());
    alerts.clear();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Selected…")));
    ASSERT_NO_FATAL_FAILURE(printIntoPdfThroughTheDialog(pdf, c.layout));
    ASSERT_TRUE(waitForPrintedPdf(pdf));
    settle();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Some photos weren't printed. | The pictures of these photos can't be "
                                                 "read, so they are left out: broken.jpg, bomb.png, broken.jpg")});
    ASSERT_EQ(pdfPageCount(pdf), c.pages);
    for (int page = 1; page <= c.pages; ++page) {
      SCOPED_TRACE(page);
      const QImage image = pdfPage(pdf, page);
      ASSERT_FALSE(image.isNull());
      EXPECT_GT(inkedPixels(image), 0) << "a blank page";
    }
    if (c.layout == 0) {
      // The thin picture has its own page (the fourth print): a line down its middle.
      const QImage page = pdfPage(pdf, 4);
      const int inked = inkedPixels(page);
      EXPECT_GT(inked, page.height() / 2) << "the line runs down the page";
      EXPECT_LT(inked, page.height() * 4) << "one line, no more";
    } else {
      // Four per page: the second page holds the last two prints in its first two cells.
      const QImage page = pdfPage(pdf, 2);
      for (const QColor& colour : {colours[3], colours[4]}) {
        int top = 0, bottom = 0;
        for (int y = 0; y < page.height(); y += 2)
          for (int x = 0; x < page.width(); x += 2)
            if (zvtest::coloursNear(page.pixel(x, y), colour.rgb(), 40)) ++(y < page.height() / 2 ? top : bottom);
        EXPECT_GT(top, 0) << colour.name().toStdString();
        EXPECT_EQ(bottom, 0) << colour.name().toStdString();
      }
    }
  }
}

// A print that leaves a photo out and ends before its progress window was due: the progress
// window never comes up afterwards, also while the alert naming the photo waits past that delay,
// and the alert takes Return.
TEST_F(ZPWindowControllerPrintTest, AShortJobsProgressWindowNeverComesUpOverItsAlert) {
  RealAlerts realAlerts;
  addPhoto(picture(QStringLiteral("small.jpg"), QSize(64, 48), Qt::red));
  const QString broken = home.file(QStringLiteral("pictures/broken.jpg"));
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray(4096, 'x')));
  addPhoto(broken);
  show({0, 1});
  const QString pdf = home.file(QStringLiteral("out/short.pdf"));
  QDir().mkpath(QFileInfo(pdf).path());

  // The alert runs its own event loop: it is watched and answered from a timer, well after every
  // delay a progress window could have had.
  AlertReturnWatch watch;
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Selected…")));
  ASSERT_NO_FATAL_FAILURE(printIntoPdfThroughTheDialog(pdf, 0));
  ASSERT_TRUE(zvtest::waitUntil([&] { return watch.answered(); }, 30000));
  settle(2 * ZPPrintView::kProgressDelayMs);
  EXPECT_EQ(watch.asked,
            QStringLiteral("Some photos weren't printed. | The pictures of these photos can't be read, so they "
                           "are left out: broken.jpg"));
  EXPECT_FALSE(watch.progressOverAlert) << "the progress window came up over the alert after the job had ended";
  EXPECT_FALSE(watch.stuck) << "the alert did not take Return";
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "a progress window is left up";
  EXPECT_EQ(pdfPageCount(pdf), 1);
}

// A save takes the format, size and quality when it is asked: while it waits on the save queue,
// another format, size and quality chosen in the next Save Photo As panel (which is then
// cancelled) change the settings, not the file the waiting save writes.
TEST_F(ZPWindowControllerPrintTest, AWaitingSaveWritesWithTheSettingsItWasAskedWith) {
  showForRealPanel(QStringLiteral("held.jpg"), QSize(640, 480), Qt::darkGreen);
  const QString target = home.file(QStringLiteral("out/held.jpg"));
  SaveQueueGate gate;
  ASSERT_TRUE(savePhotoAsTyping(target));
  ASSERT_EQ(ZPAppSettings::saveFormat(), ZPSaveFormatViewController::kJpeg);

  // The next panel, as a person uses it: the quality slider to its least, the format to TIFF,
  // the size to the smallest, then Escape.
  QPointer<QFileDialog> panel = openSavePhotoAs();
  ASSERT_TRUE(panel);
  auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
  ASSERT_NE(accessory, nullptr);
  QSlider* quality = accessory->jpegQualitySlider();
  quality->setFocus(Qt::TabFocusReason);
  QTest::keyClick(quality, Qt::Key_Home);
  for (QComboBox* popUp : {accessory->formatButton(), accessory->sizeButton()}) {
    popUp->setFocus(Qt::TabFocusReason);
    QTest::keyClick(popUp, Qt::Key_End);
  }
  EXPECT_EQ(ZPAppSettings::saveFormat(), ZPSaveFormatViewController::kTiff);
  EXPECT_EQ(ZPAppSettings::saveSizeOption(), 4);
  EXPECT_DOUBLE_EQ(ZPAppSettings::saveJpeg(), 0);
  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !panel || !panel->isVisible(); }));

  settle(50);
  EXPECT_FALSE(QFile::exists(target)) << "the save went before the gate opened";
  gate.release();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }, 60000));
  QImageReader written(target);
  EXPECT_EQ(written.format(), QByteArray("jpeg"));
  EXPECT_EQ(written.size(), QSize(640, 480)) << "written at the size chosen later";
  // Quality 7 of 10, not the least: a solid picture keeps its colour closely.
  const QImage image(target);
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(zvtest::coloursNear(image.pixel(320, 240), QColor(Qt::darkGreen).rgb(), 6));
  EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("held.jpg")});
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// A print takes its settings when it starts: a crop size chosen from the Photos menu while the
// job is held at its second photo changes nothing of the pages it prints after it.
TEST_F(ZPWindowControllerPrintTest, ARunningPrintKeepsTheSettingsItStartedWith) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) << "poppler-utils are needed";
  // Three photos cropped alike to the 4 x 6 proportion; printed with no crop size, each takes its
  // page the same way.
  for (const QColor& colour : {QColor(Qt::red), QColor(Qt::blue), QColor(Qt::darkGreen)}) {
    auto photo = addPhoto(picture(QStringLiteral("%1.jpg").arg(colour.name().mid(1)), QSize(640, 480), colour));
    photo->setCropRect(QRectF(20, 40, 600, 400));
  }
  show({0, 1, 2});
  const QString pdf = home.file(QStringLiteral("out/held.pdf"));
  QDir().mkpath(QFileInfo(pdf).path());
  zvtest::JobLatch latch("print", 1);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Selected…")));
  ASSERT_NO_FATAL_FAILURE(printIntoPdfThroughTheDialog(pdf, 0));
  ASSERT_TRUE(latch.waitUntilHeld());
  ASSERT_TRUE(zvtest::chooseMenuPath(
      wc->window(), {QStringLiteral("&Photos"), QStringLiteral("Crop Size"), QStringLiteral("4 × 6")}));
  EXPECT_EQ(ZPAppSettings::cropSize(), 3);
  latch.release();
  ASSERT_TRUE(zvtest::waitUntil(
      [&] {
        return QFile::exists(pdf) && wc->parts().print->printJobView() &&
               !wc->parts().print->printJobView()->isPrinting();
      },
      60000));
  wc->imageView()->cancelCrop();
  ASSERT_EQ(pdfPageCount(pdf), 3);
  // The width of what is printed on a page, in points.
  auto printedWidth = [&](int page) {
    const QImage image = pdfPage(pdf, page);
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 235) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return right - left + 1;
  };
  const int first = printedWidth(1);
  EXPECT_GT(first, 0);
  for (int page : {2, 3})
    EXPECT_NEAR(printedWidth(page), first, 2) << "page " << page << " took the crop size chosen while the job ran";
}

// A photo whose file was replaced by a named pipe (its size known from before) is a photo whose
// picture can't be read, and nothing waits on the pipe for it: File > Save Photo As… writes
// nothing and says the save failed, File > Print Selected… prints the others and names it.
TEST_F(ZPWindowControllerPrintTest, APhotoWhoseFileIsAPipeIsSaidToBeUnreadable) {
  auto piped = showForRealPanel(QStringLiteral("piped.jpg"), QSize(300, 200), Qt::red);
  addPhoto(picture(QStringLiteral("good.jpg"), QSize(300, 200), Qt::blue));
  ASSERT_EQ(piped->fileRef()->photoSize(), QSizeF(300, 200));
  const QString file = piped->fileRef()->path();
  ASSERT_TRUE(QFile::remove(file));
  // Freed when the test ends, so that a worker stuck on it fails the test instead of hanging it.
  zvtest::FifoGuard pipe(file, std::chrono::minutes(2));
  ASSERT_TRUE(pipe.made());
  show({0});
  alerts.clear();
  // Chosen in the grid, the photo shows that its file holds no picture: Save Photo As… says so at
  // once, with no panel to answer first.
  QTest::mouseClick(wc->thumbnailView(), Qt::LeftButton, {}, wc->thumbnailView()->rectForPicture(0).center().toPoint());
  settle(50);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
  EXPECT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }, 10000)) << "the save never ended";
  ASSERT_FALSE(alerts.isEmpty());
  EXPECT_EQ(alerts[0], QStringLiteral("Photo save failed. | The image file \"piped.jpg\" can't be read."));
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QFileDialog*>(w) && w->isVisible()) << "a save panel for a file with no picture";

  wc->thumbnailView()->selectIndexes({0, 1});
  const QString pdf = home.file(QStringLiteral("out/selected.pdf"));
  printPanels.print = [&](QPrinter* printer, ZPPrintOptionVC*) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    return true;
  };
  alerts.clear();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Selected…")));
  EXPECT_TRUE(zvtest::waitUntil(
      [&] {
        return QFile::exists(pdf) && wc->parts().print->printJobView() &&
               !wc->parts().print->printJobView()->isPrinting() && !alerts.isEmpty();
      },
      10000))
      << "the print never ended";
  ASSERT_FALSE(alerts.isEmpty());
  EXPECT_EQ(alerts.front(), QStringLiteral("Some photos weren't printed. | The pictures of these photos can't be read, "
                                           "so they are left out: piped.jpg"));
  EXPECT_EQ(wc->parts().print->printJobView()->printedPhotoCount(), 1);
  pipe.free();
  EXPECT_FALSE(pipe.readerWasHeld()) << "a worker waited on the pipe";
}

// Save Photo As writes the picture the photo showed when the panel was answered, also when no
// rendering of it was cached then: a rendering the window caches later, after an edit made while
// the save waits its turn (here Clear Crop), is not what was asked for.
TEST_F(ZPWindowControllerPrintTest, ASaveWaitingItsTurnWritesThePictureAskedForNotOneCachedLater) {
  KXFilePanel::setResponder({});
  ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kPng);  // the pixels come back as written
  // Red up to x = 30, blue beyond; the crop keeps the red half.
  auto photo = addPhoto(writeHalvesPng(home.file(QStringLiteral("pictures/Halves.png")), QSize(60, 40), 30));
  photo->setCropRect(QRectF(0, 0, 30, 40));
  show({0});
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  settle(50);
  wc->library()->imageCache().removeAll();
  ASSERT_TRUE(photo->cachedRenderedImage().isNull());
  const QString copy = home.file(QStringLiteral("out/Left.png"));
  {
    SaveQueueGate gate;
    ASSERT_TRUE(savePhotoAsTyping(copy));
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Clear Crop")));
    ASSERT_TRUE(photo->cropRect().isEmpty());
    // The photo as it is now is rendered into the cache, as the window showing it does.
    photo->requestRenderedImage([](const QImage&) {});
    ASSERT_TRUE(zvtest::waitUntil([&] { return photo->cachedRenderedImage().size() == QSize(60, 40); }));
  }
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }, 60000));
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.peek(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
  const QImage written(copy);
  ASSERT_EQ(written.size(), QSize(30, 40));
  for (const QPoint at : {QPoint(1, 1), QPoint(28, 20)})
    EXPECT_TRUE(printTestSameColour(written.pixelColor(at), Qt::red)) << written.pixelColor(at).name().toStdString();
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// PNG chosen in the pop-up, then the name of a ".jpg" file that is there typed (one holding PNG
// data, as a misnamed download does) and its replace question answered Replace: the typed ".jpg"
// chose JPEG, the question was about that file, and what replaces it is JPEG data (its first
// bytes say so), whatever the file held before: neither PNG data under the ".jpg" name nor a PNG
// file beside it.
TEST_F(ZPWindowControllerPrintTest, AJpegNameReplacedAfterItsQuestionHoldsJpegData) {
  showForRealPanel(QStringLiteral("Beach.jpg"), QSize(120, 80), Qt::green);
  const QString target = writeHalvesPng(home.file(QStringLiteral("out/Old.jpg")), QSize(50, 50), 25);
  ASSERT_EQ(zvtest::readFile(target).left(4), QByteArray("\x89PNG"));
  alerts.clear();
  alertAnswer = [](const KXAlertRequest&) { return 0; };  // Replace
  QPointer<QFileDialog> panel = openSavePhotoAs();
  ASSERT_TRUE(panel);
  auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
  ASSERT_NE(accessory, nullptr);
  QComboBox* format = accessory->formatButton();
  format->setFocus();
  while (format->currentText() != QStringLiteral("PNG") && format->currentIndex() < format->count() - 1)
    QTest::keyClick(format, Qt::Key_Down);
  ASSERT_EQ(ZPAppSettings::saveFormat(), ZPSaveFormatViewController::kPng);
  zvtest::typeIntoFileChooser(panel, target);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !panel || !panel->isVisible(); }));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }, 60000));
  settle(50);
  ASSERT_EQ(alerts.size(), 1) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("\"Old.jpg\" already exists."))) << alerts[0].toStdString();
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.peek(3), QByteArray("\xFF\xD8\xFF", 3)) << "JPEG data";
  EXPECT_EQ(QImage(target).size(), QSize(120, 80));
  EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("Old.jpg")});
  EXPECT_EQ(ZPAppSettings::saveFormat(), ZPSaveFormatViewController::kJpeg);
}

// One wide photo printed from File > Print Selected… into a PDF file through the print dialog, on
// the A4 page of the print settings: with Fill page it is one print, turned to fill the page's
// length, centred on the page within its margins; with two per page it fills the first cell, the
// upper half, centred there, and the second cell stays blank.
TEST_F(ZPWindowControllerPrintTest, OnePhotoLandsCentredInItsCellWithinThePagesMargins) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) << "poppler-utils are needed";
  addPhoto(picture(QStringLiteral("wide.jpg"), QSize(2560, 1600), Qt::red));
  show({0});
  const struct {
    const char* label;
    qint64 layout;
    bool upperHalf;
  } cases[] = {{"fill page", 0, false}, {"two per page", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString pdf = home.file(QStringLiteral("out/one-%1.pdf").arg(c.layout));
    QDir().mkpath(QFileInfo(pdf).path());
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Selected…")));
    ASSERT_NO_FATAL_FAILURE(printIntoPdfThroughTheDialog(pdf, c.layout));
    ASSERT_TRUE(waitForPrintedPdf(pdf));
    settle();
    const QImage page = pdfPage(pdf, 1);
    ASSERT_EQ(page.size(), QSize(595, 842)) << "an A4 page at 72 dots per inch";
    QRect ink;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x)
        if (qGray(page.pixel(x, y)) < 235) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // Margins on every side, the same left and right.
    EXPECT_GT(ink.left(), 0);
    EXPECT_GT(ink.top(), 0);
    EXPECT_LT(ink.right(), page.width() - 1);
    EXPECT_LT(ink.bottom(), page.height() - 1);
    EXPECT_NEAR(ink.left(), page.width() - 1 - ink.right(), 2);
    if (c.upperHalf) {
      EXPECT_LT(ink.bottom(), page.height() / 2) << "the second cell is blank";
      EXPECT_GT(ink.width(), ink.height()) << "straight";
    } else {
      EXPECT_NEAR(ink.top(), page.height() - 1 - ink.bottom(), 2) << "centred down the page";
      EXPECT_GT(ink.height(), ink.width()) << "turned to fill the page's length";
    }
  }
}

// File > Print Folder… over photos whose sizes were never learnt (a drawing sized in its font's
// units, which only building it tells, and a JPEG) reads none of them on the main thread: the
// sizes are read on the header worker while a progress window holds the window, the print dialog
// comes up once they are known, and both photos are printed.
TEST_F(ZPWindowControllerPrintTest, PrintingPhotosOfUnknownSizeReadsThemOnAWorker) {
  const QString drawing = home.file(QStringLiteral("pictures/em.svg"));
  ASSERT_TRUE(zvtest::writeFile(drawing, QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40em\" "
                                                           "height=\"30em\"><rect width=\"100%\" height=\"100%\" "
                                                           "fill=\"#0000ff\"/></svg>")));
  const ZPPhotoList unknown = {addPhoto(drawing),
                               addPhoto(picture(QStringLiteral("unmeasured.jpg"), QSize(640, 480), Qt::red))};
  const QString pdf = home.file(QStringLiteral("out/unknown.pdf"));
  int panels = 0;
  printPanels.print = [&](QPrinter* printer, ZPPrintOptionVC*) {
    ++panels;
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    return true;
  };
  struct DelayRestored {
    ~DelayRestored() { KXJobProgress::setDelayForTesting(-1); }
  } delayRestored;
  KXJobProgress::setDelayForTesting(0);
  const int mainReads = ZPFileRef::sizeReadsOnMainThread();
  {
    // Every header read waits here, the panes' too, until the command has shown it waits.
    zvtest::JobLatch latch("header");
    show({0});
    for (const auto& photo : unknown) ASSERT_TRUE(photo->fileRef()->knownPhotoSize().isEmpty());
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Folder…")));
    ASSERT_TRUE(latch.waitUntilHeld());
    auto* progress = wc->window()->findChild<KXJobProgress*>(QStringLiteral("sizeWaitProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(zvtest::waitUntil([&] { return progress->isVisible(); }));
    EXPECT_EQ(panels, 0) << "the dialog waits for the sizes";
  }
  ASSERT_TRUE(waitForPrintedPdf(pdf));
  EXPECT_EQ(panels, 1);
  EXPECT_EQ(wc->parts().print->printJobView()->printedPhotoCount(), int(rome->photos().size()));
  EXPECT_EQ(ZPFileRef::sizeReadsOnMainThread(), mainReads) << "no size is read on the main thread";
  for (const auto& photo : unknown) EXPECT_FALSE(photo->fileRef()->knownPhotoSize().isEmpty());
  const auto* progress = wc->window()->findChild<KXJobProgress*>(QStringLiteral("sizeWaitProgress"));
  EXPECT_TRUE(!progress || !progress->isVisible());
}

namespace {

// A disc of yellow at 44 % opacity on a clear ground (a soft logo), 80 x 80 pixels, its centre
// at (40, 40); the file.
QString translucentDisc(const QString& file) {
  QDir().mkpath(QFileInfo(file).path());
  QImage image(80, 80, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 0, 112));
  painter.drawEllipse(QPointF(40, 40), 30, 30);
  painter.end();
  EXPECT_TRUE(image.save(file, "PNG"));
  return file;
}

bool translucentNear(QColor seen, QColor wanted, int tolerance) {
  return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance &&
         std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

}  // namespace

// A copy in a format without transparency shows a partly transparent picture over white, as
// image editors flatten it: Save Photo As in JPEG through the real panel, with and without an
// effect and a crop, gives the disc as yellow over white, as do a PDF copy and a print into a
// PDF file. PNG and TIFF copies keep the picture's transparency.
TEST_F(ZPWindowControllerPrintTest, ACopyWithoutTransparencyShowsThePictureOverWhite) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) << "poppler-utils are needed";
  KXFilePanel::setResponder({});
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  auto photo = addPhoto(translucentDisc(home.file(QStringLiteral("pictures/logo.png"))));
  const QColor overWhite(255, 255, 143);  // 44 % of yellow over white
  ZPFilterEntry blur(QStringLiteral("CIGaussianBlur"));
  blur.setValue(QStringLiteral("inputRadius"), 2.0);
  const struct {
    const char* label;
    ZPEffectChain effects;
    QRectF crop;  // the disc's centre is the copy's centre either way
  } cases[] = {
      {"plain", {}, QRectF()},
      {"with an effect", {blur}, QRectF()},
      {"cropped", {}, QRectF(20, 20, 40, 40)},
      {"cropped, with an effect", {blur}, QRectF(20, 20, 40, 40)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    photo->setFilterDicts(c.effects);
    photo->setCropRect(c.crop, c.crop.isEmpty() ? QSizeF() : QSizeF(80, 80));
    photo->updateForFilters();
    show({0});
    const QSize size = c.crop.isEmpty() ? QSize(80, 80) : QSize(40, 40);
    const QPoint centre(size.width() / 2, size.height() / 2);
    for (const qint64 format : {ZPSaveFormatViewController::kJpeg, ZPSaveFormatViewController::kPdf,
                                ZPSaveFormatViewController::kPng, ZPSaveFormatViewController::kTiff}) {
      const QString extension = ZPSaveFormatViewController::extensionForFormat(format);
      SCOPED_TRACE(extension.toStdString());
      ZPAppSettings::setSaveFormat(format);
      const QString target = home.file(QStringLiteral("out/copy%1.%2").arg(++n).arg(extension));
      ASSERT_TRUE(savePhotoAsTyping(target));
      ASSERT_TRUE(zvtest::waitUntil([&] { return QFileInfo::exists(target) && !wc->parts().save->hasPendingSaves(); }));
      settle(20);
      const QImage copy = format == ZPSaveFormatViewController::kPdf ? pdfPage(target, 1) : QImage(target);
      ASSERT_EQ(copy.size(), size);
      const QColor seen = copy.pixelColor(centre);
      if (format == ZPSaveFormatViewController::kJpeg || format == ZPSaveFormatViewController::kPdf) {
        EXPECT_TRUE(translucentNear(seen, overWhite, 6))
            << "the disc shows as " << seen.name().toStdString() << ", not as yellow over white";
        if (c.crop.isEmpty()) {
          EXPECT_TRUE(translucentNear(copy.pixelColor(1, 1), Qt::white, 4))
              << "the clear ground shows as " << copy.pixelColor(1, 1).name(QColor::HexArgb).toStdString();
        }
      } else {
        EXPECT_TRUE(copy.hasAlphaChannel());
        EXPECT_NEAR(seen.alpha(), 112, 3) << "the disc stays partly transparent";
        EXPECT_TRUE(translucentNear(seen, QColor(255, 255, 0), 3)) << seen.name().toStdString();
        if (c.crop.isEmpty()) {
          EXPECT_EQ(qAlpha(copy.pixel(1, 1)), 0) << "the clear ground stays clear";
        }
      }
    }
  }

  // Printed, the paper shows through the disc: nowhere on the page is it dark.
  const QString pdf = home.file(QStringLiteral("out/printed.pdf"));
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Print Selected…")));
  ASSERT_NO_FATAL_FAILURE(printIntoPdfThroughTheDialog(pdf, 0));
  ASSERT_TRUE(waitForPrintedPdf(pdf));
  settle();
  const QImage page = pdfPage(pdf, 1);
  ASSERT_FALSE(page.isNull());
  int disc = 0, dark = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor seen = page.pixelColor(x, y);
      if (translucentNear(seen, overWhite, 8)) ++disc;
      if (qGray(page.pixel(x, y)) < 160) ++dark;
    }
  EXPECT_GT(disc, 1000) << "the disc is printed as yellow over the paper";
  EXPECT_EQ(dark, 0) << "nothing of it is printed dark";
}

// A name the chosen format changes ("beach" typed with JPEG chosen is "beach.jpg") that lands on
// a file already there is
// replaced only after the question about that file, in the real panel: Cancel keeps the file and
// writes nothing, Replace writes the JPEG over it.
TEST_F(ZPWindowControllerPrintTest, ANameTheFormatChangesIsAskedAboutBeforeItReplacesAFile) {
  showForRealPanel(QStringLiteral("Beach.jpg"), QSize(120, 80), Qt::green);
  const QString existing = home.file(QStringLiteral("out/beach.jpg"));
  const struct {
    const char* label;
    const char* typed;
    bool jpegChosenAfter;  // JPEG chosen in the accessory after typing, else before
  } cases[] = {
      {"JPEG chosen, then beach typed", "beach", false},
  };
  RealAlerts realAlerts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* answer : {"Cancel", "Replace"}) {
      SCOPED_TRACE(answer);
      ASSERT_TRUE(zvtest::writeFile(existing, "someone's beach"));
      ZPAppSettings::setSaveFormat(c.jpegChosenAfter ? ZPSaveFormatViewController::kPng
                                                     : ZPSaveFormatViewController::kJpeg);
      QPointer<QFileDialog> panel = openSavePhotoAs();
      ASSERT_TRUE(panel);
      auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
      auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_TRUE(accessory && nameField);
      const auto chooseJpeg = [&] {
        QComboBox* format = accessory->formatButton();
        format->setFocus();
        QTest::keyClick(format, Qt::Key_Home);
        ASSERT_EQ(format->currentText(), QStringLiteral("JPEG"));
      };
      if (!c.jpegChosenAfter) {
        ASSERT_NO_FATAL_FAILURE(chooseJpeg());
      }
      zvtest::typeIntoFileChooser(panel, QStringLiteral("../out/") + QString::fromLatin1(c.typed), Qt::Key_End);
      if (c.jpegChosenAfter) {
        ASSERT_NO_FATAL_FAILURE(chooseJpeg());
        EXPECT_EQ(nameField->text(), QStringLiteral("../out/beach.jpg"));
        nameField->setFocus();
      }
      AlertClicker clicker{QString::fromLatin1(answer)};
      QTest::keyClick(nameField, Qt::Key_Return);
      ASSERT_TRUE(zvtest::waitUntil([&] { return clicker.clicked || !panel || !panel->isVisible(); }, 5000));
      EXPECT_TRUE(clicker.asked.startsWith(QStringLiteral("\"beach.jpg\" already exists. Do you want to replace it?")))
          << "asked: " << clicker.asked.toStdString();
      const bool replaced = QString::fromLatin1(answer) == QStringLiteral("Replace");
      if (replaced) {
        ASSERT_TRUE(zvtest::waitUntil([&] { return QImage(existing).size() == QSize(120, 80); }));
        EXPECT_EQ(QImageReader(existing).format(), "jpeg");
      } else {
        settle(100);
        EXPECT_EQ(zvtest::readFile(existing), QByteArray("someone's beach"));
        if (panel && panel->isVisible()) panel->reject();
      }
      ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
      settle(50);
      EXPECT_EQ(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files),
                QStringList{QStringLiteral("beach.jpg")});
    }
  }
}
