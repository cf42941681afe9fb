/*
 * Maps the framework's menu commands, named by selector strings, to their actions and carries them
 * out. validateSelector and performSelector both look the selector up in one table. Each command
 * then opens a web page, composes a mailto link to the support address, copies the logs, calls a
 * check hook, or brings another document window forward. Web and mail links all go through
 * openUrl, which uses the replaceable opener when one is set and QDesktopServices otherwise. The
 * opener and the two check hooks are function-local statics, created empty on first use.
 */
#include "KXActionHandler.h"

#include "KXAboutController.h"
#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXPopoverBaseVC.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <stdexcept>

namespace {

// Empty until setUrlOpener stores one; openUrl tests it on each call.
KXActionHandler::UrlOpener& actionUrlOpener() {
  static KXActionHandler::UrlOpener opener;
  return opener;
}

std::function<void()>& actionCheckUpdatesHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& actionCheckNewsHook() {
  static std::function<void()> hook;
  return hook;
}

// The characters a URL path may hold besides letters, digits and "-._~".
constexpr char kActionPathAllowed[] = "!$&'()*+,/:;=@";

enum class ActionCommand {
  kNone,
  kShowAbout,
  kVisitWebsite,
  kDonations,
  kContact,
  kCopyLogs,
  kEmailLogs,
  kCheckUpdates,
  kCheckNews,
  kNextWindow
};

// A linear search over nine entries. The comparison is exact and case-sensitive, so "showAbout"
// without the colon gives kNone.
ActionCommand actionCommandFor(const QString& selector) {
  static const struct {
    const char* selector;
    ActionCommand command;
  } table[] = {{"showAbout:", ActionCommand::kShowAbout},       {"visitWebsite:", ActionCommand::kVisitWebsite},
               {"donations:", ActionCommand::kDonations},       {"contactZarvosoft:", ActionCommand::kContact},
               {"copyLogs:", ActionCommand::kCopyLogs},         {"emailLogs:", ActionCommand::kEmailLogs},
               {"checkUpdates:", ActionCommand::kCheckUpdates}, {"checkNewsUpdates:", ActionCommand::kCheckNews},
               {"nextWindow:", ActionCommand::kNextWindow}};
  for (const auto& entry : table)
    if (selector == QLatin1String(entry.selector)) return entry.command;
  return ActionCommand::kNone;
}

QString actionAppVersion() { return KXAboutController::appVersion(); }

// The kernel's g_appName when it is set, else the About box's display name.
QString actionAppName() { return g_appName.isEmpty() ? KXAboutController::displayName() : g_appName; }

}  // namespace

KXActionHandler& KXActionHandler::sharedInstance() {
  static KXActionHandler* instance = new KXActionHandler;
  return *instance;
}

// ---- Validation and dispatch

bool KXActionHandler::validateMenuItem(const QAction* item) {
  // A null item checks an empty selector and so is disabled.
  return validateSelector(item ? item->objectName() : QString());
}

bool KXActionHandler::validateSelector(const QString& selector) {
  // Popovers close on every validation, whatever the selector.
  KXPopoverBaseVC::closePopovers();
  const ActionCommand command = actionCommandFor(selector);
  if (command == ActionCommand::kNone) return false;
  if (command == ActionCommand::kVisitWebsite) return true;
  return QApplication::activeModalWidget() == nullptr;
}

// The QAction itself is passed as the sender, so contactZarvosoft can read its "isZVProblem"
// property.
bool KXActionHandler::perform(const QAction* item) { return item && performSelector(item->objectName(), item); }

bool KXActionHandler::performSelector(const QString& selector, const QObject* sender) {
  switch (actionCommandFor(selector)) {
    case ActionCommand::kNone:
      return false;
    case ActionCommand::kShowAbout:
      showAbout();
      break;
    case ActionCommand::kVisitWebsite:
      visitWebsite();
      break;
    case ActionCommand::kDonations:
      donations();
      break;
    case ActionCommand::kContact:
      contactZarvosoft(sender);
      break;
    case ActionCommand::kCopyLogs:
      copyLogs();
      break;
    case ActionCommand::kEmailLogs:
      emailLogs();
      break;
    case ActionCommand::kCheckUpdates:
      checkUpdates();
      break;
    case ActionCommand::kCheckNews:
      checkNewsUpdates();
      break;
    case ActionCommand::kNextWindow:
      nextWindow();
      break;
  }
  // True means the selector was ours, not that the command succeeded.
  return true;
}

