#include "CameraPhoto.h"
#include "FifoGuard.h"
#include "FileChooserDriver.h"
#include "ImageIO.h"
#include "JobLatch.h"
#include "KXFileOps.h"
#include "KXFilePanel.h"
#include "KXJobProgress.h"
#include "KXStringOps.h"
#include "ZPAppSettings.h"
#include "ZPDisplayImages.h"
#include "ZPEmailFormatDialog.h"
#include "ZPEmailer.h"
#include "ZPFileRef.h"
#include "ZPPhoto.h"
#include "ZPSaveFormatViewController.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowEmail.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <atomic>
#include <ctime>
#include <set>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A library window over generated photos, a private temporary folder and a fake xdg-email
// first on PATH that records its arguments (NUL-separated) and exits with a chosen code.
class ZPWindowControllerEmailTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    savedPath = qgetenv("PATH");
    savedTmp = qgetenv("TMPDIR");
    savedFormat = ZPAppSettings::saveFormat();
    savedSize = ZPAppSettings::saveSizeOption();
    ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kJpeg);
    ZPAppSettings::setSaveSizeOption(0);
    tmp = home.file(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    bin = home.file(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile script(bin + QStringLiteral("/xdg-email"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args.tmp\"\n"
        "mv \"$d/args.tmp\" \"$d/args\"\n"
        "exit $(cat \"$d/code\" 2>/dev/null || echo 0)\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    rome = static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get());
  }
  void TearDown() override {
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
    qputenv("PATH", savedPath);
    if (savedTmp.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", savedTmp);
    ZPAppSettings::setSaveFormat(savedFormat);
    ZPAppSettings::setSaveSizeOption(savedSize);
  }
  QString picture(const QString& relative, QSize size, const char* format = "jpeg") {
    const QString file = home.file(QStringLiteral("pictures/") + relative);
    QDir().mkpath(QFileInfo(file).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(QImageWriter(file, format).write(image));
    return file;
  }
  std::shared_ptr<ZPPhoto> addPhoto(const QString& file) {
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file));
    rome->photos().push_back(photo);
    return photo;
  }
  void selectAll() {
    wc->resetList(rome);
    std::set<std::uint32_t> all;
    for (std::uint32_t i = 0; i < rome->photos().size(); ++i) all.insert(i);
    wc->thumbnailView()->selectIndexes(all);
  }
  void setExitCode(int code) {
    QFile f(bin + QStringLiteral("/code"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(code));
  }
  // Runs the e-mail after the sheet's OK; the arguments xdg-email got (empty when it never ran).
  // alertsEnd: an alert ends the run (else only xdg-email's arguments do).
  QStringList email(bool alertsEnd = true) {
    QFile::remove(bin + QStringLiteral("/args"));
    const qsizetype alertsBefore = alerts.size();
    wc->parts().email->emailFormatSheetFinished();
    zvtest::waitUntil(
        [&] { return QFile::exists(bin + QStringLiteral("/args")) || (alertsEnd && alerts.size() > alertsBefore); },
        15000);
    settle(100);
    return sentArguments();
  }
  // The arguments xdg-email got (empty when it never ran).
  QStringList sentArguments() const {
    QFile f(bin + QStringLiteral("/args"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList args;
    for (const QByteArray& part : f.readAll().split('\0'))
      if (!part.isEmpty()) args << QString::fromUtf8(part);
    return args;
  }
  static QStringList attachments(const QStringList& args) {
    QStringList out;
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
      if (args[i] == QLatin1String("--attach")) out << args[i + 1];
    return out;
  }
  // The e-mail sheet once it shows over the window; null when it never does.
  ZPEmailFormatDialog* waitForSheet() const {
    QPointer<ZPEmailFormatDialog> sheet;
    zvtest::waitUntil([&] {
      for (QWidget* w : wc->window()->findChildren<ZPEmailFormatDialog*>())
        if (w->isVisible()) sheet = static_cast<ZPEmailFormatDialog*>(w);
      return !sheet.isNull();
    });
    return sheet;
  }
  QStringList messageFolders() const { return QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  QString tmp, bin;
  QByteArray savedPath, savedTmp;
  qint64 savedFormat = 0, savedSize = 0;
};

}  // namespace

TEST_F(ZPWindowControllerEmailTest, AttachmentsFollowTheRuleAndArriveWhateverTheirNames) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<void(const QStringList& attached)> check;
  };
  const QString own = picture(QStringLiteral("plain/IMG_1.jpg"), QSize(80, 60));
  const QString png = picture(QStringLiteral("plain/Shot.png"), QSize(80, 60), "png");
  const QString camera =
      zvtest::writeCameraPhoto(home.file(QStringLiteral("pictures/camera/IMG_9.jpg")), QSize(80, 60), Qt::darkCyan);
  const QString sameA = picture(QStringLiteral("a/Same.jpg"), QSize(80, 60));
  const QString sameB = picture(QStringLiteral("b/Same.jpg"), QSize(80, 60));
  const QString comma = picture(QStringLiteral("odd/Rome, day 'one'.jpg"), QSize(80, 60));
  const QString hostile = picture(QStringLiteral("odd/x\"$(touch PWNED)`id`\nline.jpg"), QSize(80, 60));
  const std::vector<Case> cases = {
      {"a JPEG without crop goes as its own file", [&] { addPhoto(own); },
       [&](const QStringList& a) { EXPECT_EQ(a, QStringList{own}); }},
      {"with a crop, a copy named after the file", [&] { addPhoto(own)->setCropRect(QRectF(0, 0, 40, 30)); },
       [&](const QStringList& a) {
         ASSERT_EQ(a.size(), 1);
         EXPECT_EQ(QFileInfo(a[0]).fileName(), QStringLiteral("IMG_1.jpg"));
         EXPECT_EQ(QFileInfo(QFileInfo(a[0]).path()).path(), tmp);
         EXPECT_EQ(QImageReader(a[0]).size(), QSize(40, 30));
         // The message's folder is the user's own.
         struct stat st {};
         ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(a[0]).path()).constData(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0700u);
       }},
      {"a converted copy carries what the camera wrote", [&] { addPhoto(camera)->setCropRect(QRectF(0, 0, 40, 30)); },
       [&](const QStringList& a) {
         ASSERT_EQ(a.size(), 1);
         const QMap<QString, QString> copy = zvtest::readMetadata(a[0]);
         EXPECT_EQ(copy.value("Exif.Image.Model"), zvtest::kCameraModel);
         EXPECT_EQ(copy.value("Exif.Photo.LensModel"), zvtest::kCameraLens);
         EXPECT_EQ(copy.value("Exif.Photo.DateTimeOriginal"), zvtest::kCameraTaken);
         EXPECT_FALSE(copy.value("Exif.GPSInfo.GPSLatitude").isEmpty());
         EXPECT_EQ(copy.value("Iptc.Application2.Keywords"), zvtest::kCameraKeyword);
         EXPECT_EQ(copy.value("Exif.Photo.PixelXDimension"), "40");
         EXPECT_EQ(copy.value("Exif.Photo.PixelYDimension"), "30");
         EXPECT_FALSE(copy.contains("thumbnail"));
       }},
      {"a PNG sent as JPEG is converted", [&] { addPhoto(png); },
       [&](const QStringList& a) {
         ASSERT_EQ(a.size(), 1);
         EXPECT_EQ(QFileInfo(a[0]).fileName(), QStringLiteral("Shot.jpg"));
         EXPECT_EQ(QImageReader(a[0]).format(), QByteArray("jpeg"));
       }},
      {"two copies of one name get unique names",
       [&] {
         addPhoto(sameA)->setCropRect(QRectF(0, 0, 40, 30));
         addPhoto(sameB)->setCropRect(QRectF(0, 0, 40, 30));
       },
       [&](const QStringList& a) {
         ASSERT_EQ(a.size(), 2);
         EXPECT_NE(a[0], a[1]);
         EXPECT_TRUE(QFile::exists(a[0]) && QFile::exists(a[1]));
       }},
      {"a comma or apostrophe goes as a safe link", [&] { addPhoto(comma); },
       [&](const QStringList& a) {
         ASSERT_EQ(a.size(), 1);
         EXPECT_FALSE(ZPEmailer::needsCarriableName(a[0])) << a[0].toStdString();
         struct stat x {
         }, y{};
         ASSERT_EQ(::stat(QFile::encodeName(a[0]).constData(), &x), 0);
         ASSERT_EQ(::stat(QFile::encodeName(comma).constData(), &y), 0);
         EXPECT_EQ(x.st_ino, y.st_ino);
       }},
      {"quotes, a newline and $(...) run nothing", [&] { addPhoto(hostile); },
       [&](const QStringList& a) {
         ASSERT_EQ(a.size(), 1);
         EXPECT_FALSE(ZPEmailer::needsCarriableName(a[0]));
         QFile got(a[0]), want(hostile);
         ASSERT_TRUE(got.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly));
         EXPECT_EQ(got.readAll(), want.readAll());
         EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("PWNED"))));
         EXPECT_FALSE(QFile::exists(QStringLiteral("PWNED")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rome->photos().clear();
    c.setUp();
    selectAll();
    const QStringList args = email();
    ASSERT_GE(args.size(), 3);
    EXPECT_EQ(args.mid(0, 3), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                           ZPEmailer::subjectFor(attachments(args).size())}));
    c.check(attachments(args));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
  }
  EXPECT_EQ(ZPEmailer::subjectFor(1), QStringLiteral("A pretty good photo"));
  EXPECT_EQ(ZPEmailer::subjectFor(2), QStringLiteral("Some pretty good photos"));
}

