/*
 * Two window-modal dialogs share a base that changes the dates of photos' files. Each is made by a
 * static function that refuses an empty list or a null context, then opens the dialog and returns
 * it; the dialog deletes itself once closed. OK runs redate(): the adjust dialog reads six fields
 * into one Adjustment, while the series dialog reads a step and a unit and remembers them in
 * Defaults. Both ask ZPFileDates for targets, compute one date per target and pass them to
 * applyDates(), then close. applyDates() sets the dates, updates the window only while its
 * lifetime object lives, and names failures in one alert.
 */
#include "ZPDateDialog.h"

#include "Defaults.h"
#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXWheelGuard.h"
#include "ZPLibrary.h"
#include "ZPSheetButtons.h"
#include "ZPWindowContext.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// The series dialog's unit index and step are remembered under these keys from one use to the
// next.
const char* const seriesUnitKey = "zvphoto.dsd.what";
const char* const seriesStepKey = "zvphoto.dsd.howMuch";

// At most this many files are named in the closing alert; the rest are counted.
constexpr qsizetype dateListedFiles = 12;

}  // namespace

// ---- Common part

ZPDateDialogBase::ZPDateDialogBase(ZPWindowContext* context, ZPPhotoList photos, int helpTopic)
    : QDialog(context ? context->window() : nullptr),
      m_context(context),
      m_contextLifetime(context ? context->lifetime() : nullptr),
      m_photos(std::move(photos)),
      m_helpTopic(helpTopic) {
  // Creators do not own the dialog: closing it, including through cancel(), leads to its deletion,
  // so redate() calls cancel() only as its last step.
  setAttribute(Qt::WA_DeleteOnClose, true);
  // Blocks only the parent window, not the rest of the application.
  setWindowModality(Qt::WindowModal);
  KXWheelGuard::guard(this);
}

void ZPDateDialogBase::addButtons(QBoxLayout* layout) {
  m_okButton = AddSheetButtons(
      this, layout, QStringLiteral("Change Dates"), [this] { giveHelp(); }, [this] { cancel(); }, [this] { redate(); });
}

void ZPDateDialogBase::cancel() { close(); }

void ZPDateDialogBase::giveHelp() {
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance())
    app->showHelpTopic(QString::number(m_helpTopic));
}

// Static because it touches only the field; focusing and selecting the text lets the user type
// over the refused value straight away.
void ZPDateDialogBase::refuseField(QLineEdit* field) {
  KXAlert::sharedInstance().giveAlertMessage(
      QStringLiteral("Bad adjustment value."),
      QStringLiteral("The value of this field can't be used. Please specify a new value."));
  field->setFocus();
  field->selectAll();
}

void ZPDateDialogBase::applyDates(const std::vector<ZPFileDates::Target>& targets, const std::vector<QDateTime>& dates,
                                  QStringList notChanged) {
  // Each callback checks the lifetime object through this pointer, so a window gone mid-run is not
  // touched through the raw context.
  const QPointer<QObject> alive = m_contextLifetime;
  ZPWindowContext* context = m_context;
  ZPLibrary* library = alive ? context->library() : nullptr;
  // Failures from setting the dates are appended to the photos that targets() already left out, so
  // one alert covers both.
  notChanged += ZPFileDates::applyDates(targets, dates, m_photos, [&](const std::shared_ptr<ZPPhoto>& photo) {
    if (library) Q_EMIT library->notifier()->thumbnailChanged(photo.get());
    // Only the photo shown in the detail panel posts a selection change, so the panel re-reads its
    // date.
    if (alive && context->detailPhoto() == photo) context->postSelectionChange(photo);
  });
  if (notChanged.isEmpty()) return;
  // A file left with its old date is named rather than passed over in silence.
  QStringList listed = notChanged.mid(0, dateListedFiles);
  if (notChanged.size() > dateListedFiles)
    listed << QStringLiteral("and %1 more").arg(notChanged.size() - dateListedFiles);
  KXAlert::sharedInstance().giveAlertMessage(
      notChanged.size() == 1 ? QStringLiteral("One date wasn't changed.")
                             : QStringLiteral("%1 dates weren't changed.").arg(notChanged.size()),
      QStringLiteral("I couldn't set the date of these files, so they keep the date they had:\n") +
          listed.join(QLatin1Char('\n')));
}

// ---- Date adjust

ZPDateAdjustDialog* ZPDateAdjustDialog::adjustPhotoDates(const ZPPhotoList& photos, ZPWindowContext* context) {
  // Returns null and opens nothing when there is nothing to change or no window to attach to.
  if (photos.empty() || !context) return nullptr;
  auto* dialog = new ZPDateAdjustDialog(context, photos);
  // open() shows the dialog without blocking, so the pointer returns while it is still up.
  dialog->open();
  return dialog;
}

