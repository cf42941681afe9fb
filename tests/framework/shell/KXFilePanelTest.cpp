#include "AlertKeys.h"
#include "FileChooserDriver.h"
#include "KXAlert.h"
#include "KXFilePanel.h"
#include "TestEnv.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

static KXFilePanelRequest librarySaveRequest(const QString& folder) {
  KXFilePanelRequest request;
  request.save = true;
  request.directory = folder;
  request.allowedTypes = {QStringLiteral("ZVphoto")};
  return request;
}

// A save name without the library extension gets it; the item that would then be replaced is
// the one with the extension, and that is what the user must be asked about.
TEST(KXFilePanel, SaveAsksAboutTheFileTheExtensionLeadsTo) {
  zvtest::ScopedHome home;
  const QString folder = home.path() + QStringLiteral("/place");
  ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/Trip.old.ZVphoto"), "someone's file"));

  QStringList asked;
  int answer = 1;  // Cancel
  KXAlert::setResponder([&](const KXAlertRequest& r, bool*) {
    asked << r.message;
    return answer;
  });

  for (int run = 0; run < 2; ++run) {
    KXFilePanel panel(librarySaveRequest(folder));
    panel.selectFile(QStringLiteral("Trip.old"));
    panel.accept();
    ASSERT_EQ(asked.size(), run + 1);
    EXPECT_TRUE(asked.last().contains(QStringLiteral("Trip.old.ZVphoto"))) << asked.last().toStdString();
    if (run == 0) {
      EXPECT_NE(panel.result(), QDialog::Accepted);  // Cancel keeps the panel up, nothing chosen
      EXPECT_TRUE(panel.chosenPaths().isEmpty());
      answer = 0;  // Replace next time
    } else {
      EXPECT_EQ(panel.result(), QDialog::Accepted);
      EXPECT_EQ(panel.chosenPaths(), QStringList{folder + QStringLiteral("/Trip.old.ZVphoto")});
    }
  }

  // Nothing in the way: no question at all.
  asked.clear();
  KXFilePanel panel(librarySaveRequest(folder));
  panel.selectFile(QStringLiteral("Fresh"));
  panel.accept();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(panel.chosenPaths(), QStringList{folder + QStringLiteral("/Fresh.ZVphoto")});
  KXAlert::setResponder(nullptr);
}

// The panel's question before it chooses a file that is there, answered at the keyboard: Return
// (the one pressed once too often after the name), Enter, Escape and Space all leave the panel up
// with nothing chosen; only the deliberate Replace, its mnemonic, chooses the file.
TEST(KXFilePanel, OnlyADeliberateReplaceChoosesAFileThatIsThere) {
  zvtest::ScopedHome home;
  const QString folder = home.path() + QStringLiteral("/place");
  const QString file = folder + QStringLiteral("/Trip.ZVphoto");
  ASSERT_TRUE(zvtest::writeFile(file, "someone's file"));
  KXAlert::setResponder({});
  const struct {
    const char* label;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool chooses;
  } cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, false}, {"Enter", Qt::Key_Enter, Qt::KeypadModifier, false},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, false}, {"Space", Qt::Key_Space, Qt::NoModifier, false},
      {"Alt+R", Qt::Key_R, Qt::AltModifier, true},
  };
  QWidget host;
  host.resize(400, 300);
  host.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int calls = 0;
    QStringList got;
    auto* panel = new KXFilePanel(librarySaveRequest(folder), &host);
    QPointer<KXFilePanel> alive(panel);
    panel->beginSheet(&host, [&](const QStringList& paths) {
      ++calls;
      got = paths;
    });
    ASSERT_EQ(zvtest::waitForFileChooser(), panel);
    zvtest::AlertKeyPress press(c.key, c.modifiers);
    zvtest::typeIntoFileChooser(panel, QStringLiteral("Trip"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return press.answered(); }));
    EXPECT_FALSE(press.stuck) << "the key did not answer the question";
    EXPECT_EQ(press.asked.toStdString(),
              "\"Trip.ZVphoto\" already exists. Do you want to replace it? | Replacing it will overwrite its current "
              "contents.");
    if (c.chooses) {
      ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0 && alive.isNull(); }));
      EXPECT_EQ(got, QStringList{file});
    } else {
      zvtest::waitUntil([] { return false; }, 50);
      EXPECT_EQ(calls, 0);
      ASSERT_TRUE(alive && alive->isVisible()) << "the panel stays up";
      ASSERT_TRUE(zvtest::cancelFileChooser());
      ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0 && alive.isNull(); }));
      EXPECT_TRUE(got.isEmpty());
    }
  }
  KXAlert::setResponder(nullptr);
}

