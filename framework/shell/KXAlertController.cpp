/*
 * Builds and runs the framework's alert dialog. The constructor creates the icon, the message and
 * explanation labels, the suppression checkbox and three buttons, and layOut then places them once
 * from fixed metrics and fixes the window size. The dialog runs either application-modal through
 * runModal, centred on the primary screen, or window-modal through beginSheetModalForWindow with a
 * handler that is called at most once. Every way out (a click, Return, Escape, the Control
 * shortcut for the third button, reject) goes through closeAlert, which copies the checkbox state
 * into the caller's flag before done() ends the dialog with the button's tag.
 */
#include "KXAlertController.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {
constexpr int kAlertWidth = 460;
constexpr int kMargin = 20;
constexpr int kIconSize = 48;  // never taller than the shortest alert, so parts always change its height
// The text column starts after the margin, the icon and a 16-pixel gap: 20 + 48 + 16 = 84.
constexpr int kTextLeft = kMargin + kIconSize + 16;
// What is left for text: 460 - 84 - 20 = 356 pixels.
constexpr int kTextWidth = kAlertWidth - kTextLeft - kMargin;
constexpr int kButtonHeight = 30;
constexpr int kButtonMinWidth = 92;
constexpr int kBottomMargin = 18;
}  // namespace

int KXAlertController::defaultInfoHeight() { return QFontMetrics(QApplication::font()).lineSpacing(); }
// At least 20 pixels, otherwise the font height plus 4, so the row keeps room for the indicator
// when the font is small.
int KXAlertController::checkboxHeight() { return std::max(20, QFontMetrics(QApplication::font()).height() + 4); }

// The parent is the host's top-level window, so passing any widget inside a window still parents
// the dialog to that window. The suppression pointer is written only in closeAlert, so the bool it
// points to must still exist when the alert ends.
KXAlertController::KXAlertController(const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
                                     bool* suppressFutureAlerts, QWidget* hostWindow)
    : QDialog(hostWindow ? hostWindow->window() : nullptr),
      m_hostWindow(hostWindow),
      m_suppressPtr(suppressFutureAlerts),
      m_message(message),
      m_moreInfo(moreInfo) {
  setObjectName(QStringLiteral("KXAlertWindow"));
  m_icon = new QLabel(this);
  // The application's own icon when one is set, otherwise the style's information icon, both at 48
  // pixels.
  m_icon->setPixmap(QApplication::windowIcon().isNull()
                        ? style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kIconSize, kIconSize)
                        : QApplication::windowIcon().pixmap(kIconSize, kIconSize));
  m_messageField = new QLabel(this);
  m_messageField->setObjectName(QStringLiteral("messageField"));
  m_messageField->setWordWrap(true);
  // Plain text, so a message containing angle brackets or ampersands is shown as written rather
  // than read as markup.
  m_messageField->setTextFormat(Qt::PlainText);
  QFont bold = m_messageField->font();
  bold.setBold(true);
  m_messageField->setFont(bold);
  m_infoField = new QLabel(this);
  m_infoField->setObjectName(QStringLiteral("infoField"));
  m_infoField->setWordWrap(true);
  m_infoField->setTextFormat(Qt::PlainText);
  m_infoField->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_suppression = new QCheckBox(tr("Do not show this again"), this);
  m_suppression->setObjectName(QStringLiteral("suppressionButton"));
  for (int i = 0; i < 3; ++i) {
    // Only the first button has a title of its own; layOut titles the others from the button
    // strings, and without strings they stay blank.
    m_buttons[i] = new QPushButton(i == 0 ? tr("OK") : QString(), this);
    m_buttons[i]->setObjectName(QStringLiteral("button%1").arg(i + 1));
    // Auto-default is off on every button so that moving the focus does not change which button
    // Return presses; keyPressEvent decides that from m_defaultTag.
    m_buttons[i]->setAutoDefault(false);
    // Each button's tag is its index, so a click ends the dialog with 0, 1 or 2.
    connect(m_buttons[i], &QPushButton::clicked, this, [this, i] { closeAlert(i); });
  }
  m_buttons[0]->setDefault(true);
  layOut(buttonStrings);
}

