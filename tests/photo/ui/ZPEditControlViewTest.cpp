/*
 * Tests for the strip of edit controls: where it places its square controls, how a press and
 * release become a click, how the icons are drawn, and how it behaves on focus, tooltips and a
 * deleted delegate. Each test builds an EditStrip, which pairs a strip with a delegate that
 * records clicks, and drives it with mouse events made by EditControlSend. The strip lays its
 * controls out from its size at the moment the delegate is set, so the size must be set first.
 */
#include "ZPEditControlView.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QSvgRenderer>
#include <QTest>
#include <QToolTip>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Reports the ids in order, gives "tip N" as the tooltip for index N, and records the id of each
// clicked control so tests can compare the whole click history.
class EditControlTestDelegate : public QObject, public EditControlDelegate {
 public:
  std::vector<std::int32_t> ids{0, 4, 6, 7};
  std::vector<std::int32_t> clicks;
  std::uint64_t numberOfControls() override { return ids.size(); }
  std::int32_t controlForIndex(std::uint64_t index) override { return ids.at(index); }
  QString toolTipForControlIndex(std::uint64_t index) override { return QStringLiteral("tip %1").arg(index); }
  void controlClicked(std::int32_t id) override { clicks.push_back(id); }
};

// A move carries no triggering button and a press or release carries the left button; buttons is
// the set still held after the event, so a release passes NoButton.
void EditControlSend(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
  QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

struct EditStrip {
  ZPEditControlView strip;
  EditControlTestDelegate delegate;
  // The resize comes before setDelegate because the layout is fixed when the delegate is set;
  // setting the delegate first would lay the controls out at the strip's default size.
  explicit EditStrip(QSize size = QSize(200, 40), std::vector<std::int32_t> ids = {0, 4, 6, 7}) {
    delegate.ids = std::move(ids);
    strip.resize(size);
    strip.setDelegate(&delegate);
  }
  QPointF centre(std::uint64_t i) const { return strip.controlRectForIndex(i).center(); }
  void press(QPointF p) { EditControlSend(&strip, QEvent::MouseButtonPress, p, Qt::LeftButton); }
  void move(QPointF p) { EditControlSend(&strip, QEvent::MouseMove, p, Qt::LeftButton); }
  void release(QPointF p) { EditControlSend(&strip, QEvent::MouseButtonRelease, p, Qt::NoButton); }
};

}  // namespace

// Controls are 32 by 32, with count + 1 equal gaps across the width, and centred vertically. For
// 200 by 40 with 4 controls: (200 - 128) / 5 = 14.4, so x = 14.4 + i * 46.4 and y = (40 - 32) / 2
// = 4. A single control in a 32-wide strip has no gap, so it sits at 0.
TEST(ZPEditControlView, ControlsAreSpacedEvenlyFromTheSizeAtSetDelegate) {
  struct Case {
    QSize size;
    int count;
    std::vector<double> xs;
    double y;
  } cases[] = {
      {{200, 40}, 4, {14.4, 60.8, 107.2, 153.6}, 4},
      {{300, 48}, 8, {4.88889, 41.77778, 78.66667, 115.55556, 152.44444, 189.33333, 226.22222, 263.11111}, 8},
      {{32, 32}, 1, {0}, 0},
  };
  for (const Case& c : cases) {
    // Only the count matters for layout here, so every id is 0.
    EditStrip s(c.size, std::vector<std::int32_t>(std::size_t(c.count), 0));
    EXPECT_EQ(s.strip.controlCount(), std::uint64_t(c.count));
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      const QRectF r = s.strip.controlRectForIndex(i);
      EXPECT_NEAR(r.x(), c.xs[i], 1e-3) << c.size.width() << " control " << i;
      EXPECT_EQ(r.y(), c.y);
      EXPECT_EQ(r.size(), QSizeF(32, 32));
    }
  }
  // The layout is made once: resizing the strip later moves nothing.
  EditStrip s;
  s.strip.resize(400, 80);
  EXPECT_NEAR(s.strip.controlRectForIndex(1).x(), 60.8, 1e-9);
  EXPECT_EQ(s.strip.controlIndexForPoint({61, 5}), 1u);
  EXPECT_EQ(s.strip.controlIndexForPoint({50, 20}), ZPEditControlView::kNotFound);  // between controls
}

