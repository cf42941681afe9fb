/*
 * Tests the document window's close, save, Save As and print behaviour, and the format accessory
 * in the save panel. The fixture replaces the alert and the file panel with responders that log
 * each request into Answers and return its canned alert index and panel paths, so no person is
 * needed. Tests that need the real panel clear the panel responder and drive the visible file
 * chooser. Controllers are created with new and delete themselves later, so QPointer watches them
 * and TearDown flushes deferred deletes.
 */
#include "KXDocumentWC.h"

#include "FileChooserDriver.h"
#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentSaveFormatVC.h"
#include "KXDocumentWindow.h"
#include "KXFileLocator.h"
#include "KXFilePanel.h"
#include "TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Each save writes "saved" to the temporary path, so a test can tell a saved file from the "old"
// content it wrote first.
class PanelDoc : public KXDocument {
 public:
  bool saveCore(const QString& temporaryPath, bool, KXError*) override {
    return zvtest::writeFile(temporaryPath, "saved");
  }
};

// As the tests use them, alert 0 is Save, 1 Cancel and 2 Don't Save. An empty panel list answers
// Cancel.
struct Answers {
  int alert = 1;
  QStringList panel;  // empty: Cancel
  QStringList askedAlerts;
  QList<KXFilePanelRequest> panels;
};

class KXDocumentWCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KXAlert::setResponder([this](const KXAlertRequest& r, bool*) {
      answers.askedAlerts << r.message;
      return answers.alert;
    });
    KXFilePanel::setResponder([this](const KXFilePanelRequest& r) {
      answers.panels << r;
      return answers.panel;
    });
  }
  void TearDown() override {
    KXAlert::setResponder({});
    KXFilePanel::setResponder({});
    // Save types are static, so they are reset after every test.
    KXDocumentWC::setSaveTypes({});
    QTest::qWait(1);
    // Flushes controllers queued for deletion so none outlives the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The window of "letter.txt" in the home folder, shown, whose save panel (the real one, types
  // txt and rtf) carries the format accessory; null when the file can't be written.
  KXDocumentWC* openLetterWithAccessory() {
    // Hands the panel a new format accessory, so the real panel carries it.
    struct AccessoryWC : KXDocumentWC {
      using KXDocumentWC::KXDocumentWC;
      KXDocumentSaveFormatVC* saveFormatVC() override { return new KXDocumentSaveFormatVC; }
    };
    // Clearing the responder makes Save As show the real panel instead of a canned answer.
    KXFilePanel::setResponder({});
    KXDocumentWC::setSaveTypes({QStringLiteral("txt"), QStringLiteral("rtf")});
    const QString path = home.file(QStringLiteral("letter.txt"));
    if (!zvtest::writeFile(path, "old")) return nullptr;
    auto doc = std::make_unique<PanelDoc>();
    doc->loadNativeFile(path);
    KXDocumentWC* controller = new AccessoryWC(std::move(doc));
    controller->window()->show();
    return controller;
  }
  // An empty path gives an untitled document titled Untitled; otherwise the file is loaded. Dirty
  // is set after loading, so a loaded document can start dirty.
  KXDocumentWC* openController(const QString& path, bool dirty) {
    auto doc = std::make_unique<PanelDoc>();
    if (!path.isEmpty()) doc->loadNativeFile(path);
    doc->setDirty(dirty);
    auto* controller = new KXDocumentWC(std::move(doc));
    if (path.isEmpty()) controller->setWindowTitleText(QStringLiteral("Untitled"));
    controller->window()->show();
    return controller;
  }
  zvtest::ScopedHome home;
  Answers answers;
};

}  // namespace

