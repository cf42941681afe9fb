#pragma once

#include <QFont>
#include <QLocale>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <functional>

#include "KXImage.h"

class QAbstractItemView;
class QDropEvent;
class QLabel;
class QLineEdit;
class QObject;
class QProgressDialog;
class QWidget;

// Small helpers the framework's windows and the photo application share.

// A number field's formatter that shows zero as an empty field: an empty text reads as 0, a value
// whose number is 0 shows as nothing, everything else as the locale writes and reads numbers.
class KXZeroBlankFormatter {
 public:
  explicit KXZeroBlankFormatter(const QLocale& locale = QLocale());
  QString stringForValue(const QVariant& value) const;
  // False with *error set when the text is no number.
  bool valueForString(const QString& text, double* value, QString* error = nullptr) const;

 private:
  QLocale m_locale;
};

// Exchanges two 8-byte values (the same address twice leaves the value as it is). Any thread:
// it keeps nothing between calls.
void SwapBuffers(void* first, void* second);

// A link for About and news windows: the display text followed by one space, underlined in the
// framework's link colour, at the system font size (the small size with `small`), aligned as
// asked; rich text for a QLabel (which opens the link through the desktop).
QString LinkText(const QString& url, const QString& text, Qt::Alignment alignment, bool small);
// The font LinkText sets its text in.
QFont LinkFont(bool small);
// Fits the label showing a link to it: width = the text's width + 4 rounded up, height = the
// text's height, the top edge kept; with `centre` the label stays centred where it was.
void AdjustScrollViewForLink(QLabel* label, bool centre);

// Places a window that is about to be shown centred over the window it belongs to (or over the
// screen's middle when there is none), kept inside the available part of that screen: no window
// opens in a corner or under a panel because the window manager was left to place it.
void CentreWindowOver(QWidget* window, const QWidget* owner);

// Hides the shared font and colour panels where they are open.
void ClosePanels();
// Marks the widget and, unless it is a control, each of its child widgets for redrawing.
void RedisplaySubviewsOfView(QWidget* view);

// Table rows: a negative row clears the selection; a row past the end does nothing; otherwise it
// alone is selected and centred (a row at the top or bottom edge ends about a third of the way
// down). A view with the property "kxShouldNotCenterTwice" only scrolls the row into view.
void SelectAndCenter(QAbstractItemView* view, int row);
void CenterSelection(QAbstractItemView* view);
void CenterRow(QAbstractItemView* view, int row);
void ReloadRow(QAbstractItemView* view, int row);

// One-line conversions.
void SetFieldString(QLineEdit* field, const QString& text);  // a null string shows as empty
void SetFieldString(QLabel* field, const QString& text);
QString AppName();
// An image from the program's resources (":/<name>.<type>"); null when there is none.
KXImage LoadImage(const QString& name, const QString& type);
// A point of the widget on the screen; (0, 0) for a widget in no window.
QPointF ConvertPointToScreen(const QWidget* view, const QPointF& point);
qint32 MeasureValue(const QLineEdit* field);
void SetMeasureValue(QLineEdit* field, qint32 measure);
QVariant NumberWithContext(qint64 context);
qint64 ContextValue(const QVariant& number);
// Calls cancel once when a person cancels the progress dialog: by its button, or by Escape, which
// only rejects the dialog and would hide it while the work goes on. Nothing after context goes.
void OnProgressCancel(QProgressDialog* progress, QObject* context, std::function<void()> cancel);

// Ends a drop that copies: accepted as a copy when it was done, ignored (nothing taken) otherwise.
void KXFinishCopyDrop(QDropEvent* event, bool done);
