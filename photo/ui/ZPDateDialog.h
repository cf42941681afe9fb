#pragma once

#include <QDialog>
#include <QPointer>

#include <array>

#include "ZPFileDates.h"
#include "ZPPhoto.h"

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QPushButton;
class ZPWindowContext;

// The two sheets that change the "creation dates" (modification times) of photos' image files.
// Neither makes an undo step; both update the file references and redraw the photos, and list at
// the end the files whose dates could not be set.
class ZPDateDialogBase : public QDialog {
  Q_OBJECT
 public:
  void cancel();
  const ZPPhotoList& photos() const { return m_photos; }
  QPushButton* okButton() const { return m_okButton; }

 protected:
  ZPDateDialogBase(ZPWindowContext* context, ZPPhotoList photos, int helpTopic);
  // Adds the help, Cancel and OK buttons at the bottom of the layout; OK runs redate().
  void addButtons(QBoxLayout* layout);
  virtual void redate() = 0;
  // Sets the dates (one per target, invalid: left alone), tells the window of each changed photo
  // and lists the files not changed (with those already left out) in one alert.
  void applyDates(const std::vector<ZPFileDates::Target>& targets, const std::vector<QDateTime>& dates,
                  QStringList notChanged);
  void giveHelp();
  // "Bad adjustment value." with the focus put in the field.
  static void refuseField(QLineEdit* field);

  // The window's context, used only while the window's lifetime object lives.
  ZPWindowContext* m_context = nullptr;
  QPointer<QObject> m_contextLifetime;
  ZPPhotoList m_photos;
  QPushButton* m_okButton = nullptr;
  int m_helpTopic = 0;
};

// Sets or shifts each part of the date (year, month, day, hour, minute, second) of every photo
// alike: "+n" or "-n" shifts, a plain number sets.
class ZPDateAdjustDialog : public ZPDateDialogBase {
  Q_OBJECT
 public:
  static ZPDateAdjustDialog* adjustPhotoDates(const ZPPhotoList& photos, ZPWindowContext* context);
  ZPDateAdjustDialog(ZPWindowContext* context, ZPPhotoList photos);

  void redate() override;
  QLineEdit* field(int field) const { return m_fields[std::size_t(field)]; }

 private:
  std::array<QLineEdit*, ZPFileDates::kFieldCount> m_fields{};
};

// Gives the photos dates rising by a fixed step from the first photo's date.
class ZPDateSeriesDialog : public ZPDateDialogBase {
  Q_OBJECT
 public:
  static ZPDateSeriesDialog* redatePhotos(const ZPPhotoList& photos, ZPWindowContext* context);
  ZPDateSeriesDialog(ZPWindowContext* context, ZPPhotoList photos);

  void redate() override;
  quint64 whatToChange() const;
  void setWhatToChange(quint64 unit);
  // The step as typed; false when the field holds anything but a number that fits.
  bool increment(quint64* value) const;
  void setIncrement(quint64 increment);
  QComboBox* unitChooser() const { return m_unitChooser; }
  QLineEdit* incrementField() const { return m_incrementField; }

 private:
  QComboBox* m_unitChooser = nullptr;
  QLineEdit* m_incrementField = nullptr;
};
