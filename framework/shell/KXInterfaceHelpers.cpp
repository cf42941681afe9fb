/*
 * Small free functions that Qt windows call directly. They format numbers that show zero as blank,
 * build and size link labels, place and close top-level windows, repaint widget trees, select and
 * centre table rows, convert values, and wire progress-dialog cancels and drops. Each function
 * takes everything it needs as arguments. The table functions chain into one another:
 * SelectAndCenter calls CenterSelection, which calls CenterRow.
 */
#include "KXInterfaceHelpers.h"

#include "KXKernel.h"
#include "Kolor.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// ---- Formatter

KXZeroBlankFormatter::KXZeroBlankFormatter(const QLocale& locale) : m_locale(locale) {}

// Any value that is not a number, and any zero, shows as an empty string.
QString KXZeroBlankFormatter::stringForValue(const QVariant& value) const {
  bool ok = false;
  const double number = value.toDouble(&ok);
  if (!ok || number == 0) return QString();
  // A whole number below 1e15 in magnitude is printed through qint64, so it has no decimal part;
  // for example, 3.0 shows as "3". Any other value is printed with up to 15 significant digits, so
  // 2.5 shows as "2.5".
  return number == std::floor(number) && std::abs(number) < 1e15 ? m_locale.toString(qint64(number))
                                                                 : m_locale.toString(number, 'g', 15);
}

// Each out-pointer may be null; only the ones given are written.
bool KXZeroBlankFormatter::valueForString(const QString& text, double* value, QString* error) const {
  if (text.isEmpty()) {
    if (value) *value = 0;
    return true;
  }
  bool ok = false;
  // Spaces around the number are dropped before parsing, so " 12 " reads as 12.
  const double number = m_locale.toDouble(text.trimmed(), &ok);
  if (!ok) {
    if (error) *error = QStringLiteral("Invalid number");
    return false;
  }
  if (value) *value = number;
  return true;
}

// ---- Swap

void SwapBuffers(void* first, void* second) {
  // Null pointers, and the same buffer given twice, return at once without copying.
  if (!first || !second || first == second) return;
  unsigned char scratch[8];
  std::memcpy(scratch, first, 8);
  std::memcpy(first, second, 8);
  std::memcpy(second, scratch, 8);
}

// ---- Links

QFont LinkFont(bool small) {
  QFont font = QApplication::font();
  // The small size is two points below the application font, but never under 1 point.
  if (small) font.setPointSizeF(std::max(1.0, font.pointSizeF() - 2));
  return font;
}

QString LinkText(const QString& url, const QString& text, Qt::Alignment alignment, bool small) {
  // Centre wins over right when both flags are set, so AlignRight|AlignHCenter gives "center".
  const char* align = alignment & Qt::AlignHCenter ? "center" : alignment & Qt::AlignRight ? "right" : "left";
  const QColor colour = LinkColor();
  return QStringLiteral(
             "<div style=\"white-space: pre; font-size: %1pt;\" align=\"%2\"><a href=\"%3\" "
             "style=\"color: %4; text-decoration: underline;\">%5 </a></div>")
      .arg(LinkFont(small).pointSizeF())
      .arg(QLatin1String(align), url.toHtmlEscaped(), colour.name(), text.toHtmlEscaped());
}

// Passing a null label does nothing.
void AdjustScrollViewForLink(QLabel* label, bool centre) {
  if (!label) return;
  QTextDocument document;
  // The label's rich text is turned into plain text, so only the characters that are shown get
  // measured.
  document.setHtml(label->text());
  const QString plain = document.toPlainText();
  const QFontMetricsF metrics(label->font());
  // For example, an advance of 101.3 gives ceil(105.3) = 106 pixels.
  const int width = int(std::ceil(metrics.horizontalAdvance(plain) + 4));
  const int height = int(std::ceil(metrics.height()));
  QRect frame = label->geometry();
  const int oldWidth = frame.width();
  frame.setSize(QSize(width, height));
  // The left edge moves by half the change in width, rounded down. Shrinking from 200 to 106 moves
  // it 47 pixels right; growing from 100 to 107 moves it by floor(-3.5) = -4.
  if (centre) frame.moveLeft(frame.left() + int(std::floor((oldWidth - width) / 2.0)));
  label->setGeometry(frame);
  label->setOpenExternalLinks(true);
  label->setCursor(Qt::PointingHandCursor);
}

// ---- Panels and redrawing

void CentreWindowOver(QWidget* window, const QWidget* owner) {
  if (!window) return;
  const QWidget* over = owner ? owner->window() : nullptr;
  const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // A window not shown yet has no frame from the desktop: the owner's tells how wide it will be.
  QMargins decoration;
  if (!window->isVisible() && over && over->isVisible()) {
    const QRect inner = over->geometry(), outer = over->frameGeometry();
    decoration = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                          outer.bottom() - inner.bottom());
  }
  // The window's frame is widened by the owner's decoration when the window is not yet shown.
  QRect frame = window->frameGeometry().marginsAdded(decoration);
  frame.moveCenter(over && over->isVisible() ? over->frameGeometry().center() : area.center());
  // Inside the screen, the title bar first when the window is larger than the screen.
  frame.moveRight(std::min(frame.right(), area.right()));
  frame.moveBottom(std::min(frame.bottom(), area.bottom()));
  frame.moveLeft(std::max(frame.left(), area.left()));
  frame.moveTop(std::max(frame.top(), area.top()));
  // move() places the frame's corner.
  window->move(frame.topLeft());
}

void ClosePanels() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* font = qobject_cast<QFontDialog*>(window)) {
      // disconnect() drops every connection from the panel's signals, so receivers that connected
      // to it are not called by the hide or later.
      font->disconnect();
      if (font->isVisible()) font->hide();
    } else if (auto* colour = qobject_cast<QColorDialog*>(window)) {
      colour->disconnect();
      if (colour->isVisible()) colour->hide();
    }
  }
}