// Whether a photo goes as its own file, and what its copy is called, follow the program's one
// rule for names: the extension follows the last dot unless that dot starts the name. A copy's
// name then drops its dots, as every free name made in a folder does.
TEST_F(ZPWindowControllerEmailTest, TrickyNamesAreSplitByTheOneRule) {
  struct Case {
    const char* file;
    const char* attached;  // the copy's name, or null when the file goes as itself
  };
  const Case cases[] = {
      {".hidden", "hidden.jpg"}, {".jpg", "jpg.jpg"},        {"a.", "a.jpg"},
      {"St. Mawes", "St.jpg"},   {"St. Mawes.jpg", nullptr}, {"photo.JPG", nullptr},
      {".x.jpg", nullptr},       {"a.tar.gz", "atar.jpg"},   {"Łódź.png", "Łódź.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    rome->photos().clear();
    const QString file = picture(QStringLiteral("tricky/") + QString::fromUtf8(c.file), QSize(80, 60));
    addPhoto(file);
    selectAll();
    const QStringList attached = attachments(email());
    ASSERT_EQ(attached.size(), 1);
    if (!c.attached) {
      EXPECT_EQ(attached[0], file);
    } else {
      EXPECT_EQ(QFileInfo(attached[0]).fileName(), QString::fromUtf8(c.attached));
      EXPECT_EQ(QFileInfo(QFileInfo(attached[0]).path()).path(), tmp);
      EXPECT_EQ(QImageReader(attached[0]).format(), QByteArray("jpeg"));
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
  }
}

TEST_F(ZPWindowControllerEmailTest, FailuresAlertAndLeaveNoMessageFolder) {
  addPhoto(picture(QStringLiteral("IMG_1.jpg"), QSize(80, 60)))->setCropRect(QRectF(0, 0, 40, 30));
  selectAll();

  // xdg-email fails: the alert, and the copies go.
  setExitCode(4);
  email();
  // The fake writes its arguments before it exits: the alert follows the exit.
  zvtest::waitUntil([&] { return !alerts.isEmpty() && messageFolders().isEmpty(); }, 15000);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Can't send email. | "))) << alerts[0].toStdString();
  EXPECT_TRUE(messageFolders().isEmpty());

  // No xdg-email at all.
  alerts.clear();
  qputenv("PATH", QFile::encodeName(home.file(QStringLiteral("empty"))));
  EXPECT_TRUE(email().isEmpty());
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Can't send email. | ")));
  EXPECT_TRUE(messageFolders().isEmpty());

  // The message folder can't be made (as on a full disk).
  alerts.clear();
  setExitCode(0);
  qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);
  // A temporary folder where no folder can be made, as on a full disk.
  const QString blocked = home.file(QStringLiteral("blocked/tmp"));
  QDir().mkpath(QFileInfo(blocked).path());
  QFile block(blocked);
  ASSERT_TRUE(block.open(QIODevice::WriteOnly));
  block.close();
  qputenv("TMPDIR", QFile::encodeName(blocked));
  EXPECT_TRUE(email().isEmpty());
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Can't save photos. | I was not able to save the photos")))
      << alerts[0].toStdString();
}

TEST_F(ZPWindowControllerEmailTest, ALostPhotoIsLeftOutAndNamed) {
  const QString kept = picture(QStringLiteral("Kept.jpg"), QSize(80, 60));
  const QString gone = picture(QStringLiteral("Gone.jpg"), QSize(80, 60));
  addPhoto(kept);
  addPhoto(gone);
  QFile::remove(gone);
  selectAll();
  const QStringList args = email(false);
  EXPECT_EQ(attachments(args), QStringList{kept});
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("Gone.jpg")));
}

