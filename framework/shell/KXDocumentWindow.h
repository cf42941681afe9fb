#pragma once

#include <QMainWindow>
#include <QPointer>

class KXDocumentWC;

// The window of a document: a main window whose delegate is its controller. Closing it asks the
// controller first (the save question), and its activation is reported to the controller.
class KXDocumentWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit KXDocumentWindow(KXDocumentWC* controller, QWidget* parent = nullptr);

  // Defined beside the constructor: the guarded pointer needs the whole controller class, whose
  // header includes this one.
  KXDocumentWC* controller() const;
  void clearController();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QPointer<KXDocumentWC> m_controller;
};
