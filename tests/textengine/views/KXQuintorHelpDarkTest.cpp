// The help window in the light and the dark appearance: the text, the headings and the links of
// the program's own help read on the text background the palette gives, the appearance follows
// palette changes while the window is open, and a found word stays readable in its highlight.
// The grabs are written to PNG files in the build folder for a person to look at.

#include "Defaults.h"
#include "KXArrayCP.h"
#include "KXKernel.h"
#include "KXNotifications.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "KXToolbarSearchField.h"
#include "KXToolbarView.h"
#include "NotificationCenter.h"
#include "QNEngine.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using helptest::kHelpSource;

QString LookPath(const QString& name) {
  QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/test-output"));
  return QStringLiteral(ZV_BINARY_DIR "/test-output/") + name;
}

// A desktop palette: window, text background, text, link and selection colours.
struct Appearance {
  const char* name;
  QColor window, windowText, base, text, link;
  bool dark;
};

QPalette PaletteFor(const QPalette& start, const Appearance& a) {
  QPalette p = start;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, a.window);
    p.setColor(group, QPalette::WindowText, a.windowText);
    p.setColor(group, QPalette::Base, a.base);
    p.setColor(group, QPalette::Text, a.text);
    p.setColor(group, QPalette::Link, a.link);
    p.setColor(group, QPalette::ButtonText, a.windowText);
    p.setColor(group, QPalette::Button, a.window);
    QColor placeholder = a.text;
    placeholder.setAlpha(128);
    p.setColor(group, QPalette::PlaceholderText, placeholder);
  }
  return p;
}

int ColourDistance(QRgb a, const QColor& b) {
  return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// Pixels of rows [top, bottom) within `near` of a colour.
int CountNear(const QImage& image, const QColor& colour, int near, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = image.height();
  int n = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
    for (int x = 0; x < image.width(); ++x) n += ColourDistance(image.pixel(x, y), colour) <= near;
  return n;
}

// Pixels of rows [top, bottom) whose grey level differs from the background's by more than
// `contrast`: ink a reader can tell from the ground.
int CountInk(const QImage& image, const QColor& background, int contrast, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = image.height();
  int n = 0;
  const int ground = qGray(background.rgb());
  for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
    for (int x = 0; x < image.width(); ++x) n += std::abs(qGray(image.pixel(x, y)) - ground) > contrast;
  return n;
}

// The box of the rows that hold a run of at least minRun pixels of exactly one colour: where a
// highlight lies (letters break the runs on some rows, not on all).
QRect HighlightBox(const QImage& image, const QColor& colour, int minRun = 20) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
      const bool on = x < image.width() && QColor(image.pixel(x, y)) == colour;
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (x - start >= minRun) box |= QRect(start, y, x - start, 1);
        start = -1;
      }
    }
  }
  return box;
}

const Appearance kLight{
    "light", QColor(239, 239, 239), QColor(0, 0, 0), QColor(255, 255, 255), QColor(0, 0, 0), QColor(0, 0, 238), false};
const Appearance kDark{
    "dark", QColor(45, 45, 45), QColor(236, 236, 236), QColor(30, 30, 30), QColor(236, 236, 236), QColor(255, 150, 40),
    true};
// A second dark theme with other text and link colours: the view must take them up too.
const Appearance kDarkGreen{"dark-green",
                            QColor(36, 40, 36),
                            QColor(210, 240, 210),
                            QColor(20, 32, 20),
                            QColor(150, 235, 150),
                            QColor(90, 200, 255),
                            true};

class HelpDarkTest : public helptest::HelpWindowFixture {
 protected:
  void SetUp() override {
    HelpWindowFixture::SetUp();
    KXKernel::sharedInstance();
  }
  void TearDown() override {
    closeHelp();
    QApplication::setPalette(original);
    KXKernel::sharedInstance().evaluateAppearance();
    HelpWindowFixture::TearDown();
  }

  // Opens the help at its first topic in a window large enough for the whole toolbar.
  static KXQuintorHelpWC* openHelp() {
    KXQuintorHelpWC::displayHelp(0);
    KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
    if (wc) wc->window()->resize(1000, 700);
    return wc;
  }
  void apply(const Appearance& a) {
    QApplication::setPalette(PaletteFor(original, a));
    QApplication::processEvents();
  }
  static QImage grab(KXQuintorHelpWC* wc, const QString& name) {
    QApplication::processEvents();
    const QImage image = wc->textView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(LookPath(name));
    return image;
  }
  // The bottom of the topic's title line in the view (the first laid-out line).
  static int titleBottom(KXQuintorHelpWC* wc) {
    Pane* pane = CurrentPane(wc->quintorDoc());
    if (!pane || !pane->lineTable || pane->lineTable->count() == 0) return 0;
    DraftLine line{};
    pane->lineTable->getEntry(&line, 0);
    return int(line.y + line.height);
  }

  QPalette original = QApplication::palette();
};