// File > E-mail Photos… of a photo whose file was replaced by a named pipe, as PNG (so that a copy
// would be rendered from it): it is left out and named as a missing one is, without waiting on
// the pipe, and the other photo goes.
TEST_F(ZPWindowControllerEmailTest, APhotoWhoseFileIsAPipeIsLeftOutAndNamed) {
  ZPAppSettings::setSaveFormat(2);  // PNG
  addPhoto(picture(QStringLiteral("Kept.jpg"), QSize(80, 60)));
  const QString piped = picture(QStringLiteral("Piped.jpg"), QSize(80, 60));
  addPhoto(piped);
  ASSERT_TRUE(QFile::remove(piped));
  // Freed when the test ends, so that a worker stuck on it fails the test instead of hanging it.
  zvtest::FifoGuard pipe(piped, std::chrono::minutes(2));
  ASSERT_TRUE(pipe.made());
  selectAll();
  QFile::remove(bin + QStringLiteral("/args"));
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("E-mail Photos…")));
  const QPointer<ZPEmailFormatDialog> sheet = waitForSheet();
  ASSERT_TRUE(sheet);
  QTest::keyClick(sheet, Qt::Key_Return);
  EXPECT_TRUE(zvtest::waitUntil([&] { return QFile::exists(bin + QStringLiteral("/args")); }, 15000))
      << "the message never went";
  const QStringList sent = attachments(sentArguments());
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(QFileInfo(sent[0]).fileName(), QStringLiteral("Kept.png"));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].contains(QStringLiteral("Piped.jpg"))) << alerts[0].toStdString();
  pipe.free();
  EXPECT_FALSE(pipe.readerWasHeld()) << "a worker waited on the pipe";
}