TEST_F(KXDocumentWCTest, ClosingADirtyWindowAsksAndFollowsTheAnswer) {
  const QString path = home.file(QStringLiteral("letter.txt"));
  zvtest::writeFile(path, "old");

  // Cancel: window and document stay as they were.
  QPointer<KXDocumentWC> controller = openController(path, true);
  answers.alert = 1;
  // close() answers false when the question is cancelled, so the window stays.
  EXPECT_FALSE(controller->window()->close());
  ASSERT_EQ(answers.askedAlerts, QStringList{QStringLiteral("Save changes to letter.txt?")});
  ASSERT_TRUE(controller);
  EXPECT_TRUE(controller->window()->isVisible());
  EXPECT_TRUE(controller->doc()->isDirty());

  // Don't Save: the window closes, the file is untouched.
  answers.alert = 2;
  controller->window()->close();
  // The controller is deleted later rather than at once, so the test waits for the QPointer to
  // clear.
  EXPECT_TRUE(zvtest::waitUntil([&] { return !controller; }));
  EXPECT_EQ(zvtest::readFile(path), QByteArray("old"));

  // Save: the document is saved in place and the window closes.
  controller = openController(path, true);
  answers.alert = 0;
  controller->window()->close();
  EXPECT_TRUE(zvtest::waitUntil([&] { return !controller; }));
  EXPECT_EQ(zvtest::readFile(path), QByteArray("saved"));
}

TEST_F(KXDocumentWCTest, ACleanWindowClosesWithoutAQuestion) {
  // a.txt is never created; a clean close neither asks nor saves, so the file isn't needed.
  QPointer<KXDocumentWC> controller = openController(home.file(QStringLiteral("a.txt")), false);
  EXPECT_TRUE(controller->window()->close());
  QTest::qWait(1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(answers.askedAlerts.isEmpty());
  EXPECT_FALSE(controller);
}

TEST_F(KXDocumentWCTest, SavingAnUntitledDocumentGoesThroughTheSavePanel) {
  KXDocumentWC::setSaveTypes({QStringLiteral("txt")});
  QPointer<KXDocumentWC> controller = openController(QString(), true);
  // The target name has no extension, in a folder made beforehand.
  const QString target = home.file(QStringLiteral("out/Notes"));
  QDir().mkpath(QFileInfo(target).path());
  answers.alert = 0;
  answers.panel = {target};
  // Save is the answer to the close question, and with no file yet the save panel is asked for a
  // location.
  controller->window()->close();
  ASSERT_EQ(answers.panels.size(), 1);
  EXPECT_EQ(answers.panels.first().message, QStringLiteral("Select a location and a name for the document"));
  EXPECT_EQ(answers.panels.first().allowedTypes, QStringList{QStringLiteral("txt")});
  // The panel's allowed type is added to a name typed without it.
  EXPECT_EQ(zvtest::readFile(target + QStringLiteral(".txt")), QByteArray("saved"));
  EXPECT_TRUE(zvtest::waitUntil([&] { return !controller; }));
}

TEST_F(KXDocumentWCTest, CancelledSavePanelDuringQuitCancelsTheQuitAndUntitledSaveLeadsReopen) {
  struct Delegate : KXDocumentAppDelegate {
    QString reopenFilesKey() const override { return QStringLiteral("wc.openFiles"); }
  } delegate;
  KXDocumentWC::setSaveTypes({QStringLiteral("txt")});
  QPointer<KXDocumentWC> controller = openController(QString(), true);
  // Linking the controller to this delegate puts its window in the delegate's quit walk.
  controller->setAppDelegate(&delegate);
  delegate.orderFront(controller->window());

  answers.alert = 0;  // Save, then the panel is cancelled
  delegate.terminate();
  // Cancelling the panel after Save cancels the whole quit and leaves the controller alive.
  EXPECT_FALSE(delegate.hasTerminated());
  EXPECT_TRUE(controller);

  // On the second attempt the panel returns a path that already ends in .txt.
  const QString target = home.file(QStringLiteral("Saved.txt"));
  answers.panel = {target};
  delegate.terminate();
  EXPECT_TRUE(delegate.hasTerminated());
  ASSERT_EQ(delegate.filesToReopen().size(), 1);
  // The untitled document saved during quit is stored for reopening under its new path.
  EXPECT_EQ(KXFileLocator::fromArchive(delegate.filesToReopen().first())->path(), target);
}

TEST_F(KXDocumentWCTest, AnHtmlNameSavesACopyAndTheDocumentStaysOnItsFile) {
  KXDocumentWC::setSaveTypes({QStringLiteral("txt"), QStringLiteral("html")});
  const QString path = home.file(QStringLiteral("page.html"));
  zvtest::writeFile(path, "old");
  QPointer<KXDocumentWC> controller = openController(path, true);
  const QString target = home.file(QStringLiteral("copy.html"));
  answers.panel = {target};
  controller->showSavePanel(KXDocumentWC::kSaveAs, false);
  // The document's own html rule writes the copy without its extension.
  EXPECT_EQ(zvtest::readFile(home.file(QStringLiteral("copy"))), QByteArray("saved"));
  EXPECT_EQ(controller->doc()->filePath(), path);
  controller->windowWillClose();
}

TEST_F(KXDocumentWCTest, PrintingWithoutAPrintViewFails) {
  QPointer<KXDocumentWC> controller = openController(home.file(QStringLiteral("a.txt")), false);
  // With no print view the default controller answers Failure, even with no printer given.
  EXPECT_EQ(controller->printWithInfo(nullptr, false), KXPrintReply::Failure);
  controller->windowWillClose();
}

// The print panel offers what the window's options name, and always printing to a file.
TEST_F(KXDocumentWCTest, ThePrintPanelOffersWhatThePrintOptionsName) {
  class PrintingWC : public KXDocumentWC {
   public:
    using KXDocumentWC::KXDocumentWC;
    QWidget* printView() override { return &page; }
    // When options is unset, the base class's options are used, which gives the first case.
    KXPrintPanelOptions printOptions() override { return options ? *options : KXDocumentWC::printOptions(); }
    QWidget page;
    std::optional<KXPrintPanelOptions> options;
  };
  using D = QAbstractPrintDialog;
  // Each case maps the options to the dialog flags expected. PrintToFile is in every case, and
  // Preview adds no flag of its own.
  const struct {
    std::optional<KXPrintPanelOptions> options;
    D::PrintDialogOptions shown;
  } cases[] = {
      {std::nullopt, D::PrintToFile | D::PrintPageRange | D::PrintCollateCopies | D::PrintShowPageSize},
      {KXPrintPanelOption::Copies, D::PrintToFile | D::PrintCollateCopies},
      {KXPrintPanelOption::PageRange | KXPrintPanelOption::Preview, D::PrintToFile | D::PrintPageRange},
  };
  for (const auto& c : cases) {
    auto* controller = new PrintingWC(std::make_unique<PanelDoc>());
    controller->options = c.options;
    controller->setWindowTitleText(QStringLiteral("Untitled"));
    controller->window()->show();
    QPrinter printer;
    // When the panel is requested, printing answers ReplyLater and leaves a QPrintDialog as a
    // child of the window.
    ASSERT_EQ(controller->printWithInfo(&printer, true), KXPrintReply::ReplyLater);
    QPrintDialog* dialog = controller->window()->findChild<QPrintDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->options(), c.shown);
    dialog->reject();
    controller->windowWillClose();
  }
}

