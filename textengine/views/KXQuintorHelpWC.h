#pragma once

// The help window: the program's help document, one read-only engine document, shown one topic
// (chapter) at a time beside an outline of the topics. The window keeps a back and forward
// history of the places visited, remembers the last topic, position and the expanded topics
// across launches, follows the document's cross-references, and has a menu bar of its own.
//
//   creation, loading, showing, closing, the host services     KXQuintorHelpWC.cpp
//   jumps, history, the outline, links                         KXQuintorHelpWCNavigation.cpp
//   the command table, the menu bar and its validation          KXQuintorHelpWCMenus.cpp
//
// Stored settings (the program's defaults): "kx.helpTopic" and "kx.helpPosition" (the topic
// shown and its first shown cp, counted from the topic's start) and "kx.helpOpenTopics" (topic
// name -> expanded) are written when the window of the program's own help closes; "kx.helpZoom"
// (percent) is read when a window opens. Everything runs on the main thread.

#include "QNTypes.h"
#include "QNViewService.h"

#include <QFont>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

struct KXQuintorHelpTopic;
class KXQuintorHelpTools;
class KXQuintorHelpWCTopics;
class QAction;
class QEvent;
class QMenu;
class QModelIndex;
class KXQuintorHelpView;
class QNDocument;
class QNDraftScrollView;
class QTreeView;
class QWidget;
struct Notification;

class KXQuintorHelpWC : public QObject, public QNViewService {
  Q_OBJECT
 public:
  // "No topic" / "no bookmark": the topic last shown, or no bookmark.
  static constexpr quint64 kNotFound = quint64(std::numeric_limits<qint64>::max());

  // Sets the engine's switches for help documents (once per process): colours follow the dark
  // mode, and the text starts 6 points below the view's top.
  static void initializeClass();

  // Shows the program's help at a topic (kNotFound: the topic and position last shown), at the
  // bookmark-th bookmark of the topic when bookmark is not kNotFound. An open help window is
  // reused. A missing help document logs "Can't load help file", a damaged one "Can't read help
  // file: %@"; no window opens then.
  static void displayHelp(quint64 topic, quint64 bookmark = kNotFound);
  // The same for a topic number given as text (the framework's help requests); an empty or
  // unreadable text asks for the topic last shown.
  static void displayHelpTopic(const QString& topic);
  // Shows any stored engine document as help (its first topic); a window that already shows the
  // path (or the program's help, for a null path) is brought to the front. Null when it can't be
  // read.
  static KXQuintorHelpWC* displayFileAsHelp(const QString& path);
  // The open window of the program's own help, or null.
  static KXQuintorHelpWC* applicationHelpController();
  // The program's help document: the resource "Help.ZVwrite" (a null path when there is none).
  static QString helpPath();
  // Tests read another document as the program's help (a null path restores the resource).
  static void setHelpPathForTesting(const QString& path);
  // Forgets the expanded topics read by the first window, as a new run of the program would.
  static void resetOpenTopicsForTesting();

  ~KXQuintorHelpWC() override;

  QMainWindow* window() const { return m_window; }
  QNDocument* doc() const { return m_doc; }
  QuintorDoc* quintorDoc() const;
  QString filePath() const { return m_filePath; }
  void setFilePath(const QString& path) { m_filePath = path; }
  // The help font; hasFont() is NO until one is stored or chosen.
  QFont font() const { return m_font; }
  bool hasFont() const { return m_hasFont; }
  void setFont(const QFont& font);
  QString searchString() const { return m_searchString; }
  void setSearchString(const QString& text) { m_searchString = text; }
  quint64 searchOptionMask() const { return m_searchOptionMask; }
  void setSearchOptionMask(quint64 mask) { m_searchOptionMask = mask; }
  quint64 currentTopic() const { return m_currentTopic; }
  QTreeView* topicList() const { return m_topicList; }
  KXQuintorHelpWCTopics* topics() const { return m_topics; }
  // The toolbar and the commands it shares with the menus.
  KXQuintorHelpTools* tools() const { return m_tools; }
  // The text view (the pane's view) and the scroll view that frames it.
  KXQuintorHelpView* textView() const;
  QNDraftScrollView* scrollView() const;
  // The zoom of a stored "kx.helpZoom" percentage: 1 for anything outside 50 to 400 percent.
  static double zoomForStoredPercent(const QVariant& stored);

  // ---- Loading and showing
  // Builds the outline, the text view and its pane, applies the stored zoom and expansion.
  void prepareToShow();
  // Raises the window, or shows it application-modal above the modal window that is up.
  void showWindow();

