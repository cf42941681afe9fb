/*
 * Draws a segmented button of text or image tabs entirely by itself, and turns clicks on it into
 * selection changes and delegate calls. setup resets the state and registers the delegate's detach
 * observer. layoutTabs asks the delegate for the tab contents and uses TabWidths to size the tabs.
 * paintEvent lays the tabs out on demand whenever m_tabs is empty. The mouse handlers share
 * m_pressedTab and m_isPressed; on release they update the selection according to the select style
 * and notify the delegate. Font heights are measured once into file-level globals, and dark tinted
 * images are kept in a shared cache.
 */
#include "KXToolbarSegments.h"

#include "KXKernel.h"
#include "KXStringDrawing.h"
#include "Kolor.h"
#include "NotificationCenter.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Zero means the heights have not been measured yet; setup fills both on its first run, and
// paintEvent uses them to centre text vertically.
double gSegSystemFontHeight = 0;
double gSegSmallFontHeight = 0;

// Dark copies of template images, keyed by the image's cache key; never emptied (a toolbar has
// a handful of icons).
QHash<qint64, QImage>& SegDarkCache() {
  // The key is the image's cache key alone, so the text colour passed on an image's first lookup
  // is the one later lookups get back.
  static QHash<qint64, QImage> cache;
  return cache;
}

// Used as the selection colour when the palette's highlight is invalid, and as the base of the
// dark-mode accent.
QColor SegFallbackBlue() { return QColor::fromRgbF(89 / 255.0, 95 / 255.0, 195 / 255.0, 1.0); }

}  // namespace

// Painting is not opaque, so the parent shows through outside the rounded outline. With tracking
// off, move events arrive only while a button is held.
KXToolbarSegments::KXToolbarSegments(QWidget* parent) : KXView(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(false);
}

KXToolbarSegments::~KXToolbarSegments() {
  // A token is held only once setDelegate has registered an observer after setup.
  if (m_detachToken) NotificationCenter::defaultCenter().removeObserver(m_detachToken);
}

// Each tab gets a fixed part (first: endcap + 9, middle: 17, last: 8 + endcap), and the rest of
// the width is split evenly. The first r tabs take one spare pixel each. Example with w 200, h 24,
// n 3, square ends: e = c = 6, a = 200 - 12 - 34 = 154, b = 51, r = 1, giving widths 67, 68 and
// 65, which sum to 200.
QList<double> KXToolbarSegments::TabWidths(double w, double h, int n, bool roundEndcaps, double extraCenterTabWidth,
                                           double* endcap) {
  // Round ends are half the height less half a pixel (h 24 gives 11.5). Square ends are a quarter
  // of h + 1, rounded down, but at least 2.
  const double e = roundEndcaps ? h / 2 - 0.5 : std::max(std::floor((h + 1) / 4), 2.0);
  if (endcap) *endcap = e;
  QList<double> widths;
  if (n <= 0) return widths;
  if (n == 1) {
    widths.append(std::max(w, 0.0));
    return widths;
  }
  const double c = std::ceil(e);
  double a = w - 2 * c - 17.0 * (n - 1);
  const double x = std::max(extraCenterTabWidth, 0.0);
  // The extra width goes to tab n / 2, for example tab 1 of 3 or tab 2 of 4.
  const int middle = x != 0 ? n / 2 : -1;
  a -= x;
  // A control narrower than its tabs' fixed parts would give negative widths; the tabs keep
  // their fixed parts instead.
  if (a < 0) a = 0;
  const double b = std::floor(a / n);
  // The pixels left over after the even split, fewer than n, handed one each to the leading tabs.
  const int r = int(a - n * b);
  for (int k = 0; k < n; ++k) {
    double width;
    if (k == 0)
      width = c + b + 9;
    else if (k == n - 1)
      width = b + 8 + c;
    else
      width = b + 17;
    if (k == middle) width += x;
    if (k < r) width += 1;
    widths.append(width);
  }
  return widths;
}

