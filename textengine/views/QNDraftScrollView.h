#pragma once

// Frames one draft view with scroll bars. It is no Qt scroll area and has no viewport: the text
// view always fills the area beside the scroll bars, and the engine decides which lines it draws
// from the scroll position kept here. Each axis keeps its state in engine units: vertically a
// count of cps from the start of the pane's range, horizontally points. The engine reads the
// vertical position when it lays out and hit-tests lines and moves it after it scrolls
// (setScrollPosition, scrollToVertical); scroll bars, the wheel and the scroll actions go the
// other way, through the document's scrollDraft.

#include "KXView.h"

#include <QPointer>
#include <QRect>

#include <cstdint>

class KXScroller;
class QNDocument;
class QNDraftView;
class QTimer;
class QWheelEvent;

class QNDraftScrollView : public KXView {
  Q_OBJECT
 public:
  // Scroll bar parts, as a click or drag reports them.
  enum ScrollerPart : int {
    kPartDecrementPage = 1,
    kPartKnob = 2,
    kPartIncrementPage = 3,
    kPartDecrementLine = 4,
    kPartIncrementLine = 5,
    kPartKnobSlot = 6,
  };

  struct Axis {
    KXScroller* scroller = nullptr;  // none when the axis has no scroll bar
    double currentPosition = 0;      // -1 after a document is set, until the first position arrives
    double maxPosition = 0;          // the axis's extent
    double visiblePortion = 0;       // the visible part of the extent
    double knobFraction = 0;         // the knob proportion last given to the scroll bar (0..1)
    double maxForKnob = 0;           // the extent at which the knob was last sized; 0: size afresh
  };

  explicit QNDraftScrollView(QWidget* parent = nullptr);
  ~QNDraftScrollView() override;

  // The platform's scroll bar width, taken once.
  static int scrollerWidth();

  // Creates the scroll bars (a horizontal one only when asked) and lays out.
  void setup(bool horizontal);

  QNDocument* document() const;
  // Both positions become -1 until the text view reports its first; the view drops the document
  // when it announces "qnv.docClosing".
  void setDocument(QNDocument* document);
  QNDraftView* documentView() const;
  // Makes view the one text view (replacing and removing the previous one) and lays out.
  void setDocumentView(QNDraftView* view);
  bool drawLineAbove() const { return m_drawLineAbove; }
  // A one-point line along the top edge; the text view starts one point lower.
  void setDrawLineAbove(bool draw);
  void shutDown();

  double currentPosition(bool vertical) const;
  const Axis& axis(bool vertical) const { return vertical ? m_vertical : m_horizontal; }
  // New limits for an axis (the text view sends them after every engine scroll).
  void setScrollPosition(double position, double max, double visible, bool vertical);
  void scrollToVertical(double value, bool relative, bool redraw);
  void scrollToHorizontal(double value, bool relative, bool redraw);
  // Moves an axis to p clamped into its limits; answers whether the position changed.
  bool scrollToPosition(bool vertical, double p);
  // The next positioning sizes both knobs afresh.
  void resetKnobs();
  // Places an axis's knob at fraction and sizes it: the knob keeps its size while the extent
  // stays within 10% of the extent at which it was sized and only grows in that time.
  void positionScroller(bool vertical, double fraction);

  // One automatic scroll step: 0 and 2 a line forward, 1 and 3 a line back, 4 a page forward,
  // 5 a page back; other directions do nothing.
  void autoScroll(int direction, bool vertical);
  void handleVerticalScroll(int part);
  void handleHorizontalScroll(int part);

  // Scroll actions on the vertical axis.
  void scrollLineDown();
  void scrollLineUp();
  void scrollPageDown();
  void scrollPageUp();
  void scrollToBeginningOfDocument();
  void scrollToEndOfDocument();

  // A wheel or touchpad turn: a notch scrolls the desktop's wheel lines, a touchpad's pixels
  // go through the document's line count for a distance.
  void scrollWheel(QWheelEvent* event);

  void layoutView();
  // The square between two scroll bars; empty unless both exist.
  QRect cornerRect() const;
  void redrawCornerRect();
  // Marks the whole text view for redisplay and posts "zarvosoft.vscroll" or "zarvosoft.hscroll"
  // with the text view (as its QObject) as the object.
  void redisplayDocument(bool vertical);
  QWidget* contentView() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Axis& axisRef(bool vertical) { return vertical ? m_vertical : m_horizontal; }
  // The text view as the object of the notifications about it; null without one.
  const void* viewObject() const;
  KXScroller* makeScroller(bool horizontal);
  void scrollerAction(bool vertical, int action);
  void queueScrollDone();
  void setScrollerKnob(Axis& axis, double fraction, double proportion);
  void scrollVerticalTo(double target);

  QPointer<QNDocument> m_document;
  QPointer<QNDraftView> m_documentView;
  Axis m_horizontal;
  Axis m_vertical;
  bool m_drawLineAbove = false;
  uint64_t m_docClosingToken = 0;
  QTimer* m_scrollDone = nullptr;  // posts the one "qnv.scrollDone" of a burst when idle
  QTimer* m_cornerRedraw = nullptr;
  // Parts of a notch or of a touchpad distance not yet scrolled.
  double m_wheelNotches = 0;
  double m_wheelPixels = 0;
  bool m_settingKnob = false;
};