  // ---- Jumps and history
  // Shows topic t (kNotFound: the stored topic and position) and selects the sentence of its
  // b-th bookmark (kNotFound: none); record adds the place to the history.
  void jumpToTopic(quint64 topic, quint64 bookmark, bool record);
  void jumpNextChapter();
  void jumpPreviousChapter();
  // A cross-reference to the bookmark at cp was clicked: its topic is shown at that bookmark.
  void followLink(qint32 cp);
  // Scrolls the selection into view (flashing a sentence, not a caret).
  void showSelection();
  // Records the current selection as a new history entry after the current one.
  void saveSelection();
  void navigate(bool back);
  bool canGoBack() const { return m_currentStackPosition > 0; }
  bool canGoForward() const { return m_currentStackPosition + 1 < qint64(m_navigationStack.size()); }
  qint64 historyPosition() const { return m_currentStackPosition; }
  const std::vector<DocRange>& history() const { return m_navigationStack; }
  void updateNavTool();
  void updateTopicTool();
  // Selects the current topic's row, expanding its parents.
  void ensureCurrentTopic();
  void expandTopic(KXQuintorHelpTopic* topic, bool haveOpenStatus);
  // The text view got the keyboard focus.
  void focusView(QObject* view);
  // A find result ("qnv.helpFound" for this window): its topic is shown with it selected.
  void showFindResult(const Notification& notification);

  // ---- Menu commands
  // Whether a command may run now (every item, by its object name, the command's action name);
  // a search option's item is checked by the option it stands for.
  bool validateMenuItem(QAction* item);
  // The names of the window's commands, one per row of its command table; whether a command has
  // menu items (the others are only asked about by name).
  static QStringList commandNames();
  static bool commandHasMenuItems(const QString& name);
  void copy();
  void closeWindow();
  // The program's Quit, as from a library window.
  void quit();

  // ---- The text view's host
  void plain(QObject* sender) override;
  void selectAll(QObject* sender) override;
  bool useStandardKeys() override;
  bool mayRespond() override { return true; }
  bool dragAndDrop() override { return true; }
  uint32_t newUndoID() override { return 0xFFFFFFFFu; }
  bool hasStatusMessage() const override { return true; }
  void setStatusMessage(const QString* message, bool timeOut, bool priority) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend KXQuintorHelpWC* HelpWindowController(const QString& path, bool asFile);
  KXQuintorHelpWC();
  void buildWindow();
  void buildMenus();
  // False, with the reader's reason in *whyNot, when the document can't be read.
  bool loadDocument(const QString& path, bool asFile, QString* whyNot);
  void windowWillClose();
  // Writes the topic, position and expanded topics of the program's help.
  void storeState();
  void windowDidBecomeKey(bool key);
  void outlineSelectionDidChange();
  void outlineItemDidExpand(const QModelIndex& index, bool expanded);
  void changeDarkMode();
  // Puts the controls in the order the keys visit them and lets each take Ctrl+Tab.
  void arrangeFocusChain();
  void resetScrollKnobs();
  bool textViewSelectionInProgress() const;
  // The expanded state of the program's help topics (name -> expanded), read from
  // "kx.helpOpenTopics" by the first help window and kept for the life of the process.
  static QVariantMap* openTopics();
  uint32_t chapterCount() const;
  uint32_t chapterLimit(quint64 topic) const;

  QPointer<QMainWindow> m_window;
  QNDocument* m_doc = nullptr;  // child of the controller
  QTreeView* m_topicList = nullptr;
  QPointer<QNDraftScrollView> m_scrollView;
  QPointer<KXQuintorHelpView> m_textView;
  KXQuintorHelpWCTopics* m_topics = nullptr;
  KXQuintorHelpTools* m_tools = nullptr;  // child of the controller
  QString m_filePath;
  quint64 m_currentTopic = 0;
  std::vector<DocRange> m_navigationStack;
  qint64 m_currentStackPosition = -1;
  quint64 m_navigationDepth = 0;
  QFont m_font;
  bool m_hasFont = false;
  QString m_searchString;
  quint64 m_searchOptionMask = 10;
  bool m_closed = false;
  QAction* m_backItem = nullptr;
  QAction* m_forwardItem = nullptr;
  QAction* m_previousTopicItem = nullptr;
  QAction* m_nextTopicItem = nullptr;
};

// Makes a controller, reads the document at path into it and prepares its window without showing
// it; null when the document can't be read, which is logged and told in an alert. asFile: the
// window shows that file, not the program's help.
KXQuintorHelpWC* HelpWindowController(const QString& path, bool asFile);