TEST(KXDocumentSaveFormatVC, EnforceFormatStripsSaveTypeExtensionsAndSelectsTheBaseName) {
  KXDocumentSaveFormatVC accessory;
  accessory.setSaveTypes({QStringLiteral("txt"), QStringLiteral("rtf")});
  accessory.setFormatIndex(0);
  // Save-type extensions are stripped from the end, so Letter.rtf.txt loses both, and then the
  // chosen format's txt is added.
  EXPECT_EQ(accessory.enforceFormat(QStringLiteral("Letter.rtf.txt")), QStringLiteral("Letter.txt"));
  // An empty name becomes Untitled with the chosen extension.
  EXPECT_EQ(accessory.enforceFormat(QString()), QStringLiteral("Untitled.txt"));
  // notes isn't a save type, so it stays as part of the name.
  EXPECT_EQ(accessory.enforceFormat(QStringLiteral("my.notes")), QStringLiteral("my.notes.txt"));
  // RTF matches a save type whatever the case of its letters; it is written as rtf and selects
  // format 1.
  EXPECT_EQ(accessory.setExtension(QStringLiteral("RTF"), QStringLiteral("Letter.txt")), QStringLiteral("Letter.rtf"));
  EXPECT_EQ(accessory.formatIndex(), 1u);
  // An extension that is not a save type yields a null string.
  EXPECT_TRUE(accessory.setExtension(QStringLiteral("doc"), QStringLiteral("x")).isNull());

  // In a real panel the name field shows the name with the base name selected.
  KXFilePanelRequest request;
  request.save = true;
  KXFilePanel panel(request);
  accessory.setSavePanel(&panel);
  accessory.setFormatIndex(0);
  accessory.enforceFormat(QStringLiteral("Letter.rtf.txt"));
  auto* edit = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("Letter.txt"));
  // Only the base name is selected, so typing replaces it and keeps the extension.
  EXPECT_EQ(edit->selectedText(), QStringLiteral("Letter"));
}

