/*
 * Renames the image files behind a library window's selected photos, in one of four styles the
 * person picks on a window-modal sheet. performRenameForWindow keeps only photos whose files are
 * there and opens the dialog, which deletes itself when closed. The constructor builds the
 * controls and then fills them from the user defaults, in that order. Every edit and style change
 * re-checks the current options against the distinct file paths to enable the Rename button.
 * rename() stores the choices, has ZPRenameFiles do the work, tells the window about each renamed
 * photo, and reports a stopped run or skipped files in one alert.
 */
#include "ZPRenameDialog.h"

#include "Defaults.h"
#include "KXAlert.h"
#include "KXCharacterClasses.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPSheetButtons.h"
#include "ZPWindowContext.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// User-defaults keys; rename() writes them and loadFields() reads them back when the next dialog
// opens.
const char* const renameStyleKey = "zvphoto.rd.style";
const char* const renameExtensionKey = "zvphoto.rd.ext";
const char* const renameNewPrefixKey = "zvphoto.rd.new";
const char* const renamePrefixKey = "zvphoto.rd.prefix";
const char* const renameCompleteKey = "zvphoto.rd.complete";

// Where a name prefix ends: white space, decimal digits and punctuation.
bool renameEndsPrefix(QChar c) {
  // A name's prefix runs up to the first character of one of these three classes, so a name that
  // starts with a digit gives an empty prefix.
  const int type = TypeOfChar(c.unicode());
  return type == kCharSpace || type == kCharDigit || type == kCharPunct;
}

// A number field's value; an empty field counts as 0 (the first free number then decides).
qint64 renameFieldNumber(const QLineEdit* field) {
  // The number fields' validators allow at most 18 digits, which always fits in a qint64, so a
  // failed parse here can only mean an empty field.
  bool ok = false;
  const qint64 value = field->text().toLongLong(&ok);
  return ok ? value : 0;
}

void renameSetString(const char* key, const QString& value) {
  // An emptied field is not stored as an empty string: its key is removed, so the next
  // loadFields() falls back to the default it asks with.
  if (value.isEmpty())
    Defaults::standard().remove(QLatin1String(key));
  else
    Defaults::standard().setValue(QLatin1String(key), value);
}

// The files' names, quoted, for an alert: a long list ends with how many more there are.
QString renameNameList(const QStringList& paths) {
  // With 13 paths, the first 10 names are quoted and joined, and " and 3 more" is appended.
  constexpr qsizetype shown = 10;
  QStringList names;
  for (qsizetype i = 0; i < paths.size() && i < shown; ++i)
    names << QLatin1Char('"') + QFileInfo(paths.at(i)).fileName() + QLatin1Char('"');
  QString list = names.join(QStringLiteral(", "));
  if (paths.size() > shown) list += QStringLiteral(" and %1 more").arg(paths.size() - shown);
  return list;
}

}  // namespace

ZPRenameDialog* ZPRenameDialog::performRenameForWindow(ZPWindowContext* context) {
  if (!context) return nullptr;
  ZPPhotoList photos;
  // Photos whose files are lost are dropped here, so the dialog never tries to rename a file that
  // is missing.
  for (const auto& photo : context->selectedPhotos())
    if (!photo->isFileLost()) photos.push_back(photo);
  // Returning null leaves nothing open; the dialog is never built without at least one photo,
  // which loadFields() relies on.
  if (photos.empty()) return nullptr;
  auto* dialog = new ZPRenameDialog(context, std::move(photos));
  dialog->open();
  return dialog;
}

ZPRenameDialog::ZPRenameDialog(ZPWindowContext* context, ZPPhotoList photos)
    : QDialog(context ? context->window() : nullptr),
      m_context(context),
      m_contextLifetime(context ? context->lifetime() : nullptr),
      m_photos(std::move(photos)) {
  // The dialog frees itself on close, so the returned pointer is only good until the sheet closes.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Rename Files"));
  // m_paths must be filled before loadFields(), because loadFields() ends in changeStyle() and
  // then enableRename(), which check the options against these paths.
  m_paths = ZPRenameFiles::distinctFilePaths(m_photos);
  buildDialog();
  loadFields();
}

