#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

// The framework's own alert window: a message, an optional longer explanation, up to three
// buttons (results 0, 1, 2) and an optional "don't show again" checkbox. The window is laid
// out once, when it is made, growing or shrinking with the parts it shows.
class KXAlertController : public QDialog {
  Q_OBJECT
 public:
  KXAlertController(const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
                    bool* suppressFutureAlerts, QWidget* hostWindow = nullptr);

  // Application-modal run; answers the tag of the button that ended it.
  int runModal();
  // Window-modal run on the host window; the handler gets the result when the sheet ends.
  void beginSheetModalForWindow(QWidget* hostWindow, std::function<void(int)> completionHandler);
  void closeAlert(int tag);
  // For a question before something is replaced or lost: the second button becomes the default
  // and takes the focus, so Return (and Space) answer it as Escape does; the first button gets a
  // mnemonic when its title has none, and is answered only deliberately.
  void makeCancelTheDefault();
  int defaultTag() const { return m_defaultTag; }

  QPushButton* button(int tag) const;
  QCheckBox* suppressionButton() const { return m_suppression; }
  QLabel* messageField() const { return m_messageField; }
  QLabel* infoField() const { return m_infoField; }
  QWidget* hostWindow() const { return m_hostWindow; }

  // Sizes of the fixed parts, in pixels: the explanation field's height when it holds one
  // line of the default font, and the gaps between the rows.
  static constexpr int kRowGap = 12;
  static int defaultInfoHeight();
  static int checkboxHeight();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;  // the window's own close/Escape paths end the alert as button 2

 private:
  void layOut(const QStringList& titles);

  QPushButton* m_buttons[3] = {nullptr, nullptr, nullptr};
  int m_defaultTag = 0;  // the button Return answers
  QCheckBox* m_suppression = nullptr;
  QLabel* m_messageField = nullptr;
  QLabel* m_infoField = nullptr;
  QLabel* m_icon = nullptr;
  QWidget* m_hostWindow = nullptr;
  bool* m_suppressPtr = nullptr;
  QString m_message;
  QString m_moreInfo;
  std::function<void(int)> m_sheetHandler;
};