// The save panel carries the format accessory below its own controls, inside the window.
TEST(KXFilePanel, SavePanelShowsItsAccessory) {
  zvtest::ScopedHome home;
  KXFilePanelRequest request;
  request.save = true;
  request.message = QStringLiteral("Select a location and a name for the document");
  request.directory = home.path();
  request.allowedTypes = {QStringLiteral("txt"), QStringLiteral("rtf")};
  KXFilePanel panel(request);
  auto* accessory = new KXDocumentSaveFormatVC;
  accessory->setSaveTypes(request.allowedTypes);
  accessory->setSavePanel(&panel);
  panel.setAccessoryView(accessory);
  panel.resize(760, 480);
  panel.show();
  QTest::qWait(20);
  const QImage shot = panel.grab().toImage();
  // A screenshot is written only when ZV_SHOT_DIR is set.
  if (qEnvironmentVariableIsSet("ZV_SHOT_DIR"))
    shot.save(qEnvironmentVariable("ZV_SHOT_DIR") + QStringLiteral("/savepanel.png"));
  EXPECT_TRUE(accessory->isVisible());
  // The accessory's rectangle, mapped into panel coordinates, must lie wholly within the panel.
  const QRect inPanel(accessory->mapTo(&panel, QPoint(0, 0)), accessory->size());
  EXPECT_TRUE(panel.rect().contains(inPanel));
  EXPECT_GE(accessory->height(), accessory->formatButton()->sizeHint().height());
  panel.close();
}