// Before setup, only the pointer is stored; setup calls this again so the observer gets
// registered. The observer forgets the delegate when it posts kDetachNotification. The token is
// kept so the observer can be removed on replacement or in the destructor.
void KXToolbarSegments::setDelegate(QObject* delegate) {
  m_delegate = delegate;
  if (m_setupDone) {
    if (m_detachToken) NotificationCenter::defaultCenter().removeObserver(m_detachToken);
    m_detachToken = 0;
    if (delegate)
      m_detachToken = NotificationCenter::defaultCenter().addObserver(
          kDetachNotification, delegate, [this](const Notification&) { m_delegate = nullptr; }, this);
  }
}

KXToolbarSegmentsDelegate* KXToolbarSegments::delegateInterface() const {
  // Null when there is no delegate or it lacks the interface, so every caller checks the result.
  return dynamic_cast<KXToolbarSegmentsDelegate*>(m_delegate.data());
}

void KXToolbarSegments::awakeFromNib() {
  m_selectedTabs.clear();
  // Round-ended controls use the small font. layoutTabs can later switch a square one to the small
  // font as well.
  m_useNormalFont = !m_roundEndcaps;
  if (m_tabs.isEmpty()) setup();
}

void KXToolbarSegments::setup() {
  if (gSegSystemFontHeight == 0) {
    KXKernel::sharedInstance();
    // Measuring a single space gives the line height that paintEvent centres text with.
    gSegSystemFontHeight = SizeOfTextInFont(QStringLiteral(" "), g_systemFont).height();
    gSegSmallFontHeight = SizeOfTextInFont(QStringLiteral(" "), g_smallSystemFont).height();
  }
  m_tabs.clear();
  m_tabWidths.clear();
  // Every bit is set, so every tab starts enabled; only bits 0–31 are ever changed or read.
  m_tabEnabledMask = ~std::uint64_t(0);
  m_pressedTab = -1;
  // In multiple-selection style this clears the selected set instead and leaves m_selectedTab
  // untouched.
  setSelectedTab(-1);
  m_enabled = true;
  m_setupDone = true;
  // Run again now that m_setupDone is true, so the detach observer is registered.
  setDelegate(m_delegate.data());
}

void KXToolbarSegments::reloadTabs() {
  // An empty list makes the next paint or selectTab call run layoutTabs, which asks the delegate
  // again.
  m_tabs.clear();
  m_selectedTab = -1;
  m_selectedTabs.clear();
  update();
}

void KXToolbarSegments::layoutTabs() {
  if (!m_setupDone) setup();
  m_tabs.clear();
  if (KXToolbarSegmentsDelegate* d = delegateInterface()) m_tabs = d->tabsForSegments(this);
  const int n = int(m_tabs.size());
  // A widened centre tab forces the small font once at least two tabs exist; nothing here switches
  // it back.
  if (n >= 2 && m_extraCenterTabWidth != 0) m_useNormalFont = false;
  m_tabWidths = TabWidths(width(), height(), n, m_roundEndcaps, m_extraCenterTabWidth, &m_endcapWidth);
  // Drops a selection at or past the tab count, except index 0. The comparison is unsigned, so -1
  // also takes this branch.
  if (m_selectedTab != 0 && std::uint64_t(m_selectedTab) >= std::uint64_t(n)) setSelectedTab(-1);
}

void KXToolbarSegments::selectTab(std::int64_t tab) {
  // Lays out first so the range check sees the current tab count; an out-of-range tab becomes -1.
  if (m_tabs.isEmpty()) layoutTabs();
  m_selectedTab = (tab >= 0 && tab < m_tabs.size()) ? tab : -1;
  update();
}

void KXToolbarSegments::setSelectedTab(std::int64_t tab) {
  // Multiple style clears the set whatever tab is passed; other styles store the index without a
  // range check.
  if (m_selectStyle == 2)
    m_selectedTabs.clear();
  else
    m_selectedTab = tab;
}

