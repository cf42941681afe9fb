/*
 * Drives the shell's command handler through its shared instance with its outside effects
 * replaced. SetUp swaps the URL opener for a recorder that answers openerAnswer and the alert
 * presenter for one that records each request and answers 0; TearDown restores both and closes any
 * about box still up. The tests cover which commands validate, with and without a modal window,
 * how mail links are encoded and trimmed, what the contact and log commands open or show when
 * opening fails, the about box's contents, reuse and keys, and cycling through document windows.
 */
#include "KXActionHandler.h"

#include "KXAboutController.h"
#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWC.h"
#include "KXDocumentWindow.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Each command the handler should recognise; while a modal window is up only visitWebsite: is
// expected to stay enabled.
const char* const kAllSelectors[] = {
    "showAbout:", "visitWebsite:",     "donations:",    "contactZarvosoft:", "copyLogs:",
    "emailLogs:", "checkNewsUpdates:", "checkUpdates:", "nextWindow:"};

// Lets a test set the about text directly; the about box's description follows `about`, and an
// empty one falls back to a default text.
class AboutDelegate : public KXDocumentAppDelegate {
 public:
  QString about;
  QString aboutString() const override { return about; }
};

class KXActionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    // Records every URL the handler tries to open instead of opening it; a test sets openerAnswer
    // to false to make opening fail.
    KXActionHandler::setUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return openerAnswer;
    });
    // Records each alert and answers with button 0 without showing a window; the bool pointer is
    // ignored.
    KXAlert::setResponder([this](const KXAlertRequest& request, bool*) {
      alerts.push_back(request);
      return 0;
    });
  }
  void TearDown() override {
    // Empty functions undo the replacements so no test's capture of this fixture outlives it.
    KXActionHandler::setUrlOpener({});
    KXAlert::setResponder({});
    // An about box left open would be reused by the next test's showAbout, so it is closed and the
    // wait, up to 2000 ms, lets the controller go away first.
    if (KXAboutController* about = KXAboutController::openController()) about->window()->close();
    zvtest::waitUntil([] { return KXAboutController::openController() == nullptr; }, 2000);
    KXLogger::sharedInstance().shutDown();
  }
  // FullyDecoded turns every %XX sequence back into characters, so the result compares with the
  // text that went in.
  QString decodedQueryItem(const QUrl& url, const QString& key) const {
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
  }

  zvtest::ScopedHome home;
  AboutDelegate delegate;
  std::vector<QUrl> opened;
  std::vector<KXAlertRequest> alerts;
  bool openerAnswer = true;
};

TEST_F(KXActionHandlerTest, AModalWindowDisablesEveryCommandButVisitingTheWebsite) {
  KXActionHandler& handler = KXActionHandler::sharedInstance();
  for (const char* selector : kAllSelectors)
    EXPECT_TRUE(handler.validateSelector(QString::fromLatin1(selector))) << selector;
  EXPECT_FALSE(handler.validateSelector(QStringLiteral("saveDocument:")));
  EXPECT_FALSE(handler.validateSelector(QString()));

  QDialog modal;
  modal.setWindowModality(Qt::ApplicationModal);
  modal.show();
  // show() alone may not make the dialog the active modal widget until events are processed, hence
  // the wait.
  ASSERT_TRUE(zvtest::waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 2000));
  for (const char* selector : kAllSelectors) {
    // The action carries the selector as both text and object name, so the check holds whichever
    // of the two validateMenuItem reads.
    QAction item(QString::fromLatin1(selector));
    item.setObjectName(QString::fromLatin1(selector));
    EXPECT_EQ(handler.validateMenuItem(&item), QByteArray(selector) == "visitWebsite:") << selector;
  }
  modal.hide();
}

TEST_F(KXActionHandlerTest, MailPartsAreEncodedOnceAndCannotAddFields) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"Zarvo Photo", "Zarvo%20Photo"},
      {"a&cc=x@evil.example", "a%26cc=x@evil.example"},
      {"what?#now", "what%3F%23now"},
      {"100% sure", "100%25%20sure"},
      {"line\nnext", "line%0Anext"},
      {"(ok) +1; a/b:c", "(ok)%20+1;%20a/b:c"},
      {"é", "%C3%A9"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(KXActionHandler::encodeMailPart(text), QString::fromLatin1(c.encoded)) << c.text;
    // The link is parsed strictly; exactly two query items (subject and body) show that no & in
    // the text opened another field, and the body decodes back to the text.
    const QUrl url =
        QUrl::fromEncoded(KXActionHandler::mailtoLink(QStringLiteral("s"), text).toLatin1(), QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << c.text;
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 2) << c.text;
    EXPECT_EQ(decodedQueryItem(url, QStringLiteral("body")), text) << c.text;
  }
}