// The accessory answers the save panel's questions: a confirmed name keeps a save type it ends
// with (selecting that format), and any other name gets the chosen format's extension, not the
// first save type's.
TEST(KXDocumentSaveFormatVC, PanelAnswersFollowTheChosenFormat) {
  zvtest::ScopedHome home;
  KXFilePanelRequest request;
  request.save = true;
  request.directory = home.path();
  request.allowedTypes = {QStringLiteral("txt"), QStringLiteral("rtf")};
  // Each case gives the typed name, the format before, the path the panel returns and the format
  // after.
  const struct {
    const char* typed;
    unsigned formatBefore;
    const char* chosen;
    unsigned formatAfter;
  } cases[] = {
      {"Letter.rtf", 0, "Letter.rtf", 1},
      {"Memo", 1, "Memo.rtf", 1},
      {"Notes.txt", 1, "Notes.txt", 0},
      {"my.notes", 0, "my.notes.txt", 0},
      // A save type typed in other letters is the name the person chose: it stays as typed.
      {"Letter.RTF", 0, "Letter.RTF", 1},
      {"Notes.rtf.Txt", 1, "Notes.Txt", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The responder returns the name as typed, so runModal's result shows what the accessory made
    // of it.
    KXFilePanel::setResponder(
        [&](const KXFilePanelRequest&) { return QStringList{home.file(QString::fromLatin1(c.typed))}; });
    KXFilePanel panel(request);
    auto* accessory = new KXDocumentSaveFormatVC;
    accessory->setSaveTypes(request.allowedTypes);
    accessory->setSavePanel(&panel);
    panel.setAccessoryView(accessory);
    accessory->setFormatIndex(c.formatBefore);
    // changeFormat applies the chosen format before the panel runs.
    accessory->changeFormat();
    EXPECT_EQ(panel.runModal(), QStringList{home.file(QString::fromLatin1(c.chosen))});
    EXPECT_EQ(accessory->formatIndex(), c.formatAfter);
  }
  // The responder is static, so it is cleared before leaving the test.
  KXFilePanel::setResponder({});
}

// As the accessory comes up with its panel, the panel's name takes the chosen format, once only.
TEST(KXDocumentSaveFormatVC, FormatIsAppliedOnceAfterTheAccessoryAppears) {
  KXFilePanelRequest request;
  request.save = true;
  KXFilePanel panel(request);
  auto* accessory = new KXDocumentSaveFormatVC;
  accessory->setSaveTypes({QStringLiteral("txt"), QStringLiteral("rtf")});
  accessory->setSavePanel(&panel);
  panel.setAccessoryView(accessory);
  auto* edit = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(QStringLiteral("Draft"));
  panel.show();
  // Polls for up to about two seconds until the shown panel's name gains .txt.
  for (int waited = 0; waited < 2000 && edit->text() != QStringLiteral("Draft.txt"); waited += 10) QTest::qWait(10);
  EXPECT_EQ(edit->text(), QStringLiteral("Draft.txt"));
  edit->setText(QStringLiteral("Other"));
  // This wait outlasts any delayed pass, so a second reformat would have changed the name back.
  QTest::qWait(250);
  EXPECT_EQ(edit->text(), QStringLiteral("Other"));
  panel.hide();
  // Showing the panel a second time doesn't apply the format again.
  panel.show();
  QTest::qWait(20);
  EXPECT_EQ(edit->text(), QStringLiteral("Other"));
  panel.close();
}

// Save As answered by a person in the real panel with its format accessory: a typed folder opens
// and the proposed name comes back for it; a name typed with a folder in front is saved in that
// folder, never in the document's own.
TEST_F(KXDocumentWCTest, SaveAsInTheRealPanelGoesToTheFolderThePersonTyped) {
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))) && QDir().mkpath(home.file(QStringLiteral("other"))));
  QPointer<KXDocumentWC> controller = openLetterWithAccessory();
  ASSERT_TRUE(controller);

  controller->showSavePanel(KXDocumentWC::kSaveAs, false);
  QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
  ASSERT_TRUE(panel);
  // The panel opens on the document's own folder, the scoped home.
  EXPECT_EQ(panel->directory().absolutePath(), home.path()) << "the document's folder";
  // A folder path with a trailing slash navigates into that folder instead of saving.
  zvtest::typeIntoFileChooser(panel, QStringLiteral("out/"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return panel && panel->directory().absolutePath() == home.file("out"); }));
  EXPECT_TRUE(panel->isVisible());
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameField, nullptr);
  // After the navigation, the proposed name is back in the name field for the new folder.
  EXPECT_EQ(nameField->text(), QStringLiteral("letter.txt"));
  QTest::keyClick(nameField, Qt::Key_Return);
  ASSERT_TRUE(
      zvtest::waitUntil([&] { return controller->doc()->filePath() == home.file(QStringLiteral("out/letter.txt")); }));
  EXPECT_EQ(zvtest::readFile(home.file(QStringLiteral("out/letter.txt"))), QByteArray("saved"));

  controller->showSavePanel(KXDocumentWC::kSaveAs, false);
  // The folder typed in front of the name decides where the file goes, and .txt is added to Memo.
  ASSERT_TRUE(zvtest::chooseInFileChooser(home.file(QStringLiteral("other/Memo"))));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFile::exists(home.file(QStringLiteral("other/Memo.txt"))); }));
  EXPECT_EQ(controller->doc()->filePath(), home.file(QStringLiteral("other/Memo.txt")));
  EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("out/Memo.txt"))));
  controller->windowWillClose();
}

// What the person typed stays as typed however long they wait before pressing Return: the
// accessory gives the name its format only as the panel comes up.
TEST_F(KXDocumentWCTest, ATypedFolderStaysHoweverLongBeforeReturn) {
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  QPointer<KXDocumentWC> controller = openLetterWithAccessory();
  ASSERT_TRUE(controller);
  controller->showSavePanel(KXDocumentWC::kSaveAs, false);
  // Typed the moment the panel is up, then a pause before Return.
  QPointer<QFileDialog> panel = zvtest::visibleFileChooser();
  ASSERT_TRUE(panel);
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameField, nullptr);
  nameField->setFocus(Qt::MouseFocusReason);
  nameField->selectAll();
  QTest::keyClicks(nameField, QStringLiteral("out/"));
  // A 300 ms pause before Return; the typed text must survive it unchanged.
  QTest::qWait(300);
  EXPECT_EQ(nameField->text(), QStringLiteral("out/"));
  QTest::keyClick(nameField, Qt::Key_Return);
  ASSERT_TRUE(zvtest::waitUntil([&] { return panel && panel->directory().absolutePath() == home.file("out"); }));
  // Return on a folder path navigates into it and puts the proposed name back in the field.
  EXPECT_EQ(nameField->text(), QStringLiteral("letter.txt"));
  // Rejecting the panel ends the Save As without writing anything.
  panel->reject();
  controller->windowWillClose();
}
