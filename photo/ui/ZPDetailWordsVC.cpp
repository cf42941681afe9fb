/*
 * Edits the detail photo's caption and keyword text and turns each finished edit into one undo
 * step. Fields are numbered 1 (caption) and 2 (keywords), indexing m_editing and m_editPhoto; slot
 * 0 is unused. Typing calls beginEdit, which records the photo shown at that moment; leaving the
 * field, Return, a change of photo or a pull-down choice calls endEdit, which writes the text to
 * that recorded photo through the window's undo. abortEditing drops an open edit and restores the
 * photo's stored text.
 */
#include "ZPDetailWordsVC.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "ZPAppController.h"
#include "ZPDetailController.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPWindowContext.h"
#include "ZPWindowUndo.h"

ZPDetailWordsVC::ZPDetailWordsVC(ZPDetailController* detail, QWidget* parent) : ZPDetailBaseVC(detail, parent) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(8, 6, 8, 8);
  form->setSpacing(6);
  m_captionField = new QLineEdit(this);
  m_captionField->setObjectName(QStringLiteral("captionField"));
  form->addRow(QStringLiteral("Caption:"), m_captionField);
  auto* keywordRow = new QHBoxLayout;
  keywordRow->setSpacing(4);
  m_keywordField = new QLineEdit(this);
  m_keywordField->setObjectName(QStringLiteral("keywordField"));
  m_keywordPopup = new QToolButton(this);
  m_keywordPopup->setObjectName(QStringLiteral("keywordPopup"));
  m_keywordPopup->setText(QStringLiteral("+"));
  m_keywordPopup->setToolTip(QStringLiteral("Add Keyword"));
  keywordRow->addWidget(m_keywordField, 1);
  keywordRow->addWidget(m_keywordPopup);
  form->addRow(QStringLiteral("Keywords:"), keywordRow);
  for (QWidget* control : {static_cast<QWidget*>(m_captionField), static_cast<QWidget*>(m_keywordField),
                           static_cast<QWidget*>(m_keywordPopup)})
    enableWithPhoto(control);

  // textEdited comes only from typing, so loading the fields with setText never opens an edit.
  connect(m_captionField, &QLineEdit::textEdited, this, [this] { beginEdit(1); });
  connect(m_keywordField, &QLineEdit::textEdited, this, [this] { beginEdit(2); });
  connect(m_captionField, &QLineEdit::editingFinished, this, [this] { endEdit(1); });
  connect(m_keywordField, &QLineEdit::editingFinished, this, [this] { endEdit(2); });
  // Return ends a keyword: the field stays, and what is typed next starts a new one.
  connect(m_keywordField, &QLineEdit::returnPressed, this, [this] {
    endEdit(2);
    const QString text = m_keywordField->text();
    if (!text.isEmpty() && !text.back().isSpace()) m_keywordField->setText(text + QLatin1Char(' '));
  });

  if (ZPLibrary* lib = library())
    connect(lib->notifier(), &ZPLibraryNotifier::keywordsChanged, this, &ZPDetailWordsVC::updateKeywordPopup);
  // The library's keywords can be many: the pull-down fills once the panel stands.
  QTimer::singleShot(500, this, [this] { updateKeywordPopup(); });
  // Filled empty at once, before its menu's triggered signal is connected below; the library's
  // keywords follow with the timer.
  UpdateKeyWordPopup({}, m_keywordPopup);
  connect(m_keywordPopup->menu(), &QMenu::triggered, this, [this](QAction* item) { addKeyword(item->text()); });
}

ZPDetailWordsVC::~ZPDetailWordsVC() {
  // The fields lose the focus while the pane is taken apart: nothing may reach this pane then.
  m_captionField->disconnect(this);
  m_keywordField->disconnect(this);
}

void ZPDetailWordsVC::updateKeywordPopup() {
  ZPLibrary* lib = library();
  UpdateKeyWordPopup(lib ? lib->keywords() : QStringList(), m_keywordPopup);
}

void ZPDetailWordsVC::selectionChanged() {
  // An edit still open belongs to the photo it was typed for, not to the one shown next.
  commitEdits();
  ZPDetailBaseVC::selectionChanged();
  const std::shared_ptr<ZPPhoto> shown = photo();
  // No photo empties both fields.
  m_captionField->setText(shown ? shown->caption() : QString());
  m_keywordField->setText(shown ? shown->keywordList() : QString());
}

