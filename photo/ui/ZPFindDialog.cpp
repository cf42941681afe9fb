/*
 * Edits a working copy of the process-wide find criteria in a window-modal sheet. The constructor
 * copies the criteria into member fields, builds the controls and fills them with their signals
 * blocked. After that, every user change to a control updates the matching field and rechecks
 * whether Find may be pressed. The change handlers keep the start and action choices consistent
 * with each other. find() writes the fields back and closes with kFind; performFindForWindow
 * reports the outcome to the owner and deletes the dialog.
 */
#include "ZPFindDialog.h"

#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "ZPLibrary.h"
#include "ZPWindowContext.h"
#include "ZPWindowFind.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

ZPFindDialog* ZPFindDialog::performFindForWindow(ZPWindowContext* context, ZPWindowFind* owner) {
  if (!context || !owner || !context->window()) return nullptr;
  auto* dialog = new ZPFindDialog(context, context->window());
  // The owner is called only while the window's lifetime object still exists. The dialog is
  // deleted later whether or not the owner was reached.
  QPointer<QObject> alive(context->lifetime());
  connect(dialog, &QDialog::finished, dialog, [dialog, alive, owner](int code) {
    if (alive) owner->findSheetFinished(dialog, code == kFind, &currentFindCriteria());
    dialog->deleteLater();
  });
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  return dialog;
}

// Criteria strings that hold no value start as empty working strings.
ZPFindDialog::ZPFindDialog(ZPWindowContext* context, QWidget* parent) : QDialog(parent) {
  ZPFindCriteria& criteria = currentFindCriteria();
  m_allWordsString = criteria.allWords.value_or(QString());
  m_exactString = criteria.exact.value_or(QString());
  m_noneWordString = criteria.noneWords.value_or(QString());
  m_oneWordString = criteria.oneWord.value_or(QString());
  m_findAction = criteria.findAction;
  m_aspectRatio = criteria.aspectRatio;
  m_sizeOption = criteria.sizeOption;
  m_markedOption = criteria.markedOption;
  m_sizeCompare = criteria.sizeCompare;
  m_pixelSize = criteria.pixelSize;
  m_searchCaptions = criteria.searchCaptions;
  m_searchFileNames = criteria.searchFileNames;
  m_searchKeywords = criteria.searchKeywords;
  m_startOption = criteria.startOption;
  // A null context or a window without a library counts as unlocked.
  m_libraryLocked = context && context->library() && context->library()->isLocked();
  // Nothing may be added to a library that can't be written.
  if (m_libraryLocked && m_findAction == ZPFindCriteria::CollectResults) {
    m_findAction = ZPFindCriteria::FindNext;
    criteria.findAction = ZPFindCriteria::FindNext;
  }
  // The controls must exist before they are filled. changeSizeOption runs last because filling
  // blocks signals: it sets the pixel and compare controls and the Find button to match the loaded
  // size option.
  buildWindow();
  copyIntoControls();
  changeSizeOption();
}