void ZPRenameDialog::buildDialog() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(10);
  auto* title =
      new QLabel(m_photos.size() == 1
                     ? QStringLiteral("Rename the file of the selected photo:")
                     : QStringLiteral("Rename the files of the %1 selected photos:").arg(qulonglong(m_photos.size())),
                 this);
  layout->addWidget(title);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  m_styleOptions = new QButtonGroup(this);
  const QString styleTitles[] = {QStringLiteral("Replace the prefix"), QStringLiteral("Renumber, starting at"),
                                 QStringLiteral("Change the extension to"), QStringLiteral("New prefix")};
  // Button ids 0 to 3 are the style values that options() reports and changeStyle() compares with
  // ZPRenameOptions' constants. The buttons sit on even grid rows 0, 2, 4 and 6, and each style's
  // fields go in column 1 of the same row.
  for (int row = 0; row < 4; ++row) {
    auto* button = new QRadioButton(styleTitles[row], this);
    m_styleOptions->addButton(button, row);
    grid->addWidget(button, row * 2, 0);
  }
  // Each number field gets its own validator owned by the dialog. It accepts 0 to 18 digits, so an
  // empty field is allowed and reads as 0.
  auto numberValidator = [this] {
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,18}")), this);
  };

  auto* replaceRow = new QHBoxLayout;
  m_oldPrefixField = new QLineEdit(this);
  m_newPrefixField = new QLineEdit(this);
  replaceRow->addWidget(m_oldPrefixField);
  replaceRow->addWidget(new QLabel(QStringLiteral("with"), this));
  replaceRow->addWidget(m_newPrefixField);
  grid->addLayout(replaceRow, 0, 1);

  m_renumberField = new QLineEdit(this);
  m_renumberField->setValidator(numberValidator());
  m_renumberField->setMaximumWidth(90);
  grid->addWidget(m_renumberField, 2, 1, Qt::AlignLeft);

  m_extensionField = new QLineEdit(this);
  m_extensionField->setMaximumWidth(90);
  grid->addWidget(m_extensionField, 4, 1, Qt::AlignLeft);

  m_prefixField = new QLineEdit(this);
  grid->addWidget(m_prefixField, 6, 1);
  m_completeOptions = new QButtonGroup(this);
  auto* continueButton = new QRadioButton(QStringLiteral("Number after the highest number in the folder"), this);
  auto* startButton = new QRadioButton(QStringLiteral("Start at"), this);
  m_completeOptions->addButton(continueButton, 0);
  m_completeOptions->addButton(startButton, 1);
  m_completeNumberField = new QLineEdit(this);
  m_completeNumberField->setValidator(numberValidator());
  m_completeNumberField->setMaximumWidth(90);
  auto* completeBox = new QVBoxLayout;
  completeBox->addWidget(continueButton);
  auto* startRow = new QHBoxLayout;
  startRow->addWidget(startButton);
  startRow->addWidget(m_completeNumberField);
  startRow->addStretch(1);
  completeBox->addLayout(startRow);
  grid->addLayout(completeBox, 7, 1);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  // Help, Cancel (and Escape) and Rename are routed to this dialog's methods; the returned default
  // button is the one enableRename() turns on and off.
  m_okButton = AddSheetButtons(
      this, layout, QStringLiteral("Rename"), [this] { giveHelp(); }, [this] { cancel(); }, [this] { rename(); });
  connect(m_styleOptions, &QButtonGroup::idClicked, this, [this] { changeStyle(); });
  connect(m_completeOptions, &QButtonGroup::idClicked, this, [this] { enableRename(); });
  // textEdited fires only for the person's own typing, not for setText, so filling the fields in
  // loadFields() triggers nothing; changeStyle() at its end does the first check.
  for (QLineEdit* field :
       {m_oldPrefixField, m_newPrefixField, m_renumberField, m_extensionField, m_prefixField, m_completeNumberField})
    connect(field, &QLineEdit::textEdited, this, [this, field] {
      // Typing a number to start at means starting there.
      if (field == m_completeNumberField && m_styleOptions->checkedId() == ZPRenameOptions::kPrefixAndNumber)
        if (QAbstractButton* start = m_completeOptions->button(1)) start->setChecked(true);
      enableRename();
    });
  setMinimumWidth(520);
}

