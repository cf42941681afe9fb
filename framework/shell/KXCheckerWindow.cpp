/*
 * Builds the updater and news dialogs from static helpers. makeWindow gives a QDialog with a
 * margin-less vertical layout, addPane adds hidden panes tagged with the kxPane property, and
 * setPane swaps which pane sits in that layout and sizes the window to it. runModal shows the
 * window without blocking, and followAutoCheck keeps one repeating timer in a pointer the caller
 * holds.
 */
#include "KXCheckerWindow.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

std::unique_ptr<QDialog> KXCheckerWindow::makeWindow(const QString& name, const QString& title, int width) {
  auto window = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  window->setObjectName(name);
  window->setWindowTitle(title);
  // The height is provisional; setPane fixes the real size once a pane is shown.
  window->resize(width, 100);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  return window;
}

QWidget* KXCheckerWindow::addPane(QDialog* window, const QString& name, const QString& text, QLabel** label) {
  auto* pane = new QWidget(window);
  pane->setObjectName(name);
  // The tag lets setPane tell panes apart from the window's other direct children.
  pane->setProperty("kxPane", true);
  pane->hide();
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(12);
  if (!text.isEmpty()) {
    auto* textLabel = new QLabel(text, pane);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    column->addWidget(textLabel);
    if (label) *label = textLabel;
  }
  return pane;
}

void KXCheckerWindow::addToPane(QWidget* pane, QWidget* widget) {
  // The cast relies on the pane coming from addPane, which gives it a QVBoxLayout.
  static_cast<QVBoxLayout*>(pane->layout())->addWidget(widget);
}

void KXCheckerWindow::addToPane(QWidget* pane, QLayout* layout) {
  static_cast<QVBoxLayout*>(pane->layout())->addLayout(layout);
}

void KXCheckerWindow::addButtons(QWidget* pane, QObject* context, const std::vector<Button>& buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto* button = new QPushButton(buttons[i].title, pane);
    // Example: with Cancel then Download, Download is the default button.
    button->setDefault(i + 1 == buttons.size());
    // The connection ends when the context object is destroyed.
    QObject::connect(button, &QPushButton::clicked, context, buttons[i].action);
    row->addWidget(button);
  }
  addToPane(pane, row);
}

void KXCheckerWindow::setPane(QDialog* window, QWidget* pane) {
  if (!window || !pane) return;
  auto* layout = static_cast<QVBoxLayout*>(window->layout());
  for (QWidget* other : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (other == pane || !other->property("kxPane").toBool()) continue;
    layout->removeWidget(other);
    other->hide();
  }
  // A pane shown for the first time is added to the layout; one shown before was removed from it
  // and is added back.
  if (layout->indexOf(pane) < 0) layout->addWidget(pane);
  pane->show();
  const int width = window->width();
  // The height for the window's current width, so wrapped text gets its real line count.
  const int height = pane->hasHeightForWidth() ? pane->heightForWidth(width) : pane->sizeHint().height();
  // Resizing keeps the top-left corner, so the top edge stays where it was.
  window->setFixedSize(width, qMax(height, pane->minimumSizeHint().height()));
}

void KXCheckerWindow::runModal(QDialog* window) {
  if (!window) return;
  window->setWindowModality(Qt::ApplicationModal);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  // show() rather than exec(): the call returns at once, while the modality blocks input to the
  // other windows.
  window->show();
  window->raise();
  window->activateWindow();
}

void KXCheckerWindow::followAutoCheck(QObject* owner, QTimer** timer, bool on, int seconds,
                                      const std::function<void()>& fired) {
  if (on) {
    // Turning on while a timer exists does nothing, so repeated calls neither add a timer nor fire
    // again.
    if (*timer) return;
    *timer = new QTimer(owner);
    (*timer)->setInterval(seconds * 1000);
    QObject::connect(*timer, &QTimer::timeout, owner, fired);
    (*timer)->start();
    // The first check runs at once rather than after a full interval.
    fired();
  } else if (*timer) {
    (*timer)->stop();
    (*timer)->deleteLater();
    *timer = nullptr;
  }
}