void RedisplaySubviewsOfView(QWidget* view) {
  if (!view) return;
  view->update();
  const bool control = qobject_cast<QAbstractButton*>(view) || qobject_cast<QAbstractSlider*>(view) ||
                       qobject_cast<QAbstractSpinBox*>(view) || qobject_cast<QComboBox*>(view) ||
                       qobject_cast<QLineEdit*>(view);
  // The recursion stops at controls, so their internal child widgets are not visited.
  if (control) return;
  // Only direct children are taken at each level; the recursion then reaches every descendant that
  // is not inside a control.
  for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) RedisplaySubviewsOfView(child);
}

// ---- Tables

void SelectAndCenter(QAbstractItemView* view, int row) {
  if (!view || !view->model() || !view->selectionModel()) return;
  if (row < 0) {
    view->clearSelection();
    return;
  }
  // Rows are counted under the view's root index, the same parent that index() uses below.
  if (row >= view->model()->rowCount(view->rootIndex())) return;
  // Column 0 together with the Rows flag selects the whole row and drops any earlier selection.
  view->selectionModel()->select(view->model()->index(row, 0, view->rootIndex()),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  CenterSelection(view);
}

void CenterSelection(QAbstractItemView* view) {
  if (!view || !view->selectionModel()) return;
  const QModelIndexList rows = view->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  // The row is scrolled into view first, so that CenterRow measures a rectangle inside the
  // viewport.
  view->scrollTo(rows.first());
  if (view->property("kxShouldNotCenterTwice").toBool()) return;
  CenterRow(view, rows.first().row());
}

void CenterRow(QAbstractItemView* view, int row) {
  if (!view || !view->model()) return;
  // The rectangle is in viewport coordinates, so its y is measured from the viewport's top.
  const QRect r = view->visualRect(view->model()->index(row, 0, view->rootIndex()));
  if (!r.isValid()) return;
  // The viewport holds only rows; a header lies outside it.
  const int top = 0;
  const int avail = view->viewport()->height();
  QScrollBar* bar = view->verticalScrollBar();
  const bool perPixel = view->verticalScrollMode() == QAbstractItemView::ScrollPerPixel;
  int delta = 0;
  // If the space above the row is less than one row height, the view scrolls up a third of the
  // viewport. If the space below is that small, it scrolls down two thirds. For example, with
  // avail 300, a row at y 10 of height 20 gives delta -100.
  if (r.height() > r.y() - top)
    delta = -int(std::floor(avail / 3.0));
  else if (r.height() > (top + avail) - (r.y() + r.height()))
    delta = int(std::floor(2.0 * avail / 3.0));
  if (delta == 0) return;
  if (perPixel) {
    bar->setValue(bar->value() + delta);
  } else if (r.height() > 0) {
    // In per-item mode the bar counts rows, so the pixel delta is divided by the row height; 200
    // pixels with 20-pixel rows moves 10 rows.
    bar->setValue(bar->value() + delta / r.height());
  }
}

void ReloadRow(QAbstractItemView* view, int row) {
  if (!view || !view->model()) return;
  const int columns = view->model()->columnCount(view->rootIndex());
  // Each cell of the row is repainted, across every column of the model.
  for (int c = 0; c < columns; ++c) view->update(view->model()->index(row, c, view->rootIndex()));
}

// ---- Conversions

void SetFieldString(QLineEdit* field, const QString& text) {
  if (field) field->setText(text.isNull() ? QString() : text);
}

void SetFieldString(QLabel* field, const QString& text) {
  if (field) field->setText(text.isNull() ? QString() : text);
}

QString AppName() { return QGuiApplication::applicationDisplayName(); }

KXImage LoadImage(const QString& name, const QString& type) {
  const QString path = QStringLiteral(":/") + name + QLatin1Char('.') + type;
  // A resource that does not exist yields a default-constructed image.
  if (!QFile::exists(path)) return {};
  KXImage image = KXImage::fromFile(path);
  (void)image.size();
  return image;
}

QPointF ConvertPointToScreen(const QWidget* view, const QPointF& point) {
  if (!view || !view->window() || !view->window()->windowHandle()) return QPointF(0, 0);
  // toPoint() rounds to whole pixels, so 10.6 becomes 11.
  return QPointF(view->mapToGlobal(point.toPoint()));
}

// QString::toInt gives 0 for text that is not an integer.
qint32 MeasureValue(const QLineEdit* field) { return field ? field->text().toInt() : 0; }

void SetMeasureValue(QLineEdit* field, qint32 measure) {
  if (field) field->setText(QString::number(measure));
}

QVariant NumberWithContext(qint64 context) { return QVariant::fromValue(context); }

qint64 ContextValue(const QVariant& number) { return number.toLongLong(); }

void OnProgressCancel(QProgressDialog* progress, QObject* context, std::function<void()> cancel) {
  // The callback is shared by both connections, so whichever signal comes first uses it up.
  auto once = std::make_shared<std::function<void()>>(std::move(cancel));
  const auto fire = [once] {
    if (!*once) return;
    // The callback is moved out and cleared before it is called, so a signal that arrives during
    // the call finds nothing left to run.
    const std::function<void()> call = std::move(*once);
    *once = nullptr;
    call();
  };
  // Both connections end when context is destroyed.
  QObject::connect(progress, &QProgressDialog::canceled, context, fire);
  QObject::connect(progress, &QDialog::rejected, context, fire);
}

// The event must not be null.
void KXFinishCopyDrop(QDropEvent* event, bool done) {
  if (done) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}
