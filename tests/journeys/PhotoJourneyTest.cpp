// A new user's afternoon with the program, from a fresh home: a folder tree comes in through
// Add Folder, photos are browsed, cropped, given an effect, saved as copies, printed to a PDF
// file, e-mailed, renamed, redated; orphans and look-alikes are found; a photo goes to the
// Trash; an edit is undone; the program quits and starts again to find everything as it was
// left. Only menus, dialogs, keys and the mouse drive it; the judge is what lands on disk.

#include "JourneySupport.h"
#include "ZPEditControlView.h"
#include "ZPEmailer.h"
#include "ZPFileRef.h"
#include "ZPFilterEntry.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSlider>

#include <gtest/gtest.h>

using namespace journey;

namespace {

// A picture no other fixture resembles: a pattern picked by `kind` in the colour.
QImage patternImage(int kind, QSize size, QColor colour) {
  // Draws one filled shape, with no outline, in the colour over a white ground, so each fixture
  // differs from the others by shape, size or colour. For example, kind 0 at 960 pixels wide puts
  // 40-pixel stripes at x = 0, 80, …, 880, which makes twelve stripes with white gaps between
  // them.
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const int w = size.width(), h = size.height();
  switch (kind) {
    case 0:  // stripes
      for (int x = 0; x < w; x += 80) p.drawRect(x, 0, 40, h);
      break;
    case 1:  // a big disc
      // A centred disc whose radius is a third of the height. At 800 × 600 its centre is (400,
      // 300) and its radius is 200.
      p.drawEllipse(QPoint(w / 2, h / 2), h / 3, h / 3);
      break;
    case 2:  // a checkerboard
      // 60-pixel squares every 120 pixels, with each row shifted by 60. Row y = 0 starts at x = 0
      // and row y = 60 starts at x = 60, so the top-left square is coloured. The renaming step
      // later relies on that square.
      for (int y = 0; y < h; y += 60)
        for (int x = (y / 60) % 2 * 60; x < w; x += 120) p.drawRect(x, y, 60, 60);
      break;
    default:  // a diagonal half
      // The triangle covers the top-left half, from the top edge and the left edge to the
      // diagonal, so the top-left corner is always coloured and the bottom-right is white.
      p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(w, 0), QPoint(0, h)}));
      break;
  }
  return image;
}

// The result of mkpath is ignored, so success is reported by the writer alone. QImageWriter picks
// the format from the file's suffix, which is why the same call writes .jpg and .png fixtures.
bool writeImage(const QString& path, const QImage& image) {
  QDir().mkpath(QFileInfo(path).path());
  return QImageWriter(path).write(image);
}