void ZPRenameDialog::loadFields() {
  const Defaults& defaults = Defaults::standard();
  // The first file's name up to where its prefix ends (IMG_0042 gives IMG).
  QString base, extension;
  // Only the first photo's file name seeds the old-prefix field; the split drops its extension
  // before the prefix is scanned.
  ZPRenameFiles::splitName(QFileInfo(m_photos.front()->fileRef()->path()).fileName(), &base, &extension);
  qsizetype end = 0;
  while (end < base.size() && !renameEndsPrefix(base.at(end))) ++end;
  m_oldPrefixField->setText(base.left(end));
  // Both start numbers always begin at 1; unlike the texts, they are not restored from the
  // defaults.
  m_renumberField->setText(QStringLiteral("1"));
  m_completeNumberField->setText(QStringLiteral("1"));
  m_extensionField->setText(defaults.stringValue(QLatin1String(renameExtensionKey), QStringLiteral("jpg")));
  m_newPrefixField->setText(defaults.stringValue(QLatin1String(renameNewPrefixKey)));
  m_prefixField->setText(defaults.stringValue(QLatin1String(renamePrefixKey)));
  qint64 style = defaults.integerValue(QLatin1String(renameStyleKey), 0);
  // A stored style outside 0 to 3 falls back to the first style, so button() below never returns
  // null for a stored value.
  if (style < 0 || style > 3) style = 0;
  m_styleOptions->button(int(style))->setChecked(true);
  // A stored true selects "Start at" (id 1); otherwise numbering continues after the folder's
  // highest number.
  m_completeOptions->button(defaults.boolValue(QLatin1String(renameCompleteKey), false) ? 1 : 0)->setChecked(true);
  changeStyle();
}

void ZPRenameDialog::changeStyle() {
  const int style = m_styleOptions->checkedId();
  // Only the chosen style's fields are enabled. Unused fields keep their texts, because options()
  // still reads every field.
  m_oldPrefixField->setEnabled(style == ZPRenameOptions::kReplacePrefix);
  m_newPrefixField->setEnabled(style == ZPRenameOptions::kReplacePrefix);
  m_renumberField->setEnabled(style == ZPRenameOptions::kRenumber);
  m_extensionField->setEnabled(style == ZPRenameOptions::kChangeExtension);
  const bool numbered = style == ZPRenameOptions::kPrefixAndNumber;
  m_prefixField->setEnabled(numbered);
  m_completeNumberField->setEnabled(numbered);
  for (QAbstractButton* button : m_completeOptions->buttons()) button->setEnabled(numbered);
  // An unchecked group gives id -1, which falls through to the prefix field, as the new-prefix
  // style does.
  QLineEdit* first = style == ZPRenameOptions::kReplacePrefix     ? m_oldPrefixField
                     : style == ZPRenameOptions::kRenumber        ? m_renumberField
                     : style == ZPRenameOptions::kChangeExtension ? m_extensionField
                                                                  : m_prefixField;
  // Focus and select-all let the person type over the chosen style's first field at once.
  first->setFocus();
  first->selectAll();
  enableRename();
}