ZPDateAdjustDialog::ZPDateAdjustDialog(ZPWindowContext* context, ZPPhotoList photos)
    : ZPDateDialogBase(context, std::move(photos), 13) {
  setWindowTitle(QStringLiteral("Adjust Dates"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);
  auto* explanation =
      new QLabel(QStringLiteral("Change the date of the selected photos' files. A number sets that part of the date; "
                                "+n or -n moves it by n."),
                 this);
  explanation->setWordWrap(true);
  layout->addWidget(explanation);
  auto* form = new QFormLayout;
  const QString titles[] = {QStringLiteral("Year:"), QStringLiteral("Month:"),  QStringLiteral("Day:"),
                            QStringLiteral("Hour:"), QStringLiteral("Minute:"), QStringLiteral("Second:")};
  // A field's index is the same f that fieldRange(f) and adjustment[f] use, so the titles must
  // stay in that order.
  for (int f = 0; f < ZPFileDates::kFieldCount; ++f) {
    // "+0" shifts by nothing, so a field left untouched keeps that part of each date.
    auto* field = new QLineEdit(QStringLiteral("+0"), this);
    field->setMaximumWidth(100);
    m_fields[std::size_t(f)] = field;
    form->addRow(titles[f], field);
  }
  layout->addLayout(form);
  addButtons(layout);
  setMinimumWidth(380);
}

void ZPDateAdjustDialog::redate() {
  ZPFileDates::Adjustment adjustment{};
  for (int f = 0; f < ZPFileDates::kFieldCount; ++f) {
    QLineEdit* field = m_fields[std::size_t(f)];
    // The first bad field stops the run before any file is changed.
    if (!ZPFileDates::validateValue(field->text(), ZPFileDates::fieldRange(f), &adjustment[std::size_t(f)])) {
      refuseField(field);
      return;
    }
  }
  QStringList notChanged;
  const std::vector<ZPFileDates::Target> targets = ZPFileDates::targets(m_photos, &notChanged);
  std::vector<QDateTime> dates;
  dates.reserve(targets.size());
  // One date per target in the same order; applyDates() pairs them by index.
  for (const ZPFileDates::Target& target : targets) dates.push_back(ZPFileDates::adjustedDate(target.date, adjustment));
  applyDates(targets, dates, notChanged);
  cancel();
}

// ---- Date series

ZPDateSeriesDialog* ZPDateSeriesDialog::redatePhotos(const ZPPhotoList& photos, ZPWindowContext* context) {
  if (photos.empty() || !context) return nullptr;
  auto* dialog = new ZPDateSeriesDialog(context, photos);
  dialog->open();
  return dialog;
}

ZPDateSeriesDialog::ZPDateSeriesDialog(ZPWindowContext* context, ZPPhotoList photos)
    : ZPDateDialogBase(context, std::move(photos), 14) {
  setWindowTitle(QStringLiteral("Date Series"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);
  auto* explanation = new QLabel(
      QStringLiteral("The first photo keeps its date; each following photo gets the date of the one before it "
                     "plus the step."),
      this);
  explanation->setWordWrap(true);
  layout->addWidget(explanation);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Step:"), this));
  m_incrementField = new QLineEdit(this);
  m_incrementField->setMaximumWidth(100);
  row->addWidget(m_incrementField);
  m_unitChooser = new QComboBox(this);
  m_unitChooser->addItems(
      {QStringLiteral("Seconds"), QStringLiteral("Minutes"), QStringLiteral("Hours"), QStringLiteral("Days")});
  row->addWidget(m_unitChooser);
  row->addStretch(1);
  layout->addLayout(row);
  addButtons(layout);
  setMinimumWidth(380);

  const Defaults& defaults = Defaults::standard();
  // A negative stored value becomes 0, and setWhatToChange() also turns anything above 3 into 0
  // (Seconds).
  setWhatToChange(quint64(std::max<qint64>(0, defaults.integerValue(QLatin1String(seriesUnitKey), 0))));
  const qint64 step = defaults.integerValue(QLatin1String(seriesStepKey), 0);
  // An absent, zero or negative stored step shows as 1.
  setIncrement(step > 0 ? quint64(step) : 1);
}

// currentIndex() is -1 when nothing is chosen; that reads as 0.
quint64 ZPDateSeriesDialog::whatToChange() const { return quint64(std::max(0, m_unitChooser->currentIndex())); }

void ZPDateSeriesDialog::setWhatToChange(quint64 unit) { m_unitChooser->setCurrentIndex(unit <= 3 ? int(unit) : 0); }

bool ZPDateSeriesDialog::increment(quint64* value) const {
  // The step field follows the date fields' reading: digits only, and too many of them are out
  // of range rather than wrapped.
  const QString text = m_incrementField->text();
  AdjustValue read;
  // A sign would make the step read as a shift, so "+5" and "-5" are refused, as is an empty
  // field.
  if (text.isEmpty() || text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) return false;
  if (!ZPFileDates::validateValue(text, {0, std::numeric_limits<qint64>::max(), 0, 0}, &read)) return false;
  *value = quint64(read.value);
  return true;
}

void ZPDateSeriesDialog::setIncrement(quint64 increment) { m_incrementField->setText(QString::number(increment)); }

void ZPDateSeriesDialog::redate() {
  quint64 step = 0;
  if (!increment(&step)) {
    refuseField(m_incrementField);
    return;
  }
  const quint64 unit = whatToChange();
  Defaults& defaults = Defaults::standard();
  // Stored before the photo count is checked, so the choice is remembered even when nothing gets
  // redated.
  defaults.setValue(QLatin1String(seriesUnitKey), qint64(unit));
  defaults.setValue(QLatin1String(seriesStepKey), qint64(step));
  // With fewer than two photos no date follows the first, so the dialog closes without changing
  // anything.
  if (m_photos.size() < 2) {
    cancel();
    return;
  }
  QStringList notChanged;
  const std::vector<ZPFileDates::Target> targets = ZPFileDates::targets(m_photos, &notChanged);
  std::vector<QDateTime> dates;
  if (!ZPFileDates::seriesForTargets(targets, m_photos, unit, step, &dates)) {
    // Refused before any file changes: the dialog stays for another step.
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("The dates would be out of range."),
        QStringLiteral("With this step some photos would get dates before %1 or after %2, so I changed no file.")
            .arg(ZPFileDates::kFirstYear)
            .arg(ZPFileDates::kLastYear));
    // Returns without cancel(), so the dialog stays open.
    m_incrementField->setFocus();
    return;
  }
  applyDates(targets, dates, notChanged);
  cancel();
}
