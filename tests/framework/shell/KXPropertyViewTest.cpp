#include "KXNotifications.h"
#include "KXPropertyView.h"

#include "KXKernel.h"
#include "NotificationCenter.h"
#include "TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Levels of fixed heights; records what the inspector tells it.
class InspectorDelegate : public KXPropertyViewDelegate {
 public:
  std::vector<int> heights;
  std::vector<bool> startOpen;  // missing: open
  std::vector<bool> mayClose;   // missing: may close
  bool topLine = true;
  QString message;
  std::vector<QString> names;
  std::vector<QPointer<QWidget>> made;
  std::vector<std::pair<quint64, bool>> told;  // (level, opened)
  std::function<QWidget*(quint64)> makeContent;

  quint64 numberOfLevels(KXPropertyView*) override { return heights.size(); }
  QWidget* controllerForLevel(KXPropertyView*, quint64 level) override {
    QWidget* content = makeContent ? makeContent(level) : new QWidget;
    if (!makeContent) content->setFixedHeight(heights[level]);
    content->setToolTip(QStringLiteral("Tip %1").arg(level));
    made.push_back(content);
    return content;
  }
  QString nameForLevel(KXPropertyView*, quint64 level) override {
    return level < names.size() ? names[level] : QString();
  }
  QString emptyMessage() override { return message.isEmpty() ? KXPropertyViewDelegate::emptyMessage() : message; }
  void didCloseLevel(KXPropertyView*, quint64 level) override { told.push_back({level, false}); }
  void didOpenLevel(KXPropertyView*, quint64 level) override { told.push_back({level, true}); }
  bool mayCloseLevel(KXPropertyView*, quint64 level) override { return level >= mayClose.size() || mayClose[level]; }
  bool shouldOpenLevel(KXPropertyView*, quint64 level) override {
    return level >= startOpen.size() || startOpen[level];
  }
  bool shouldDrawTopLine(KXPropertyView*) override { return topLine; }
};

// The inspector as it normally stands: the widget of a scroll area in a window.
struct Inspector {
  QWidget window;
  QScrollArea* area = nullptr;
  KXPropertyView* view = nullptr;
  explicit Inspector(InspectorDelegate* delegate) {
    window.resize(260, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    area = new QScrollArea(&window);
    area->setWidgetResizable(false);
    area->setFrameShape(QFrame::NoFrame);
    layout->addWidget(area);
    view = new KXPropertyView;
    view->setDelegate(delegate);
    area->setWidget(view);
    window.show();
    zvtest::waitUntil([this] { return view->isInitialized(); }, 2000);
  }
  // Top of a level's content, from the headers and the shown heights.
  int contentTop(quint64 level) const { return view->levelView(level)->parentWidget()->y(); }
  void click(quint64 level, int dx = 30) {
    // The header's middle; a level without a clickable header is pressed at its content's top.
    QPointF at(dx, contentTop(level) - 10);
    for (int y = 0; y < view->height(); ++y) {
      QRectF header;
      if (view->levelForPoint(QPointF(dx, y), &header) == qint64(level)) {
        at = header.center();
        break;
      }
    }
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &release);
  }
  bool settle() {
    return zvtest::waitUntil([this] { return !view->isAnimating(); }, 5000);
  }
};

TEST(KXPropertyView, LevelsStackUnderTheirHeadersAndTheInspectorFitsThem) {
  InspectorDelegate delegate;
  delegate.heights = {100, 60, 40};
  delegate.names = {QStringLiteral("Words"), QString(), QStringLiteral("Crop")};
  Inspector inspector(&delegate);
  KXPropertyView* view = inspector.view;
  ASSERT_EQ(view->levelCount(), 3u);
  EXPECT_FALSE(view->stretchesLastView());
  EXPECT_EQ(inspector.contentTop(0), 20);
  EXPECT_EQ(inspector.contentTop(1), 140);
  EXPECT_EQ(inspector.contentTop(2), 220);
  EXPECT_EQ(view->height(), 264);  // last content's bottom + 4
  EXPECT_EQ(view->width(), inspector.area->viewport()->width());
  // A missing name takes the content's tooltip, which is cleared.
  EXPECT_EQ(view->levelName(0), QStringLiteral("Words"));
  EXPECT_EQ(view->levelName(1), QStringLiteral("Tip 1"));
  EXPECT_EQ(view->levelView(1)->toolTip(), QString());
  QRectF header;
  EXPECT_EQ(view->levelForPoint(QPointF(30, 130), &header), 1);
  EXPECT_EQ(header, QRectF(0, 120, view->width(), 20));
  EXPECT_EQ(view->levelForPoint(QPointF(30, 150)), -1);  // inside level 1's content
}