void KXToolbarSegments::setSelected(bool selected, unsigned tab) {
  if (selected)
    m_selectedTabs.insert(tab);
  else
    m_selectedTabs.remove(tab);
  update();
}

bool KXToolbarSegments::isTabSelected(std::int64_t tab) const {
  // A disabled control shows no selection. Momentary style (0) never shows one.
  if (!m_enabled) return false;
  switch (m_selectStyle) {
    case 1:
      return tab == m_selectedTab;
    case 2:
      return tab >= 0 && m_selectedTabs.contains(unsigned(tab));
    default:
      return false;
  }
}

// While a press is held over its own tab, that tab counts as selected; otherwise the stored
// selection does.
std::int64_t KXToolbarSegments::selectedTabIndex() const { return m_isPressed ? m_pressedTab : m_selectedTab; }

void KXToolbarSegments::setControlEnabled(bool enabled) {
  m_enabled = enabled;
  update();
}

void KXToolbarSegments::setEnabled(bool enabled, unsigned tab) {
  // The shift stays within the 64-bit mask because tab is below 32 here.
  if (tab >= 32) return;  // only tabs 0-31 have an enable bit
  const std::uint64_t bit = std::uint64_t(1) << tab;
  if (enabled)
    m_tabEnabledMask |= bit;
  else
    m_tabEnabledMask &= ~bit;
  update();
}

bool KXToolbarSegments::isTabEnabled(unsigned tab) const {
  if (tab >= 32) return true;
  return (m_tabEnabledMask >> tab) & 1;
}

void KXToolbarSegments::updateContent(const QVariant& content, unsigned tab) {
  // An out-of-range index changes nothing but still repaints.
  if (tab < unsigned(m_tabs.size())) m_tabs[tab] = content;
  update();
}

double KXToolbarSegments::tabStart(int tab) const {
  double x = 0;
  // Sums the widths before tab; past the end it gives the total of all widths.
  for (int k = 0; k < tab && k < m_tabWidths.size(); ++k) x += m_tabWidths[k];
  return x;
}

std::int64_t KXToolbarSegments::tabFromPoint(const QPointF& point) const {
  if (point.y() < 0 || point.y() > height()) return -1;
  // A point beside the control is on no tab (a press dragged off the control reports nothing).
  if (point.x() < 0 || point.x() > width()) return -1;
  const int n = int(m_tabWidths.size());
  // With one tab, or none laid out, any point inside the control is tab 0.
  if (n < 2) return 0;
  double start = 0;
  for (int k = 0; k < n - 1; ++k) {
    if (point.x() >= start && point.x() < start + m_tabWidths[k]) return k;
    start += m_tabWidths[k];
  }
  // The last tab takes everything from its start to the right edge. With widths 67, 68 and 65, x =
  // 100 gives tab 1 and x = 199 gives tab 2.
  return n - 1;
}

QImage KXToolbarSegments::DarkTemplateCopy(const QImage& image, const QColor& textColour) {
  auto it = SegDarkCache().find(image.cacheKey());
  if (it != SegDarkCache().end()) return it.value();
  QImage copy(image.size(), QImage::Format_ARGB32_Premultiplied);
  copy.setDevicePixelRatio(image.devicePixelRatio());
  // The copy starts as solid colour; DestinationIn then keeps it only where the image has alpha,
  // giving the colour in the image's shape.
  copy.fill(textColour);
  {
    QPainter p(&copy);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QPointF(0, 0), image);
  }
  SegDarkCache().insert(image.cacheKey(), copy);
  return copy;
}

