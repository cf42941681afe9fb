#include "AlertKeys.h"
#include "FileChooserDriver.h"
#include "KXAlert.h"
#include "KXFilePanel.h"
#include "TestEnv.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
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
