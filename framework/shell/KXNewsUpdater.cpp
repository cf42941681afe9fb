/*
 * Fetches a news page on a worker thread and parses its plain text for lines that start with
 * "M/D/Y: " headers. It keeps only items newer than the last news the person saw, and shows them
 * in a dialog with five panes. Day indexes are integers of the form year × 10000 + month × 100 +
 * day. The last check day, the newest news day and the auto-check setting are stored under shared
 * Defaults keys. One shared instance owns the dialog and at most one download at a time. The
 * download's finished signal leads through workerFinished to reportCheckResults, which picks the
 * pane to show and decides whether the window opens.
 */
#include "KXNewsUpdater.h"

#include "Defaults.h"
#include "KXActionHandler.h"
#include "KXAppUpdater.h"
#include "KXCheckerWindow.h"
#include "KXFormatString.h"
#include "KXInterfaceHelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <vector>

namespace {

KXNewsUpdater* g_sharedNews = nullptr;

constexpr int kNewsWindowWidth = 520;

// A document that loads nothing a page names: no image, style sheet or other file, local or remote.
class KXNewsDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  // Every resource request gets an empty variant, so no image or style sheet is loaded.
  QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

bool newsIsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Digits from `from` on (at most `most` + 1 looked at): their count and value.
int newsDigitsAfter(const QString& text, qsizetype from, int most, int* value) {
  int count = 0;
  *value = 0;
  // Up to most + 1 digits are counted, so a caller can reject a run that is too long. With most 4,
  // "12345" counts 5, which the year check refuses.
  while (from + count < text.size() && newsIsDigit(text.at(from + count)) && count <= most) {
    *value = *value * 10 + (text.at(from + count).unicode() - '0');
    ++count;
  }
  return count;
}

void newsRemove(QTextDocument* document, qsizetype from, qsizetype to) {
  // An empty or reversed range is left untouched.
  if (to <= from) return;
  QTextCursor cursor(document);
  cursor.setPosition(int(from));
  cursor.setPosition(int(to), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

QString newsPlainText(const QTextDocument* document) { return document->toPlainText(); }

}  // namespace

// ---- Reading the page

qsizetype KXNewsUpdater::findNextNewsItem(const QString& text, qsizetype startIndex, KXDayIndex today, KXDayIndex* date,
                                          qsizetype* length) {
  // A negative start is treated as 0.
  if (startIndex < 0) startIndex = 0;
  qsizetype from = startIndex;
  for (;;) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'), from);
    if (slash < 0) return -1;
    from = slash + 1;
    // Only slashes after startIndex can belong to a new header. This lets a caller pass the index
    // of the previous header's colon.
    if (slash <= startIndex) continue;
    // The month: 1 or 2 digits at the start of a line that begins at or after the start index.
    qsizetype first = slash;
    while (first > 0 && newsIsDigit(text.at(first - 1)) && slash - first <= 2) --first;
    const qsizetype monthDigits = slash - first;
    // A digit just before the run also rejects it, so "123/4/…" never reads as month 23.
    if (monthDigits < 1 || monthDigits > 2 || (first > 0 && newsIsDigit(text.at(first - 1)))) continue;
    const bool lineStart =
        first > 0 ? text.at(first - 1) == QLatin1Char('\n') && first - 1 >= startIndex : startIndex == 0;
    if (!lineStart) continue;
    const int month = text.mid(first, monthDigits).toInt();
    if (month < 1 || month > 12) continue;
    int day = 0;
    const int dayDigits = newsDigitsAfter(text, slash + 1, 2, &day);
    if (dayDigits < 1 || dayDigits > 2 || day < 1 || day > 31) continue;
    const qsizetype secondSlash = slash + 1 + dayDigits;
    if (secondSlash >= text.size() || text.at(secondSlash) != QLatin1Char('/')) continue;
    int year = 0;
    const int yearDigits = newsDigitsAfter(text, secondSlash + 1, 4, &year);
    if (yearDigits < 1 || yearDigits > 4) continue;
    const qsizetype colon = secondSlash + 1 + yearDigits;
    if (colon + 1 >= text.size() || text.at(colon) != QLatin1Char(':') || text.at(colon + 1) != QLatin1Char(' '))
      continue;
    // A one- or two-digit year is put into today's century: today / 1000000 gives the century
    // digits, which times 100 is added to the year. A four-digit year below 2018 is skipped.
    if (yearDigits <= 2)
      year += (today / 1000000) * 100;
    else if (year < 2018)
      continue;
    if (date) *date = year * 10000 + month * 100 + day;
    // The length runs from the month's first digit through the colon; the space after the colon is
    // not included.
    if (length) *length = colon - first + 1;
    return first;
  }
}

bool KXNewsUpdater::handleNewsText(QTextDocument* document, KXDayIndex previous, KXDayIndex today, KXDayIndex* latest) {
  if (!document) return false;
  QString text = newsPlainText(document);
  KXDayIndex newest = 0;
  qsizetype length = 0;
  // With no header anywhere the document is left as it is, and false is returned.
  const qsizetype first = findNextNewsItem(text, 0, today, &newest, &length);
  if (first < 0) return false;
  // Everything before the first header is removed, so the newest item starts the text.
  newsRemove(document, 0, first);
  text = newsPlainText(document);
  // latest receives the first header's date even when it is not newer than previous.
  if (latest) *latest = newest;

  bool cut = false;
  // Cutting happens only when something was seen before and the page has something newer. The
  // first later header dated on or before previous ends the shown text.
  if (previous != 0 && newest > previous) {
    // This is the index of the first header's colon; the next search looks only past it.
    qsizetype headerEnd = length - 1;  // the first header now starts the text
    for (;;) {
      KXDayIndex date = 0;
      qsizetype headerLength = 0;
      const qsizetype next = findNextNewsItem(text, headerEnd, today, &date, &headerLength);
      if (next < 0) break;
      if (date <= previous) {
        newsRemove(document, next, text.size());
        cut = true;
        break;
      }
      headerEnd = next + headerLength - 1;
    }
  }
  // Trailing blanks go first as well: an HTML reader may leave a space after the closing line.
  auto trimEnd = [document, &text] {
    text = newsPlainText(document);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    newsRemove(document, end, text.size());
    text = newsPlainText(document);
  };
  trimEnd();
  // A trailing line ending in "news" is dropped only when no cut was made. After a cut, the old
  // items that such a line would follow are already gone.
  if (!cut) {
    // A closing line such as a link to older news; the last line counts as ending in a break.
    const qsizetype at = QString(text + QLatin1Char('\n')).lastIndexOf(QStringLiteral("news\n"));
    if (at >= 0) {
      // The whole last line is removed, from just after the newline before it to the end of the
      // text.
      const qsizetype lineStart = at > 0 ? text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1 : 0;
      newsRemove(document, lineStart, text.size());
    }
  }
  trimEnd();

  // Links become plain text in the view's own colour, so they follow the appearance too.
  struct Run {
    int position;
    int length;
    QTextCharFormat format;
  };
  // Fragments are all collected before any format changes, so that setting formats, which can
  // merge fragments, does not disturb the walk over them.
  std::vector<Run> runs;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.isValid()) runs.push_back({fragment.position(), fragment.length(), fragment.charFormat()});
    }
  for (Run& run : runs) {
    QTextCharFormat& format = run.format;
    format.clearForeground();
    if (format.isAnchor()) {
      format.setAnchor(false);
      format.clearProperty(QTextFormat::AnchorHref);
      format.clearProperty(QTextFormat::AnchorName);
      format.setFontUnderline(false);
    }
    QTextCursor cursor(document);
    cursor.setPosition(run.position);
    cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
  }
  return true;
}