void ZPFindDialog::buildWindow() {
  setWindowTitle(QStringLiteral("Find Photos"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  layout->setSpacing(12);

  auto* words = new QGroupBox(QStringLiteral("Find photos with"), this);
  auto* wordsLayout = new QFormLayout(words);
  // Every word field reports through controlTextDidChange, which rereads all five text fields at
  // once.
  auto addField = [&](const QString& label) {
    auto* field = new QLineEdit(words);
    field->setMinimumWidth(280);
    wordsLayout->addRow(label, field);
    connect(field, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    return field;
  };
  m_allWordsField = addField(QStringLiteral("All of these words:"));
  m_exactField = addField(QStringLiteral("This exact phrase:"));
  m_oneWordField = addField(QStringLiteral("Any of these words:"));
  m_noneWordField = addField(QStringLiteral("None of these words:"));
  auto* sources = new QHBoxLayout;
  m_captionsBox = new QCheckBox(QStringLiteral("Captions"), words);
  m_fileNamesBox = new QCheckBox(QStringLiteral("File names"), words);
  m_keywordsBox = new QCheckBox(QStringLiteral("Keywords"), words);
  // Each box's toggle rereads all three boxes, so it does not matter which box fired.
  for (QCheckBox* box : {m_captionsBox, m_fileNamesBox, m_keywordsBox}) {
    sources->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this] {
      m_searchCaptions = m_captionsBox->isChecked();
      m_searchFileNames = m_fileNamesBox->isChecked();
      m_searchKeywords = m_keywordsBox->isChecked();
      enableFind();
    });
  }
  sources->addStretch(1);
  wordsLayout->addRow(QStringLiteral("Look in:"), sources);
  layout->addWidget(words);

  auto* photo = new QGroupBox(QStringLiteral("Only photos that are"), this);
  auto* photoLayout = new QFormLayout(photo);
  photoLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  // The popups are wired to activated, which fires only on a user's choice, never on
  // setCurrentIndex. Filling them or calling setMarkedOption therefore sends no action back.
  auto makePopup = [&](const QStringList& items) {
    auto* popup = new QComboBox(photo);
    popup->addItems(items);
    return popup;
  };
  m_aspectPopup = makePopup(
      {QStringLiteral("Any shape"), QStringLiteral("Taller than wide"), QStringLiteral("Not taller than wide")});
  photoLayout->addRow(QStringLiteral("Shape:"), m_aspectPopup);
  connect(m_aspectPopup, &QComboBox::activated, this, [this](int index) {
    m_aspectRatio = index;
    enableFind();
  });
  m_markedPopup =
      makePopup({QStringLiteral("Marked or not"), QStringLiteral("Unmarked only"), QStringLiteral("Marked only")});
  photoLayout->addRow(QStringLiteral("Mark:"), m_markedPopup);
  connect(m_markedPopup, &QComboBox::activated, this, [this](int index) {
    m_markedOption = index;
    enableFind();
  });
  auto* size = new QHBoxLayout;
  m_sizeOptionPopup =
      makePopup({QStringLiteral("Any size"), QStringLiteral("Larger than"), QStringLiteral("Smaller than")});
  connect(m_sizeOptionPopup, &QComboBox::activated, this, [this](int index) {
    m_sizeOption = index;
    changeSizeOption();
  });
  m_pixelField = new QLineEdit(photo);
  m_pixelField->setMaxLength(kPixelDigits);
  // An empty field passes the validator and reads as a pixel size of 0, the same as no size.
  m_pixelField->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kPixelDigits)), m_pixelField));
  // The field is sized to hold kPixelDigits zeros plus two more for its frame.
  m_pixelField->setFixedWidth(m_pixelField->fontMetrics().horizontalAdvance(QStringLiteral("0")) * (kPixelDigits + 2));
  connect(m_pixelField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
  m_sizeComparePopup =
      makePopup({QStringLiteral("width or height"), QStringLiteral("height"), QStringLiteral("width")});
  // The compare choice plays no part in enableFind, so it only stores its index.
  connect(m_sizeComparePopup, &QComboBox::activated, this, [this](int index) { m_sizeCompare = index; });
  size->addWidget(m_sizeOptionPopup);
  size->addWidget(m_pixelField);
  size->addWidget(new QLabel(QStringLiteral("pixels in"), photo));
  size->addWidget(m_sizeComparePopup);
  size->addStretch(1);
  photoLayout->addRow(QStringLiteral("Size:"), size);
  layout->addWidget(photo);

  // Each radio button's id is its row index. Ids are stored as the start and action values and
  // compared with ZPFindCriteria constants, so the row order must match those values.
  auto addMatrix = [&](const QString& title, const QStringList& rows) {
    auto* box = new QGroupBox(title, this);
    auto* boxLayout = new QVBoxLayout(box);
    auto* matrix = new QButtonGroup(box);
    for (int row = 0; row < rows.size(); ++row) {
      auto* button = new QRadioButton(rows.at(row), box);
      matrix->addButton(button, row);
      boxLayout->addWidget(button);
    }
    layout->addWidget(box);
    return matrix;
  };
  m_startMatrix = addMatrix(QStringLiteral("Start"), {QStringLiteral("At the beginning of the library"),
                                                      QStringLiteral("At the beginning of the shown folder"),
                                                      QStringLiteral("After the selection")});
  connect(m_startMatrix, &QButtonGroup::idClicked, this, [this](int id) {
    m_startOption = id;
    changeStartOption();
  });
  m_actionMatrix =
      addMatrix(QStringLiteral("Then"),
                {QStringLiteral("Show the next match"), QStringLiteral("Select all matches in the shown folder"),
                 QStringLiteral("Collect all matches in a new search results folder")});
  connect(m_actionMatrix, &QButtonGroup::idClicked, this, [this](int id) {
    m_findAction = id;
    changeAction();
  });
  // The constructor has already moved a stored collect to FindNext, so a locked library never
  // shows a disabled row as chosen.
  m_actionMatrix->button(ZPFindCriteria::CollectResults)->setEnabled(!m_libraryLocked);

  auto* buttons = new QHBoxLayout;
  m_helpButton = new QPushButton(QStringLiteral("?"), this);
  m_helpButton->setToolTip(QStringLiteral("Help"));
  m_helpButton->setAutoDefault(false);
  // The width is set to the button's height, which makes the help button square.
  m_helpButton->setFixedWidth(m_helpButton->sizeHint().height());
  m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancelButton->setAutoDefault(false);
  m_findButton = new QPushButton(QStringLiteral("Find"), this);
  m_findButton->setDefault(true);
  buttons->addWidget(m_helpButton);
  buttons->addStretch(1);
  buttons->addWidget(m_cancelButton);
  buttons->addWidget(m_findButton);
  layout->addLayout(buttons);
  connect(m_helpButton, &QPushButton::clicked, this, [this] { giveHelp(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(m_findButton, &QPushButton::clicked, this, [this] { find(); });
}

void ZPFindDialog::checkButton(QButtonGroup* group, int id) {
  if (QAbstractButton* button = group->button(id))
    button->setChecked(true);
  else if (QAbstractButton* checked = group->checkedButton()) {
    // A value without a row (a damaged record) shows no row chosen.
    group->setExclusive(false);
    checked->setChecked(false);
    group->setExclusive(true);
  }
}

// The controls show the working fields; filling them sends no action.
void ZPFindDialog::copyIntoControls() {
  // The blockers release their signals when the function returns. The button groups need no
  // blocker, because idClicked never fires for setChecked.
  const QSignalBlocker blockers[] = {
      QSignalBlocker(m_allWordsField), QSignalBlocker(m_exactField),      QSignalBlocker(m_oneWordField),
      QSignalBlocker(m_noneWordField), QSignalBlocker(m_pixelField),      QSignalBlocker(m_captionsBox),
      QSignalBlocker(m_fileNamesBox),  QSignalBlocker(m_keywordsBox),     QSignalBlocker(m_aspectPopup),
      QSignalBlocker(m_markedPopup),   QSignalBlocker(m_sizeOptionPopup), QSignalBlocker(m_sizeComparePopup)};
  m_allWordsField->setText(m_allWordsString);
  m_exactField->setText(m_exactString);
  m_oneWordField->setText(m_oneWordString);
  m_noneWordField->setText(m_noneWordString);
  // A pixel size of 0 shows an empty field rather than "0".
  m_pixelField->setText(m_pixelSize ? QString::number(m_pixelSize) : QString());
  m_captionsBox->setChecked(m_searchCaptions);
  m_fileNamesBox->setChecked(m_searchFileNames);
  m_keywordsBox->setChecked(m_searchKeywords);
  m_aspectPopup->setCurrentIndex(m_aspectRatio);
  m_markedPopup->setCurrentIndex(m_markedOption);
  m_sizeOptionPopup->setCurrentIndex(m_sizeOption);
  m_sizeComparePopup->setCurrentIndex(m_sizeCompare);
  checkButton(m_startMatrix, m_startOption);
  checkButton(m_actionMatrix, m_findAction);
}

// Choosing Any size disables the pixel and compare controls but keeps the pixel value, so choosing
// a size again brings it back.
void ZPFindDialog::changeSizeOption() {
  const bool sized = m_sizeOption != ZPFindCriteria::AnySize;
  m_pixelField->setEnabled(sized);
  m_sizeComparePopup->setEnabled(sized);
  enableFind();
}

// Selecting all matches only makes sense inside the shown folder.
void ZPFindDialog::changeAction() {
  // setStartOption updates the field and the radio button without calling changeStartOption, so
  // the two handlers never call each other in a loop.
  if (m_findAction == ZPFindCriteria::SelectAllInFolder) setStartOption(ZPFindCriteria::FolderStart);
}

// This is the reverse of changeAction: leaving the folder start drops a select-all action to
// FindNext. Together the two handlers keep SelectAllInFolder paired only with FolderStart.
void ZPFindDialog::changeStartOption() {
  if (m_startOption != ZPFindCriteria::FolderStart && m_findAction == ZPFindCriteria::SelectAllInFolder)
    setFindAction(ZPFindCriteria::FindNext);
}

// Nothing can be found unless at least one source box is checked; then any one criterion is
// enough. For example, with Captions checked and only "Taller than wide" chosen, Find is enabled.
// "Larger than" with an empty pixel field gives size 0 and does not count on its own.
void ZPFindDialog::enableFind() {
  bool enable = false;
  if (m_searchCaptions || m_searchFileNames || m_searchKeywords)
    enable = !m_allWordsString.isEmpty() || !m_exactString.isEmpty() || !m_oneWordString.isEmpty() ||
             !m_noneWordString.isEmpty() || m_aspectRatio != 0 || m_markedOption != 0 ||
             (m_sizeOption != 0 && m_pixelSize != 0);
  m_findButton->setEnabled(enable);
}

// Reading all the fields on any change keeps the working strings equal to the controls, whichever
// field sent the signal.
void ZPFindDialog::controlTextDidChange() {
  m_allWordsString = m_allWordsField->text();
  m_exactString = m_exactField->text();
  m_oneWordString = m_oneWordField->text();
  m_noneWordString = m_noneWordField->text();
  // The validator lets only up to ten digits through, which always fits.
  m_pixelSize = m_pixelField->text().toULongLong();
  enableFind();
}

void ZPFindDialog::find() {
  // A field being edited hands in its text first.
  controlTextDidChange();
  // An empty working string is stored as no value, so the criteria hold no empty words.
  auto text = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
  ZPFindCriteria& criteria = currentFindCriteria();
  criteria.allWords = text(m_allWordsString);
  criteria.exact = text(m_exactString);
  criteria.noneWords = text(m_noneWordString);
  criteria.oneWord = text(m_oneWordString);
  criteria.findAction = m_findAction;
  criteria.aspectRatio = m_aspectRatio;
  criteria.sizeOption = m_sizeOption;
  criteria.markedOption = m_markedOption;
  criteria.sizeCompare = m_sizeCompare;
  criteria.pixelSize = m_pixelSize;
  criteria.searchCaptions = m_searchCaptions;
  criteria.searchFileNames = m_searchFileNames;
  criteria.searchKeywords = m_searchKeywords;
  criteria.startOption = m_startOption;
  // The criteria are marked valid only here; cancelling leaves the flag as it was.
  criteria.valid = true;
  // done(kFind) emits finished, which performFindForWindow turns into the owner's callback.
  done(kFind);
}

void ZPFindDialog::cancel() { done(kCancel); }

// This does nothing when there is no shared delegate.
void ZPFindDialog::giveHelp() {
  if (KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance())
    delegate->showHelpTopic(QString::number(8));
}

// The string setters write to the field; its textChanged signal then updates the working string
// through controlTextDidChange.
void ZPFindDialog::setAllWordsString(const QString& text) { m_allWordsField->setText(text); }
void ZPFindDialog::setExactString(const QString& text) { m_exactField->setText(text); }
void ZPFindDialog::setNoneWordString(const QString& text) { m_noneWordField->setText(text); }
void ZPFindDialog::setOneWordString(const QString& text) { m_oneWordField->setText(text); }

void ZPFindDialog::setFindAction(qint32 action) {
  m_findAction = action;
  checkButton(m_actionMatrix, action);
}

// setCurrentIndex sends no activated signal, so the working value is set here too. enableFind is
// not rerun.
void ZPFindDialog::setMarkedOption(qint32 option) {
  m_markedOption = option;
  m_markedPopup->setCurrentIndex(option);
}

// setChecked emits toggled only when the state really changes; that handler then updates the
// working field and the Find button.
void ZPFindDialog::setSearchCaptions(bool on) { m_captionsBox->setChecked(on); }
void ZPFindDialog::setSearchFileNames(bool on) { m_fileNamesBox->setChecked(on); }
void ZPFindDialog::setSearchKeywords(bool on) { m_keywordsBox->setChecked(on); }

// Unlike a click, this does not run changeStartOption, so the action is left as it is.
void ZPFindDialog::setStartOption(qint32 option) {
  m_startOption = option;
  checkButton(m_startMatrix, option);
}
