#pragma once

#include <QLinearGradient>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>

#include <deque>
#include <vector>

#include "KXView.h"

class KXPropertyView;
class QScrollArea;

// What an inspector asks of the one who fills it. The first three are required; the others have
// the answers an inspector assumes when nobody says otherwise.
class KXPropertyViewDelegate {
 public:
  virtual ~KXPropertyViewDelegate() = default;
  virtual quint64 numberOfLevels(KXPropertyView* view) = 0;
  // The content of level i, made anew at each reload; the inspector takes it over.
  virtual QWidget* controllerForLevel(KXPropertyView* view, quint64 level) = 0;
  // The header title; a null text takes the content's tooltip instead (which is then cleared).
  virtual QString nameForLevel(KXPropertyView* view, quint64 level) = 0;
  // Shown when there are no levels.
  virtual QString emptyMessage() { return QStringLiteral("No Selection"); }
  virtual void didCloseLevel(KXPropertyView*, quint64) {}
  virtual void didOpenLevel(KXPropertyView*, quint64) {}
  virtual void didMoveToWindow(KXPropertyView*, QWidget*) {}
  // True lets the open and close animation look inside this widget for scroll areas and
  // sliders to hide while it runs.
  virtual bool mayCheckSubview(KXPropertyView*, QWidget*) { return false; }
  // False keeps level i open for good: no triangle, the header can't be clicked.
  virtual bool mayCloseLevel(KXPropertyView*, quint64) { return true; }
  // False makes level i start closed at a reload.
  virtual bool shouldOpenLevel(KXPropertyView*, quint64) { return true; }
  virtual bool shouldDrawTopLine(KXPropertyView*) { return true; }
};

// A level's content that edits values in its own fields can let Escape throw an edit away: the
// field shows the stored value again and nothing is committed when it later loses the focus.
// Answer false to leave the key to the field.
class KXEditAborting {
 public:
  virtual ~KXEditAborting() = default;
  virtual bool abortEditing(QWidget* field) = 0;
};

// The rotating disclosure triangle drawn in each header: 0 points right (closed), 1 down (open).
class KXDisclosureCell {
 public:
  static QSize bestSize() { return QSize(10, 10); }
  static void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, double value);
};

// Drives one open or close: each progress value goes to the inspector's setDisclosurePosition.
class KXDisclosureAnimation : public QVariantAnimation {
  Q_OBJECT
 public:
  KXDisclosureAnimation(KXPropertyView* inspector, double seconds);

 protected:
  void updateCurrentValue(const QVariant& value) override;

 private:
  KXPropertyView* m_inspector;
};

// The framework's inspector: a vertical stack of collapsible levels, each a 20-pixel header with a
// disclosure triangle and a title, followed by a content widget the delegate supplies. Clicking a
// header opens or closes its level with an animation that runs on the event loop (nothing
// waits for it; clicks on headers meanwhile are taken in turn once it ends).
//
// Normally the inspector is the widget of a QScrollArea and takes the height its open levels
// need; outside one it fills its own size and stretches the last open level to the bottom.
//
// A content widget that changes its height posts "kx.repositionProperties" with its window as
// object; "kx.reloadProperties" with the window reloads every level.
class KXPropertyView : public KXView {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 20;

  explicit KXPropertyView(QWidget* parent = nullptr);
  ~KXPropertyView() override;

  KXPropertyViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(KXPropertyViewDelegate* delegate) { m_delegate = delegate; }

  // Rebuilds every level from the delegate; an animation still running is stopped first.
  void reloadProperties();
  // Re-stacks the open levels after their contents changed height.
  void repositionSubviews();
  // Opens a closed level (to the height its content needs now) or closes an open one, animated;
  // while another animation runs the request waits for its end.
  void toggleLevelOpen(quint64 level);
  bool isLevelOpen(quint64 level) const;
  // The level whose header holds the point (and the header's rectangle), or -1 (also for a
  // level that can't be closed).
  qint64 levelForPoint(const QPointF& point, QRectF* headerRect = nullptr) const;
  QSizeF workingSize() const;
  void stretchLastView();
  void fadeFloatingScrollViews(QWidget* view, bool opening, bool beforeAnimation);
  // One step of the animation: p from 0 to 1.
  void setDisclosurePosition(double p);
  // Seconds an open or close of a level of this height takes.
  static double animationDuration(double height, bool slow);
  // Escape: ends the edit in the text field or date field that holds the keyboard focus
  // inside the inspector without keeping what was typed. False when no such edit was found.
  bool cancelOperation();

  quint64 levelCount() const { return m_levels.size(); }
  QWidget* levelView(quint64 level) const;
  double levelHeight(quint64 level) const;
  QString levelName(quint64 level) const;
  bool isAnimating() const { return m_animation != nullptr; }
  bool isInitialized() const { return m_initialized; }
  bool stretchesLastView() const { return m_stretchLastView; }
  qint64 pressedLevel() const { return m_pressedLevel; }
  double animationPosition() const { return m_animationPosition; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Level {
    QPointer<QWidget> clip;     // the level's place: clips the content while it animates
    QPointer<QWidget> subview;  // the delegate's content, at its full height inside the clip
    QString name;
    double height = 0;
    bool opened = true;
    bool stayOpen = false;
  };

  void setGradients();
  QScrollArea* enclosingScrollArea() const;
  double contentBottom() const;
  double shownHeight(std::size_t level) const;
  void placeLevels();
  void finishToggle(quint64 level, bool wasOpen);
  void setHeightToFit(double height);
  // True when the levels were made anew for a new window.
  bool movedToWindow();
  static double measuredHeight(QWidget* content, int width);

  KXPropertyViewDelegate* m_delegate = nullptr;
  std::vector<Level> m_levels;
  bool m_initialized = false;
  bool m_drawTopLine = true;
  bool m_delegateAsked = false;
  bool m_reloadingProps = false;
  bool m_stretchLastView = false;
  bool m_isPressed = false;
  qint64 m_pressedLevel = -1;  // the level animating
  qint64 m_clickLevel = -1;    // the header the mouse went down on
  double m_topOfPressedHeader = 0;
  double m_animationPosition = -1;
  QPointer<KXDisclosureAnimation> m_animation;
  std::deque<quint64> m_waitingToggles;
  QPointer<QWidget> m_window;
  QPointer<QScrollArea> m_scrollArea;
  QLinearGradient m_headerGradient;
  QLinearGradient m_pressedGradient;
};
