#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "KXDocument.h"
#include "KXDocumentSaveFormatVC.h"
#include "KXDocumentWindow.h"

class KXDocumentAppDelegate;
class QPrinter;
class QWidget;

// What a print request is answered with.
enum class KXPrintReply { Cancelled = 0, Success = 1, ReplyLater = 2, Failure = 3 };

// What the print panel offers the user. The bits keep the values stored print settings of the
// maker's programs use.
enum class KXPrintPanelOption : unsigned {
  Copies = 1u << 0,
  PageRange = 1u << 1,
  PaperSize = 1u << 2,
  Orientation = 1u << 3,
  Scaling = 1u << 4,
  Preview = 1u << 17,
};
Q_DECLARE_FLAGS(KXPrintPanelOptions, KXPrintPanelOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(KXPrintPanelOptions)

// The controller of a document window: owns the document and the window, asks "Save changes to
// %@?" when a dirty document's window closes or the program quits, runs the save panel for Save
// As and untitled documents, and prints a view of the window. Subclasses supply names,
// extensions and print pieces through the hooks. Main thread only.
//
// Lifetime: the controller owns itself while its window is open; when the window closes the
// controller lets go of the document and of the window and deletes itself (deferred).
class KXDocumentWC : public QObject, public KXDocumentWindowLink {
  Q_OBJECT
 public:
  // What a save question or save panel was started for.
  enum SaveMode { kSaveClosing = 0, kSaveCopy = 1, kSaveAs = 2, kSaveQuitting = 3 };

  explicit KXDocumentWC(std::unique_ptr<KXDocument> doc = nullptr);
  ~KXDocumentWC() override;

  // The controller of a document window, or null.
  static KXDocumentWC* controllerForWindow(const QWidget* window);
  // The controller of the document window holding the widget (a page of a tab group too), or null.
  static KXDocumentWC* controllerForWidget(const QWidget* widget);

  KXDocumentWindow* window() const { return m_window; }
  KXDocument* doc() const { return m_doc.get(); }
  void setDoc(std::unique_ptr<KXDocument> doc);
  KXDocumentAppDelegate* appDelegate() const { return m_appDelegate; }
  void setAppDelegate(KXDocumentAppDelegate* delegate) { m_appDelegate = delegate; }
  KXDocumentSaveFormatVC* formatVC() const { return m_formatVC; }
  QWidget* printingView() const { return m_printingView; }
  void setPrintingView(QWidget* view) { m_printingView = view; }
  QString filePath() const;
  // True once the window's close handling has run.
  bool isClosing() const { return m_autoreleased; }

  // The window's title as the user reads it (the title without the edited mark).
  QString miniwindowTitle() const;
  // Sets the window's title; the edited mark is added by the window.
  void setWindowTitleText(const QString& title);

  // What the document asks of its window.
  void showDocumentTitle(const QString& title, const QString& representedPath) override;
  void showDocumentEdited(bool edited) override;
  void redisplayDocument() override;
  // The document's file or the folder holding it changed on disk: the document follows its file.
  void documentFileChanged();

  // Window delegate.
  virtual bool windowShouldClose(QObject* sender);
  virtual void windowWillClose();
  virtual void windowDidBecomeMain();
  virtual void windowDidResignMain();

  void showSaveAlert(int mode);
  void showSavePanel(int mode, bool forceOriginalFolder);
  void showRevertAlert();
  KXPrintReply printWithInfo(QPrinter* printInfo, bool showPanel);

  static void setSaveTypes(const QStringList& types);
  static QStringList saveTypes();
  static unsigned lastFormatIndex();

  // Hooks.
  virtual QString nameForSave();
  virtual QString secondarySaveMessage();
  virtual QString defaultFileName();
  virtual QString preferredExtension();
  virtual bool forceSaveAs();
  // A new accessory for the save panel, or null; the panel takes it over.
  virtual KXDocumentSaveFormatVC* saveFormatVC();
  virtual bool canSaveToFormat(const QString& extension);
  // Asked once the save panel has its target, before anything is written there: false gives the
  // save up and leaves the target and the document as they were. By default the panel's own
  // replace question was enough.
  virtual bool makeRoomToSave(const QString& path);
  // The view printed by `printWithInfo` (null: nothing to print, the request fails) and the
  // accessory added to its print panel (null: none).
  virtual QWidget* printView();
  virtual QWidget* printOptionsVC();
  // What that print panel offers; every option by default.
  virtual KXPrintPanelOptions printOptions();
  virtual void printOperationWasRun();

 Q_SIGNALS:
  // The save question or save panel of the given mode has ended (tests and the quit walk wait on it).
  void saveQuestionEnded(int mode, int button);

 protected:
  void saveAlertEnded(int button, int mode);
  // The document gets prepareToClose, the window closes; in a quit the walk goes on.
  void closeAfterQuestion(int mode);
  void replyToTermination(bool terminate);

 private:
  // The document's file is watched, so that the document follows it the moment it is moved,
  // renamed, put in the Trash or its disk goes away, and the title shows where it is.
  void watchDocumentFile(const QString& path);

  std::unique_ptr<KXDocument> m_doc;
  QPointer<KXDocumentSaveFormatVC> m_formatVC;
  KXDocumentAppDelegate* m_appDelegate = nullptr;
  QPointer<QWidget> m_printingView;
  bool m_autoreleased = false;
  QPointer<KXDocumentWindow> m_window;
  QStringList m_watchedPaths;
};