TEST(ZPEditControlView, AClickIsAPressAndAReleaseOnTheSameControl) {
  struct Case {
    const char* name;
    std::vector<QPointF> moves;  // after pressing control 1
    QPointF release;
    bool clicked;
  } cases[] = {
      {"straight click", {}, {76, 20}, true},
      {"moved off and released off", {{150, 20}}, {150, 20}, false},
      {"moved off and back on", {{150, 20}, {70, 15}}, {70, 15}, true},
      {"released over another control", {{123, 20}}, {123, 20}, false},
  };
  // Control 1 spans x 60.8 to 92.8. The point 150 lies in the gap before control 3 at 153.6, 70 is
  // back on control 1, and 123 falls inside control 2 (107.2 to 139.2).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditStrip s;
    s.press(s.centre(1));
    EXPECT_EQ(s.strip.clickIndex(), 1u);
    EXPECT_TRUE(s.strip.isControlHighlighted());
    for (QPointF m : c.moves) s.move(m);
    s.release(c.release);
    EXPECT_EQ(s.strip.clickIndex(), ZPEditControlView::kNotFound);
    EXPECT_FALSE(s.strip.isControlHighlighted());
    // Index 1 holds id 4 in the default ids, so a click reports 4 and not the index.
    EXPECT_EQ(s.delegate.clicks, c.clicked ? std::vector<std::int32_t>{4} : std::vector<std::int32_t>{});
  }
  // A press between controls starts nothing.
  EditStrip s;
  s.press({50, 20});
  s.release({50, 20});
  EXPECT_TRUE(s.delegate.clicks.empty());
}

TEST(ZPEditControlView, DrawsTheIconsPressedHalfStrongAndNothingForUnknownIds) {
  for (int id = 0; id < ZPEditControlView::ControlIdCount; ++id) {
    QSvgRenderer icon(QStringLiteral(":/images/") + ZPEditControlView::iconName(id) + QStringLiteral(".svg"));
    EXPECT_TRUE(icon.isValid()) << id;
    EXPECT_EQ(icon.defaultSize(), QSize(32, 32)) << id;
  }
  EXPECT_TRUE(ZPEditControlView::iconName(10).isEmpty());
  EXPECT_TRUE(ZPEditControlView::iconName(-1).isEmpty());

  // Dark pixels of the icon glyphs inside a control's square.
  auto darkPixels = [](const QImage& image, QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) n += qGray(image.pixel(x, y)) < 90 && qAlpha(image.pixel(x, y)) > 200;
    return n;
  };
  EditStrip known;
  EditStrip unknown(QSize(200, 40), {42, -3, 10, 99});
  // The square is inset by 4 pixels so that only the glyph is counted and not the control's edge.
  const QRect square = known.strip.controlRectForIndex(0).toAlignedRect().adjusted(4, 4, -4, -4);
  const QImage shown = known.strip.grab().toImage();
  EXPECT_GT(darkPixels(shown, square), 20) << "the accept icon is drawn";
  EXPECT_EQ(darkPixels(unknown.strip.grab().toImage(), square), 0) << "ids outside 0-9 draw nothing";
  // Pressing highlights control 0; its glyph must lose more than half its dark pixels compared
  // with the unpressed grab.
  known.press(known.centre(0));
  EXPECT_LT(darkPixels(known.strip.grab().toImage(), square), darkPixels(shown, square) / 2)
      << "a pressed control is drawn at half strength";
}

TEST(ZPEditControlView, NeverTakesFocusShowsTooltipsAndOutlivesItsDelegate) {
  auto strip = std::make_unique<EditStrip>();
  EXPECT_EQ(strip->strip.focusPolicy(), Qt::NoFocus);
  strip->strip.show();
  QHelpEvent help(QEvent::ToolTip, strip->centre(2).toPoint(), strip->strip.mapToGlobal(strip->centre(2).toPoint()));
  QApplication::sendEvent(&strip->strip, &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("tip 2"));
  QHelpEvent between(QEvent::ToolTip, QPoint(50, 20), strip->strip.mapToGlobal(QPoint(50, 20)));
  QApplication::sendEvent(&strip->strip, &between);
  // Off the controls the tooltip goes away.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));

  // The delegate goes first: the strip draws and clicks without it.
  auto delegate = std::make_unique<EditControlTestDelegate>();
  ZPEditControlView orphan;
  orphan.resize(200, 40);
  orphan.setDelegate(delegate.get());
  EXPECT_EQ(orphan.delegate(), delegate.get());
  // The delegate is a QObject, and once it is destroyed the strip is expected to report no
  // delegate rather than keep the old pointer.
  delegate.reset();
  EXPECT_EQ(orphan.delegate(), nullptr);
  EXPECT_FALSE(orphan.grab().isNull());
  // A press and release with no delegate must still complete, since there is nothing left to
  // report the click to.
  EditControlSend(&orphan, QEvent::MouseButtonPress, orphan.controlRectForIndex(0).center(), Qt::LeftButton);
  EditControlSend(&orphan, QEvent::MouseButtonRelease, orphan.controlRectForIndex(0).center(), Qt::NoButton);
}