// ---- Endpoints

QString KXActionHandler::websiteURL() { return QStringLiteral("https://www.zarvosoft.com"); }
QString KXActionHandler::websiteHost() { return QUrl(websiteURL()).host(); }
QString KXActionHandler::licenseURL() { return websiteURL() + QStringLiteral("/license/"); }
QString KXActionHandler::donateURL() { return websiteURL() + QStringLiteral("/donate/"); }
QString KXActionHandler::supportAddress() { return QStringLiteral("support@zarvosoft.com"); }

void KXActionHandler::setUrlOpener(UrlOpener opener) { actionUrlOpener() = std::move(opener); }

bool KXActionHandler::openUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  // A set opener decides alone; QDesktopServices is not tried when the opener returns false.
  if (actionUrlOpener()) return actionUrlOpener()(url);
  return QDesktopServices::openUrl(url);
}

void KXActionHandler::setCheckHooks(std::function<void()> checkUpdates, std::function<void()> checkNews) {
  actionCheckUpdatesHook() = std::move(checkUpdates);
  actionCheckNewsHook() = std::move(checkNews);
}

// ---- Commands

void KXActionHandler::showAbout() {
  KXAppDelegateHooks* delegate = KXKernel::sharedInstance().appDelegate();
  // The kernel's delegate comes first, then the document delegate. With neither of them, or with
  // an empty text, a fixed sentence is used.
  if (!delegate) delegate = KXDocumentAppDelegate::sharedInstance();
  QString about = delegate ? delegate->aboutString() : QString();
  if (about.isEmpty()) about = QStringLiteral("A Zarvosoft app.");
  KXAboutController::introduceZarvoApp(about);
}

void KXActionHandler::visitWebsite() { openUrl(QUrl(websiteURL())); }

void KXActionHandler::donations() { openUrl(QUrl(donateURL())); }

void KXActionHandler::checkUpdates() {
  if (actionCheckUpdatesHook())
    actionCheckUpdatesHook()();
  else
    LogString("checkUpdates: no update checker");
}

void KXActionHandler::checkNewsUpdates() {
  if (actionCheckNewsHook())
    actionCheckNewsHook()();
  else
    LogString("checkNewsUpdates: no news checker");
}

void KXActionHandler::copyLogs() {
  const QString logs = KXLogger::sharedInstance().allLogsForApp();
  // Nothing is copied when there are no logs. A missing clipboard is thrown and caught below, so
  // it is only logged.
  if (logs.isEmpty()) return;
  try {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw std::runtime_error("no clipboard");
    clipboard->setText(logs);
  } catch (const std::exception& e) {
    LogException(e, QStringLiteral("copyLogs failed"));
  }
}

QString KXActionHandler::encodeMailPart(const QString& text) {
  // Letters, digits, "-._~" and the listed characters pass unchanged; every other byte of the
  // UTF-8 text, "%" included, is encoded. Because a literal "%" is already "%25", the "%26" put in
  // next can't be mistaken for text: "a&b c" gives "a%26b%20c".
  QString encoded = QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArray(kActionPathAllowed)));
  encoded.replace(QLatin1Char('&'), QStringLiteral("%26"));
  return encoded;
}

QString KXActionHandler::mailtoLink(const QString& subject, const QString& body) {
  return QStringLiteral("mailto:") + supportAddress() + QStringLiteral("?subject=") + encodeMailPart(subject) +
         QStringLiteral("&body=") + encodeMailPart(body);
}

QString KXActionHandler::contactSubject(bool problem) {
  return QStringLiteral("%1 (%2 %3)")
      .arg(problem ? QStringLiteral("Problem report") : QStringLiteral("Question or comment"), actionAppName(),
           actionAppVersion());
}

QString KXActionHandler::contactBody() {
  // The system as it names itself ("Debian GNU/Linux 12 (bookworm)").
  return QStringLiteral("--- Please do not delete this line: %1 %2, %3 ---\n\n")
      .arg(actionAppName(), actionAppVersion(), g_systemVersionString);
}

QString KXActionHandler::logsSubject() {
  return QStringLiteral("Logs for %1 %2").arg(actionAppName(), actionAppVersion());
}