// Light, dark, light again and a second dark theme, one after another in one open window: the
// appearance flag follows each change, the text background is the palette's, body text, the
// topic's title and the links all stand out from it, and in the dark the links take the
// palette's link colour while in the light they keep the document's blue.
TEST_F(HelpDarkTest, TextTitlesAndLinksReadInEachAppearance) {
  int announced = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(KXNotification::kDarkMode, nullptr,
                                                               [&](const Notification&) { ++announced; });
  apply(kLight);
  KXQuintorHelpWC* wc = openHelp();
  ASSERT_NE(wc, nullptr);
  const QColor documentLink(39, 43, 217);

  int expectedAnnouncements = 0;
  bool wasDark = false;
  for (const Appearance* a : {&kLight, &kDark, &kLight, &kDarkGreen}) {
    SCOPED_TRACE(a->name);
    apply(*a);
    EXPECT_EQ(g_darkMode, a->dark);
    if (a->dark != wasDark) ++expectedAnnouncements;
    wasDark = a->dark;
    EXPECT_EQ(announced, expectedAnnouncements);
    const QImage image = grab(wc, QStringLiteral("help-%1.png").arg(QLatin1String(a->name)));
    ASSERT_FALSE(image.isNull());
    // The ground is the palette's text background.
    EXPECT_EQ(QColor(image.pixel(image.width() - 30, image.height() - 4)), a->base);
    // Body text in the text colour: plenty of it, drawn in the palette's text colour.
    EXPECT_GT(CountNear(image, a->text, 30), 1500);
    // The topic's title stands out from the ground as much as the body text does.
    const int title = titleBottom(wc);
    ASSERT_GT(title, 10);
    EXPECT_GT(CountInk(image, a->base, 120, 0, title), 600);
    // Nothing dark on dark: no ink that barely differs from the ground in large amounts.
    if (a->dark) {
      const int faint = CountNear(image, QColor(40, 52, 78), 40, 0, title);
      EXPECT_LT(faint, 50);
    }
    // Cross-references: the document's blue in the light, the palette's link colour in the dark.
    EXPECT_GT(CountNear(image, a->dark ? a->link : documentLink, 40), 150);
    if (a->dark) {
      EXPECT_LT(CountNear(image, documentLink, 40), 20);  // the links' underlines too
    }
    // The topic outline: its own ground for the appearance, with its names readable on it.
    const QImage topics = wc->topicList()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor outlineGround = g_outlineViewBackground;
    EXPECT_EQ(QColor(topics.pixel(topics.width() - 3, topics.height() - 3)), outlineGround);
    EXPECT_GT(CountInk(topics, outlineGround, 120), 800);
  }
  NotificationCenter::defaultCenter().removeObserver(token);
}

// A word found through the toolbar's search field is highlighted, and in the dark its letters
// read on the highlight as well as in the light.
TEST_F(HelpDarkTest, AFoundWordReadsOnItsHighlight) {
  KXQuintorHelpWC* wc = openHelp();
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpTools* tools = wc->findChild<KXQuintorHelpTools*>();
  ASSERT_NE(tools, nullptr);
  auto* field = qobject_cast<KXToolbarSearchField*>(tools->toolbar()->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  field->setText(QStringLiteral("catalogue"));
  tools->quickSearch(field);
  ASSERT_TRUE(zvtest::waitUntil(
      [&] {
        Pane* pane = CurrentPane(wc->quintorDoc());
        return pane && pane->selEnd - pane->selStart == 9;
      },
      3000));
  // The found word flashes first; the highlight is what stays after.
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->textView()->flashRunning(); }, 3000));
  const QColor highlight(192, 192, 192);
  for (const Appearance* a : {&kLight, &kDark}) {
    SCOPED_TRACE(a->name);
    apply(*a);
    const QImage image = grab(wc, QStringLiteral("help-found-%1.png").arg(QLatin1String(a->name)));
    const QRect box = HighlightBox(image, highlight);
    ASSERT_GT(box.width(), 30);
    ASSERT_GT(box.height(), 8);
    // The word's letters inside the highlight: dark ink on the light grey.
    const QImage word = image.copy(box);
    EXPECT_GT(CountInk(word, highlight, 110), 60);
  }
}

// Every icon of the help window's toolbar stands out from the bar, light and dark: enough of its
// pixels differ clearly from the bar's grey (a dark glyph alone would vanish on the dark bar).
TEST_F(HelpDarkTest, ToolbarIconsReadOnTheBarInBothAppearances) {
  KXQuintorHelpWC* wc = openHelp();
  ASSERT_NE(wc, nullptr);
  KXToolbarView* toolbar = wc->window()->findChild<KXToolbarView*>();
  ASSERT_NE(toolbar, nullptr);
  for (const Appearance* a : {&kLight, &kDark}) {
    SCOPED_TRACE(a->name);
    apply(*a);
    ASSERT_EQ(g_darkMode, a->dark);
    const QImage bar = toolbar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    bar.save(LookPath(QStringLiteral("help-toolbar-%1.png").arg(QLatin1String(a->name))));
    const QColor ground(bar.pixel(bar.width() / 2, 3));
    EXPECT_EQ(ground.red(), ground.blue());  // the bar's own grey, not a tool
    int icons = 0;
    for (const ToolbarTool& tool : toolbar->tools()) {
      if (tool.kind != ToolbarTool::kIcon) continue;
      ++icons;
      const QRect frame = tool.frame.toAlignedRect().intersected(bar.rect());
      ASSERT_FALSE(frame.isEmpty()) << tool.spec->label.toStdString();
      const QImage icon = bar.copy(frame);
      EXPECT_GT(CountInk(icon, ground, 90), frame.width() * frame.height() / 8) << tool.spec->label.toStdString();
    }
    EXPECT_EQ(icons, 2);  // Fonts and Export

    // A narrow window puts the last items behind the overflow control: its chevrons read too.
    wc->window()->resize(520, 700);
    QApplication::processEvents();
    const QRect more = toolbar->overflowRect().toAlignedRect().intersected(toolbar->rect());
    ASSERT_FALSE(more.isEmpty());
    const QImage narrow = toolbar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    narrow.save(LookPath(QStringLiteral("help-toolbar-narrow-%1.png").arg(QLatin1String(a->name))));
    EXPECT_GT(CountInk(narrow.copy(more), ground, 60), more.width() * more.height() / 10);
    wc->window()->resize(1000, 700);
    QApplication::processEvents();
  }
}

}  // namespace
