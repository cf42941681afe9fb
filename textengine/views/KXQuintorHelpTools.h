#pragma once

// The help window's tools: its own-drawn toolbar (Navigate, Zoom, Fonts, Topic, Export, Find
// Next and the search field), the search field and Find Next/Previous, zoom steps, the help font,
// speech and saving a copy of the help document. One instance per help window, a child of its
// controller; it is the toolbar's and the segmented controls' delegate.

#include "KXToolbarSegments.h"
#include "KXToolbarView.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class KXQuintorHelpWC;

class KXQuintorHelpTools : public QObject, public KXToolbarDelegate, public KXToolbarSegmentsDelegate {
  Q_OBJECT
 public:
  static constexpr const char* kToolbarGuid = "CF78FC39-F3E9-4420-AD9B-AD6F1F178826";
  enum SegmentsTag { kNavigateTag = 1, kTopicTag = 2, kFindNextTag = 3 };

  // Puts the toolbar above the window's central widget.
  explicit KXQuintorHelpTools(KXQuintorHelpWC* controller);
  ~KXQuintorHelpTools() override;

  KXToolbarView* toolbar() const { return m_toolbar.data(); }
  // The toolbar's segmented control of that tag (Navigate, Topic, Find Next), or null.
  KXToolbarSegments* segments(SegmentsTag tag) const;
  // Enables each of the two arrows of the control of that tag by itself.
  void enableSegments(SegmentsTag tag, bool first, bool second);
  QMenu* zoomMenu() { return &m_zoomMenu; }

  // The zoom levels Zoom In and Zoom Out step through.
  static const std::vector<double>& zoomLevels();
  // The zoom Zoom In (Zoom Out) goes to from z; none when it does nothing.
  static std::optional<double> zoomInFrom(double z);
  static std::optional<double> zoomOutFrom(double z);

  // Copies the help document (a file or a package folder) into folder under a free name "<base>"
  // + ".ZVwrite". The copy goes to a hidden temporary name first and is then renamed without
  // replacing anything (a name taken meanwhile moves on to the next free one); a failed copy is
  // removed. Answers the copy's path, or a null string with *reason set.
  static QString saveCopyOfHelp(const QString& source, const QString& folder, const QString& baseName, QString* reason);
  // Tests run this between the copy and its rename (to take the chosen name meanwhile).
  static void setBeforeRenameHookForTesting(std::function<void(const QString& chosenPath)> hook);

  // ---- KXToolbarDelegate
  QString toolbarGuid() const override;
  const std::vector<ToolbarItemSpec>& toolbarItems() const override;
  QStringList defaultToolbarItems() const override;
  QMenu* menuForPopup(const ToolbarItemSpec& spec, KXToolbarView* toolbar) override;
  QString recentSearchKey(const ToolbarItemSpec& spec, KXToolbarView* toolbar) override;
  void setupCompleteForToolbar(KXToolbarView* toolbar) override;

  // ---- KXToolbarSegmentsDelegate
  QVariantList tabsForSegments(KXToolbarSegments* segments) override;
  void tabWasSelected(unsigned tab, KXToolbarSegments* segments) override;

  // ---- Actions (the toolbar sends them by name)
  Q_INVOKABLE void quickSearch(QObject* sender);
  Q_INVOKABLE void findNext(QObject* sender = nullptr);
  Q_INVOKABLE void findPrevious(QObject* sender = nullptr);
  // Searches again from the start of the text, silently.
  Q_INVOKABLE void findFromStart(QObject* sender = nullptr);
  // Puts the keyboard focus into the search field (nothing without one).
  Q_INVOKABLE void find(QObject* sender = nullptr);
  Q_INVOKABLE void jumpToSearch(QObject* sender = nullptr) { find(sender); }
  // The selection's text becomes what is sought, and the search field shows it in caret codes.
  Q_INVOKABLE void useSelectionForFind(QObject* sender = nullptr);
  // Toggles the search option whose bit number is the sender's tag (a menu item's data).
  Q_INVOKABLE void setSearchOption(QObject* sender);
  void toggleSearchOption(int bit);
  Q_INVOKABLE void changeZoom(QObject* sender);
  Q_INVOKABLE void zoomIn(QObject* sender = nullptr);
  Q_INVOKABLE void zoomOut(QObject* sender = nullptr);
  Q_INVOKABLE void showFonts(QObject* sender = nullptr);
  Q_INVOKABLE void startSpeaking(QObject* sender = nullptr);
  // Stops what the help is saying.
  Q_INVOKABLE void stopSpeaking(QObject* sender = nullptr);
  Q_INVOKABLE void saveHelpFile(QObject* sender = nullptr);
  // Saves the copy into a folder already chosen (the open panel's completion).
  bool saveHelpFileInto(const QString& folder);

  void performZoom(double zoom);
  void updateZoomTool();
  void updateZoomTool(double zoom);
  // Searches with the search field's text as Return would (the kind from its caret codes).
  void searchFor(const QString& text);
  // Finds again; a failure beeps. Answers whether something was found.
  bool findAgain(bool forward);
  // A pattern of at most 255 units, never ending between the units of a surrogate pair.
  static QString cutPattern(QString pattern);
  // What the selection's text seeks: with whole word (options bit 1) without white space and line
  // ends at either end; cut as cutPattern does.
  static QString patternFromSelectedText(const QString& text, uint32_t options);
  // The search field's text for a pattern: the units the field writes as caret codes become them.
  static QString fieldTextForPattern(const QString& pattern);
  // The help font: stored as QFont::toString() under the shared domain's "helpfont" key.
  static std::optional<QFont> storedHelpFont();
  void applyHelpFont(const QFont& font, bool store);
  // The help font changes: to chosen (then stored), or with null to the stored help font (the
  // window opening). A missing or damaged stored font, or the font the text already has, changes
  // nothing.
  void changeFont(const QFont* chosen);
  // The font of the help document's Normal style.
  QFont normalStyleFont() const;
  // The font the Fonts panel opens on for a font: with the name of its style in its family.
  static QFont fontForPanel(const QFont& font);
  // The text the speech command says: the selection widened to whole words, then a space; for a
  // selection of table columns, each selected cell of each row so, an empty cell adding nothing.
  QString textToSpeak() const;

 protected:
  // Hands the keyboard back to the text when the Zoom pop-up's list closes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KXQuintorHelpWC* m_controller;
  QPointer<KXToolbarView> m_toolbar;
  QMenu m_zoomMenu;
  std::vector<ToolbarItemSpec> m_items;
};