QString KXActionHandler::logsMailBody(const QString& logs) {
  // This is the room left for the encoded body once the fixed part of the link, counted with an
  // empty body, is taken off.
  const qsizetype room = kMaximumMailLinkLength - mailtoLink(logsSubject(), QString()).size();
  if (encodeMailPart(logs).size() <= room) return logs;
  // Too long for one link: the newest lines matter most to a problem report, so whole lines are
  // kept from the end, after a line that says the older ones were left out.
  const QString notice = QStringLiteral(
      "(The logs are too long for an e-mail message: only the newest lines follow. "
      "Use Copy Logs for all of them.)\n\n");
  qsizetype left = room - encodeMailPart(notice).size();
  qsizetype start = logs.size();
  while (start > 0) {
    // Searching from start - 2 skips the newline that ends the line before start, so each piece is
    // one whole line with its newline. For "a\nbb\n" the first piece is "bb\n" and the next is
    // "a\n".
    qsizetype lineStart = logs.lastIndexOf(QLatin1Char('\n'), start - 2);
    lineStart = lineStart < 0 ? 0 : lineStart + 1;
    // Encoding works character by character, so the pieces' costs add up to the encoded length of
    // the text that is kept.
    const qsizetype cost = encodeMailPart(logs.mid(lineStart, start - lineStart)).size();
    // Stops at the first line that doesn't fit, so the kept text is contiguous. A newest line
    // longer than the room leaves only the notice.
    if (cost > left) break;
    left -= cost;
    start = lineStart;
  }
  return notice + logs.mid(start);
}

bool KXActionHandler::openMailLink(const QString& link, const QString& failureText) {
  // The link is already percent-encoded, so it is parsed as is. A link that StrictMode rejects
  // gets the alert, and so does an opener that returns false.
  const QUrl url = QUrl::fromEncoded(link.toLatin1(), QUrl::StrictMode);
  if (url.isValid() && openUrl(url)) return true;
  KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Contact failed."), failureText);
  return false;
}

void KXActionHandler::emailLogs() {
  const QString logs = KXLogger::sharedInstance().allLogsForApp();
  if (logs.isEmpty()) return;
  openMailLink(mailtoLink(logsSubject(), logsMailBody(logs)),
               QStringLiteral("I can't send email to Zarvosoft. Please copy the logs instead (Help > Copy Logs) "
                              "and email them to ") +
                   supportAddress() + QLatin1Char('.'));
}

void KXActionHandler::contactZarvosoft(const QObject* sender) {
  // Without a sender, or without the property, the message is a question or comment.
  const bool problem = sender && sender->property("isZVProblem").toBool();
  openMailLink(mailtoLink(contactSubject(problem), contactBody()),
               QStringLiteral("I can't send email to Zarvosoft. Please visit our website, ") + websiteHost() +
                   QStringLiteral(", or send email to ") + supportAddress() + QLatin1Char('.'));
}

// ---- Next Window

QWidget* KXActionHandler::mainWindow() {
  const KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance();
  if (!delegate) return nullptr;
  // The delegate's windows are taken in their given order. The first one that is neither a panel
  // nor barred from coming forward is the main window.
  for (QWidget* window : delegate->orderedWindows())
    if (!KXDocumentAppDelegate::isPanel(window) && delegate->shouldBringWindowForward(window)) return window;
  return nullptr;
}

void KXActionHandler::nextWindow() {
  KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance();
  if (!delegate) return;
  const QList<QWidget*> windows = delegate->orderedWindows();
  QWidget* main = mainWindow();
  if (!main || windows.size() < 2 || !windows.contains(main)) return;
  // From the back towards the front: the window that waited longest comes forward, so repeated
  // commands cycle through every document window.
  for (qsizetype i = windows.size() - 1; i >= 0; --i) {
    QWidget* window = windows.at(i);
    // Reaching the main window from the back means no eligible window is behind it, so nothing
    // changes. Example: with [A main, panel P, B, C], C comes forward; once ordering puts C first,
    // the next command brings B.
    if (window == main) return;
    if (KXDocumentAppDelegate::isPanel(window) || !delegate->shouldBringWindowForward(window)) continue;
    delegate->orderFront(window);
    return;
  }
}
