#pragma once

#include "KXView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <QMenu>
class KXToolbarView;

// One entry of a delegate's item table. The table belongs to the delegate and must outlive the
// toolbar. A width of 0 in size marks an icon item, any other width a view item of that size.
struct ToolbarItemSpec {
  QString identifier;        // unique in the table; three have fixed meanings (see KXToolbarView)
  QString imageOrClassName;  // image name, or the view kind ("KXToolbarSegments", "NSSearchField" ...)
  QString label;             // null: none
  QString paletteLabel;
  QString actionName;  // the delegate's slot, e.g. "quickSearch:" (a trailing colon is dropped)
  QString toolTip;
  qint64 tag = 0;
  QSizeF size{0, 0};     // QSizeF() would be (-1, -1): a view item
  qint64 style = 0;      // a segmented control's selection style
  bool option1 = false;  // segments: round ends; pop-up: pulls down; search field: sends at once
  bool option2 = false;  // search field: sends only the whole string
};

// What a toolbar asks of the window controller that owns it. The toolbar keeps its delegate by
// QPointer (the delegate must also be a QObject). Actions are the delegate's invokable methods
// named after the item's action, taking the sending object (or nothing).
class KXToolbarDelegate {
 public:
  virtual ~KXToolbarDelegate() = default;
  virtual QString toolbarGuid() const = 0;
  virtual const std::vector<ToolbarItemSpec>& toolbarItems() const = 0;
  virtual QStringList defaultToolbarItems() const = 0;
  virtual bool isPreferences() const { return false; }
  virtual QMenu* menuForPopup(const ToolbarItemSpec& spec, KXToolbarView* toolbar) {
    (void)spec;
    (void)toolbar;
    return nullptr;
  }
  // The defaults key of a search field's recent searches; empty keeps none.
  virtual QString recentSearchKey(const ToolbarItemSpec& spec, KXToolbarView* toolbar) {
    (void)spec;
    (void)toolbar;
    return {};
  }
  // A view for an item of any other kind; the toolbar takes ownership. Null drops the item.
  virtual QWidget* viewForItem(const ToolbarItemSpec& spec, KXToolbarView* toolbar) {
    (void)spec;
    (void)toolbar;
    return nullptr;
  }
  virtual void setupCompleteForToolbar(KXToolbarView* toolbar) { (void)toolbar; }
  virtual void toolbarBecameVisible(KXToolbarView* toolbar) { (void)toolbar; }
  virtual void toolbarResizedContainer(QWidget* container) { (void)container; }
};

// The toolbar's record of one item in the bar, in display order.
struct ToolbarTool {
  enum Kind : unsigned { kFlexibleSpace = 1, kIcon = 2, kSpace = 3, kView = 4 };
  const ToolbarItemSpec* spec = nullptr;
  QImage image;            // icon tools
  QPointer<QWidget> view;  // view tools; owned by the toolbar
  QImage alternateImage;
  QRectF frame;
  double labelWidth = 0;
  double paletteLabelWidth = 0;
  double slotX = 0;
  QString action;
  unsigned kind = 0;
  bool enabled = true;
  bool alternate = false;
};

// A toolbar drawn by the framework itself along the top of a window's content, above a container
// holding the window's real content. Items come from the delegate's table: icons, fixed and
// flexible spaces and views (segmented controls, search fields, pop-up buttons, the delegate's
// own). Items that do not fit go behind an overflow control; three display modes; the mode and
// visibility are kept under "NSToolbar Configuration <guid>".
class KXToolbarView : public KXView {
  Q_OBJECT
 public:
  static constexpr unsigned kNone = ~0u;
  static constexpr const char* kHelpToolbarGuid = "CF78FC39-F3E9-4420-AD9B-AD6F1F178826";
  struct ModeSpec {
    double height;
    double gap;
    double top;
    const char* name;
  };
  static const ModeSpec& modeSpec(unsigned mode);  // 1 "Icon and Text", 2 "Icon Only", 3 "Text Only"
  enum ColorRole { kBackground = 0, kBottomLine, kLabel, kHighlightedLabel, kSelection };
  static QColor viewColor(bool active, bool dark, ColorRole role);

  // The toolbar sits in parent (the window's content view) above container. The delegate's table
  // is read here (the interface file's loading step).
  KXToolbarView(QObject* delegate, QWidget* parent, QWidget* container = nullptr);
  ~KXToolbarView() override;