TEST_F(KXActionHandlerTest, ContactOpensOneMailLinkWhoseSubjectAndBodyDecodeToTheTexts) {
  // The program starts its kernel (which learns the system's name) before any command runs.
  KXKernel::sharedInstance();
  QAction problem;
  // A sender carrying isZVProblem switches the subject to a problem report; a null sender gives
  // the question subject.
  problem.setProperty("isZVProblem", true);
  KXActionHandler& handler = KXActionHandler::sharedInstance();
  handler.contactZarvosoft(nullptr);
  handler.contactZarvosoft(&problem);
  ASSERT_EQ(opened.size(), 2u);
  for (const QUrl& url : opened) {
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), KXActionHandler::supportAddress());
    EXPECT_EQ(decodedQueryItem(url, QStringLiteral("body")), KXActionHandler::contactBody());
  }
  // The expected program name is g_appName, or the about box's display name when that is empty.
  const QString name = g_appName.isEmpty() ? KXAboutController::displayName() : g_appName;
  const QString subject = decodedQueryItem(opened[0], QStringLiteral("subject"));
  EXPECT_TRUE(subject.startsWith(QStringLiteral("Question or comment (") + name + QLatin1Char(' ')))
      << subject.toStdString();
  EXPECT_TRUE(decodedQueryItem(opened[1], QStringLiteral("subject")).startsWith(QStringLiteral("Problem report (")));
  EXPECT_TRUE(KXActionHandler::contactBody().startsWith(QStringLiteral("--- Please do not delete this line: ")));
  EXPECT_TRUE(KXActionHandler::contactBody().endsWith(QStringLiteral(" ---\n\n")));
  // The line names the system as the system names itself ("Debian GNU/Linux 12 (bookworm)").
  QString system;
  // mid(12) skips the twelve characters of PRETTY_NAME= and the quotes around the value are
  // removed.
  for (const QString& line : QString::fromUtf8(zvtest::readFile(QStringLiteral("/etc/os-release"))).split('\n'))
    if (line.startsWith(QStringLiteral("PRETTY_NAME="))) system = line.mid(12).remove(QLatin1Char('"'));
  // Where the file has no such line the system name is not checked.
  if (!system.isEmpty()) {
    EXPECT_TRUE(KXActionHandler::contactBody().endsWith(QStringLiteral(", ") + system + QStringLiteral(" ---\n\n")))
        << KXActionHandler::contactBody().toStdString();
  }
  EXPECT_FALSE(KXActionHandler::contactBody().contains(QStringLiteral("Mac OS")));
  // Both links opened, so no failure alert was raised.
  EXPECT_TRUE(alerts.empty());
}

TEST_F(KXActionHandlerTest, LogsGoWholeToTheMailBodyAndTheClipboard) {
  // The marker holds &, ?, # and %, each of which would end or corrupt a query value if it were
  // not encoded.
  const QString marker = QStringLiteral("disk & folder ?subject=x #1 100%");
  LogString(marker);
  KXActionHandler& handler = KXActionHandler::sharedInstance();
  handler.emailLogs();
  ASSERT_EQ(opened.size(), 1u);
  const QString body = decodedQueryItem(opened[0], QStringLiteral("body"));
  EXPECT_TRUE(body.contains(marker)) << body.toStdString();
  // Short logs go untrimmed: the decoded body is the whole log text.
  EXPECT_EQ(body, KXLogger::sharedInstance().allLogsForApp());
  EXPECT_TRUE(decodedQueryItem(opened[0], QStringLiteral("subject")).startsWith(QStringLiteral("Logs for ")));

  // Clearing first means the check cannot pass on text left from an earlier copy.
  QGuiApplication::clipboard()->clear();
  handler.copyLogs();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(marker));
}

TEST_F(KXActionHandlerTest, AMailLinkThatCannotOpenShowsContactFailed) {
  // Every open now fails, so each command raises its own alert.
  openerAnswer = false;
  LogString("one line");
  KXActionHandler::sharedInstance().emailLogs();
  KXActionHandler::sharedInstance().contactZarvosoft();
  // The log command's alert suggests copying the logs; the contact command's suggests the website;
  // both share one message.
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].message, QStringLiteral("Contact failed."));
  EXPECT_EQ(alerts[0].moreInfo, QStringLiteral("I can't send email to Zarvosoft. Please copy the logs instead (Help > "
                                               "Copy Logs) and email them to support@zarvosoft.com."));
  EXPECT_EQ(alerts[1].message, QStringLiteral("Contact failed."));
  EXPECT_EQ(alerts[1].moreInfo, QStringLiteral("I can't send email to Zarvosoft. Please visit our website, "
                                               "www.zarvosoft.com, or send email to support@zarvosoft.com."));
}