// Only plain files, sorted by name. Callers compare the result as an ordered list, so the sort
// order matters: Day2_0001.jpg comes before Day2_0002.jpg.
QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns the tool's standard output, or an empty string if it does not finish within 30 seconds.
// That includes the case where it never starts, so checks on the output fail instead of blocking.
QString runTool(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The library's first folder (depth first) that passes the test, or null.
ZPFolder* folderWhere(ZPLibrary* library, const std::function<bool(const ZPFolder&)>& test) {
  // A std::function is used so that the lambda can call itself. Each folder is tested before its
  // children and groups are walked in order, so when names repeat, the earliest folder depth-first
  // wins.
  std::function<ZPFolder*(const ZPFolderList&)> walk = [&](const ZPFolderList& folders) -> ZPFolder* {
    for (const auto& f : folders) {
      if (test(*f)) return f.get();
      if (ZPFolder* inner = walk(f->folders())) return inner;
    }
    return nullptr;
  };
  for (const auto& group : library->groups())
    if (ZPFolder* f = walk(group->folders())) return f;
  return nullptr;
}

// The first folder with exactly this name in depth-first order. A later folder with the same name
// is never returned.
ZPFolder* folderNamed(ZPLibrary* library, const QString& name) {
  return folderWhere(library, [&](const ZPFolder& f) { return f.name() == name; });
}

// Gives one entry per photo, in the folder's photo order, and an empty name for a photo with no
// file reference, so the list's size always equals the photo count. A null folder gives an empty
// list.
QStringList fileNamesOf(const ZPFolder* folder) {
  QStringList names;
  if (!folder) return names;
  for (const auto& photo : folder->photos())
    names << (photo->fileRef() ? QFileInfo(photo->fileRef()->path()).fileName() : QString());
  return names;
}

// Ignores order and merges repeats. It is used where import order is not checked, only which files
// came in.
QSet<QString> nameSetOf(const ZPFolder* folder) {
  const QStringList names = fileNamesOf(folder);
  return QSet<QString>(names.begin(), names.end());
}

// Each test gets a fresh home from the ScopedHome member. SetUp fills Pictures/Trip with eight
// files and Trip/Day 2 with two, and puts an xdg-email script first on PATH; TearDown restores
// PATH.
class PhotoJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hidden advanced mode, where the look-alike search lives.
    becomeAdvancedUser(home);
    // Every fixture path and every later expectation about file locations is built from this
    // folder.
    trip = home.path() + QStringLiteral("/Pictures/Trip");
    // Two harbour pictures with the same stripes and nearly the same blue. Later, once the first
    // is cropped and tinted, the look-alike search is expected not to pair them.
    ASSERT_TRUE(writeImage(trip + QStringLiteral("/harbour.jpg"), patternImage(0, {960, 720}, QColor(20, 60, 200))));
    ASSERT_TRUE(
        writeImage(trip + QStringLiteral("/harbour again.jpg"), patternImage(0, {960, 720}, QColor(24, 62, 198))));
    // A look-alike pair: one picture at two sizes.
    ASSERT_TRUE(writeImage(trip + QStringLiteral("/sunset.jpg"), patternImage(3, {800, 600}, QColor(240, 120, 20))));
    ASSERT_TRUE(writeImage(trip + QStringLiteral("/sunset small.jpg"),
                           patternImage(3, {800, 600}, QColor(240, 120, 20)).scaled(400, 300)));
    ASSERT_TRUE(writeImage(trip + QStringLiteral("/beach.png"), patternImage(1, {800, 600}, QColor(230, 180, 40))));
    // 4096 bytes filled as 1024 random 32-bit words from a fixed seed, so each run writes the same
    // bytes. The .jpg name gets the file into the import, but its header can't be read.
    QByteArray noise(4096, '\0');
    QRandomGenerator(45).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(zvtest::writeFile(trip + QStringLiteral("/broken.jpg"), noise));
    // A text file. The import is expected to skip it and log it as not an image file type.
    ASSERT_TRUE(zvtest::writeFile(trip + QStringLiteral("/notes.txt"), "not a picture\n"));
    ASSERT_TRUE(
        writeImage(trip + QStringLiteral("/Day 2/hills.jpg"), patternImage(2, {900, 600}, QColor(30, 150, 60))));
    ASSERT_TRUE(writeImage(trip + QStringLiteral("/Day 2/town.jpg"), patternImage(3, {900, 600}, QColor(180, 30, 30))));

    // A stand-in for the desktop's mail hand-over: it keeps its arguments and the attachments.
    mail = home.path() + QStringLiteral("/mail");
    QDir().mkpath(mail + QStringLiteral("/bin"));
    QDir().mkpath(mail + QStringLiteral("/attached"));
    const QString script = mail + QStringLiteral("/bin/xdg-email");
    ASSERT_TRUE(zvtest::writeFile(script, QStringLiteral("#!/bin/sh\n"
                                                         "for a in \"$@\"; do\n"
                                                         "  [ -f \"$a\" ] && cp \"$a\" '%1/attached/'\n"
                                                         "done\n"
                                                         "printf '%s\\n' \"$@\" > '%1/arguments.tmp'\n"
                                                         "mv '%1/arguments.tmp' '%1/arguments'\n")
                                              .arg(mail)
                                              .toUtf8()));
    // Owner-only read, write and execute, which is enough for the program to run it as xdg-email.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // PATH is kept so TearDown can put it back. Prefixing mail/bin makes this script the first
    // xdg-email found by anything started from this process.
    savedPath = qgetenv("PATH");
    qputenv("PATH", (mail + QStringLiteral("/bin:")).toUtf8() + savedPath);
  }
  void TearDown() override { qputenv("PATH", savedPath); }

  // Waits for a library window and returns the first one, or null if none appears before the wait
  // gives up.
  ZPWindowController* window() {
    ZPWindowController* wc = nullptr;
    zvtest::waitUntil([&] {
      const QList<ZPWindowController*> windows = libraryWindows();
      wc = windows.isEmpty() ? nullptr : windows.front();
      return wc != nullptr;
    });
    return wc;
  }
  // Calls window() twice, and each call may wait. A null result means no library window appeared.
  QWidget* win() { return window() ? window()->window() : nullptr; }

  // Clicks the navigator row of the container with the name, as a person picks it; rows on the
  // way are opened as a person does it, by picking them and pressing the right arrow key.
  void clickFolder(const QString& name) {
    // Searches every row of the navigator model depth first. The loop condition stops each level
    // once a match is found, so the first row with this exact text is used.
    ZPWindowController* wc = window();
    ZPOutlineView* outline = wc->outline();
    QAbstractItemModel* model = outline->model();
    QModelIndex found;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (index.data().toString() == name) found = index;
        walk(index);
      }
    };
    walk(QModelIndex());
    ASSERT_TRUE(found.isValid()) << name.toStdString();
    // Ancestors that are collapsed are prepended, so they are opened from the outermost inward. A
    // row only has an on-screen rectangle to click once its parent is open.
    QModelIndexList closed;
    for (QModelIndex up = found.parent(); up.isValid(); up = up.parent())
      if (!outline->isExpanded(up)) closed.prepend(up);
    for (const QModelIndex& row : closed) {
      outline->scrollTo(row);
      // The click selects the row and the right arrow opens it. The assertion checks that the row
      // really opened before going deeper.
      QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(row).center());
      QTest::keyClick(outline, Qt::Key_Right);
      ASSERT_TRUE(outline->isExpanded(row)) << row.data().toString().toStdString();
    }
    outline->scrollTo(found);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(found).center());
    // The wait checks only the shown folder's name, so two folders with the same name would both
    // satisfy it.
    ASSERT_TRUE(zvtest::waitUntil([&] { return wc->shownFolder() && wc->shownFolder()->name() == name; }))
        << name.toStdString();
  }

  // Clicks the thumbnail of the photo whose file has the name (with Ctrl to add it).
  void clickPhoto(const QString& fileName, Qt::KeyboardModifiers modifiers = {}) {
    // The thumbnail's position in the grid is taken to be the photo's index in the shown folder's
    // photo list. The index is passed as std::uint32_t, which is the type rectForPicture and the
    // selection use.
    ZPWindowController* wc = window();
    const QStringList names = fileNamesOf(wc->shownFolder());
    const qsizetype index = names.indexOf(fileName);
    ASSERT_GE(index, 0) << fileName.toStdString() << " not in " << names.join(',').toStdString();
    ZPThumbnailView* grid = wc->thumbnailView();
    const QRectF rect = grid->rectForPicture(std::uint32_t(index));
    QTest::mouseClick(grid, Qt::LeftButton, modifiers, rect.center().toPoint());
    // Waits for that index to be selected. The result is not asserted, so a missed click shows up
    // only in later checks.
    zvtest::waitUntil([&] { return grid->selectedIndexes().count(std::uint32_t(index)) == 1; });
  }

  zvtest::ScopedHome home;
  QString trip;
  QString mail;
  QByteArray savedPath;
};

}  // namespace