// File > E-mail Photos… of a drawing whose opening doesn't settle its size (its style sets it),
// its size not learnt yet when the command comes: the sheet comes up and the copy is made at the
// drawing's size with nothing of the file read on the main thread.
TEST_F(ZPWindowControllerEmailTest, APhotoOfUnknownSizeIsMeasuredOffTheMainThread) {
  ZPAppSettings::setSaveFormat(2);  // PNG
  const QString styled = home.file(QStringLiteral("pictures/styled.svg"));
  ASSERT_TRUE(zvtest::writeFile(styled,
                                "<svg style='width:64px' xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
                                "height=\"48\"><rect width=\"64\" height=\"48\" fill=\"#0000ff\"/></svg>\n"));
  addPhoto(styled);
  int mainThreadReads = 0;
  const ImageIO::ReadWhileWanted counted([&] {
    ++mainThreadReads;
    return true;
  });
  {
    // The header reads of the selection wait, so the size is still unknown when the command comes.
    zvtest::JobLatch headers("header");
    selectAll();
    settle(20);
    ASSERT_TRUE(rome->photos().back()->fileRef()->knownPhotoSize().isEmpty());
    QFile::remove(bin + QStringLiteral("/args"));
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("E-mail Photos…")));
  }
  const QPointer<ZPEmailFormatDialog> sheet = waitForSheet();
  ASSERT_TRUE(sheet);
  QTest::keyClick(sheet, Qt::Key_Return);
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(bin + QStringLiteral("/args")); }, 15000));
  const QStringList sent = attachments(sentArguments());
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(QImageReader(sent[0]).size(), QSize(64, 48));
  EXPECT_EQ(mainThreadReads, 0);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// Photos whose sizes are not known yet when the sheet's OK comes (a JPEG, and a drawing whose
// opening doesn't settle its size) are measured off the main thread (the model's request for
// their pictures reads them on the header worker): nothing of their files is read on the main
// thread, and each copy has its photo's size.
TEST_F(ZPWindowControllerEmailTest, CopiesOfPhotosOfUnknownSizeAreMeasuredByTheWorker) {
  ZPAppSettings::setSaveFormat(2);  // PNG
  const QString styled = home.file(QStringLiteral("pictures/styled.svg"));
  ASSERT_TRUE(zvtest::writeFile(styled,
                                "<svg style='width:64px' xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
                                "height=\"48\"><rect width=\"64\" height=\"48\" fill=\"#0000ff\"/></svg>\n"));
  addPhoto(picture(QStringLiteral("Kept.jpg"), QSize(80, 60)));
  addPhoto(styled);
  int mainThreadReads = 0;
  const ImageIO::ReadWhileWanted counted([&] {
    ++mainThreadReads;
    return true;
  });
  QStringList args;
  {
    zvtest::JobLatch headers("header");
    selectAll();
    settle(20);
    ASSERT_TRUE(rome->photos().back()->fileRef()->knownPhotoSize().isEmpty());
  }
  args = email();
  const QStringList sent = attachments(args);
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(QImageReader(sent[0]).size(), QSize(80, 60));
  EXPECT_EQ(QImageReader(sent[1]).size(), QSize(64, 48));
  EXPECT_EQ(mainThreadReads, 0);
}