TEST_F(KXActionHandlerTest, LongLogsKeepTheNewestWholeLinesWithinTheArgumentLimit) {
  const QString small = QStringLiteral("a & b\nc\n");
  // Text that fits the link is returned unchanged.
  EXPECT_EQ(KXActionHandler::logsMailBody(small), small);

  QString logs;
  // Six thousand lines with & and spaces, whose encoded form is longer than the raw text, are far
  // more than one link holds.
  for (int i = 0; i < 6000; ++i)
    logs += QStringLiteral("2026-12-15 01:00:00 zvphoto line %1 with & and spaces to encode\n").arg(i);
  const QString body = KXActionHandler::logsMailBody(logs);
  const QString link = KXActionHandler::mailtoLink(KXActionHandler::logsSubject(), body);
  // The finished link fits the limit yet comes within 200 characters of it, so trimming keeps as
  // many lines as fit.
  EXPECT_LE(link.size(), KXActionHandler::kMaximumMailLinkLength);
  EXPECT_GT(link.size(), KXActionHandler::kMaximumMailLinkLength - 200);
  EXPECT_TRUE(body.startsWith(QStringLiteral("(The logs are too long")));
  EXPECT_TRUE(body.endsWith(QStringLiteral("line 5999 with & and spaces to encode\n")));
  // The notice ends at the first blank line; what follows starts at a line's start and is the tail
  // of the logs, so only whole newest lines remain.
  const qsizetype firstKept = body.indexOf(QStringLiteral("\n\n")) + 2;
  EXPECT_TRUE(body.mid(firstKept).startsWith(QStringLiteral("2026-12-15 01:00:00 zvphoto line ")));
  EXPECT_TRUE(logs.endsWith(body.mid(firstKept)));

  // One line longer than a link can carry leaves only the notice, never half a line.
  const QString huge = QString(200000, QLatin1Char('x')) + QLatin1Char('\n');
  EXPECT_TRUE(KXActionHandler::logsMailBody(huge).endsWith(QStringLiteral("\n\n")));
}

TEST_F(KXActionHandlerTest, WebsiteAndDonationsOpenTheMakersPages) {
  KXActionHandler::sharedInstance().performSelector(QStringLiteral("visitWebsite:"));
  KXActionHandler::sharedInstance().performSelector(QStringLiteral("donations:"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://www.zarvosoft.com")));
  EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://www.zarvosoft.com/donate/")));
  // A selector the handler does not know is reported as not performed.
  EXPECT_FALSE(KXActionHandler::sharedInstance().performSelector(QStringLiteral("print:")));
}

TEST_F(KXActionHandlerTest, AboutShowsOneBoxUntilItClosesAndKeepsItsDescription) {
  delegate.about = QStringLiteral("Photo library for testing.");
  KXActionHandler& handler = KXActionHandler::sharedInstance();
  // The first showAbout builds the box, and openController returns it while it is open.
  handler.showAbout();
  KXAboutController* first = KXAboutController::openController();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->window()->isVisible());
  EXPECT_EQ(first->description(), delegate.about);
  EXPECT_EQ(first->appName(), QStringLiteral("Zarvo Photo"));
  // The version reads as two runs without spaces, the second in parentheses.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\S+ \\(\\S+\\)$")).match(first->version()).hasMatch())
      << first->version().toStdString();

  delegate.about = QStringLiteral("Another text.");
  // Asked again while open, the same box comes forward with its first description, though the
  // delegate's text changed.
  handler.showAbout();
  EXPECT_EQ(KXAboutController::openController(), first);
  EXPECT_EQ(first->description(), QStringLiteral("Photo library for testing."));
  int aboutWindows = 0;
  // Counting visible top-level windows by object name proves that no second box appeared.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("KXAboutZV3") && w->isVisible()) ++aboutWindows;
  EXPECT_EQ(aboutWindows, 1);

  // What a person sees: every text of the box, and links that open the pages.
  QStringList shown;
  // The check goes by the labels' texts, which is what the box shows.
  for (const QLabel* label : first->window()->findChildren<QLabel*>()) shown << label->text();
  const QString all = shown.join(QLatin1Char('\n'));
  for (const QString& expected : {first->appName(), first->version(), first->copyright(), first->description(),
                                  QStringLiteral("www.zarvosoft.com"), QStringLiteral("License")})
    EXPECT_TRUE(all.contains(expected)) << expected.toStdString();
  const QImage shot = first->window()->grab().toImage();
  EXPECT_GT(shot.width(), 300);
  // A description longer than one line shows whole: the box is tall enough for its wrapped text.
  first->window()->close();
  ASSERT_TRUE(zvtest::waitUntil([] { return KXAboutController::openController() == nullptr; }, 2000));
  // A fresh box with a description of forty repeated words, 200 characters, long enough to wrap.
  KXAboutController::introduceZarvoApp(
      QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
  first = KXAboutController::openController();
  ASSERT_NE(first, nullptr);
  // Processing events lets the layout settle so label sizes are final.
  QCoreApplication::processEvents();
  for (const QLabel* label : first->window()->findChildren<QLabel*>())
    if (label->text() == first->description()) {
      // The wrapped description needs more than two lines' height, and the label is given at least
      // the height it needs.
      EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height() * 2);
      EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
  // Emitting linkActivated stands for a click on the licence link; the handler passes it to the
  // URL opener.
  Q_EMIT first->licenseLinkView()->linkActivated(KXActionHandler::licenseURL());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://www.zarvosoft.com/license/")));

  // openController is null as soon as the box closes, while the controller itself is deleted
  // later, which the QPointer shows by becoming null.
  QPointer<KXAboutController> closed(first);
  first->window()->close();
  EXPECT_EQ(KXAboutController::openController(), nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return closed.isNull(); }, 2000));

  // With no text from the delegate the box uses its default description.
  delegate.about.clear();
  handler.showAbout();
  ASSERT_NE(KXAboutController::openController(), nullptr);
  EXPECT_EQ(KXAboutController::openController()->description(), QStringLiteral("A Zarvosoft app."));
}