std::unique_ptr<QTextDocument> KXNewsUpdater::documentFromPage(const QByteArray& page) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString html = decoder.decode(page);
  // A page that is not valid UTF-8 gives no document.
  if (decoder.hasError()) return nullptr;
  auto document = std::make_unique<KXNewsDocument>();
  document->setHtml(html);
  return document;
}

QString KXNewsUpdater::dateText(KXDayIndex day) {
  if (day == 0) return QString();
  static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  const int month = (day / 100) % 100;
  const QString name = month >= 1 && month <= 12 ? QString::fromLatin1(months[month - 1]) : QString();
  // For example, an index with month 3 and day 7 shows as "March 7, " followed by the year. A
  // month outside 1–12 leaves the name empty.
  return FormatString("%@ %d, %d", name, day % 100, day / 10000);
}

KXDayIndex KXNewsUpdater::storedDay(const QString& key) {
  // A damaged value reads as no date: a huge one would otherwise stop every later check.
  bool ok = false;
  const qint64 value = Defaults::shared().value(key).toLongLong(&ok);
  // The bounds are the smallest and largest yyyymmdd values with a year of 1 to 4 digits.
  if (!ok || value < 10101 || value > 99991231) return 0;
  const int month = int((value / 100) % 100);
  const int day = int(value % 100);
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return KXDayIndex(value);
}