// A sheet answered by a person: the real dialog on its window, the path typed into the name
// field and Return pressed. The handler gets exactly what was typed (a save name with the
// allowed extension), once, and Escape gives it nothing.
TEST(KXFilePanel, SheetHandlerGetsWhatThePersonTyped) {
  zvtest::ScopedHome home;
  const QString folder = home.path() + QStringLiteral("/place");
  ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/one.jpg"), "1"));
  ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/Sub/two.jpg"), "2"));
  struct Case {
    const char* label;
    bool save, directories;
    const char* typed;  // below the folder; null: Escape
    QStringList expected;
  };
  const Case cases[] = {
      {"open a file", false, false, "one.jpg", {folder + QStringLiteral("/one.jpg")}},
      {"open by full path", false, false, "/place/Sub/two.jpg", {folder + QStringLiteral("/Sub/two.jpg")}},
      {"choose a folder", false, true, "/place/Sub", {folder + QStringLiteral("/Sub")}},
      {"save a new name", true, false, "Trip", {folder + QStringLiteral("/Trip.ZVphoto")}},
      {"cancel", false, false, nullptr, {}},
  };
  QWidget host;
  host.resize(400, 300);
  host.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KXFilePanelRequest request = c.save ? librarySaveRequest(folder) : KXFilePanelRequest{};
    request.directories = c.directories;
    request.directory = folder;
    int calls = 0;
    QStringList got;
    auto* panel = new KXFilePanel(request, &host);
    QPointer<KXFilePanel> alive(panel);
    panel->beginSheet(&host, [&](const QStringList& paths) {
      ++calls;
      got = paths;
    });
    ASSERT_EQ(zvtest::waitForFileChooser(), panel);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    const QString typed =
        c.typed && c.typed[0] == '/' ? home.path() + QString::fromLatin1(c.typed) : QString::fromLatin1(c.typed);
    ASSERT_TRUE(c.typed ? zvtest::chooseInFileChooser(typed) : zvtest::cancelFileChooser());
    ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0 && alive.isNull(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(), c.expected.join(QLatin1Char('|')).toStdString());
  }
}

// A sheet's handler runs while the panel's name field is still handling the Return that chose:
// the questions it asks (their own event loops) and the window it closes never take the panel
// along before the handler has returned. The panel goes afterwards, and its window with it when
// the handler closed it.
TEST(KXFilePanel, ASheetLivesUntilItsHandlerHasReturned) {
  zvtest::ScopedHome home;
  const QString folder = home.path() + QStringLiteral("/place");
  ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/one.jpg"), "1"));
  for (const bool closesItsWindow : {false, true}) {
    SCOPED_TRACE(closesItsWindow ? "the handler closes the window, then asks" : "the handler asks");
    QPointer<QWidget> host = new QWidget;
    host->setAttribute(Qt::WA_DeleteOnClose, true);
    host->resize(400, 300);
    host->show();
    KXFilePanelRequest request;
    request.directory = folder;
    QPointer<KXFilePanel> panel = new KXFilePanel(request, host);
    bool aliveAfterTheQuestion = false;
    QStringList got;
    panel->beginSheet(host, [&](const QStringList& paths) {
      got = paths;
      if (closesItsWindow) host->close();
      // A question, answered a moment later: an event loop of its own, inside the handler.
      QDialog question;
      QTimer::singleShot(20, &question, &QDialog::accept);
      question.exec();
      aliveAfterTheQuestion = !panel.isNull();
    });
    ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("one.jpg")));
    EXPECT_EQ(got, QStringList{folder + QStringLiteral("/one.jpg")});
    EXPECT_TRUE(aliveAfterTheQuestion) << "deleted while its handler ran";
    EXPECT_TRUE(zvtest::waitUntil([&] { return panel.isNull(); }));
    EXPECT_EQ(host.isNull(), closesItsWindow);
    delete host.data();
  }
}

