#pragma once

#include "KXDayIndex.h"
#include "KXNewsUpdaterThread.h"

#include <QObject>
#include <QString>

#include <memory>

class QCheckBox;
class QDialog;
class QLabel;
class QProgressBar;
class QTextDocument;
class QTextEdit;
class QTimer;
class QWidget;

// Shows the news the maker publishes on its web site: the news page is fetched, turned into
// plain text, cut to the items newer than the newest one already shown, and shown in a dialog
// of its own ("KXNewsUpdates"). An optional automatic check fetches at most once a calendar day
// (an hourly timer notices the new day) and opens the dialog only when there is news. Main thread
// only.
//
// Settings in the maker's shared domain: "autoNewsCheck", "lastNewsCheck" (day index of the last
// fetch) and "lastNewsDate" (day index of the newest item shown).
class KXNewsUpdater : public QObject {
  Q_OBJECT

 public:
  static KXNewsUpdater* sharedInstance();
  static void resetSharedInstance();
  ~KXNewsUpdater() override;

  void displayUpdateDialog();
  void startAutoCheck();
  void autoCheckTimerFired();
  void startCheck(bool reportFailure);
  void proceed();
  void cancel();

  QDialog* window() const { return m_window.get(); }
  QWidget* currentPane() const { return m_currentPane; }
  QWidget* mainPane() const { return m_mainPane; }
  QWidget* checkingPane() const { return m_checkingPane; }
  QWidget* upToDatePane() const { return m_upToDatePane; }
  QWidget* newsDisplayPane() const { return m_newsDisplayPane; }
  QWidget* checkFailPane() const { return m_checkFailPane; }
  QTextEdit* newsView() const { return m_newsView; }
  QLabel* newsLinkView() const { return m_newsLinkView; }
  QLabel* lastCheckField() const { return m_lastCheckField; }
  QLabel* lastUpdateField() const { return m_lastUpdateField; }
  QCheckBox* autoCheckBox() const { return m_autoCheckBox; }
  QTimer* autoCheckTimer() const { return m_autoCheckTimer; }
  KXNewsUpdaterThread* currentDownload() const { return m_currentDownload.get(); }
  bool autoCheck() const { return m_autoCheck; }
  void setAutoCheck(bool on);
  KXDayIndex today() const { return m_today; }

  // The start of the next item header at or after startIndex: a line that begins with
  // "<month>/<day>/<year>: " (month and day of 1-2 digits, 1-12 and 1-31; a year of 1-2 digits
  // in today's century, or of 4 digits from 2018 on). -1 when there is none; otherwise *date is
  // its day index and *length runs to the colon. The text's first line counts when the search
  // starts at 0.
  static qsizetype findNextNewsItem(const QString& text, qsizetype startIndex, KXDayIndex today, KXDayIndex* date,
                                    qsizetype* length);
  // Keeps the news items newer than `previous` (all when 0): drops everything before the first
  // header, the items dated on or before `previous` or else a trailing line ending in "news",
  // trailing blanks, and every link (the text takes the view's own colour). False without a header.
  static bool handleNewsText(QTextDocument* document, KXDayIndex previous, KXDayIndex today, KXDayIndex* latest);
  // The page as a document: strict UTF-8 HTML, reading nothing the page names (images, styles).
  // Null when the page is not UTF-8.
  static std::unique_ptr<QTextDocument> documentFromPage(const QByteArray& page);
  // "May 2, 2024"; empty for 0.
  static QString dateText(KXDayIndex day);
  // A stored day index, or 0 when missing or not a date.
  static KXDayIndex storedDay(const QString& key);

  static QString autoNewsCheckKey();
  static QString lastNewsCheckKey();
  static QString lastNewsDateKey();

 private:
  KXNewsUpdater();
  void loadWindow();
  void setPane(QWidget* pane);
  void dialogEnded();
  void workerFinished();
  void reportCheckResults(bool fetched, const QByteArray& page);
  void releaseWorker();

  QLabel* m_newsLinkView = nullptr;
  QTextEdit* m_newsView = nullptr;
  QLabel* m_lastCheckField = nullptr;
  QLabel* m_lastUpdateField = nullptr;
  QProgressBar* m_checkSpinner = nullptr;
  QWidget* m_mainPane = nullptr;
  QWidget* m_checkingPane = nullptr;
  QWidget* m_upToDatePane = nullptr;
  QWidget* m_newsDisplayPane = nullptr;
  QWidget* m_checkFailPane = nullptr;
  std::unique_ptr<KXNewsUpdaterThread> m_currentDownload;
  QString m_newsLink;
  QTimer* m_autoCheckTimer = nullptr;
  KXDayIndex m_today = 0;
  bool m_reportFailure = false;
  bool m_autoCheck = false;
  bool m_checkNowRequest = false;
  QWidget* m_currentPane = nullptr;
  QCheckBox* m_autoCheckBox = nullptr;
  std::unique_ptr<QDialog> m_window;
};