QString KXNewsUpdater::autoNewsCheckKey() { return Defaults::sharedKey(QStringLiteral("autoNewsCheck")); }
QString KXNewsUpdater::lastNewsCheckKey() { return Defaults::sharedKey(QStringLiteral("lastNewsCheck")); }
QString KXNewsUpdater::lastNewsDateKey() { return Defaults::sharedKey(QStringLiteral("lastNewsDate")); }

// ---- Shared instance and window

KXNewsUpdater* KXNewsUpdater::sharedInstance() {
  // When the window cannot be built the object is deleted and null is returned; the next call
  // tries again.
  if (!g_sharedNews) {
    auto* news = new KXNewsUpdater;
    if (!news->window()) {
      delete news;
      return nullptr;
    }
    g_sharedNews = news;
  }
  return g_sharedNews;
}

void KXNewsUpdater::resetSharedInstance() {
  delete g_sharedNews;
  g_sharedNews = nullptr;
}

KXNewsUpdater::KXNewsUpdater() {
  m_today = DayIndexForDate(KXAppUpdater::now());
  m_newsLink =
      LinkText(KXAppUpdater::newsPageURL().toString(), QStringLiteral("Zarvosoft news page"), Qt::AlignHCenter, false);
  // Automatic checks are off until the person turns them on.
  m_autoCheck = Defaults::shared().boolValue(autoNewsCheckKey(), false);
  loadWindow();
  // The shared checker outlives the event loop: a download still running when the program quits
  // is stopped while its thread can still end cleanly.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { releaseWorker(); });
}

KXNewsUpdater::~KXNewsUpdater() {
  releaseWorker();
  // Disconnecting keeps a later finished signal from the window from calling dialogEnded on a
  // deleted object.
  if (m_window) m_window->disconnect(this);
}