// A save panel saves the file its name field names, whatever its list holds selected, and never
// gives a folder's name to the file. A folder the typed path went through, left selected because
// its listing came in after the typing had gone past it, is passed over; a folder the person
// picks in the list is opened, as the button then says, and the name typed is saved in it.
TEST(KXFilePanel, ASaveIsTheFileTheNameFieldNames) {
  zvtest::ScopedHome home;
  const QString pictures = home.path() + QStringLiteral("/Pictures");
  const QString rome = pictures + QStringLiteral("/Rome");
  ASSERT_TRUE(zvtest::writeFile(rome + QStringLiteral("/river.jpg"), "1"));
  ASSERT_TRUE(QDir().mkpath(rome + QStringLiteral("/Sub")));
  QWidget host;
  host.resize(600, 400);
  host.show();
  KXFilePanelRequest request;
  request.save = true;
  request.directory = rome;
  request.name = QStringLiteral("river.jpg");
  request.allowedTypes = {QStringLiteral("jpg"), QStringLiteral("png")};
  int calls = 0;
  QStringList got;
  // A panel as the photo save puts it up: its format's answer gives a name the format's extension.
  const auto putUp = [&] {
    calls = 0;
    got.clear();
    auto* panel = new KXFilePanel(request, &host);
    panel->setNameHandler([](const QString& name, bool) {
      return name.endsWith(QLatin1String(".jpg")) ? name : name + QStringLiteral(".jpg");
    });
    panel->beginSheet(&host, [&](const QStringList& paths) {
      ++calls;
      got = paths;
    });
    return QPointer<KXFilePanel>(panel);
  };
  const auto buttonText = [](QFileDialog* panel) {
    const QPushButton* button = zvtest::fileChooserAcceptButton(panel);
    return button ? button->text().remove(QLatin1Char('&')) : QString();
  };
  {
    SCOPED_TRACE("a folder of the typed path left selected");
    QPointer<KXFilePanel> panel = putUp();
    ASSERT_EQ(zvtest::waitForFileChooser(), panel);
    const QString typed = pictures + QStringLiteral("/river copy.jpg");
    zvtest::typeIntoFileChooser(panel, typed, Qt::Key_End);
    auto* list = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
    ASSERT_TRUE(list && model);
    // Where the dialog is left when the folder's listing comes in late.
    list->selectionModel()->select(model->index(pictures), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(panel->selectedFiles(), QStringList{pictures});
    QTest::keyClick(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0 && panel.isNull(); }));
    EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(), typed.toStdString());
  }
  // The folder shown as it is, and through a link to it.
  const QString link = home.path() + QStringLiteral("/Rome link");
  ASSERT_TRUE(QFile::link(rome, link));
  for (const QString& shown : {rome, link}) {
    SCOPED_TRACE("a folder picked in the list of " + shown.toStdString());
    request.directory = shown;
    QPointer<KXFilePanel> panel = putUp();
    ASSERT_EQ(zvtest::waitForFileChooser(), panel);
    zvtest::typeIntoFileChooser(panel, QStringLiteral("river copy"), Qt::Key_End);
    auto* list = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
    ASSERT_TRUE(list && model);
    const QModelIndex sub = model->index(shown + QStringLiteral("/Sub"));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !list->visualRect(sub).isEmpty(); }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(sub).center());
    EXPECT_EQ(buttonText(panel), QStringLiteral("Open"));
    QTest::mouseClick(zvtest::fileChooserAcceptButton(panel), Qt::LeftButton);
    QTest::qWait(50);
    ASSERT_TRUE(panel);
    EXPECT_EQ(calls, 0) << got.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(panel->directory().absolutePath(), shown + QStringLiteral("/Sub"));
    EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("river copy"));
    EXPECT_EQ(buttonText(panel), QStringLiteral("Save"));
    QTest::mouseClick(zvtest::fileChooserAcceptButton(panel), Qt::LeftButton);
    ASSERT_TRUE(zvtest::waitUntil([&] { return calls > 0 && panel.isNull(); }));
    EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(),
              QString(shown + QStringLiteral("/Sub/river copy.jpg")).toStdString());
  }
  EXPECT_FALSE(QFileInfo::exists(rome + QStringLiteral("/Sub.jpg")));
}