// The box closes from the keyboard, wherever its focus is, as well as by its close button.
TEST_F(KXActionHandlerTest, AboutClosesWithEscapeAndCtrlW) {
  const std::pair<const char*, QKeyCombination> keys[] = {{"Escape", QKeyCombination(Qt::Key_Escape)},
                                                          {"Ctrl+W", Qt::CTRL | Qt::Key_W}};
  for (const auto& [name, key] : keys) {
    SCOPED_TRACE(name);
    KXActionHandler::sharedInstance().showAbout();
    QPointer<KXAboutController> about = KXAboutController::openController();
    ASSERT_NE(about, nullptr);
    QWidget* window = about->window();
    // Waiting for the window to become active makes the focus widget, if any, one of the box's
    // own.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* focus = QApplication::focusWidget();
    // The key goes to the focused child when it is inside the box, otherwise to the window itself.
    QTest::keyClick(focus && window->isAncestorOf(focus) ? focus : window, key.key(), key.keyboardModifiers());
    ASSERT_TRUE(zvtest::waitUntil([&] { return about.isNull(); }, 2000));
    EXPECT_EQ(KXAboutController::openController(), nullptr);
  }
}

TEST_F(KXActionHandlerTest, NextWindowCyclesDocumentWindowsAndPassesOverPanels) {
  std::vector<std::unique_ptr<KXDocumentWC>> controllers;
  for (int i = 0; i < 3; ++i) {
    // Three document windows, each brought to the front as it is made, so the last made is
    // frontmost.
    controllers.push_back(std::make_unique<KXDocumentWC>(std::make_unique<KXDocument>()));
    controllers.back()->window()->setWindowTitle(QStringLiteral("doc %1").arg(i));
    delegate.orderFront(controllers.back()->window());
  }
  // A plain dialog that the cycling should pass over.
  QDialog panel;
  panel.show();
  // Front to back: doc 2, doc 1, doc 0, with the panel somewhere behind.
  auto front = [&] { return KXActionHandler::mainWindow(); };
  ASSERT_EQ(front(), controllers[2]->window());
  KXActionHandler& handler = KXActionHandler::sharedInstance();
  QStringList visited;
  // From the front window each call moves on: doc 0, doc 1, doc 2, then doc 0 again.
  for (int i = 0; i < 4; ++i) {
    handler.nextWindow();
    visited << front()->windowTitle();
  }
  EXPECT_EQ(visited, (QStringList{QStringLiteral("doc 0"), QStringLiteral("doc 1"), QStringLiteral("doc 2"),
                                  QStringLiteral("doc 0")}));

  // Two windows alternate; one window alone stays where it is.
  controllers.pop_back();
  delegate.orderFront(controllers[1]->window());
  handler.nextWindow();
  EXPECT_EQ(front(), controllers[0]->window());
  handler.nextWindow();
  EXPECT_EQ(front(), controllers[1]->window());
  // With one document window left, the call keeps it in front.
  controllers.pop_back();
  handler.nextWindow();
  EXPECT_EQ(front(), controllers[0]->window());
}

}  // namespace