void KXNewsUpdater::loadWindow() {
  m_window = KXCheckerWindow::makeWindow(QStringLiteral("KXNewsUpdates"), QStringLiteral("Check for Zarvosoft News"),
                                         kNewsWindowWidth);
  QDialog* window = m_window.get();
  // OK only closes the window; the three result panes share this button.
  const KXCheckerWindow::Button okButton{QStringLiteral("OK"), [this] { cancel(); }};

  m_mainPane = KXCheckerWindow::addPane(window, QStringLiteral("mainPane"),
                                        QStringLiteral("Zarvosoft publishes news about its programs on its web site:"));
  m_newsLinkView = new QLabel(m_mainPane);
  m_newsLinkView->setTextFormat(Qt::RichText);
  m_newsLinkView->setAlignment(Qt::AlignHCenter);
  connect(m_newsLinkView, &QLabel::linkActivated, this,
          [](const QString& url) { KXActionHandler::openUrl(QUrl(url)); });
  static_cast<QVBoxLayout*>(m_mainPane->layout())->addWidget(m_newsLinkView, 0, Qt::AlignHCenter);
  auto* dates = new QFormLayout;
  m_lastCheckField = new QLabel(m_mainPane);
  m_lastUpdateField = new QLabel(m_mainPane);
  dates->addRow(QStringLiteral("Last looked:"), m_lastCheckField);
  dates->addRow(QStringLiteral("Newest news shown:"), m_lastUpdateField);
  KXCheckerWindow::addToPane(m_mainPane, dates);
  m_autoCheckBox = new QCheckBox(QStringLiteral("Check for news automatically"), m_mainPane);
  m_autoCheckBox->setChecked(m_autoCheck);
  // The setting is stored only when the dialog ends, in dialogEnded.
  connect(m_autoCheckBox, &QCheckBox::toggled, this, [this](bool on) { m_autoCheck = on; });
  KXCheckerWindow::addToPane(m_mainPane, m_autoCheckBox);
  KXCheckerWindow::addButtons(
      m_mainPane, this,
      {{QStringLiteral("Close"), [this] { cancel(); }}, {QStringLiteral("Check Now"), [this] { proceed(); }}});

  m_checkingPane = KXCheckerWindow::addPane(window, QStringLiteral("checkingPane"),
                                            QStringLiteral("Getting the news from Zarvosoft…"));
  m_checkSpinner = new QProgressBar(m_checkingPane);
  m_checkSpinner->setRange(0, 0);
  m_checkSpinner->setTextVisible(false);
  KXCheckerWindow::addToPane(m_checkingPane, m_checkSpinner);
  KXCheckerWindow::addButtons(m_checkingPane, this, {{QStringLiteral("Cancel"), [this] { cancel(); }}});

  m_upToDatePane = KXCheckerWindow::addPane(window, QStringLiteral("upToDatePane"),
                                            QStringLiteral("There is no news since the last news you saw."));
  KXCheckerWindow::addButtons(m_upToDatePane, this, {okButton});

  m_newsDisplayPane = KXCheckerWindow::addPane(window, QStringLiteral("newsDisplayPane"), QString());
  m_newsView = new QTextEdit(m_newsDisplayPane);
  m_newsView->setReadOnly(true);
  m_newsView->setFixedHeight(320);
  m_newsView->setDocument(new KXNewsDocument(m_newsView));
  KXCheckerWindow::addToPane(m_newsDisplayPane, m_newsView);
  KXCheckerWindow::addButtons(m_newsDisplayPane, this, {okButton});

  m_checkFailPane = KXCheckerWindow::addPane(window, QStringLiteral("checkFailPane"),
                                             QStringLiteral("I couldn't get the news from Zarvosoft. Please check "
                                                            "your Internet connection and try again later."));
  KXCheckerWindow::addButtons(m_checkFailPane, this, {okButton});

  // Every way of closing the dialog ends up here, including reject() from cancel().
  connect(window, &QDialog::finished, this, [this] { dialogEnded(); });
}

void KXNewsUpdater::setPane(QWidget* pane) {
  m_currentPane = pane;
  KXCheckerWindow::setPane(m_window.get(), pane);
}

void KXNewsUpdater::setAutoCheck(bool on) {
  m_autoCheck = on;
  if (m_autoCheckBox) m_autoCheckBox->setChecked(on);
}

// ---- Commands

void KXNewsUpdater::displayUpdateDialog() {
  if (!m_window) return;
  // An open window is brought to the front instead of being filled in again.
  if (m_window->isVisible()) {
    m_window->raise();
    m_window->activateWindow();
    return;
  }
  m_window->setWindowTitle(QStringLiteral("Check for Zarvosoft News"));
  // Today and both stored dates are read again on each opening, so the fields match the Defaults
  // as they are now.
  m_today = DayIndexForDate(KXAppUpdater::now());
  m_newsLinkView->setText(m_newsLink);
  m_newsLinkView->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  AdjustScrollViewForLink(m_newsLinkView, true);
  m_lastCheckField->setText(dateText(storedDay(lastNewsCheckKey())));
  m_lastUpdateField->setText(dateText(storedDay(lastNewsDateKey())));
  m_autoCheckBox->setChecked(m_autoCheck);
  setPane(m_mainPane);
  KXCheckerWindow::runModal(m_window.get());
}

void KXNewsUpdater::dialogEnded() {
  // Closing the window stops any download, even one started by the timer.
  if (m_currentDownload) releaseWorker();
  m_window->hide();
  Defaults::shared().setValue(autoNewsCheckKey(), m_autoCheck);
  Defaults::shared().synchronize();
  // The timer follows the setting as it is when the dialog closes.
  startAutoCheck();
}

void KXNewsUpdater::startAutoCheck() {
  if (!m_window) return;
  KXCheckerWindow::followAutoCheck(this, &m_autoCheckTimer, m_autoCheck, 3600, [this] { autoCheckTimerFired(); });
}

