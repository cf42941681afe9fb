/*
 * Builds and shows the single About window, and keeps it alive until it is closed.
 * introduceZarvoApp makes a controller only when g_aboutOpen is empty. The constructor fills in
 * the texts and builds the widgets, and the new window is sized to its description and centred
 * before it is shown and focused. The controller owns the window and watches it through an event
 * filter. When the window closes, the controller clears g_aboutOpen and schedules its own
 * deletion, which takes the window with it.
 */
#include "KXAboutController.h"

#include "AppPaths.h"
#include "KXActionHandler.h"
#include "KXInterfaceHelpers.h"
#include "KXKernel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#ifndef ZV_BUILD_NUMBER
#define ZV_BUILD_NUMBER "1"
#endif

namespace {

// A QPointer, so it also reads null once the controller has been destroyed.
QPointer<KXAboutController> g_aboutOpen;

// A centred link in the normal system font size; the text is escaped so that a name can't turn
// into markup.
QString aboutLinkMarkup(const QString& url, const QString& text) {
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

// PlainText makes any name or description appear literally. A font given in pixels reports a point
// size of -1 and keeps its size; only its boldness changes.
QLabel* aboutLabel(QWidget* parent, const QString& text, qreal pointScale, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignHCenter);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * pointScale);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

KXAboutController* KXAboutController::openController() { return g_aboutOpen.data(); }

void KXAboutController::introduceZarvoApp(const QString& description) {
  if (!g_aboutOpen) {
    auto* controller = new KXAboutController;
    if (!controller->window()) {
      delete controller;
      return;
    }
    g_aboutOpen = controller;
    // The description first: the box is sized to the wrapped text.
    controller->setDescription(description);
    QWidget* window = controller->window();
    window->adjustSize();
    CentreWindowOver(window, nullptr);
  }
  // A new box and an open one both reach this point, so a repeated About command only brings the
  // open box forward.
  QWidget* window = g_aboutOpen->window();
  window->show();
  window->raise();
  window->activateWindow();
  window->setFocus();
}

KXAboutController::KXAboutController() {
  m_link = aboutLinkMarkup(KXActionHandler::websiteURL(), KXActionHandler::websiteHost());
  m_licenseLink = aboutLinkMarkup(KXActionHandler::licenseURL(), QStringLiteral("License"));
  m_appName = displayName();
  m_copyright = copyrightText();
  m_version = versionText();
  loadWindow();
}

KXAboutController::~KXAboutController() = default;

QString KXAboutController::displayName() { return QStringLiteral("Zarvo Photo"); }

QString KXAboutController::copyrightText() {
  return QStringLiteral("Copyright © 2026 Zarvosoft. All rights reserved.");
}

QString KXAboutController::buildString() { return QStringLiteral(ZV_BUILD_NUMBER); }

QString KXAboutController::appVersion() {
  // The version is the first non-empty one of g_appVersionString, the application's version and
  // AppPaths::programVersion().
  if (!g_appVersionString.isEmpty()) return g_appVersionString;
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? AppPaths::programVersion() : version;
}

QString KXAboutController::versionText() { return QStringLiteral("%1 (%2)").arg(appVersion(), buildString()); }

void KXAboutController::loadWindow() {
  m_window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  m_window->setObjectName(QStringLiteral("KXAboutZV3"));
  m_window->setWindowTitle(QStringLiteral("About ") + m_appName);
  auto* layout = new QVBoxLayout(m_window.get());
  layout->setContentsMargins(28, 22, 28, 22);
  layout->setSpacing(8);
  layout->addWidget(aboutLabel(m_window.get(), m_appName, 1.6, true));
  layout->addWidget(aboutLabel(m_window.get(), QStringLiteral("Version ") + m_version, 1.0, false));
  m_descriptionView = aboutLabel(m_window.get(), m_description, 1.0, false);
  m_descriptionView->setMinimumWidth(320);
  layout->addSpacing(6);
  layout->addWidget(m_descriptionView);
  layout->addSpacing(6);
  // The links are read-only: a click opens the page, nothing edits or selects them.
  auto makeLink = [this](const QString& markup) {
    auto* view = new QLabel(markup, m_window.get());
    view->setTextFormat(Qt::RichText);
    view->setAlignment(Qt::AlignHCenter);
    view->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Qt does not open the links itself. They are handed to KXActionHandler::openUrl, so a
    // replaced URL opener sees them too.
    view->setOpenExternalLinks(false);
    connect(view, &QLabel::linkActivated, this, [](const QString& url) { KXActionHandler::openUrl(QUrl(url)); });
    return view;
  };
  m_linkView = makeLink(m_link);
  m_licenseLinkView = makeLink(m_licenseLink);
  layout->addWidget(m_linkView);
  layout->addWidget(m_licenseLinkView);
  layout->addSpacing(6);
  layout->addWidget(aboutLabel(m_window.get(), m_copyright, 0.85, false));
  // Lets eventFilter see the window's close event, however the window is closed.
  m_window->installEventFilter(this);
  // Closed from the keyboard as any small window of the desktop is: Escape or Ctrl+W.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    // Parented to the window, the shortcuts act while it is the active window. QWidget::close
    // sends the close event that the filter turns into windowWillClose.
    auto* close = new QShortcut(keys, m_window.get());
    connect(close, &QShortcut::activated, m_window.get(), &QWidget::close);
  }
}

void KXAboutController::setDescription(const QString& description) {
  m_description = description;
  // Keeps the stored text and the shown label in step.
  if (m_descriptionView) m_descriptionView->setText(description);
}

bool KXAboutController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window.get() && event->type() == QEvent::Close) windowWillClose();
  // The base filter passes the event on, so the window still closes normally.
  return QObject::eventFilter(watched, event);
}

void KXAboutController::windowWillClose() {
  // Forgotten at once, so that the next About command makes a new box; released once the close
  // event has been handled.
  if (g_aboutOpen == this) g_aboutOpen = nullptr;
  deleteLater();
}