// The headers take the accent colour of whatever palette is in force, not only after the dark
// mode notice.
TEST(KXPropertyView, HeadersFollowAPaletteChange) {
  KXKernel::sharedInstance();
  const QPalette saved = QApplication::palette();
  InspectorDelegate delegate;
  delegate.heights = {40};
  Inspector inspector(&delegate);
  inspector.window.activateWindow();
  ASSERT_TRUE(zvtest::waitUntil([&] { return inspector.window.isActiveWindow(); }, 2000));
  // Low in the first header's band, where the gradient is nearly the accent.
  auto band = [&] { return inspector.view->grab().toImage().pixelColor(inspector.view->width() - 4, 18); };
  const QColor before = band();

  QPalette green = saved;
  green.setColor(QPalette::Highlight, QColor(0, 190, 0));
  QApplication::setPalette(green);
  QCoreApplication::processEvents();
  const QColor after = band();
  QApplication::setPalette(saved);
  EXPECT_NE(after, before);
  EXPECT_GT(after.green(), after.red() + 30) << after.name().toStdString();
  EXPECT_GT(after.green(), after.blue() + 30) << after.name().toStdString();
}

TEST(KXPropertyView, NoLevelsShowTheEmptyMessage) {
  InspectorDelegate delegate;
  delegate.message = QStringLiteral("Locked");
  QWidget window;
  window.resize(300, 300);
  auto* view = new KXPropertyView(&window);
  view->setGeometry(0, 0, 300, 300);
  view->setDelegate(&delegate);
  window.show();
  ASSERT_TRUE(zvtest::waitUntil([&] { return view->isInitialized(); }, 2000));
  EXPECT_TRUE(view->stretchesLastView());
  EXPECT_EQ(view->levelCount(), 0u);
  // The message's pixels stand out from the panel's background in the middle band only.
  const QImage image = view->grab().toImage();
  const QRgb background = image.pixel(5, 5);
  auto differs = [&](int top, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != background) return true;
    return false;
  };
  EXPECT_TRUE(differs(120, 180));
  EXPECT_FALSE(differs(0, 100));
}

TEST(KXPropertyView, StayOpenLevelsIgnoreClicksAndClosedLevelsKeepTheirHeight) {
  InspectorDelegate delegate;
  delegate.heights = {80, 120};
  delegate.mayClose = {false, true};
  delegate.startOpen = {true, false};
  Inspector inspector(&delegate);
  KXPropertyView* view = inspector.view;
  EXPECT_EQ(view->levelForPoint(QPointF(30, 5)), -1);  // no header to press
  inspector.click(0);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_TRUE(view->isLevelOpen(0));
  // Level 1 starts closed with its height kept, and opens to it.
  EXPECT_FALSE(view->isLevelOpen(1));
  EXPECT_EQ(view->levelHeight(1), 120);
  EXPECT_EQ(view->height(), 20 + 80 + 20 + 4);
  EXPECT_FALSE(view->levelView(1)->parentWidget()->isVisible());
  inspector.click(1);
  EXPECT_TRUE(view->isAnimating());
  ASSERT_TRUE(inspector.settle());
  EXPECT_TRUE(view->isLevelOpen(1));
  EXPECT_EQ(view->levelView(1)->parentWidget()->height(), 120);
  EXPECT_EQ(view->height(), 20 + 80 + 20 + 120 + 4);
  ASSERT_EQ(delegate.told.size(), 1u);
  EXPECT_EQ(delegate.told[0], std::make_pair(quint64(1), true));
}

