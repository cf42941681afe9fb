#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QObject;
class QWidget;

// The target of the application menu's framework commands: the About box, the maker's web pages,
// e-mail to the maker, the program's logs, the update and news checks and the Next Window
// command. Stateless; one shared instance lives until the program ends. Main thread only.
//
// Commands are named by selector strings ("showAbout:", "nextWindow:" ...); a menu item names its
// command by its objectName.
class KXActionHandler {
 public:
  static KXActionHandler& sharedInstance();

  // Closes every open popover first. "visitWebsite:" is always enabled; the other commands are
  // enabled exactly while no modal window is up; anything else is disabled.
  bool validateMenuItem(const QAction* item);
  bool validateSelector(const QString& selector);
  // Runs the command the item names; false for a name that is not ours.
  bool perform(const QAction* item);
  bool performSelector(const QString& selector, const QObject* sender = nullptr);

  void showAbout();
  void visitWebsite();
  void donations();
  // "Problem report" when the sender's "isZVProblem" property is true, else "Question or comment".
  void contactZarvosoft(const QObject* sender = nullptr);
  void copyLogs();
  void emailLogs();
  void checkUpdates();
  void checkNewsUpdates();
  void nextWindow();

  // The maker's endpoints.
  static QString websiteURL();  // "https://www.zarvosoft.com"
  static QString websiteHost();
  static QString licenseURL();  // the web site + "/license/"
  static QString donateURL();   // the web site + "/donate/"
  static QString supportAddress();

  // One text part of a "mailto:" link: percent-encoded once with the characters a URL path
  // allows, then every remaining "&" as "%26" so that no part can add fields to the link.
  static QString encodeMailPart(const QString& text);
  // "mailto:<support>?subject=<subject>&body=<body>" with both parts encoded.
  static QString mailtoLink(const QString& subject, const QString& body);
  static QString contactSubject(bool problem);
  static QString contactBody();
  static QString logsSubject();
  // The logs as an e-mail body whose encoded link stays below the longest single argument a
  // Linux program can be handed (128 KiB): when they don't fit, the body first says so and then
  // keeps the newest whole lines that do.
  static QString logsMailBody(const QString& logs);
  static constexpr qsizetype kMaximumMailLinkLength = 128 * 1024 - 1024;

  // Opens web and mail links; QDesktopServices unless replaced (tests record instead).
  using UrlOpener = std::function<bool(const QUrl& url)>;
  static void setUrlOpener(UrlOpener opener);
  static bool openUrl(const QUrl& url);

  // Check commands reach the update and news checkers through these (unset: logged, nothing shown).
  static void setCheckHooks(std::function<void()> checkUpdates, std::function<void()> checkNews);

  // The main window the Next Window command starts from: the front-most document window.
  static QWidget* mainWindow();

  KXActionHandler(const KXActionHandler&) = delete;
  KXActionHandler& operator=(const KXActionHandler&) = delete;

 private:
  KXActionHandler() = default;
  bool openMailLink(const QString& link, const QString& failureText);
};