// The quality field is part of the JPEG options: it shows while JPEG is the chosen format and
// goes with the other formats, chosen from the format pop-up by the keyboard.
TEST_F(ZPWindowControllerEmailTest, TheQualityFieldShowsOnlyForJpeg) {
  const qint64 savedFormat = ZPAppSettings::saveFormat();
  ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kJpeg);
  ZPEmailFormatDialog* sheet = ZPEmailFormatDialog::getEmailFormat(wc->window(), QSizeF(3000, 2000), {});
  QPointer<ZPEmailFormatDialog> guard(sheet);
  settle(20);
  QComboBox* format = sheet->formatView()->formatButton();
  format->setFocus();
  struct Step {
    int key;
    const char* format;
    bool field;
  };
  const Step steps[] = {{0, "JPEG", true},
                        {Qt::Key_Down, "PDF", false},
                        {Qt::Key_Down, "PNG", false},
                        {Qt::Key_Down, "TIFF", false},
                        {Qt::Key_Home, "JPEG", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.format);
    if (step.key) QTest::keyClick(format, Qt::Key(step.key));
    settle(5);
    EXPECT_EQ(format->currentText(), QString::fromLatin1(step.format));
    EXPECT_EQ(sheet->qualityField()->isVisible(), step.field);
  }
  sheet->reject();
  settle(20);
  EXPECT_TRUE(guard.isNull());
  ZPAppSettings::setSaveFormat(savedFormat);
}

TEST_F(ZPWindowControllerEmailTest, TheSheetTakesWholeQualitiesFromZeroToTenOnly) {
  const double savedJpeg = ZPAppSettings::saveJpeg();
  ZPAppSettings::setSaveJpeg(7);
  ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kPng);
  ZPAppSettings::setSaveSizeOption(2);
  bool answered = false, okAnswer = true;
  ZPEmailFormatDialog* sheet = ZPEmailFormatDialog::getEmailFormat(wc->window(), QSizeF(3000, 2000), [&](bool ok) {
    answered = true;
    okAnswer = ok;
  });
  QPointer<ZPEmailFormatDialog> guard(sheet);
  EXPECT_EQ(sheet->formatView()->sizeDescription()->text(), QStringLiteral("1000 x 666"));
  EXPECT_EQ(sheet->formatView()->optionTabView()->currentIndex(), int(ZPSaveFormatViewController::kPng));
  for (const char* bad : {"12", "-1", "4.5", "x"}) {
    sheet->qualityField()->setText(QString::fromLatin1(bad));
    sheet->qualityTextChanged(QString::fromLatin1(bad));
    EXPECT_EQ(ZPAppSettings::saveJpeg(), 7) << bad;
  }
  QTest::keyClicks(sheet->qualityField(), QString());
  sheet->qualityField()->clear();
  QTest::keyClicks(sheet->qualityField(), QStringLiteral("4"));
  EXPECT_EQ(ZPAppSettings::saveJpeg(), 4);
  EXPECT_EQ(sheet->formatView()->jpegQualitySlider()->value(), 4);
  // Cancel keeps the choices made.
  sheet->formatView()->formatButton()->setCurrentIndex(ZPSaveFormatViewController::kTiff);
  sheet->formatView()->changeFormat();
  sheet->reject();
  settle(20);
  EXPECT_TRUE(answered);
  EXPECT_FALSE(okAnswer);
  EXPECT_EQ(ZPAppSettings::saveFormat(), ZPSaveFormatViewController::kTiff);
  EXPECT_TRUE(guard.isNull());
  ZPAppSettings::setSaveJpeg(savedJpeg);
}

// Quality typed into the sheet's field as a person types it, a key at a time: a value outside 0 to
// 10 leaves the quality as it was (though its first digit alone was one), a value inside takes
// it; either way the slider, the setting and the next Save Photo As agree.
TEST_F(ZPWindowControllerEmailTest, ATypedQualityOutsideTheRangeLeavesTheQualityAsItWas) {
  const double savedJpeg = ZPAppSettings::saveJpeg();
  KXFilePanel::setResponder({});
  addPhoto(picture(QStringLiteral("a.jpg"), QSize(300, 200)));
  selectAll();
  const struct {
    const char* typed;
    int quality;
  } cases[] = {{"12", 7}, {"4", 4}, {"-1", 4}, {"10", 10}, {"100", 10}};
  ZPAppSettings::setSaveJpeg(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("E-mail Photos…")));
    QPointer<ZPEmailFormatDialog> sheet;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ZPEmailFormatDialog*>(w); d && d->isVisible()) sheet = d;
      for (QWidget* w : wc->window()->findChildren<ZPEmailFormatDialog*>())
        if (w->isVisible()) sheet = static_cast<ZPEmailFormatDialog*>(w);
      return !sheet.isNull();
    }));
    QLineEdit* field = sheet->qualityField();
    sheet->activateWindow();
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QString::fromLatin1(c.typed));
    QTest::keyClick(field, Qt::Key_Tab);
    settle(5);
    EXPECT_EQ(sheet->formatView()->jpegQualitySlider()->value(), c.quality);
    EXPECT_EQ(ZPAppSettings::saveJpeg(), c.quality);
    EXPECT_EQ(field->text(), QString::number(c.quality)) << "the field shows the quality kept";
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(zvtest::waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
    // The next Save Photo As opens at that quality.
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
    ASSERT_TRUE(accessory);
    EXPECT_EQ(accessory->jpegQualitySlider()->value(), c.quality);
    ASSERT_TRUE(zvtest::cancelFileChooser());
  }
  ZPAppSettings::setSaveJpeg(savedJpeg);
}