void KXToolbarSegments::paintEvent(QPaintEvent*) {
  if (m_tabs.isEmpty()) layoutTabs();
  const int n = int(m_tabs.size());
  if (n == 0) return;
  const double w = width(), h = height(), e = m_endcapWidth;
  const QFont& font = m_useNormalFont ? g_systemFont : g_smallSystemFont;
  const double fontHeight = m_useNormalFont ? gSegSystemFontHeight : gSegSmallFontHeight;
  // Worked example: h = 24 with a 16-pixel font gives y0 = 4. The text then sits at 7 when shifted
  // for an image, 3 with no centre widening, and 4 otherwise.
  const double y0 = std::floor((h - fontHeight) / 2);
  const double textY = m_shiftTextForImage ? 2 * y0 - 1 : (m_extraCenterTabWidth == 0 ? y0 - 1 : y0);

  const QPalette pal = palette();
  const bool active = QApplication::applicationState() == Qt::ApplicationActive && window()->isActiveWindow();
  QColor selection;
  if (active)
    selection = g_darkMode ? AccentColor(false, KolorFromColorCore(SegFallbackBlue())) : pal.color(QPalette::Highlight);
  else
    selection = pal.color(QPalette::Inactive, QPalette::Highlight).darker(110);
  if (!selection.isValid()) selection = SegFallbackBlue();
  const QColor secondarySelected = pal.color(QPalette::Midlight);
  const QColor controlText = pal.color(QPalette::Active, QPalette::ButtonText);
  const QColor disabledText = pal.color(QPalette::Disabled, QPalette::ButtonText);
  const QColor selectedText = pal.color(QPalette::HighlightedText);

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // Round ends are half circles of radius E; square ends are corners of radius E.
  outline.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), e, e);
  p.fillPath(outline, pal.color(QPalette::Button));

  double boundary = 0;
  for (int k = 0; k < n; ++k) {
    const double full = k < m_tabWidths.size() ? m_tabWidths[k] : 0;
    // x and drawWidth serve only text centring: the first tab's text column starts after the
    // endcap, and the last one's ends e - 1 before its edge.
    double x = k == 0 ? e : boundary;
    double drawWidth = full - 1;
    if (k == 0) drawWidth -= e;
    if (k == n - 1) drawWidth -= e - 1;
    const bool enabled = m_enabled && isTabEnabled(unsigned(k));
    const bool pressed = k == m_pressedTab && m_isPressed;
    const bool selected = isTabSelected(k);
    QColor textColour = enabled ? controlText : disabledText;
    std::optional<QColor> fill;
    // A held press wins over selection and keeps the normal text colour; only a selected tab takes
    // the selection colour and the highlighted text colour.
    if (enabled && pressed) {
      fill = secondarySelected;
    } else if (enabled && selected) {
      fill = selection;
      textColour = selectedText;
    }
    if (fill) {
      QPainterPath shape;
      // The end tabs are cut from the outline so their fill follows the rounded ends. Middle tabs
      // are plain rectangles inset one pixel at top and bottom.
      if (n == 1) {
        shape = outline;
      } else if (k == 0) {
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, boundary + full, h));
        shape = outline.intersected(clip);
      } else if (k == n - 1) {
        QPainterPath clip;
        clip.addRect(QRectF(boundary, 0, w - boundary, h));
        shape = outline.intersected(clip);
      } else {
        shape.addRect(QRectF(boundary, 1, full, h - 2));
      }
      p.fillPath(shape, *fill);
    }
    const QVariant& content = m_tabs[k];
    if (content.typeId() == QMetaType::QImage) {
      QImage image = content.value<QImage>();
      if (g_darkMode) {
        const QImage dark = DarkTemplateCopy(image, controlText);
        if (!dark.isNull()) image = dark;
      }
      QSizeF size = image.deviceIndependentSize();
      // Images shrink to fit a column inset 3 pixels at top and bottom, keeping their aspect
      // ratio, but are never enlarged. They are centred in the column.
      const QRectF column(boundary, 3, full, std::max(h - 6, 0.0));
      if (size.width() > column.width() || size.height() > column.height())
        size.scale(column.size(), Qt::KeepAspectRatio);
      const QRectF target(column.x() + (column.width() - size.width()) / 2,
                          column.y() + (column.height() - size.height()) / 2, size.width(), size.height());
      // Disabled image tabs are drawn at a quarter opacity; disabled text uses the palette's
      // disabled colour instead.
      p.setOpacity(enabled ? 1.0 : 0.25);
      p.drawImage(target, image);
      p.setOpacity(1.0);
    } else {
      const QString text = content.toString();
      const double tw = SizeOfTextInFont(text, font).width();
      p.setFont(font);
      p.setPen(textColour);
      const QFontMetricsF fm(font);
      p.drawText(QPointF(x + (drawWidth - tw) / 2, textY + fm.ascent()), text);
    }
    boundary += full;
  }

  // The outline and separators are stroked after all fills so no fill covers them.
  p.setPen(QPen(GrayColor(g_darkMode ? 5 : 3), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
  if (n >= 2) {
    // Separators are drawn without antialiasing along the last pixel column of each tab.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(pal.color(QPalette::Mid), 1));
    double at = 0;
    for (int k = 0; k < n - 1 && k < m_tabWidths.size(); ++k) {
      at += m_tabWidths[k];
      p.drawLine(QPointF(at - 0.5, 1), QPointF(at - 0.5, h - 1));
    }
  }
}

void KXToolbarSegments::mousePressEvent(QMouseEvent* event) {
  // Only an enabled tab inside an enabled control can be pressed. Anything else leaves
  // m_pressedTab at -1, and the move and release handlers then ignore the gesture.
  if (!m_enabled) return;
  m_pressedTab = tabFromPoint(event->position());
  if (m_pressedTab >= 0 && m_pressedTab < m_tabs.size() && isTabEnabled(unsigned(m_pressedTab))) {
    m_isPressed = true;
    update();
  } else {
    m_pressedTab = -1;
  }
}

void KXToolbarSegments::mouseMoveEvent(QMouseEvent* event) {
  if (m_pressedTab < 0) return;
  // tabFromPoint answers -1 off the control, so dragging outside removes the pressed look and
  // dragging back restores it.
  const bool over = tabFromPoint(event->position()) == m_pressedTab;
  if (over != m_isPressed) {
    m_isPressed = over;
    update();
  }
}

void KXToolbarSegments::leaveEvent(QEvent*) {
  // m_pressedTab is kept, so a later move back over the tab can light it again.
  if (m_isPressed) {
    m_isPressed = false;
    update();
  }
}

void KXToolbarSegments::mouseReleaseEvent(QMouseEvent*) {
  // A tab counts only if the pointer was still over the pressed tab at release.
  const std::int64_t tab = m_isPressed ? m_pressedTab : -1;
  // The pressed state is cleared first, so a delegate that reads the control sees it idle.
  m_pressedTab = -1;
  m_isPressed = false;
  if (tab >= 0) {
    // Delegate calls may destroy this control, so a guard is checked before touching members
    // afterwards.
    QPointer<KXToolbarSegments> self(this);
    // In single style, clicking the selected tab again sends sameTabWasSelected; any other tab is
    // selected first and then reported.
    if (m_selectStyle == 1) {
      if (tab == m_selectedTab) {
        if (KXToolbarSegmentsDelegate* d = delegateInterface()) d->sameTabWasSelected(unsigned(m_selectedTab), this);
      } else {
        selectTab(tab);
        if (KXToolbarSegmentsDelegate* d = delegateInterface()) d->tabWasSelected(unsigned(tab), this);
      }
    } else {
      // Multiple style toggles the tab's membership. Both momentary and multiple styles then
      // report the tab and reset m_selectedTab to -1.
      if (m_selectStyle == 2) setSelected(!m_selectedTabs.contains(unsigned(tab)), unsigned(tab));
      if (KXToolbarSegmentsDelegate* d = delegateInterface()) d->tabWasSelected(unsigned(tab), this);
      if (self) m_selectedTab = -1;
    }
    if (!self) return;  // the delegate closed the window holding the control
  }
  update();
}