// A single test that walks through the steps in order, with each step relying on the state the
// previous ones left. For example, the renaming step expects the dates step to find exactly two
// renamed files.
TEST_F(PhotoJourney, FromAFolderTreeToARestartThroughMenusAndDialogs) {
  StepLog step;
  UnexpectedWindows guard;
  auto program = std::make_unique<RunningProgram>();
  ASSERT_TRUE(program->running());
  ASSERT_NE(window(), nullptr) << "the built-in library's window opens";
  // The help greets a first start; the user closes it.
  if (QWidget* help = waitForWindow(QStringLiteral("KXQuintorHelp"))) help->close();

  // ---- Import a folder tree through File > Add Folder…
  step("Import a folder tree through File > Add Folder…");
  // The folder chooser gets the trip path typed into it, as a person would.
  ASSERT_TRUE(choose(win(), {"File", "Add Folder…"}));
  ASSERT_TRUE(typeIntoChooser(trip));
  ZPLibrary* library = window()->library();
  // The import runs in the background: first Day 2 must appear, then Trip must hold six photos,
  // each within 20 seconds.
  ASSERT_TRUE(zvtest::waitUntil([&] { return folderNamed(library, QStringLiteral("Day 2")) != nullptr; }, 20000))
      << "the tree came in";
  ZPFolder* tripFolder = folderNamed(library, QStringLiteral("Trip"));
  ASSERT_NE(tripFolder, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return fileNamesOf(tripFolder).size() == 6; }, 20000))
      << fileNamesOf(tripFolder).join(',').toStdString();
  // Six names: the unreadable broken.jpg is counted and notes.txt is not.
  EXPECT_EQ(nameSetOf(tripFolder), (QSet<QString>{"harbour.jpg", "harbour again.jpg", "sunset.jpg", "sunset small.jpg",
                                                  "beach.png", "broken.jpg"}))
      << "a file whose header can't be read comes in; a text file doesn't";
  // Dismisses an import alert if one shows. The test goes on either way.
  if (QWidget* alert = visibleAlert()) clickButton(alert, QStringLiteral("OK"));
  // The log names what was left out and what couldn't be read, each with its path.
  const QString log = QString::fromUtf8(
      zvtest::readFile(home.path() + QStringLiteral("/.local/state/Zarvosoft/Zarvo Photo/com.zarvosoft.zvphoto.log")));
  // Each log line must carry the file's full path, so the message is built from the trip path.
  EXPECT_TRUE(
      log.contains(QStringLiteral("Import skipped ") + trip + QStringLiteral("/notes.txt: not an image file type")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Import: header unreadable ") + trip + QStringLiteral("/broken.jpg: ")))
      << log.toStdString();

  // ---- Browse: the sub-folder, then back to the trip.
  step("Browse: the sub-folder, then back to the trip.");
  // Day 2 must hold exactly its two pictures, which shows that the sub-folder came in as its own
  // folder.
  clickFolder(QStringLiteral("Day 2"));
  EXPECT_EQ(nameSetOf(window()->shownFolder()), (QSet<QString>{"hills.jpg", "town.jpg"}));
  clickFolder(QStringLiteral("Trip"));
  clickPhoto(QStringLiteral("harbour.jpg"));
  // Selecting harbour.jpg makes it the detail photo. The crop and effect that follow act on that
  // photo.
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return window()->detailPhoto() &&
           window()->detailPhoto()->fileRef()->path().endsWith(QStringLiteral("/harbour.jpg"));
  }));

  // ---- Crop to a print proportion.
  step("Crop to a print proportion.");
  // Photos > Crop Size > 4 × 6 starts the crop; the strip's Accept control takes it.
  ASSERT_TRUE(choose(win(), {"Photos", "Crop Size", QStringLiteral("4 × 6")}));
  // Choosing the crop size puts the window into cropping, and the edit strip is looked for only
  // after that.
  ASSERT_TRUE(zvtest::waitUntil([&] { return window()->isCropping(); }));
  ZPEditControlView* strip = nullptr;
  // Keeps the last visible edit strip found, because hidden strips may also exist in the window.
  ASSERT_TRUE(zvtest::waitUntil([&] {
    for (ZPEditControlView* s : win()->findChildren<ZPEditControlView*>())
      if (s->isVisible()) strip = s;
    return strip != nullptr;
  })) << "the edit strip shows while cropping";
  QTest::mouseClick(strip, Qt::LeftButton, {}, strip->controlRectForIndex(0).center().toPoint());
  // Once the crop has been accepted, cropping ends and the crop rectangle is read from the photo
  // itself.
  ASSERT_TRUE(zvtest::waitUntil([&] { return !window()->isCropping(); }));
  const std::shared_ptr<ZPPhoto> harbour = window()->detailPhoto();
  const QRectF crop = harbour->cropRect();
  ASSERT_FALSE(crop.isEmpty());
  // Long side over short side, so the check holds whichever way the crop is turned. A 4 × 6 crop
  // of 960 × 640 gives 960 / 640 = 1.5, within 0.02.
  EXPECT_NEAR(std::max(crop.width(), crop.height()) / std::min(crop.width(), crop.height()), 1.5, 0.02);

  // ---- An effect from the detail panel's Add Effect menu.
  step("An effect from the detail panel's Add Effect menu.");
  // Show Detail is chosen only when the panel is missing or hidden.
  if (QWidget* detail = win()->findChild<QWidget*>(QStringLiteral("detailView")); !detail || !detail->isVisible()) {
    ASSERT_TRUE(choose(win(), {"View", "Show Detail"}));
  }
  QPushButton* addEffect = nullptr;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    addEffect = qobject_cast<QPushButton*>(buttonTitled(win(), QStringLiteral("Add Effect")));
    return addEffect != nullptr;
  })) << "the detail panel offers Add Effect";
  ASSERT_NE(addEffect->menu(), nullptr);
  QAction* sepia = nullptr;
  // Looks through each category submenu for the item text, trimmed of spaces. If more than one
  // matches, the last one is kept.
  for (QAction* category : addEffect->menu()->actions())
    if (category->menu())
      for (QAction* item : category->menu()->actions())
        if (item->text().trimmed() == QStringLiteral("Sepia Tone")) sepia = item;
  ASSERT_NE(sepia, nullptr) << "Sepia Tone is offered";
  sepia->trigger();
  // Triggering the action adds the effect to the photo's filter list. The wait checks the photo,
  // not the panel.
  ASSERT_TRUE(zvtest::waitUntil([&] { return !harbour->filterDicts().empty(); }));
  // A new effect starts at no change: its slider, under its title, goes to the full tint.
  QSlider* intensity = nullptr;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    // Among visible effect titles reading Sepia Tone, takes the direct-child slider that lies
    // below the title with the smallest y, which is the slider right under the title.
    for (QLabel* title : win()->findChildren<QLabel*>(QStringLiteral("effectTitle"))) {
      if (!title->isVisible() || title->text() != QStringLiteral("Sepia Tone")) continue;
      for (QSlider* slider : title->parentWidget()->findChildren<QSlider*>(Qt::FindDirectChildrenOnly))
        if (slider->isVisible() && slider->y() > title->y() && (!intensity || slider->y() < intensity->y()))
          intensity = slider;
    }
    return intensity != nullptr;
  })) << "the Sepia Tone block shows its slider";
  intensity->setFocus();
  // The End key moves a QSlider to its maximum, and that maximum is expected to store an intensity
  // of exactly 1.0.
  QTest::keyClick(intensity, Qt::Key_End);
  // The first filter entry is the Sepia Tone just added, since the photo had none before.
  const ZPFilterValue* tint = harbour->filterDicts().front().value(QStringLiteral("inputIntensity"));
  ASSERT_TRUE(tint && std::holds_alternative<double>(*tint));
  EXPECT_EQ(std::get<double>(*tint), 1.0);

  // ---- Save Photo As, as PNG and as JPEG, into the photo's own folder.
  step("Save Photo As, as PNG and as JPEG, into the photo's own folder.");
  // The same steps run twice, once for each format, and each pass writes a file with its own name.
  for (const QString& format : {QStringLiteral("PNG"), QStringLiteral("JPEG")}) {
    SCOPED_TRACE(format.toStdString());
    ASSERT_TRUE(choose(win(), {"File", "Save Photo As…"}));
    auto* chooser = waitForWindow<QFileDialog>();
    ASSERT_NE(chooser, nullptr);
    // Starts from the first combo box and switches to any combo that offers PNG, since the dialog
    // may contain other combo boxes.
    auto* formats = chooser->findChild<QComboBox*>();
    for (QComboBox* combo : chooser->findChildren<QComboBox*>())
      if (combo->findText(QStringLiteral("PNG")) >= 0) formats = combo;
    ASSERT_TRUE(pickInCombo(formats, format));
    const QString name =
        format == QStringLiteral("PNG") ? QStringLiteral("harbour edit.png") : QStringLiteral("harbour edit.jpg");
    ASSERT_TRUE(typeIntoChooser(name));
    // Only a bare name is typed, so the copy must land in the chooser's starting folder, which is
    // expected to be the photo's own folder.
    const QString written = trip + QLatin1Char('/') + name;
    // Polls until the file decodes as an image, for up to 20 seconds, so a partly written file
    // does not count.
    ASSERT_TRUE(zvtest::waitUntil([&] { return !QImage(written).isNull(); }, 20000)) << written.toStdString();
    QImageReader reader(written);
    // QImageReader detects the format from the file's contents, so this checks the real encoding,
    // not just the suffix.
    EXPECT_EQ(reader.format(), format == QStringLiteral("PNG") ? QByteArray("png") : QByteArray("jpeg"));
    const QImage saved = reader.read();
    EXPECT_NEAR(double(saved.width()) / saved.height(), crop.width() / crop.height(), 0.02) << "the crop is kept";
    // Sepia: no blue stripe is left blue.
    const QImage original(trip + QStringLiteral("/harbour.jpg"));
    // Samples every seventh pixel along the middle row. An untinted stripe, (20, 60, 200), would
    // have blue 180 above red and trip the check; after sepia none should.
    bool blueLeft = false;
    for (int x = 0; x < saved.width(); x += 7) {
      const QColor c = saved.pixelColor(x, saved.height() / 2);
      blueLeft = blueLeft || (c.blue() > c.red() + 80);
    }
    EXPECT_FALSE(blueLeft) << "the effect is in the copy";
    // Pixel (20, 300) lies in the first stripe, x = 0 to 39, so an unchanged original still has
    // blue above 150.
    EXPECT_EQ(original.pixelColor(20, 300).blue() > 150, true) << "the original file is untouched";
  }

  // ---- Print the selected photo to a PDF file through the print dialog.
  step("Print the selected photo to a PDF file through the print dialog.");
  {
    const QString pdf = home.path() + QStringLiteral("/Printed/harbour.pdf");
    QDir().mkpath(QFileInfo(pdf).path());
    ASSERT_TRUE(choose(win(), {"File", "Print Selected…"}));
    QDialog* dialog = waitForWindow<QDialog>(QStringLiteral("Print"));
    ASSERT_NE(dialog, nullptr) << "the print dialog opens";
    QComboBox* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    // The print-to-file entry has to be offered, so its index is checked before it is picked.
    const int toFile = printers->findText(QStringLiteral("Print to File (PDF)"));
    ASSERT_GE(toFile, 0) << "a PDF file is offered";
    ASSERT_TRUE(pickInCombo(printers, printers->itemText(toFile)));
    QLineEdit* fileField = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(fileField, nullptr);
    retype(fileField, pdf);
    ASSERT_TRUE(clickButton(dialog, QStringLiteral("Print")));
    ASSERT_TRUE(
        zvtest::waitUntil([&] { return QFileInfo(pdf).size() > 0 && !visibleWindow(QStringLiteral("Print")); }, 20000));
    // Polls pdfinfo until it reports Pages, so the checks below read a finished file. An empty
    // result from a timed-out run just keeps the poll going.
    ASSERT_TRUE(zvtest::waitUntil([&] { return runTool(QStringLiteral("pdfinfo"), {pdf}).contains("Pages:"); }));
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    // Exactly one page for the one selected photo.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Zarvo Photo"))) << "the job's title" << info.toStdString();
    // The page holds the photo (and no text for pdftotext to read).
    const QString images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // pdfimages -list prints two heading lines and then one row per image, so three or more
    // newlines mean at least one embedded image.
    EXPECT_GE(images.count(QLatin1Char('\n')), 3) << images.toStdString();
    // An empty text layer shows that only the picture was printed.
    EXPECT_TRUE(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).trimmed().isEmpty());
  }

  // ---- E-mail a converted copy: PNG in the sheet, the stand-in mail hand-over gets it.
  step("E-mail a converted copy: PNG in the sheet, the stand-in mail hand-over gets it.");
  {
    // The format sheet turns the photo into a PNG copy before the hand-over to xdg-email.
    ASSERT_TRUE(choose(win(), {"File", "E-mail Photos…"}));
    QDialog* sheet = waitForWindow<QDialog>(QStringLiteral("EmailFormat"));
    ASSERT_NE(sheet, nullptr);
    QComboBox* formats = nullptr;
    for (QComboBox* combo : sheet->findChildren<QComboBox*>())
      if (combo->findText(QStringLiteral("PNG")) >= 0) formats = combo;
    ASSERT_TRUE(pickInCombo(formats, QStringLiteral("PNG")));
    ASSERT_TRUE(clickButton(sheet, QStringLiteral("OK")));
    const QString arguments = mail + QStringLiteral("/arguments");
    // The arguments file appears only through the script's final rename, so once it exists it is
    // complete.
    ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(arguments); }, 20000)) << "xdg-email was started";
    const QStringList given = QString::fromUtf8(zvtest::readFile(arguments)).split('\n', Qt::SkipEmptyParts);
    ASSERT_TRUE(given.contains(QStringLiteral("--attach"))) << given.join(' ').toStdString();
    // The argument after --attach is the attachment's path. value() gives an empty string if
    // nothing follows it.
    const QString attached = given.value(given.indexOf(QStringLiteral("--attach")) + 1);
    EXPECT_TRUE(attached.endsWith(QStringLiteral(".png"))) << attached.toStdString();
    // The picture is read from the script's own copy in attached/, found by the attachment's file
    // name.
    const QImage sent(mail + QStringLiteral("/attached/") + QFileInfo(attached).fileName());
    EXPECT_FALSE(sent.isNull()) << "the attachment is a picture";
    EXPECT_NEAR(double(sent.width()) / sent.height(), crop.width() / crop.height(), 0.02);
    // A mail program keeps the converted copy's message folder until it is done with it; the
    // stand-in copied the attachment, so the folder goes instead of piling up in /tmp.
    EXPECT_TRUE(ZPEmailer::removeMessageFolder(QFileInfo(attached).absolutePath()));
  }

  // ---- Rename the files of Day 2 in a numbered style.
  step("Rename the files of Day 2 in a numbered style.");
  {
    // Selecting all means both Day 2 photos are renamed in the grid's order.
    clickFolder(QStringLiteral("Day 2"));
    ASSERT_TRUE(choose(win(), {"Edit", "Select All"}));
    ASSERT_TRUE(choose(win(), {"Photos", "Rename Files…"}));
    QDialog* sheet = waitForWindow<QDialog>(QStringLiteral("Rename Files"));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(buttonTitled(sheet, QStringLiteral("New prefix")), Qt::LeftButton);
    auto* grid = sheet->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    // The prefix field is taken from a fixed cell of the sheet's grid layout and must be a line
    // edit.
    auto* prefix = qobject_cast<QLineEdit*>(grid->itemAtPosition(6, 1)->widget());
    ASSERT_NE(prefix, nullptr);
    retype(prefix, QStringLiteral("Day2_"));
    QAbstractButton* startAt = buttonTitled(sheet, QStringLiteral("Start at"));
    ASSERT_NE(startAt, nullptr);
    QTest::mouseClick(startAt, Qt::LeftButton);
    QLineEdit* number = nullptr;
    // The number field is the widget right after Start at in the same horizontal row.
    for (QHBoxLayout* row : sheet->findChildren<QHBoxLayout*>())
      if (row->indexOf(startAt) >= 0)
        number = qobject_cast<QLineEdit*>(row->itemAt(row->indexOf(startAt) + 1)->widget());
    ASSERT_NE(number, nullptr);
    retype(number, QStringLiteral("1"));
    ASSERT_TRUE(clickButton(sheet, QStringLiteral("Rename")));
    const QString day2 = trip + QStringLiteral("/Day 2/");
    // Starting at 1, names are numbered with four digits. The exact sorted list also shows that
    // the old names are gone.
    ASSERT_TRUE(zvtest::waitUntil([&] {
      return namesIn(day2) == QStringList{"Day2_0001.jpg", "Day2_0002.jpg"};
    })) << namesIn(day2).join(',').toStdString();
    // In the grid's order: the hills (green) first, then the town (red).
    const QColor first = QImage(day2 + QStringLiteral("Day2_0001.jpg")).pixelColor(30, 30);
    const QColor second = QImage(day2 + QStringLiteral("Day2_0002.jpg")).pixelColor(30, 30);
    EXPECT_GT(first.green(), first.red() + 60);
    EXPECT_GT(second.red(), second.green() + 60);
  }

  // ---- Change the dates of the renamed files to 2001.
  step("Change the dates of the renamed files to 2001.");
  {
    // The year field is found by its row label, Year:, and the loop keeps the last match.
    ASSERT_TRUE(choose(win(), {"Photos", "Adjust Dates…"}));
    QDialog* sheet = waitForWindow<QDialog>(QStringLiteral("Adjust Dates"));
    ASSERT_NE(sheet, nullptr);
    auto* form = sheet->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    QLineEdit* year = nullptr;
    for (int row = 0; row < form->rowCount(); ++row) {
      auto* label = form->itemAt(row, QFormLayout::LabelRole);
      if (label && label->widget() && label->widget()->property("text").toString() == QStringLiteral("Year:"))
        year = qobject_cast<QLineEdit*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
    }
    ASSERT_NE(year, nullptr);
    retype(year, QStringLiteral("2001"));
    ASSERT_TRUE(clickButton(sheet, QStringLiteral("Change Dates")));
    // Every file in Day 2 must have a 2001 modification date, and there must still be exactly two
    // files, so a rename in between can't pass.
    ASSERT_TRUE(zvtest::waitUntil([&] {
      const QStringList names = namesIn(trip + QStringLiteral("/Day 2"));
      for (const QString& n : names)
        if (QFileInfo(trip + QStringLiteral("/Day 2/") + n).lastModified().date().year() != 2001) return false;
      return names.size() == 2;
    }));
  }

  // ---- Find orphans: the two saved copies are unknown to the library; add them.
  step("Find orphans: the two saved copies are unknown to the library; add them.");
  {
    // Both saved copies were written into Trip outside the library, so the orphan search of Trip
    // should find exactly these two.
    ASSERT_TRUE(choose(win(), {"Folder", "Find Orphans…"}));
    ASSERT_TRUE(typeIntoChooser(trip));
    QDialog* sheet = waitForWindow<QDialog>(QStringLiteral("Orphan Files"), 20000);
    ASSERT_NE(sheet, nullptr) << "the orphan sheet shows";
    ASSERT_TRUE(clickButton(sheet, QStringLiteral("Add All")));
    ASSERT_TRUE(zvtest::waitUntil([&] {
      const QStringList names = fileNamesOf(window()->shownFolder());
      return names.contains(QStringLiteral("harbour edit.png")) && names.contains(QStringLiteral("harbour edit.jpg"));
    })) << fileNamesOf(window()->shownFolder()).join(',').toStdString();
    // The shown folder then holds just the two added copies.
    EXPECT_EQ(fileNamesOf(window()->shownFolder()).size(), 2);
  }

  // ---- Look-alikes in the trip folder: the sunset at two sizes (the harbour photo, now cropped
  // and tinted, no longer looks like its twin).
  step("Look-alikes in the trip folder.");
  {
    // The search runs on the folder that is shown, so Trip is picked first. It can take up to 30
    // seconds.
    clickFolder(QStringLiteral("Trip"));
    ASSERT_TRUE(choose(win(), {"Folder", "Find Duplicates…"}));
    ASSERT_TRUE(zvtest::waitUntil(
        [&] {
          return window()->shownFolder() && window()->shownFolder()->name().startsWith(QStringLiteral("Duplicates"));
        },
        30000));
    EXPECT_EQ(window()->shownFolder()->name(), QStringLiteral("Duplicates in Trip"));
    const QStringList names = fileNamesOf(window()->shownFolder());
    // Only the sunset pair: the same triangle at 800 × 600 and at 400 × 300.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"sunset.jpg", "sunset small.jpg"}));
  }

  // ---- Move the beach picture to the Trash.
  step("Move the beach picture to the Trash.");
  {
    // The alert answer is set up before the menu is chosen, so it is ready when the confirmation
    // shows. Its text is checked afterwards.
    clickFolder(QStringLiteral("Trip"));
    clickPhoto(QStringLiteral("beach.png"));
    AlertAnswer ok(QStringLiteral("OK"));
    ASSERT_TRUE(choose(win(), {"Photos", "Move to Trash"}));
    ASSERT_TRUE(zvtest::waitUntil([&] { return ok.answered(); }));
    EXPECT_TRUE(ok.text().startsWith(QStringLiteral("Trash 1 photo?"))) << ok.text().toStdString();
    ASSERT_TRUE(zvtest::waitUntil([&] { return !QFile::exists(trip + QStringLiteral("/beach.png")); }));
    // The file must end up in the home's desktop trash folder, not be deleted outright.
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/.local/share/Trash/files/beach.png")));
    EXPECT_FALSE(fileNamesOf(window()->shownFolder()).contains(QStringLiteral("beach.png")));
  }

  // ---- Undo: an edit after the Trash (which cleared the history) is taken back.
  step("Undo: an edit after the Trash (which cleared the history) is taken back.");
  {
    // The pattern Undo* matches whatever action name the Undo item shows.
    EXPECT_FALSE(menuItemEnabled(win(), {"Edit", "Undo*"})) << "the Trash cleared the undo history";
    clickPhoto(QStringLiteral("broken.jpg"));
    // Marked and unmarked with the shortcuts the menus show, pressed on the grid.
    QApplication::setActiveWindow(win());
    ZPThumbnailView* grid = window()->thumbnailView();
    QTest::keyClick(grid, Qt::Key_K, Qt::ControlModifier);
    // Clicking broken.jpg made it the detail photo, so its mark state can be read directly.
    const std::shared_ptr<ZPPhoto> broken = window()->detailPhoto();
    ASSERT_TRUE(broken && broken->isMarked()) << "Photos > Mark's shortcut";
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(broken->isMarked()) << "Edit > Undo's shortcut";
    // Redo from the menu brings the mark back, and the restart later checks that it was saved.
    ASSERT_TRUE(choose(win(), {"Edit", "Redo*"}));
    EXPECT_TRUE(broken->isMarked());
  }

  // ---- Quit; the library is saved on the way.
  step("Quit; the library is saved on the way.");
  {
    // Answers Save if the quit asks about unsaved changes.
    AlertAnswer save(QStringLiteral("Save"));
    ASSERT_TRUE(choose(win(), {"File", "Quit"}));
    ASSERT_TRUE(zvtest::waitUntil([&] { return libraryWindows().isEmpty(); }, 20000)) << "every window closed";
    program.reset();
  }
  // The catalogue is checked as text for file names: the renamed files, the trashed photo and the
  // added copy.
  const QString catalogue = home.path() + QStringLiteral("/.local/share/Zarvosoft/Zarvo Photo/Photo/Photo.xml");
  const QString xml = QString::fromUtf8(zvtest::readFile(catalogue));
  ASSERT_FALSE(xml.isEmpty()) << "the library was saved";
  EXPECT_TRUE(xml.contains(QStringLiteral("Day2_"))) << "the renamed files";
  EXPECT_FALSE(xml.contains(QStringLiteral("beach.png"))) << "the trashed photo";
  EXPECT_TRUE(xml.contains(QStringLiteral("harbour edit.png")));

  // ---- Start again in the same home: everything is as it was left.
  step("Start again in the same home: everything is as it was left.");
  // A new run in the same home, so everything below is read from what the first run saved.
  program = std::make_unique<RunningProgram>();
  ASSERT_TRUE(program->running());
  ASSERT_NE(window(), nullptr);
  // A start that is not the first one must not greet with the help.
  EXPECT_EQ(visibleWindow(QStringLiteral("KXQuintorHelp")), nullptr) << "the help greets the first start only";
  library = window()->library();
  ZPFolder* again = folderNamed(library, QStringLiteral("Trip"));
  ASSERT_NE(again, nullptr);
  // Five photos: beach.png went to the trash, and the two saved copies were added to a different
  // folder.
  EXPECT_EQ(nameSetOf(again),
            (QSet<QString>{"harbour.jpg", "harbour again.jpg", "sunset.jpg", "sunset small.jpg", "broken.jpg"}));
  for (const auto& photo : again->photos()) {
    const QString name = QFileInfo(photo->fileRef()->path()).fileName();
    if (name == QStringLiteral("harbour.jpg")) {
      // The crop rectangle must come back exactly, and the sepia effect must still be there.
      EXPECT_EQ(photo->cropRect(), crop);
      EXPECT_FALSE(photo->filterDicts().empty());
    }
    if (name == QStringLiteral("broken.jpg")) {
      EXPECT_TRUE(photo->isMarked()) << "the redone mark";
    }
  }
  ZPFolder* day2 = folderNamed(library, QStringLiteral("Day 2"));
  ASSERT_NE(day2, nullptr);
  // The library's photo order must equal the name-sorted files on disk, which also proves the new
  // names were kept.
  EXPECT_EQ(fileNamesOf(day2), namesIn(trip + QStringLiteral("/Day 2")));
  // None of the renamed photos lost track of its file.
  for (const auto& photo : day2->photos()) EXPECT_FALSE(photo->isFileLost());
  EXPECT_NE(folderWhere(library, [](const ZPFolder& f) { return fileNamesOf(&f).contains("harbour edit.png"); }),
            nullptr)
      << "the orphans that were added";
  // The look-alike results folder is kept across the restart.
  EXPECT_NE(folderNamed(library, QStringLiteral("Duplicates in Trip")), nullptr);
  clickFolder(QStringLiteral("Day 2"));
  // Answers Don't Save if asked, so this session leaves the catalogue as the first run saved it.
  AlertAnswer dontSave(QStringLiteral("Don't Save"));
  ASSERT_TRUE(choose(win(), {"File", "Quit"}));
  ASSERT_TRUE(zvtest::waitUntil([&] { return libraryWindows().isEmpty(); }, 20000));
  program.reset();

  // ---- The built program itself starts on this home, opens the library and quits cleanly,
  // leaving the catalogue as it was.
  step("The built program starts on the same home.");
  // The catalogue bytes from before the run are kept so the built program can be shown not to
  // change them.
  const QByteArray before = zvtest::readFile(catalogue);
  QProcess zvphoto;
  // Runs the built program from its compile-time path with --quit-after-launch, allowing 30
  // seconds for it to finish.
  zvphoto.start(QStringLiteral(ZV_APP_PATH), {QStringLiteral("--quit-after-launch")});
  ASSERT_TRUE(zvphoto.waitForFinished(30000));
  EXPECT_EQ(zvphoto.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(zvphoto.exitCode(), 0) << zvphoto.readAllStandardError().toStdString();
  // Byte-for-byte the same catalogue, so opening and quitting writes nothing.
  EXPECT_EQ(zvtest::readFile(catalogue), before);
}