namespace {

// Cancel while the copies are being written, by the button or by Escape: the mail program never
// starts, no alert is given and the message folder goes with what was written so far. The job is
// held after its first copy, so Cancel comes while it runs however fast the machine is.
TEST_F(ZPWindowControllerEmailTest, CancelWhileCopiesAreWrittenSendsNothingAndLeavesNothing) {
  constexpr int kPhotos = 4;
  const QString source = picture(QStringLiteral("big.jpg"), QSize(400, 300));
  for (int i = 0; i < kPhotos; ++i) {
    const QString file = home.file(QStringLiteral("pictures/big%1.jpg").arg(i));
    ASSERT_TRUE(QFile::copy(source, file));
    // A crop makes each attachment a rendered copy.
    addPhoto(file)->setCropRect(QRectF(10, 10, 320, 240));
  }
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Cancel button");
    selectAll();
    QFile::remove(bin + QStringLiteral("/args"));
    zvtest::JobLatch latch("email", 1);
    wc->parts().email->emailFormatSheetFinished();
    // The copies start once the model has answered for the pictures.
    QPointer<QProgressDialog> progress;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      return (progress = wc->window()->findChild<QProgressDialog*>(QStringLiteral("emailProgress"))) != nullptr;
    }));
    // Cancelled once the first copy is written and the window is up, as a person would while the
    // bar moves.
    ASSERT_TRUE(latch.waitUntilHeld());
    ASSERT_TRUE(zvtest::waitUntil([&] { return progress && progress->value() == 1 && progress->isVisible(); }, 60000));
    if (byEscape) {
      QTest::keyClick(progress, Qt::Key_Escape);
    } else {
      QPushButton* cancel = progress->findChild<QPushButton*>();
      ASSERT_TRUE(cancel);
      cancel->click();
    }
    latch.release();
    ASSERT_TRUE(zvtest::waitUntil([&] { return progress.isNull(); }, 60000));
    settle(200);
    EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/args")));
    EXPECT_TRUE(messageFolders().isEmpty()) << messageFolders().join(' ').toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
  }
}