  QObject* delegate() const { return m_delegate.data(); }
  QWidget* containerView() const { return m_containerView.data(); }
  // The search menu template: search fields made later and those already in the bar take it.
  void setSearchFieldMenu(QMenu* menu);
  const std::vector<ToolbarTool>& tools() const { return m_tools; }
  QString prefKey() const { return m_prefKey; }
  // Whether the bar is shown (QWidget's own visibility is left alone).
  bool isToolbarVisible() const { return m_isVisible; }
  void setToolbarVisible(bool visible);
  unsigned displayMode() const { return m_displayMode; }
  void setDisplayMode(unsigned mode);
  bool isPreferences() const { return m_isPreferences; }
  unsigned overflowIndex() const { return m_overflowIndex; }
  QRectF overflowRect() const { return m_overflowRect; }
  unsigned clickIndex() const { return m_clickIndex; }
  double layoutWidth() const { return m_layoutWidth; }

  void toggleToolbar();
  void updateLayout();
  // Lays the bar out at the current width now (drawing does this when the width changed).
  void layoutNow();
  // Sets the height of the toolbar and the container for the mode and visibility.
  void enforceHeight(bool animate);

  QWidget* viewForAction(const QString& action) const;
  // Puts the keyboard focus into the view of the tool with that action, wherever the bar has it:
  // where the bar shows it; otherwise (behind the overflow control, in Text Only mode or with the
  // bar hidden) in a pop-up below the bar, which holds the view until it closes (Return or Escape
  // in a field, or a click elsewhere) and then gives it back to the bar. Null when no view tool
  // has that action.
  QWidget* focusViewForAction(const QString& action);
  // The pop-up holding a tool's view, while one is open.
  QWidget* viewPopup() const { return m_viewPopup.data(); }
  QWidget* viewForGuid(const QString& identifier) const;
  const ToolbarTool* toolForAction(const QString& action, unsigned* index = nullptr) const;
  const ToolbarTool* toolForGuid(const QString& identifier, unsigned* index = nullptr) const;
  void setEnabledForToolWithAction(bool enabled, const QString& action);
  void setEnabledForToolWithGuid(bool enabled, const QString& identifier);
  void setEnabledForTool(bool enabled, unsigned index);
  void setAlternateForToolWithAction(bool alternate, const QString& action);
  // The tag of the icon tool being clicked; -1 when none.
  qint64 tag() const;
  qint64 selectedTag() const;
  void selectTag(qint64 tag);
  bool isViewToolVisible(const QWidget* view) const;
  std::vector<ToolbarItemSpec> visibleItems() const;

  double widthOfTool(unsigned index, bool forPalette, double* labelWidth = nullptr) const;
  QString labelForTool(unsigned index, bool forPalette, double* width) const;
  unsigned toolIndexAtPoint(const QPointF& point) const;
  // The tool whose area holds the point, enabled or not, a space too (for its tooltip).
  unsigned toolAreaAtPoint(const QPointF& point) const;

  // The Show/Hide Toolbar menu item's title and whether it is enabled.
  QString toggleToolbarTitle() const;
  bool canToggleToolbar() const;

  // A cached image for a name ("*" appended for the alternate); null for no name or no image.
  static QImage imageNamed(const QString& name, bool alternate);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KXToolbarDelegate* delegateInterface() const;
  void setInitialConfig();
  void writeSettings();
  bool setupItem(const QString& identifier, ToolbarTool* tool);
  QWidget* makeView(const ToolbarItemSpec& spec, ToolbarTool* tool);
  void layoutToolbar(bool noFlex);
  double widthOfFlex(unsigned index, double x, unsigned* flexCount) const;
  void addOverflowTool(unsigned index, double x);
  void invalTool(unsigned index);
  QRectF toolArea(unsigned index) const;
  bool windowIsActive() const;
  void sendAction(const ToolbarTool& tool, QObject* sender);
  void setDisplayModeCore(unsigned mode);
  // Takes the view lent to the pop-up back into the bar.
  void returnLentView();

  QPointer<QWidget> m_containerView;
  QPointer<QMenu> m_searchFieldMenu;
  QPointer<QObject> m_delegate;
  QString m_prefKey;
  std::vector<ToolbarTool> m_tools;
  unsigned m_displayMode = 1;
  double m_layoutWidth = 0;
  QRectF m_overflowRect;
  unsigned m_overflowIndex = kNone;
  unsigned m_prefSelection = 0;
  unsigned m_clickIndex = kNone;
  bool m_highlightTool = false;
  bool m_isPreferences = false;
  bool m_isVisible = true;
  bool m_firstLayoutDone = false;
  bool m_inLayout = false;
  QPointer<QWidget> m_lentView;  // a tool's view while a pop-up holds it
  QPointer<QWidget> m_viewPopup;
  QSize m_lentSize;
};
