#pragma once

#include <memory>

#include "ZPDetailBaseVC.h"

class QLineEdit;
class QToolButton;

// The words pane: the detail photo's caption and its keywords as text, with a pull-down of the
// library's keywords that appends one to the keyword field. An edit counts when the field is
// left (or Return pressed) and becomes one undo step, "Caption" or "Keywords"; an edit still
// open when the panel turns to another photo goes to the photo it was typed for.
class ZPDetailWordsVC : public ZPDetailBaseVC {
  Q_OBJECT
 public:
  explicit ZPDetailWordsVC(ZPDetailController* detail, QWidget* parent = nullptr);
  ~ZPDetailWordsVC() override;

  QLineEdit* captionField() const { return m_captionField; }
  QLineEdit* keywordField() const { return m_keywordField; }
  QToolButton* keywordPopup() const { return m_keywordPopup; }

  void selectionChanged() override;
  bool abortEditing(QWidget* field) override;
  // The pull-down's item: its title is appended to the keywords.
  void addKeyword(const QString& title);
  // 0 none, 1 the caption field, 2 the keyword field holds the keyboard focus.
  int activeWordField() const;
  void setActiveWordField(int field);
  void updateKeywordPopup();
  // Ends an open edit of either field: it goes to the photo it was typed for.
  void commitEdits();

 private:
  void beginEdit(int field);
  void endEdit(int field);

  QLineEdit* m_captionField = nullptr;
  QLineEdit* m_keywordField = nullptr;
  QToolButton* m_keywordPopup = nullptr;
  // The photo each field's open edit belongs to (null: no edit open).
  std::weak_ptr<ZPPhoto> m_editPhoto[3];
  bool m_editing[3] = {false, false, false};
};