// Cancel while the first of several copies is being made (its picture rendered, not yet encoded):
// the worker stops there. Nothing more is encoded or written into the message's folder, which
// goes, and the mail program never starts.
TEST_F(ZPWindowControllerEmailTest, CancelDuringTheFirstCopyMakesNoFurtherCopy) {
  constexpr int kPhotos = 4;
  const QString source = picture(QStringLiteral("first.jpg"), QSize(400, 300));
  for (int i = 0; i < kPhotos; ++i) {
    const QString file = home.file(QStringLiteral("pictures/photo%1.jpg").arg(i));
    ASSERT_TRUE(QFile::copy(source, file));
    addPhoto(file)->setCropRect(QRectF(10, 10, 320, 240));
  }
  selectAll();
  // Every copy written reaches the disk through the durable write's flush of its new file.
  std::atomic<int> copiesWritten{0};
  KXFileOps::setSyncObserverForTesting([&copiesWritten](const QString& path) {
    if (path.endsWith(QLatin1String(".tmp"))) ++copiesWritten;
  });
  // Uncancelled, the message gets every copy.
  EXPECT_EQ(attachments(email()).size(), kPhotos);
  EXPECT_EQ(copiesWritten.load(), kPhotos);
  copiesWritten = 0;
  QFile::remove(bin + QStringLiteral("/args"));
  for (const QString& folder : messageFolders()) QDir(tmp + QLatin1Char('/') + folder).removeRecursively();
  {
    // Held once the first copy's picture is made, before it is written.
    zvtest::JobLatch latch("emailCopy", 0);
    wc->parts().email->emailFormatSheetFinished();
    // The copies start once the model has answered for the pictures.
    QPointer<QProgressDialog> progress;
    ASSERT_TRUE(zvtest::waitUntil([&] {
      return (progress = wc->window()->findChild<QProgressDialog*>(QStringLiteral("emailProgress"))) != nullptr;
    }));
    ASSERT_TRUE(latch.waitUntilHeld());
    ASSERT_TRUE(zvtest::waitUntil([&] { return progress && progress->isVisible(); }, 60000));
    QPushButton* cancel = pushButtonTitled(progress, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    latch.release();
    ASSERT_TRUE(zvtest::waitUntil([&] { return progress.isNull(); }, 60000));
  }
  settle(200);
  KXFileOps::setSyncObserverForTesting({});
  EXPECT_EQ(copiesWritten.load(), 0) << "copies were encoded and written after Cancel";
  EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/args")));
  EXPECT_TRUE(messageFolders().isEmpty()) << messageFolders().join(' ').toStdString();
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

}  // namespace

// A copy that can't be made stops the e-mail with the save alert naming the whole path the copy
// was to have, in the message's own folder (which goes again).
TEST_F(ZPWindowControllerEmailTest, ACopyThatCantBeWrittenIsNamedByItsFullPath) {
  addPhoto(picture(QStringLiteral("IMG_1.jpg"), QSize(80, 60)))->setCropRect(QRectF(0, 0, 40, 30));
  const QString broken = home.file(QStringLiteral("pictures/bad.jpg"));
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray(2048, 'x')));
  addPhoto(broken)->setCropRect(QRectF(0, 0, 40, 30));
  selectAll();
  EXPECT_TRUE(email().isEmpty());
  ASSERT_EQ(alerts.size(), 1);
  const QRegularExpression expected(QStringLiteral("^Photo save failed\\. \\| I couldn't save the photo to "
                                                   "\"%1/zvphoto-mail-[0-9A-F-]+/bad\\.jpg\"\\. ")
                                        .arg(QRegularExpression::escape(tmp)));
  EXPECT_TRUE(expected.match(alerts[0]).hasMatch()) << alerts[0].toStdString();
  EXPECT_TRUE(messageFolders().isEmpty());
}

// E-mail of a photo whose file can't be read, as PNG: the job fails before its progress window
// was due, and that window never comes up afterwards over the failure alert, also while the
// alert stands past the delay; the alert takes Return.
TEST_F(ZPWindowControllerEmailTest, AShortJobsProgressWindowNeverComesUpOverItsFailureAlert) {
  RealAlerts realAlerts;
  ZPAppSettings::setSaveFormat(ZPSaveFormatViewController::kPng);
  const QString broken = home.file(QStringLiteral("pictures/bad.jpg"));
  ASSERT_TRUE(zvtest::writeFile(broken, QByteArray(2048, 'x')));
  addPhoto(broken);
  selectAll();
  AlertReturnWatch watch;
  wc->parts().email->emailFormatSheetFinished();
  ASSERT_TRUE(zvtest::waitUntil([&] { return watch.answered(); }, 30000));
  settle(2 * KXJobProgress::kDelayMs);
  EXPECT_TRUE(watch.asked.startsWith(QStringLiteral("Photo save failed. | "))) << watch.asked.toStdString();
  EXPECT_FALSE(watch.progressOverAlert) << "the progress window came up over the alert after the job had ended";
  EXPECT_FALSE(watch.stuck) << "the alert did not take Return";
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "a progress window is left up";
  EXPECT_TRUE(messageFolders().isEmpty());
}