bool ZPDetailWordsVC::abortEditing(QWidget* field) {
  // Any other field is not this pane's to abort: false lets the caller handle it.
  const int which = field == m_captionField ? 1 : field == m_keywordField ? 2 : 0;
  if (!which) return false;
  m_editing[which] = false;
  m_editPhoto[which].reset();
  // Stays true while the other field has its own edit open.
  m_editingStarted = m_editing[1] || m_editing[2];
  const std::shared_ptr<ZPPhoto> shown = photo();
  QLineEdit* edit = which == 1 ? m_captionField : m_keywordField;
  // The field gets back the photo's stored text, selected, so the next typing replaces it.
  edit->setText(!shown ? QString() : which == 1 ? shown->caption() : shown->keywordList());
  edit->selectAll();
  return true;
}

void ZPDetailWordsVC::beginEdit(int field) {
  // Only the first keystroke of an edit records the photo; later ones keep it even if the shown
  // photo has changed meanwhile.
  if (m_editing[field]) return;
  m_editing[field] = true;
  m_editingStarted = true;
  m_editPhoto[field] = photo();
}

void ZPDetailWordsVC::commitEdits() {
  for (int field : {1, 2})
    if (m_editing[field]) endEdit(field);
}

void ZPDetailWordsVC::endEdit(int field) {
  if (!m_editing[field]) return;
  m_editing[field] = false;
  m_editingStarted = m_editing[1] || m_editing[2];
  // The weak pointer yields null when the photo is gone; the typed text is then dropped.
  const std::shared_ptr<ZPPhoto> target = m_editPhoto[field].lock();
  m_editPhoto[field].reset();
  ZPWindowContext* window = context();
  ZPLibrary* lib = library();
  if (!target || !window || !lib || target->isShutDown()) return;
  const bool shown = target == photo();
  // A field left as it was is no change: its step is withdrawn, and Redo and the saved state stay.
  if (field == 2) {
    const QString text = m_keywordField->text();
    // If the undo step can't be registered the text is not applied; the field keeps what was
    // typed.
    if (!window->undo().registerUndo(ZPWindowUndo::UndoPhoto{target.get()}, ZPWindowUndo::kKeywords)) return;
    const qsizetype before = lib->keywords().size();
    target->setKeywordList(text);
    // Only a change in the library's keyword count refreshes the pull-down.
    if (lib->keywords().size() != before) updateKeywordPopup();
    // Unlike the caption, the keyword path still redraws when its step was withdrawn.
    window->undo().withdrawIfUnchanged();
  } else {
    const QString text = m_captionField->text();
    if (!window->undo().registerUndo(ZPWindowUndo::UndoPhoto{target.get()}, ZPWindowUndo::kCaption)) return;
    target->setCaption(text);
    if (window->undo().withdrawIfUnchanged()) return;
    // The window's title and image view follow the caption; not when the panel is already
    // turning to another photo.
    if (shown) window->postSelectionChange(target);
  }
  postRedraw(target);
}

void ZPDetailWordsVC::addKeyword(const QString& title) {
  const std::shared_ptr<ZPPhoto> target = photo();
  ZPWindowContext* window = context();
  ZPLibrary* lib = library();
  if (!target || !window || !lib || title.isEmpty()) return;
  // A typed edit of the keywords goes first, as its own step.
  if (m_editing[2]) endEdit(2);
  const QString current = m_keywordField->text();
  // Example: "sea sky" with "sun" chosen gives "sea sky sun"; an empty field gives "sun". The
  // title goes to the shown photo.
  const QString text = current.isEmpty() ? title : current + QLatin1Char(' ') + title;
  if (!window->undo().registerUndo(ZPWindowUndo::UndoPhoto{target.get()}, ZPWindowUndo::kKeywords)) return;
  m_keywordField->setText(text);
  const qsizetype before = lib->keywords().size();
  target->setKeywordList(text);
  if (lib->keywords().size() != before) updateKeywordPopup();
  window->undo().withdrawIfUnchanged();
  postRedraw(target);
}

int ZPDetailWordsVC::activeWordField() const {
  const QWidget* focus = QApplication::focusWidget();
  // Focus outside this pane counts as none, even in another pane's field.
  if (!focus || !isAncestorOf(focus)) return 0;
  // A child widget of a field holding the focus counts as that field.
  if (focus == m_captionField || m_captionField->isAncestorOf(focus)) return 1;
  if (focus == m_keywordField || m_keywordField->isAncestorOf(focus)) return 2;
  return 0;
}

void ZPDetailWordsVC::setActiveWordField(int field) {
  if (field == 1)
    m_captionField->setFocus();
  else if (field == 2)
    m_keywordField->setFocus();
}