TEST(KXPropertyView, AnimationDurations) {
  const struct {
    double height;
    bool slow;
    double seconds;
  } cases[] = {{240, false, 0.2},
               {1000, false, 0.2 * 400 / 240},
               {400, false, 0.2 * 400 / 240},
               {120, false, 0.1},
               {240, true, 2.0},
               {1000, true, 2.0 * 400 / 240},
               {0, false, 0}};
  for (const auto& c : cases)
    EXPECT_NEAR(KXPropertyView::animationDuration(c.height, c.slow), c.seconds, 1e-9) << c.height << " " << c.slow;
}

// The animation runs on the event loop: timers fire meanwhile, content grows step by step, and a
// click on a header while it runs waits for its end.
TEST(KXPropertyView, AnimationDoesNotBlockAndClicksWaitForIt) {
  InspectorDelegate delegate;
  delegate.heights = {240, 100};
  Inspector inspector(&delegate);
  KXPropertyView* view = inspector.view;
  bool timerFired = false;
  std::vector<int> shownHeights;
  QTimer::singleShot(50, [&] { timerFired = true; });
  inspector.click(0);  // closes level 0 over 0.2 s
  EXPECT_TRUE(view->isAnimating());
  inspector.click(1);  // waits
  QWidget* clip0 = view->levelView(0)->parentWidget();
  ASSERT_TRUE(zvtest::waitUntil(
      [&] {
        if (view->isAnimating() && view->pressedLevel() == 0) shownHeights.push_back(clip0->height());
        return !view->isLevelOpen(0) && !view->isAnimating() && !view->isLevelOpen(1);
      },
      5000));
  EXPECT_TRUE(timerFired);
  // Heights shown along the way lie between open and closed and never grow while closing.
  ASSERT_FALSE(shownHeights.empty());
  EXPECT_TRUE(std::is_sorted(shownHeights.rbegin(), shownHeights.rend()));
  EXPECT_TRUE(std::any_of(shownHeights.begin(), shownHeights.end(), [](int h) { return h > 0 && h < 240; }));
  ASSERT_EQ(delegate.told.size(), 2u);
  EXPECT_EQ(delegate.told[0], std::make_pair(quint64(0), false));
  EXPECT_EQ(delegate.told[1], std::make_pair(quint64(1), false));
  EXPECT_EQ(view->height(), 20 + 20 + 4);
}

TEST(KXPropertyView, PressingDraggingOutAndBackDecidesTheToggle) {
  InspectorDelegate delegate;
  delegate.heights = {50};
  Inspector inspector(&delegate);
  KXPropertyView* view = inspector.view;
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
  };
  const QPointF header(30, 10), outside(30, 200);
  send(QEvent::MouseButtonPress, header, Qt::LeftButton);
  send(QEvent::MouseMove, outside, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, outside, Qt::NoButton);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_TRUE(view->isLevelOpen(0));
  send(QEvent::MouseButtonPress, header, Qt::LeftButton);
  send(QEvent::MouseMove, outside, Qt::LeftButton);
  send(QEvent::MouseMove, header, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, header, Qt::NoButton);
  EXPECT_TRUE(view->isAnimating());
  ASSERT_TRUE(inspector.settle());
  EXPECT_FALSE(view->isLevelOpen(0));
}

TEST(KXPropertyView, ContentThatGrowsMovesLaterLevelsDown) {
  InspectorDelegate delegate;
  delegate.heights = {60, 40};
  Inspector inspector(&delegate);
  KXPropertyView* view = inspector.view;
  EXPECT_EQ(inspector.contentTop(1), 100);
  view->levelView(0)->setFixedHeight(150);
  NotificationCenter::defaultCenter().post(KXNotification::kRepositionProperties, view->window());
  EXPECT_EQ(inspector.contentTop(1), 190);
  EXPECT_EQ(view->height(), 20 + 150 + 20 + 40 + 4);
  // Another window's notice is not ours.
  QWidget other;
  view->levelView(0)->setFixedHeight(60);
  NotificationCenter::defaultCenter().post(KXNotification::kRepositionProperties, &other);
  EXPECT_EQ(inspector.contentTop(1), 190);
}