// Lays the window out top to bottom: message, explanation, checkbox, button row. Parts that are
// not wanted give back their height and the gap that follows them.
void KXAlertController::layOut(const QStringList& titles) {
  QString display = QGuiApplication::applicationDisplayName();
  setWindowTitle(display.isEmpty() ? QCoreApplication::applicationName() : display);

  m_messageField->setText(m_message);
  // At least one line high even for an empty message. The height is measured in the bold font at
  // the text width inside a very tall box: a message that wraps to three lines gets three lines'
  // height, and y moves down by that plus 12.
  int messageHeight = std::max(QFontMetrics(m_messageField->font()).lineSpacing(),
                               QFontMetrics(m_messageField->font())
                                   .boundingRect(0, 0, kTextWidth, 100000, Qt::TextWordWrap, m_message)
                                   .height());
  int y = kMargin;
  m_messageField->setGeometry(kTextLeft, y, kTextWidth, messageHeight);
  y += messageHeight + kRowGap;

  if (m_moreInfo.isEmpty()) {
    m_infoField->hide();
  } else {
    QFontMetrics fm(QApplication::font());
    // Measured 4 pixels narrower than the label and given 2 extra pixels, so the label's own
    // wrapping has slack and does not clip the last line.
    int h = fm.boundingRect(0, 0, kTextWidth - 4, 1000000, Qt::TextWordWrap, m_moreInfo).height();
    m_infoField->setText(m_moreInfo);
    m_infoField->setGeometry(kTextLeft, y, kTextWidth, h + 2);
    y += h + 2 + kRowGap;
  }

  if (m_suppressPtr) {
    // With one button or none, the checkbox takes this wording; otherwise it keeps the
    // constructor's translated text.
    if (titles.size() <= 1) m_suppression->setText(QStringLiteral("Don't show this message again"));
    m_suppression->setGeometry(kTextLeft, y, kTextWidth, checkboxHeight());
    y += checkboxHeight() + kRowGap;
  } else {
    m_suppression->hide();
  }

  // Titles beyond the third are ignored.
  for (int i = 0; i < 3 && i < titles.size(); ++i) m_buttons[i]->setText(titles[i]);
  int right = kAlertWidth - kMargin;
  auto widthFor = [](QPushButton* b) { return std::max(kButtonMinWidth, b->sizeHint().width()); };
  int w1 = widthFor(m_buttons[0]);
  // Buttons are placed right to left, 12 pixels apart. Example: with w1 = w2 = 92, the right edge
  // is 440, so button 0 starts at x 348 and button 1 at x 244.
  m_buttons[0]->setGeometry(right - w1, y, w1, kButtonHeight);
  if (titles.size() >= 2) {
    int w2 = widthFor(m_buttons[1]);
    m_buttons[1]->setGeometry(right - w1 - 12 - w2, y, w2, kButtonHeight);
  } else {
    // Out of sight but still there: Escape keeps ending the alert with result 1.
    m_buttons[1]->setGeometry(0, -10000, 10, kButtonHeight);
  }
  if (titles.size() >= 3) {
    int w3 = widthFor(m_buttons[2]);
    // The third button sits apart, at the left edge of the text column, on the same row.
    m_buttons[2]->setGeometry(kTextLeft, y, w3, kButtonHeight);
  } else {
    m_buttons[2]->hide();
    m_buttons[2]->setGeometry(0, -10000, 10, kButtonHeight);
  }
  y += kButtonHeight + kBottomMargin;
  m_icon->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
  // The height is wherever y ended. For a one-line message alone: 20 + line height + 12 + 30 + 18.
  setFixedSize(kAlertWidth, y);
}

// Tags outside 0..2 give null.
QPushButton* KXAlertController::button(int tag) const { return (tag >= 0 && tag < 3) ? m_buttons[tag] : nullptr; }

int KXAlertController::runModal() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect avail = screen->availableGeometry();
    // Centred on the primary screen's free area, not over any parent window.
    move(avail.center() - rect().center());
  }
  setWindowModality(Qt::ApplicationModal);
  // exec() runs a nested event loop and returns the tag that closeAlert passed to done().
  return exec();
}

void KXAlertController::beginSheetModalForWindow(QWidget* hostWindow, std::function<void(int)> completionHandler) {
  m_hostWindow = hostWindow;
  m_sheetHandler = std::move(completionHandler);
  setWindowModality(Qt::WindowModal);
  // The handler is moved out before it runs, so a second finished signal finds it empty. The
  // dialog is hidden before the handler takes over.
  connect(this, &QDialog::finished, this, [this](int result) {
    hide();
    if (auto handler = std::move(m_sheetHandler)) handler(result);
  });
  // open() returns at once and leaves the dialog window-modal over its parent.
  open();
}

void KXAlertController::closeAlert(int tag) {
  // Written on every ending, Escape included, and only when the caller supplied a flag.
  if (m_suppressPtr) *m_suppressPtr = m_suppression->isChecked();
  done(tag);
}

// The dialog's own close and Escape paths end the alert with tag 1, the same as the Escape key.
void KXAlertController::reject() { closeAlert(1); }

void KXAlertController::makeCancelTheDefault() {
  m_defaultTag = 1;
  m_buttons[0]->setDefault(false);
  m_buttons[1]->setDefault(true);
  const QString title = m_buttons[0]->text();
  // A leading ampersand gives the first button an Alt mnemonic: "Replace" becomes "&Replace",
  // answered by Alt+R. A title that already has an ampersand keeps its own.
  if (!title.isEmpty() && !title.contains(QLatin1Char('&'))) m_buttons[0]->setText(QLatin1Char('&') + title);
  // The window comes up with the focus here, not on the first button a Space would press.
  m_buttons[1]->setFocus(Qt::OtherFocusReason);
}

void KXAlertController::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Return and Enter answer m_defaultTag: 0 normally, 1 after makeCancelTheDefault.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    closeAlert(m_defaultTag);
    return;
  }
  if (key == Qt::Key_Escape) {
    closeAlert(1);
    return;
  }
  QPushButton* third = m_buttons[2];
  // Control plus the first letter of the third button's title, with ampersands removed, answers 2,
  // but only when that button is shown and titled. Example: for "Don't Save", Control+D may put a
  // control character in text(); that is not printable, so Key_D maps to 'd', which matches.
  if ((event->modifiers() & Qt::ControlModifier) && !third->isHidden() && !event->text().isEmpty() &&
      !third->text().isEmpty()) {
    QString typed = event->text().left(1).toLower();
    QString title = third->text().remove(QLatin1Char('&')).left(1).toLower();
    // Control turns letters into control characters in text(); fall back to the key code.
    if (typed.at(0).isPrint() ? typed == title
                              : (key >= Qt::Key_A && key <= Qt::Key_Z &&
                                 QChar(QLatin1Char(char('a' + (key - Qt::Key_A)))) == title.at(0))) {
      closeAlert(2);
      return;
    }
  }
  // Any other key is passed up. Calling QWidget's handler rather than QDialog's keeps QDialog's
  // own Return and Escape handling out of the way.
  event->ignore();
  QWidget::keyPressEvent(event);
}
