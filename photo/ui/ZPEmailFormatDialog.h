#pragma once

#include <QDialog>
#include <QSizeF>

#include <functional>

class QLineEdit;
class ZPSaveFormatViewController;

// The sheet that asks in which format, at which size and with which quality photos are
// e-mailed. Its choices are the process-wide save settings that Save Photo As shows too; they
// change at once, also when the sheet is cancelled.
class ZPEmailFormatDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ZPEmailFormatDialog(const QSizeF& imageSize, QWidget* parent = nullptr);

  // Opens the sheet on the host window; `finished` hears true after OK, false after Cancel.
  // The dialog deletes itself afterwards.
  static ZPEmailFormatDialog* getEmailFormat(QWidget* host, const QSizeF& imageSize,
                                             std::function<void(bool ok)> finished);

  ZPSaveFormatViewController* formatView() const { return m_formatView; }
  QLineEdit* qualityField() const { return m_qualityField; }
  double jpegCompression() const;
  // The quality field's text: a whole number 0 to 10 becomes the JPEG quality; anything else
  // leaves the quality as it was before the edit began (typing "12" passes through "1").
  void qualityTextChanged(const QString& text);

 private:
  void setQuality(double quality);
  void qualityEditEnded();

  ZPSaveFormatViewController* m_formatView = nullptr;
  QLineEdit* m_qualityField = nullptr;
  bool m_qualityEditing = false;  // the field's text is being typed
  double m_qualityBeforeEdit = 0;
};