ZPRenameOptions ZPRenameDialog::options() const {
  ZPRenameOptions options;
  options.style = m_styleOptions->checkedId();
  options.oldPrefix = m_oldPrefixField->text();
  options.newPrefix = m_newPrefixField->text();
  options.renumberStart = renameFieldNumber(m_renumberField);
  options.extension = m_extensionField->text();
  options.prefix = m_prefixField->text();
  // Id 1 is the "Start at" button; the typed number is reported whether or not that button is
  // chosen.
  options.startAtTyped = m_completeOptions->checkedId() == 1;
  options.typedNumber = renameFieldNumber(m_completeNumberField);
  return options;
}

void ZPRenameDialog::enableRename() { m_okButton->setEnabled(ZPRenameFiles::optionsUsable(options(), m_paths)); }

void ZPRenameDialog::rename() {
  const ZPRenameOptions chosen = options();
  // The check is repeated because rename() is public and can run without the button; unusable
  // options do nothing and leave the dialog open.
  if (!ZPRenameFiles::optionsUsable(chosen, m_paths)) return;
  Defaults& defaults = Defaults::standard();
  // The choices are stored before any file is touched, so they are kept even if the run fails
  // partway.
  defaults.setValue(QLatin1String(renameStyleKey), chosen.style);
  renameSetString(renameExtensionKey, chosen.extension);
  renameSetString(renameNewPrefixKey, chosen.newPrefix);
  renameSetString(renamePrefixKey, chosen.prefix);
  defaults.setValue(QLatin1String(renameCompleteKey), chosen.startAtTyped);

  // The context is used only while its lifetime object is alive. Once the window is gone, no
  // library is passed, and neither the callback nor markDirty touches the context.
  const QPointer<QObject> alive = m_contextLifetime;
  ZPWindowContext* context = m_context;
  ZPLibrary* library = alive ? context->library() : nullptr;
  const ZPRenameFiles::Outcome outcome =
      ZPRenameFiles::renamePhotos(library, m_photos, chosen, [&](const std::shared_ptr<ZPPhoto>& photo) {
        // Each renamed photo gets a thumbnail notice. If it is the photo shown in the detail view,
        // the selection change is posted again so the view picks up the new file.
        if (library) Q_EMIT library->notifier()->thumbnailChanged(photo.get());
        if (alive && context->detailPhoto() == photo) context->postSelectionChange(photo);
      });
  // The library is marked dirty only when at least one file actually got a new name.
  if (outcome.renamed > 0 && alive) context->markDirty();
  // A run that stopped says what it did and what it left; files not of the new extension's
  // format are named either way.
  QStringList said;
  // A failed run names the file it stopped at, the target name and the reason, then what was
  // renamed before it and what was left.
  if (outcome.failed) {
    said << QStringLiteral("I can't rename \"%1\" to \"%2\". %3")
                .arg(outcome.failedOldPath, outcome.failedNewPath, outcome.reason);
    if (!outcome.renamedPaths.isEmpty())
      said << QStringLiteral("Renamed before it: %1.").arg(renameNameList(outcome.renamedPaths));
    said << QStringLiteral("Not renamed: %1.").arg(renameNameList(outcome.notRenamedPaths));
  }
  if (!outcome.wrongFormatPaths.isEmpty())
    said << QStringLiteral("Left as they are, because their content is not of the format \"%1\" names: %2.")
                .arg(chosen.extension, renameNameList(outcome.wrongFormatPaths));
  // No alert is shown when every file was renamed and none was skipped for its format.
  if (!said.isEmpty())
    KXAlert::sharedInstance().giveAlertMessage(
        outcome.failed ? QStringLiteral("Rename failed.") : QStringLiteral("Some files were not renamed."),
        said.join(QStringLiteral("\n\n")));
  // Closing frees the dialog, so nothing may use it after this call.
  cancel();
}

void ZPRenameDialog::cancel() { close(); }

void ZPRenameDialog::giveHelp() {
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showHelpTopic(QStringLiteral("20"));
}