void KXNewsUpdater::autoCheckTimerFired() {
  m_today = DayIndexForDate(KXAppUpdater::now());
  if (m_currentDownload || (m_window && m_window->isVisible())) return;
  // At most one automatic check is made per day: none is made once the last check day has reached
  // today.
  if (m_today <= storedDay(lastNewsCheckKey())) return;
  m_checkNowRequest = false;
  startCheck(false);
}

void KXNewsUpdater::startCheck(bool reportFailure) {
  if (!m_window) return;
  if (m_currentDownload) {
    // The user asked while an automatic check runs: its answer is shown, whatever it is.
    if (reportFailure) m_reportFailure = true;
    return;
  }
  m_reportFailure = reportFailure;
  m_currentDownload = std::make_unique<KXNewsUpdaterThread>(
      KXAppUpdater::makeJob(KXUpdateJob::Kind::kNews, KXAppUpdater::newsPageURL()));
  connect(m_currentDownload.get(), &KXAppUpdaterThread::finished, this, [this] { workerFinished(); });
  m_currentDownload->start();
}

void KXNewsUpdater::proceed() {
  m_checkNowRequest = true;
  setPane(m_checkingPane);
  startCheck(true);
}

void KXNewsUpdater::cancel() {
  releaseWorker();
  if (m_window && m_window->isVisible()) m_window->reject();
}

void KXNewsUpdater::releaseWorker() {
  if (!m_currentDownload) return;
  // Disconnecting first keeps the cancelled worker's finished signal from reaching workerFinished.
  m_currentDownload->disconnect(this);
  m_currentDownload->cancel();
  m_currentDownload.reset();
}

// ---- Reports

void KXNewsUpdater::workerFinished() {
  if (!m_currentDownload) return;
  // Taking ownership clears m_currentDownload, so a new check can start while this result is
  // reported.
  std::unique_ptr<KXNewsUpdaterThread> worker = std::move(m_currentDownload);
  worker->disconnect(this);
  const bool fetched = worker->wasSuccessful();
  // A failed automatic check ends silently, and the window stays as it was.
  if (!fetched && !m_reportFailure) {
    m_checkNowRequest = false;
    return;
  }
  reportCheckResults(fetched, worker->page());
}

void KXNewsUpdater::reportCheckResults(bool fetched, const QByteArray& page) {
  std::unique_ptr<QTextDocument> document;
  bool haveNews = false;
  KXDayIndex newest = 0;
  const KXDayIndex previous = storedDay(lastNewsDateKey());
  if (fetched) {
    // A fetched page counts for the day even when it holds no news.
    m_lastCheckField->setText(dateText(m_today));
    // The check day is saved for any fetched page, even one that cannot be decoded or holds no
    // headers.
    Defaults::shared().setValue(lastNewsCheckKey(), m_today);
    document = documentFromPage(page);
    if (document) haveNews = handleNewsText(document.get(), previous, m_today, &newest);
  }
  QWidget* pane = nullptr;
  if (haveNews && newest > previous) {
    m_lastUpdateField->setText(dateText(newest));
    Defaults::shared().setValue(lastNewsDateKey(), newest);
    // A copy goes into a new KXNewsDocument owned by the view, so it too loads no resources.
    auto* shown = new KXNewsDocument(m_newsView);
    shown->setHtml(document->toHtml());
    shown->setDocumentMargin(8);
    QTextDocument* old = m_newsView->document();
    m_newsView->setDocument(shown);
    // Only a document that the view owns is deleted; deletion is deferred until the view has
    // switched.
    if (old && old->parent() == m_newsView) old->deleteLater();
    m_window->setWindowTitle(QStringLiteral("Zarvosoft News"));
    pane = m_newsDisplayPane;
  } else if (haveNews) {
    pane = m_upToDatePane;
  } else if (m_reportFailure) {
    pane = m_checkFailPane;
  }
  // An automatic check opens the window only to show new news. The up-to-date and failure panes
  // appear only after Check Now.
  if (pane && (m_checkNowRequest || pane == m_newsDisplayPane)) {
    setPane(pane);
    if (!m_window->isVisible()) KXCheckerWindow::runModal(m_window.get());
  }
  m_checkNowRequest = false;
  Defaults::shared().synchronize();
}
