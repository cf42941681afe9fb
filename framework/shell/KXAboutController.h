#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QWidget;

// The About box: the application's name, version (with the build), copyright, a one-line
// description the application delegate supplies, and links to the web site and the licence page.
// At most one is open; the controller lives until its window closes. Main thread only.
class KXAboutController : public QObject {
  Q_OBJECT
 public:
  // Shows the About window, creating it when none is open (an open one keeps its description).
  static void introduceZarvoApp(const QString& description);
  // The About window now open, or null.
  static KXAboutController* openController();

  KXAboutController();
  ~KXAboutController() override;

  QWidget* window() const { return m_window.get(); }
  QLabel* linkView() const { return m_linkView; }
  QLabel* licenseLinkView() const { return m_licenseLinkView; }

  const QString& appName() const { return m_appName; }
  const QString& version() const { return m_version; }
  const QString& copyright() const { return m_copyright; }
  const QString& description() const { return m_description; }
  const QString& link() const { return m_link; }
  const QString& licenseLink() const { return m_licenseLink; }
  void setDescription(const QString& description);

  // "Zarvo Photo", the name the desktop shows.
  static QString displayName();
  static QString copyrightText();
  // The build number the program was made with.
  static QString buildString();
  // The program's version string.
  static QString appVersion();
  // "<version> (<build>)"
  static QString versionText();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void windowWillClose();
  void loadWindow();

  std::unique_ptr<QWidget> m_window;
  QLabel* m_linkView = nullptr;
  QLabel* m_licenseLinkView = nullptr;
  QLabel* m_descriptionView = nullptr;
  QString m_link;
  QString m_licenseLink;
  QString m_appName;
  QString m_version;
  QString m_copyright;
  QString m_description;
};