namespace {

// Sets the modification time of the entry itself (a link is not followed) to `seconds` ago.
bool makeOlder(const QString& path, qint64 seconds) {
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time(nullptr) - seconds;
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

// The folder of a message's rendered copies stays after the mail program has the message (it
// may read them only when the message is sent); the next start of the program removes those
// handed over long ago, and nothing else in the temporary folder: not a newer message's folder,
// not anything of another name or place, not a link, nor what a link points to.
TEST_F(ZPWindowControllerEmailTest, TheNextStartRemovesOldMessageFoldersAndNothingElse) {
  addPhoto(picture(QStringLiteral("IMG_1.jpg"), QSize(80, 60)))->setCropRect(QRectF(0, 0, 40, 30));
  selectAll();
  const QStringList first = attachments(email());
  ASSERT_EQ(first.size(), 1);
  const QString old = QFileInfo(first[0]).path();
  const QStringList second = attachments(email());
  ASSERT_EQ(second.size(), 1);
  const QString recent = QFileInfo(second[0]).path();
  ASSERT_NE(old, recent);
  EXPECT_EQ(QFileInfo(old).path(), tmp);
  EXPECT_TRUE(QFileInfo(old).fileName().startsWith(QLatin1String(ZPEmailer::kMessageFolderPrefix)));
  settle(200);
  EXPECT_TRUE(QFile::exists(first[0])) << "the copy stays while the message may be open";

  const QString outside = home.file(QStringLiteral("keep/photo.jpg"));
  ASSERT_TRUE(zvtest::writeFile(outside, "keep"));
  const QString name = QLatin1String(ZPEmailer::kMessageFolderPrefix) + KXString::guidString();
  const QString link =
      tmp + QStringLiteral("/") + QLatin1String(ZPEmailer::kMessageFolderPrefix) + KXString::guidString();
  ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), link));
  const QStringList others = {tmp + QStringLiteral("/deeper/") + name,
                              tmp + QStringLiteral("/") + KXString::guidString(),
                              tmp + QStringLiteral("/zvphoto-mail-notes"), home.file(name)};
  for (const QString& folder : others) ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/file.jpg"), "x"));
  for (const QString& path : QStringList{old, link} + others)
    ASSERT_TRUE(makeOlder(path, 2 * 60 * 60)) << path.toStdString();

  // The program quits and starts again.
  closeAllWindows();
  controller.reset();
  controller = std::make_unique<ZPAppController>();
  controller->applicationWillFinishLaunching();
  controller->applicationDidFinishLaunching();
  EXPECT_TRUE(zvtest::waitUntil([&] { return !QFileInfo::exists(old); }, 10000)) << "the old message's folder stays";
  settle(100);
  EXPECT_TRUE(QFile::exists(second[0])) << "a newer message's copy went";
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(zvtest::readFile(outside), "keep");
  for (const QString& folder : others)
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/file.jpg"))) << folder.toStdString();
}

// A Save Photo As panel opened on a TIFF photo comes up set to TIFF, and a person may also pick
// a size in it; cancelled, it leaves the stored save settings as they were, so the next E-mail
// Photos sends a JPEG photo as its own file (JPEG, full size, the same bytes), not as the full-size
// TIFF copy the panel showed.
TEST_F(ZPWindowControllerEmailTest, ACancelledSavePanelChangesNoSettingTheEmailUses) {
  KXFilePanel::setResponder({});
  const ZPSaveSettings before = ZPSaveSettings::current();
  addPhoto(picture(QStringLiteral("scan.tiff"), QSize(600, 400), "tiff"));
  const QString jpeg = picture(QStringLiteral("IMG_2.jpg"), QSize(600, 400));
  addPhoto(jpeg);
  wc->resetList(rome);
  wc->thumbnailView()->selectIndexes({0});

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
  QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
  ASSERT_TRUE(panel);
  auto* accessory = panel->findChild<ZPSaveFormatViewController*>();
  ASSERT_NE(accessory, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return accessory->formatButton()->currentText() == QStringLiteral("TIFF"); }));
  QComboBox* size = accessory->sizeButton();
  size->setFocus(Qt::TabFocusReason);
  QTest::keyClick(size, Qt::Key_End);
  ASSERT_EQ(size->currentText(), QStringLiteral("300 pixels"));
  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !panel || !panel->isVisible(); }));
  settle(50);
  const ZPSaveSettings after = ZPSaveSettings::current();
  EXPECT_EQ(after.format, before.format);
  EXPECT_EQ(after.sizeOption, before.sizeOption);
  EXPECT_EQ(after.jpegQuality, before.jpegQuality);
  EXPECT_EQ(after.tiffCompression, before.tiffCompression);

  wc->thumbnailView()->selectIndexes({1});
  QFile::remove(bin + QStringLiteral("/args"));
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("E-mail Photos…")));
  QPointer<ZPEmailFormatDialog> sheet;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    sheet = wc->window()->findChild<ZPEmailFormatDialog*>();
    return sheet && sheet->isVisible();
  }));
  EXPECT_EQ(sheet->formatView()->formatButton()->currentText(), QStringLiteral("JPEG"));
  EXPECT_EQ(sheet->formatView()->sizeButton()->currentText(), QStringLiteral("Full size"));
  QPushButton* ok = pushButtonTitled(sheet, QStringLiteral("&OK"));
  if (!ok) ok = pushButtonTitled(sheet, QStringLiteral("OK"));
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(bin + QStringLiteral("/args")); }, 15000));
  settle(100);
  const QStringList attached = attachments(sentArguments());
  ASSERT_EQ(attached.size(), 1);
  EXPECT_EQ(attached[0], jpeg) << "the photo's own JPEG file goes as it is";
  QFile sent(attached[0]);
  ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
  EXPECT_TRUE(sent.peek(3) == QByteArray("\xFF\xD8\xFF", 3)) << "a JPEG file";
  EXPECT_EQ(sent.size(), QFileInfo(jpeg).size());
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}