// A closed level whose content grew meanwhile (with or without telling the inspector) opens to
// the content's new height, and the inspector lengthens to show all of it.
TEST(KXPropertyView, AClosedLevelOpensToWhatItsContentNeedsNow) {
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "told" : "not told");
    InspectorDelegate delegate;
    delegate.heights = {60, 40};
    delegate.startOpen = {true, false};
    Inspector inspector(&delegate);
    KXPropertyView* view = inspector.view;
    view->levelView(1)->setFixedHeight(150);
    if (told) NotificationCenter::defaultCenter().post(KXNotification::kRepositionProperties, view->window());
    EXPECT_EQ(view->height(), 20 + 60 + 20 + 4) << "a closed level shows nothing";
    inspector.click(1);
    ASSERT_TRUE(inspector.settle());
    ASSERT_TRUE(view->isLevelOpen(1));
    EXPECT_EQ(view->levelView(1)->parentWidget()->height(), 150);
    EXPECT_EQ(view->height(), 20 + 60 + 20 + 150 + 4);
  }
}

// A reload while a level animates stops the animation first: the new levels are placed whole and
// nothing of the old animation reaches them.
TEST(KXPropertyView, ReloadDuringAnimationStopsIt) {
  InspectorDelegate delegate;
  delegate.heights = {240, 100};
  Inspector inspector(&delegate);
  KXPropertyView* view = inspector.view;
  inspector.click(0);
  inspector.click(1);
  ASSERT_TRUE(view->isAnimating());
  QPointer<QWidget> oldContent = view->levelView(0);
  view->reloadProperties();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->pressedLevel(), -1);
  EXPECT_EQ(view->animationPosition(), -1);
  EXPECT_NE(view->levelView(0), oldContent.data());
  ASSERT_TRUE(zvtest::waitUntil([&] { return oldContent.isNull(); }, 2000));
  for (int i = 0; i < 30; ++i) QApplication::processEvents();
  EXPECT_TRUE(view->isLevelOpen(0));
  EXPECT_TRUE(view->isLevelOpen(1));
  EXPECT_EQ(inspector.contentTop(1), 280);
  EXPECT_TRUE(delegate.told.empty());
}

TEST(KXPropertyView, TopLineAndStretchingOutsideAScrollArea) {
  InspectorDelegate delegate;
  delegate.heights = {50, 30};
  delegate.topLine = false;
  QWidget window;
  window.resize(200, 400);
  auto* view = new KXPropertyView(&window);
  view->setGeometry(0, 0, 200, 400);
  view->setDelegate(&delegate);
  window.show();
  ASSERT_TRUE(zvtest::waitUntil([&] { return view->isInitialized(); }, 2000));
  ASSERT_TRUE(view->stretchesLastView());
  // The last open level takes the rest of the height.
  EXPECT_EQ(view->levelHeight(1), 400 - (20 + 50 + 20) - 4);
  view->resize(200, 500);
  EXPECT_EQ(view->levelHeight(1), 500 - (20 + 50 + 20) - 4);
  // Without the top line the first header's band starts at the very top.
  const QImage image = view->grab().toImage();
  EXPECT_NE(image.pixel(100, 0), image.pixel(100, 30));
}

// The animation hides sliders and scroll areas of a content widget the delegate lets it look into,
// and shows them again after opening.
TEST(KXPropertyView, FloatingViewsHideWhileAnimating) {
  InspectorDelegate delegate;
  delegate.heights = {80};
  delegate.startOpen = {false};
  QPointer<QSlider> slider;
  delegate.makeContent = [&](quint64) {
    auto* content = new QWidget;
    content->setFixedHeight(80);
    slider = new QSlider(Qt::Horizontal, content);
    return content;
  };
  Inspector inspector(&delegate);
  ASSERT_TRUE(slider);
  EXPECT_TRUE(slider->isHidden());  // closed level
  inspector.click(0);
  EXPECT_TRUE(slider->isHidden());  // during the animation
  ASSERT_TRUE(inspector.settle());
  EXPECT_FALSE(slider->isHidden());
}

}  // namespace
