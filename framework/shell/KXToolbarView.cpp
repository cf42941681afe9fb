/*
 * Builds, lays out and draws a window toolbar of icons, spaces and embedded widgets described by
 * the delegate's item specs, then turns clicks into named actions. The display mode and visibility
 * are stored in Defaults under a key made from the delegate's toolbar GUID. enforceHeight puts the
 * bar at the top of its parent and sizes the container view below it. Layout runs lazily from
 * paintEvent whenever the width changes: flexible spaces share the spare width, and tools that do
 * not fit move past an overflow point. A widget that cannot be shown in the bar can be lent to a
 * pop-up and returned when the pop-up hides.
 */
#include "KXToolbarView.h"

#include "Defaults.h"
#include "KXImage.h"
#include "KXKernel.h"
#include "KXPopoverBaseVC.h"
#include "KXStringDrawing.h"
#include "KXToolbarSearchField.h"
#include "KXToolbarSegments.h"
#include "KXWheelGuard.h"
#include "Kolor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by display mode: entry 0 repeats entry 1, 2 is icon only and 3 is text only. modeSpec
// maps any mode above 3 to entry 1.
constexpr KXToolbarView::ModeSpec kTbModeSpecs[4] = {
    {56, 8, 4, "Icon and Text"}, {56, 8, 4, "Icon and Text"}, {41, 8, 4, "Icon Only"}, {21, 16, 3, "Text Only"}};

// Greys by [system][window active][dark][role]: before and from macOS 11.
constexpr int kTbGrayValues[2][2][2][5] = {
    {{{246, 209, 80, 0, 198}, {52, 0, 175, 255, 84}}, {{221, 167, 80, 0, 198}, {68, 0, 175, 255, 84}}},
    {{{236, 171, 80, 0, 220}, {20, 0, 175, 255, 68}}, {{240, 200, 80, 0, 220}, {48, 0, 175, 255, 68}}},
};

// Zero until TbClassSetup measures it; gives the height of text-only hit areas.
double gTbLabelHeight = 0;

// Keyed by image name, with '*' appended for alternates. Only images that load are stored, so a
// missing image is looked up again on each call.
QHash<QString, QImage>& TbImageCache() {
  static QHash<QString, QImage> cache;
  return cache;
}

// Rounded up. An empty label gives 0, which labelForTool reads as having no label.
double TbLabelWidth(const QString& text) {
  if (text.isEmpty()) return 0;
  return std::ceil(SizeOfTextInFont(text, g_smallSystemFont).width());
}

void TbClassSetup() {
  if (gTbLabelHeight != 0) return;
  KXKernel::sharedInstance();
  gTbLabelHeight = SizeOfTextInFont(QStringLiteral(" "), g_smallSystemFont).height();
}

// For example, "showFind:" becomes "showFind", to which sendAction appends a parameter list.
QString TbSelectorName(const QString& action) {
  QString name = action;
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name;
}

bool TbIsSpace(unsigned kind) { return kind == ToolbarTool::kFlexibleSpace || kind == ToolbarTool::kSpace; }

}  // namespace

// Modes above 3 fall back to the icon-and-text entry.
const KXToolbarView::ModeSpec& KXToolbarView::modeSpec(unsigned mode) { return kTbModeSpecs[mode <= 3 ? mode : 1]; }

QColor KXToolbarView::viewColor(bool active, bool dark, ColorRole role) {
  // Versions at or above the threshold, and an unknown version of 0, use the second set of greys.
  const int system = g_systemVersion >= 0x0B0000 || g_systemVersion == 0 ? 1 : 0;
  const int grey = kTbGrayValues[system][active ? 1 : 0][dark ? 1 : 0][role];
  return QColor(grey, grey, grey);
}

KXToolbarView::KXToolbarView(QObject* delegate, QWidget* parent, QWidget* container)
    : KXView(parent), m_containerView(container), m_delegate(delegate) {
  TbClassSetup();
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  setInitialConfig();
  // A wheel turned over the bar on its way to the text never changes a field the user has not
  // taken up: the bar's pop-ups and fields take the wheel only once they have the focus.
  KXWheelGuard::guard(this);
  // Watching the parent lets every parent resize run enforceHeight again.
  if (parent) parent->installEventFilter(this);
  // Colours depend on whether the application is active, so a state change repaints.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
  // One deferred placement after 10 ms, in addition to those triggered by parent resizes.
  QTimer::singleShot(10, this, [this] { enforceHeight(false); });
}

KXToolbarView::~KXToolbarView() {
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  // A view that has already been destroyed reads as null here, and deleting null does nothing.
  for (ToolbarTool& tool : m_tools) delete tool.view.data();
}

KXToolbarDelegate* KXToolbarView::delegateInterface() const {
  return dynamic_cast<KXToolbarDelegate*>(m_delegate.data());
}

void KXToolbarView::setInitialConfig() {
  m_displayMode = 1;
  m_isVisible = true;
  KXToolbarDelegate* d = delegateInterface();
  if (!d) return;
  m_prefKey = QStringLiteral("NSToolbar Configuration %1").arg(d->toolbarGuid());
  // Preference toolbars neither read nor write stored settings.
  if (d->isPreferences()) {
    m_isPreferences = true;
  } else if (Defaults::standard().contains(m_prefKey)) {
    const QVariantMap stored = Defaults::standard().mapValue(m_prefKey);
    bool ok = false;
    const qlonglong mode = stored.value(QStringLiteral("TB Display Mode")).toLongLong(&ok);
    // A missing or non-numeric mode, or one outside 1–3, becomes 1.
    m_displayMode = ok && mode >= 1 && mode <= 3 ? unsigned(mode) : 1;
    m_isVisible = stored.value(QStringLiteral("TB Is Shown"), true).toBool();
  } else {
    // Nothing stored yet: the defaults are written so the key exists from now on.
    writeSettings();
  }
  for (const QString& identifier : d->defaultToolbarItems()) {
    ToolbarTool tool;
    // Identifiers with no matching spec, a missing icon image or no widget are dropped without
    // notice.
    if (setupItem(identifier, &tool)) m_tools.push_back(std::move(tool));
  }
}

void KXToolbarView::writeSettings() {
  if (m_isPreferences || m_prefKey.isEmpty()) return;
  QVariantMap settings;
  settings.insert(QStringLiteral("TB Display Mode"), m_displayMode);
  settings.insert(QStringLiteral("TB Is Shown"), m_isVisible);
  Defaults::standard().setValue(m_prefKey, settings);
}

bool KXToolbarView::setupItem(const QString& identifier, ToolbarTool* tool) {
  KXToolbarDelegate* d = delegateInterface();
  if (!d) return false;
  const std::vector<ToolbarItemSpec>& items = d->toolbarItems();
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const ToolbarItemSpec& spec) { return spec.identifier == identifier; });
  if (it == items.end()) return false;
  const ToolbarItemSpec& spec = *it;
  *tool = ToolbarTool();
  // The tool points into the vector returned by toolbarItems, so that storage must stay in place
  // as long as the tools do.
  tool->spec = &spec;
  tool->action = spec.actionName;
  tool->enabled = true;
  tool->labelWidth = TbLabelWidth(spec.label);
  tool->paletteLabelWidth = TbLabelWidth(spec.paletteLabel);
  const double top = modeSpec(m_displayMode).top;
  // A spec with zero width is either a space or an image icon. Any other width means an embedded
  // widget.
  if (spec.size.width() == 0) {
    if (spec.identifier == QLatin1String("NSToolbarFlexibleSpaceItem") ||
        spec.identifier == QLatin1String("NSToolbarSpaceItem")) {
      tool->kind =
          spec.identifier == QLatin1String("NSToolbarSpaceItem") ? ToolbarTool::kSpace : ToolbarTool::kFlexibleSpace;
      tool->frame = QRectF(0, 4, 32, 32);
      return true;
    }
    tool->kind = ToolbarTool::kIcon;
    const QString name =
        spec.identifier == QLatin1String("NSToolbarPrintItem") ? QStringLiteral("PrintTool") : spec.imageOrClassName;
    tool->image = imageNamed(name, false);
    if (tool->image.isNull()) return false;
    QSizeF size = tool->image.deviceIndependentSize();
    if (size.width() > 32 || size.height() > 32) size.scale(32, 32, Qt::KeepAspectRatio);
    // Icons larger than 32 are scaled to fit a 32 square and centred in it, top pixels down. For
    // example, a 24 × 16 image with top 8 gets frame (4, 16, 24, 16). Layout later moves x.
    tool->frame = QRectF((32 - size.width()) / 2, top + (32 - size.height()) / 2, size.width(), size.height());
    return true;
  }
  tool->kind = ToolbarTool::kView;
  QWidget* view = makeView(spec, tool);
  if (!view) return false;
  tool->view = view;
  if (!spec.toolTip.isEmpty()) view->setToolTip(spec.toolTip);
  view->hide();
  const QSizeF size = view->size();
  // The widget is centred vertically in the 32-pixel band under top. Height 25 with top 8 gives y
  // = 3 + 8 = 11.
  tool->frame = QRectF(0, std::floor((32 - size.height()) / 2) + top, size.width(), size.height());
  return true;
}

QWidget* KXToolbarView::makeView(const ToolbarItemSpec& spec, ToolbarTool* tool) {
  KXToolbarDelegate* d = delegateInterface();
  const QString& kind = spec.imageOrClassName;
  const QString action = tool->action;
  if (kind == QLatin1String("KXToolbarSegments")) {
    auto* segments = new KXToolbarSegments(this);
    segments->resize(int(spec.size.width()), int(spec.size.height()));
    segments->setDelegate(m_delegate.data());
    segments->setBarTag(std::uint64_t(spec.tag));
    // A negative style is clamped to 0. option1 chooses round ends, and awakeFromNib runs only
    // after every property is set.
    segments->setSelectStyle(std::uint64_t(std::max<qint64>(spec.style, 0)));
    segments->setRoundEndcaps(spec.option1);
    segments->awakeFromNib();
    return segments;
  }
  if (kind == QLatin1String("NSSearchField") || kind.endsWith(QLatin1String("SearchField"))) {
    auto* field = new KXToolbarSearchField(this);
    field->resize(240, 22);
    if (d) field->setRecentsAutosaveName(d->recentSearchKey(spec, this));
    field->setSendsSearchStringImmediately(spec.option1);
    field->setSendsWholeSearchString(spec.option2);
    field->setSearchMenuTemplate(m_searchFieldMenu.data());
    // The temporary tool carries only the action name, so sendAction routes it with the field as
    // sender.
    connect(field, &KXToolbarSearchField::searchRequested, this, [this, action](KXToolbarSearchField* sender) {
      ToolbarTool fake;
      fake.action = action;
      sendAction(fake, sender);
    });
    return field;
  }
  if (kind == QLatin1String("NSPopUpButton")) {
    QMenu* menu = d ? d->menuForPopup(spec, this) : nullptr;
    const int width = int(spec.size.width());
    // option1 makes a push button that opens the delegate's menu and shows its title. Otherwise a
    // combo box lists the menu's items.
    if (spec.option1) {
      auto* button = new QPushButton(this);
      button->resize(width, 25);
      button->setFont(g_systemFont);
      if (menu) {
        button->setMenu(menu);
        button->setText(menu->title());
      }
      return button;
    }
    auto* popup = new QComboBox(this);
    popup->resize(width, 25);
    popup->setFont(g_systemFont);
    if (menu) {
      // The menu's items become the choices; an item's data is its tag.
      for (QAction* item : menu->actions())
        if (!item->isSeparator()) popup->addItem(item->text(), item->data());
    }
    if (!action.isEmpty()) {
      connect(popup, &QComboBox::activated, this, [this, action, popup](int) {
        ToolbarTool fake;
        fake.action = action;
        sendAction(fake, popup);
      });
    }
    return popup;
  }
  // Any other class name is left to the delegate, and the widget it returns is reparented to the
  // bar.
  QWidget* view = d ? d->viewForItem(spec, this) : nullptr;
  if (view) view->setParent(this);
  return view;
}

void KXToolbarView::setToolbarVisible(bool visible) {
  if (visible != m_isVisible) toggleToolbar();
}

void KXToolbarView::setDisplayMode(unsigned mode) {
  // Modes outside 1–3 and the current mode are ignored.
  if (mode < 1 || mode > 3 || mode == m_displayMode) return;
  setDisplayModeCore(mode);
}

void KXToolbarView::setDisplayModeCore(unsigned mode) {
  m_displayMode = mode;
  writeSettings();
  enforceHeight(false);
  updateLayout();
}

void KXToolbarView::toggleToolbar() {
  m_isVisible = !m_isVisible;
  writeSettings();
  enforceHeight(true);
  updateLayout();
  // The delegate hears only about showing, not hiding.
  if (m_isVisible)
    if (KXToolbarDelegate* d = delegateInterface()) d->toolbarBecameVisible(this);
}

void KXToolbarView::updateLayout() {
  // A zero width marks the layout stale; layoutNow recomputes it on the next paint.
  m_layoutWidth = 0;
  update();
}

void KXToolbarView::layoutNow() {
  if (width() != m_layoutWidth) {
    m_layoutWidth = width();
    layoutToolbar(false);
  }
}

void KXToolbarView::enforceHeight(bool animate) {
  QWidget* content = parentWidget();
  if (!content) return;
  // A hidden bar is parked at y = -2000 with zero height. paintEvent skips drawing while y is
  // negative.
  const double h = m_isVisible ? modeSpec(m_displayMode).height : 0;
  const bool placed = geometry().height() == int(h) && geometry().width() == content->width() &&
                      (m_isVisible ? geometry().y() >= 0 : geometry().y() < 0);
  QRect containerTarget;
  if (m_isVisible) {
    setGeometry(0, 0, content->width(), int(h));
    containerTarget = QRect(0, int(h), content->width(), content->height() - int(h));
  } else {
    setGeometry(0, -2000, content->width(), 0);
    containerTarget = QRect(0, 0, content->width(), content->height());
  }
  if (m_containerView) {
    // When the bar and the container are both already in place, the delegate is not notified.
    if (placed && m_containerView->geometry() == containerTarget) return;
    if (m_containerView->geometry() != containerTarget) {
      // Only a visible container is animated, over 150 ms. Otherwise it jumps straight to its
      // target.
      if (animate && m_containerView->isVisible()) {
        auto* animation = new QPropertyAnimation(m_containerView.data(), "geometry", this);
        animation->setDuration(150);
        animation->setEndValue(containerTarget);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
      } else {
        m_containerView->setGeometry(containerTarget);
      }
    }
    if (KXToolbarDelegate* d = delegateInterface()) d->toolbarResizedContainer(m_containerView.data());
  }
}

bool KXToolbarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) enforceHeight(false);
  // Hiding the pop-up, whether through Escape, an outside click or Return in a field, hands the
  // lent widget back.
  if (watched == m_viewPopup && event->type() == QEvent::Hide) returnLentView();
  return KXView::eventFilter(watched, event);
}

double KXToolbarView::widthOfTool(unsigned index, bool forPalette, double* labelWidth) const {
  double lw = 0;
  labelForTool(index, forPalette, &lw);
  if (labelWidth) *labelWidth = lw;
  // Worked example for a 45-pixel label: text-only mode gives 45. Icon-and-text mode gives max(32,
  // 45) = 45, and icon-only mode gives 32. A view tool uses its frame width in place of 32.
  if (m_displayMode == 3) return lw;
  const ToolbarTool& tool = m_tools[index];
  double width = tool.kind == ToolbarTool::kView ? tool.frame.width() : 32;
  if (m_displayMode == 1) width = std::max(width, lw);
  return width;
}

QString KXToolbarView::labelForTool(unsigned index, bool forPalette, double* width) const {
  const ToolbarTool& tool = m_tools[index];
  // A tool with no label still reports 32, so unlabelled tools keep a 32-pixel slot in text-only
  // mode.
  double w = 32;
  QString text;
  if (forPalette) {
    if (tool.paletteLabelWidth != 0) {
      text = tool.spec->paletteLabel;
      w = tool.paletteLabelWidth;
    } else if (tool.labelWidth != 0) {
      text = tool.spec->label;
      w = tool.labelWidth;
    }
  } else if (!TbIsSpace(tool.kind)) {
    // In text-only mode, a tool with only a palette label shows that label in the bar. Spaces get
    // no label in the bar.
    if (m_displayMode == 3 && tool.labelWidth == 0 && tool.paletteLabelWidth != 0) {
      text = tool.spec->paletteLabel;
      w = tool.paletteLabelWidth;
    } else if (tool.labelWidth != 0) {
      text = tool.spec->label;
      w = tool.labelWidth;
    }
  }
  if (width) *width = w;
  return text;
}

double KXToolbarView::widthOfFlex(unsigned index, double x, unsigned* flexCount) const {
  const unsigned n = unsigned(m_tools.size());
  // A flexible space in last place gets no width and is not counted.
  if (index + 1 >= n) return 0;
  *flexCount += 1;
  const double g = modeSpec(m_displayMode).gap;
  const double minimum = 32 + g;
  // A third or later flexible space, or one directly after another, gets only the minimum of 32
  // plus the gap.
  if (*flexCount >= 3 || (index > 0 && m_tools[index - 1].kind == ToolbarTool::kFlexibleSpace)) return minimum;
  double sum = 0;
  bool wide = false;
  unsigned j = index + 1;
  // Adds up the widths of the tools before the next flexible space, using the same 16-pixel gaps
  // around label-wide tools as layoutToolbar.
  for (; j < n && m_tools[j].kind != ToolbarTool::kFlexibleSpace; ++j) {
    double lw = 0;
    const double w = widthOfTool(j, false, &lw);
    double gap = g;
    if (m_displayMode != 3) {
      const bool thisWide = w == lw && m_displayMode != 2;
      gap = wide || thisWide ? 16 : g;
      wide = thisWide;
    }
    sum += w + gap;
  }
  if (wide) sum += 16 - g;
  double width = minimum;
  // A first space followed by another places the group after it at the centre of the bar. A space
  // with none after it pushes the rest to the right edge: width 800, x 100 and a remaining sum of
  // 200 give 500.
  if (j < n && *flexCount == 1)
    width = std::floor((m_layoutWidth - sum) / 2) - x;
  else if (j >= n)
    width = m_layoutWidth - sum - x;
  return std::max(width, minimum);
}

void KXToolbarView::layoutToolbar(bool noFlex) {
  for (ToolbarTool& tool : m_tools)
    if (tool.view && tool.view != m_lentView) tool.view->hide();
  m_overflowIndex = kNone;
  m_overflowRect = QRectF();
  const unsigned n = unsigned(m_tools.size());
  // last is one past the last non-space tool, so trailing spaces never send anything past the
  // overflow point.
  unsigned last = n == 0 ? 0 : 1;
  for (unsigned i = n; i-- > 1;)
    if (!TbIsSpace(m_tools[i].kind)) {
      last = i + 1;
      break;
    }
  const ModeSpec& mode = modeSpec(m_displayMode);
  const double g = mode.gap;
  double x = g;
  unsigned flexCount = 0;
  bool wide = false;
  for (unsigned i = 0; i < n; ++i) {
    ToolbarTool& tool = m_tools[i];
    tool.slotX = x;
    tool.frame.moveLeft(x);
    double lw = 0;
    double w = widthOfTool(i, false, &lw);
    double gapAfter = g;
    if (tool.kind == ToolbarTool::kFlexibleSpace && !noFlex) {
      w = widthOfFlex(i, x, &flexCount);
      tool.frame.setWidth(w);
      gapAfter = 0;
      wide = false;
    } else {
      if (tool.kind == ToolbarTool::kFlexibleSpace) tool.frame.setWidth(32);
      if (m_displayMode != 3) {
        const bool thisWide = w == lw && m_displayMode != 2;
        // In icon-and-text mode, a tool whose label sets its width gets 16-pixel gaps on both
        // sides, and everything after it shifts by 16 minus the gap.
        if (wide || thisWide) {
          tool.slotX += 16 - g;
          tool.frame.moveLeft(tool.frame.x() + 16 - g);
          gapAfter = 16;
        }
        wide = thisWide;
        // A label-wide tool centres its frame under the label; a narrower icon centres in its
        // 32-pixel slot.
        if (thisWide)
          tool.frame.moveLeft(tool.frame.x() + std::floor((lw - tool.frame.width()) / 2));
        else if (tool.kind == ToolbarTool::kIcon)
          tool.frame.moveLeft(tool.frame.x() + std::floor((32 - tool.frame.width()) / 2));
      }
      if (x + w > m_layoutWidth - g && i < last) {
        // With flexible spaces present, the whole layout first runs again with every space at 32
        // before falling back to an overflow point.
        if (flexCount != 0 && !noFlex) {
          layoutToolbar(true);
          return;
        }
        addOverflowTool(i, x);
        break;
      }
      // Widgets are placed and shown only outside text-only mode; in that mode they are reachable
      // through focusViewForAction.
      if (tool.kind == ToolbarTool::kView && m_displayMode != 3 && tool.view && tool.view != m_lentView) {
        tool.view->setGeometry(tool.frame.toRect());
        tool.view->show();
      }
    }
    x += w + gapAfter;
  }
  if (m_isPreferences) {
    // Preference bars centre their tools: a width of 600 with tools ending at 400 shifts
    // everything right by 100.
    const double shift = std::floor((m_layoutWidth - x) / 2);
    if (shift != 0)
      for (ToolbarTool& tool : m_tools) {
        tool.slotX += shift;
        tool.frame.moveLeft(tool.frame.x() + shift);
      }
  }
  if (!m_firstLayoutDone) {
    m_firstLayoutDone = true;
    // The delegate hears this once, after the first layout.
    if (KXToolbarDelegate* d = delegateInterface()) d->setupCompleteForToolbar(this);
  }
}

void KXToolbarView::addOverflowTool(unsigned index, double x) {
  const ModeSpec& mode = modeSpec(m_displayMode);
  QSizeF size;
  bool available = true;
  if (m_displayMode == 3) {
    const QSizeF text = SizeOfTextInFont(QStringLiteral(">>"), g_smallSystemFont);
    size = QSizeF(std::ceil(text.width()), text.height());
  } else {
    size = QSizeF(32, 32);
    available = !imageNamed(QStringLiteral("MoreTool"), false).isNull();
  }
  QWidget* win = window();
  // An overflow control is placed only if its image exists and the window can still grow, since
  // clicking it maximizes the window. Otherwise m_overflowRect stays empty, and tools from index
  // on are simply hidden.
  const bool canZoom =
      available && win && win->minimumSize() != win->maximumSize() && !win->isMaximized() && !win->isFullScreen();
  unsigned i = index;
  if (canZoom) {
    const double controlX = m_layoutWidth - mode.gap - size.width();
    m_overflowRect = QRectF(controlX, mode.top, size.width(), size.height());
    // Steps back from the first tool that did not fit until one ends before the control. The
    // overflow then starts right after that tool, but never before tool 1.
    while (i >= 2) {
      if (x + widthOfTool(i, false) + mode.gap <= controlX) {
        i += 1;
        break;
      }
      i -= 1;
      x = m_tools[i].slotX;
    }
    // The first tool always stays in the bar.
    if (i < 1 && !m_tools.empty()) i = 1;
  }
  m_overflowIndex = i;
  for (unsigned k = i; k < m_tools.size(); ++k)
    if (m_tools[k].view && m_tools[k].view != m_lentView) m_tools[k].view->hide();
}

QRectF KXToolbarView::toolArea(unsigned index) const {
  const ModeSpec& mode = modeSpec(m_displayMode);
  if (m_displayMode != 3) {
    QRectF area = m_tools[index].frame;
    if (m_displayMode == 1) {
      double lw = 0;
      labelForTool(index, false, &lw);
      if (lw > area.width()) {
        const double left = area.x() - std::ceil((lw - area.width()) / 2);
        area = QRectF(left, area.y(), lw, area.height());
      }
    }
    // In icon-and-text mode the area widens to a longer label, centred on the frame. The area
    // spans the full height minus the bottom line.
    return QRectF(area.x(), 0, area.width(), height() - 1);
  }
  // Text-only tools are placed by running label widths, so their x is rebuilt here the same way
  // paintEvent draws them.
  double x = mode.gap;
  for (unsigned k = 0; k < index; ++k) {
    double lw = 0;
    labelForTool(k, false, &lw);
    x += lw + mode.gap;
  }
  double lw = 0;
  labelForTool(index, false, &lw);
  return QRectF(x, 0, lw, height() - 1);
}

void KXToolbarView::invalTool(unsigned index) {
  // An index past the tools means the overflow control, which is the index mouse handlers store
  // for it.
  if (index >= m_tools.size()) {
    update(m_overflowRect.toAlignedRect().adjusted(-1, -1, 1, 1));
    return;
  }
  update(toolArea(index).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void KXToolbarView::setSearchFieldMenu(QMenu* menu) {
  m_searchFieldMenu = menu;
  for (const ToolbarTool& tool : m_tools)
    if (auto* field = qobject_cast<KXToolbarSearchField*>(tool.view.data())) field->setSearchMenuTemplate(menu);
}

// A click counts on an enabled tool that is not a space.
unsigned KXToolbarView::toolIndexAtPoint(const QPointF& point) const {
  const unsigned index = toolAreaAtPoint(point);
  if (index == kNone || !m_tools[index].enabled || TbIsSpace(m_tools[index].kind)) return kNone;
  return index;
}

unsigned KXToolbarView::toolAreaAtPoint(const QPointF& pointIn) const {
  // The point is floored before testing. Only tools before the overflow index are tested, left to
  // right, so the search stops once an area starts past the point.
  const QPointF point(std::floor(pointIn.x()), std::floor(pointIn.y()));
  const unsigned end = std::min<unsigned>(m_overflowIndex, unsigned(m_tools.size()));
  const ModeSpec& mode = modeSpec(m_displayMode);
  double x = mode.gap;
  for (unsigned i = 0; i < end; ++i) {
    QRectF area;
    double lw = 0;
    labelForTool(i, false, &lw);
    if (m_displayMode == 3) {
      area = QRectF(x, mode.top, lw, gTbLabelHeight);
      x += lw + mode.gap;
    } else {
      area = m_tools[i].frame;
    }
    if (area.x() > point.x()) return kNone;
    if (area.contains(point)) return i;
  }
  return kNone;
}

QWidget* KXToolbarView::viewForAction(const QString& action) const {
  for (const ToolbarTool& tool : m_tools)
    if (tool.kind == ToolbarTool::kView && !tool.action.isEmpty() && tool.action == action) return tool.view.data();
  return nullptr;
}

QWidget* KXToolbarView::focusViewForAction(const QString& action) {
  QWidget* view = viewForAction(action);
  if (!view) return nullptr;
  if (view != m_lentView) {
    // Layout runs first so the visibility check reflects the current width.
    layoutNow();
    if (!(m_isVisible && view->isVisible())) {
      // Not in the bar: a pop-up under the bar's right end holds it meanwhile.
      auto* popup = new QFrame(window(), Qt::Popup);
      popup->setObjectName(QStringLiteral("toolbarViewPopup"));
      popup->setFrameShape(QFrame::StyledPanel);
      auto* layout = new QHBoxLayout(popup);
      layout->setContentsMargins(6, 6, 6, 6);
      m_lentSize = view->size();
      m_lentView = view;
      m_viewPopup = popup;
      layout->addWidget(view);
      view->show();
      popup->adjustSize();
      // The pop-up is at least 12 pixels wider than the widget, matching the 6-pixel margins on
      // each side.
      popup->resize(std::max(popup->width(), m_lentSize.width() + 12), popup->height());
      // Return in a field has run its action: the field goes back to the bar.
      if (auto* field = qobject_cast<QLineEdit*>(view))
        connect(field, &QLineEdit::returnPressed, popup, &QWidget::close);
      popup->installEventFilter(this);
      // Anchored at the bar's bottom right while the bar shows, otherwise at the container's top
      // right.
      QWidget* under = m_isVisible || !m_containerView ? static_cast<QWidget*>(this) : m_containerView.data();
      const QPoint corner = under->mapToGlobal(QPoint(under->width(), m_isVisible ? under->height() : 0));
      popup->move(corner.x() - popup->width(), corner.y());
      popup->show();
    }
  }
  // Focus is given whether the widget sits in the bar or in the pop-up.
  view->setFocus(Qt::ShortcutFocusReason);
  return view;
}

void KXToolbarView::returnLentView() {
  QWidget* popup = m_viewPopup.data();
  if (QWidget* view = m_lentView.data()) {
    m_lentView.clear();
    view->setParent(this);  // hidden until the bar places it again
    view->resize(m_lentSize);
  }
  m_viewPopup.clear();
  if (popup) {
    popup->removeEventFilter(this);
    // Called from the pop-up's own Hide event, so it is deleted later instead of during its own
    // event dispatch.
    popup->deleteLater();
  }
  // The returned widget is hidden until this new layout places it again.
  updateLayout();
}

QWidget* KXToolbarView::viewForGuid(const QString& identifier) const {
  for (const ToolbarTool& tool : m_tools)
    if (tool.kind == ToolbarTool::kView && tool.spec->identifier == identifier) return tool.view.data();
  return nullptr;
}

const ToolbarTool* KXToolbarView::toolForAction(const QString& action, unsigned* index) const {
  for (unsigned i = 0; i < m_tools.size(); ++i)
    if (!m_tools[i].action.isEmpty() && m_tools[i].action == action) {
      if (index) *index = i;
      return &m_tools[i];
    }
  return nullptr;
}

const ToolbarTool* KXToolbarView::toolForGuid(const QString& identifier, unsigned* index) const {
  for (unsigned i = 0; i < m_tools.size(); ++i)
    if (m_tools[i].spec->identifier == identifier) {
      if (index) *index = i;
      return &m_tools[i];
    }
  return nullptr;
}

void KXToolbarView::setEnabledForToolWithAction(bool enabled, const QString& action) {
  unsigned index = 0;
  if (toolForAction(action, &index)) setEnabledForTool(enabled, index);
}

void KXToolbarView::setEnabledForToolWithGuid(bool enabled, const QString& identifier) {
  unsigned index = 0;
  if (toolForGuid(identifier, &index)) setEnabledForTool(enabled, index);
}

void KXToolbarView::setEnabledForTool(bool enabled, unsigned index) {
  // Out-of-range indices and unchanged states are ignored.
  if (index >= m_tools.size() || m_tools[index].enabled == enabled) return;
  ToolbarTool& tool = m_tools[index];
  tool.enabled = enabled;
  if (tool.kind == ToolbarTool::kView) {
    // Segments keep their own enabled flag, so they are told through setControlEnabled. Other
    // widgets use the widget's enabled state, and icons are repainted.
    if (auto* segments = qobject_cast<KXToolbarSegments*>(tool.view.data()))
      segments->setControlEnabled(enabled);
    else if (tool.view)
      tool.view->setEnabled(enabled);
  } else {
    invalTool(index);
  }
}

void KXToolbarView::setAlternateForToolWithAction(bool alternate, const QString& action) {
  for (unsigned i = 0; i < m_tools.size(); ++i) {
    ToolbarTool& tool = m_tools[i];
    // Acts on the first icon tool with this action. The alternate image is loaded on first use; if
    // it is missing, the state stays unchanged.
    if (tool.kind != ToolbarTool::kIcon || tool.action != action || action.isEmpty()) continue;
    if (alternate && tool.alternateImage.isNull()) {
      tool.alternateImage = imageNamed(tool.spec->imageOrClassName, true);
      if (tool.alternateImage.isNull()) return;
    }
    tool.alternate = alternate;
    invalTool(i);
    return;
  }
}

qint64 KXToolbarView::tag() const {
  // m_clickIndex is reset only after sendAction returns, so action handlers can read the clicked
  // tool's tag here.
  if (m_clickIndex >= m_tools.size() || m_tools[m_clickIndex].kind != ToolbarTool::kIcon) return -1;
  return m_tools[m_clickIndex].spec->tag;
}

qint64 KXToolbarView::selectedTag() const {
  if (m_isPreferences) return m_prefSelection < m_tools.size() ? m_tools[m_prefSelection].spec->tag : -1;
  return m_clickIndex < m_tools.size() ? m_tools[m_clickIndex].spec->tag : -1;
}

void KXToolbarView::selectTag(qint64 tag) {
  // Only preference bars keep a selection; an unknown tag is ignored.
  if (!m_isPreferences) return;
  for (unsigned i = 0; i < m_tools.size(); ++i)
    if (m_tools[i].spec->tag == tag) {
      if (i != m_prefSelection) {
        m_prefSelection = i;
        update();
      }
      return;
    }
}

bool KXToolbarView::isViewToolVisible(const QWidget* view) const {
  const unsigned end = std::min<unsigned>(m_overflowIndex, unsigned(m_tools.size()));
  for (unsigned i = 0; i < end; ++i)
    if (m_tools[i].kind == ToolbarTool::kView && m_tools[i].view == view) return true;
  return false;
}

std::vector<ToolbarItemSpec> KXToolbarView::visibleItems() const {
  std::vector<ToolbarItemSpec> items;
  const unsigned end = std::min<unsigned>(m_overflowIndex, unsigned(m_tools.size()));
  for (unsigned i = 0; i < end; ++i) items.push_back(*m_tools[i].spec);
  return items;
}

QString KXToolbarView::toggleToolbarTitle() const {
  return m_isVisible ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar");
}

bool KXToolbarView::canToggleToolbar() const {
  // Called for its side effect even though this is a const method: open popovers close.
  KXPopoverBaseVC::closePopovers();
  KXToolbarDelegate* d = delegateInterface();
  if (d && d->toolbarGuid() == QLatin1String(kHelpToolbarGuid)) return false;
  // A window-modal dialog over the window stands for an attached sheet.
  QWidget* modal = QApplication::activeModalWidget();
  // A window-modal dialog parented within this window blocks toggling.
  return !(modal && modal->parentWidget() && modal->parentWidget()->window() == window());
}

QImage KXToolbarView::imageNamed(const QString& name, bool alternate) {
  if (name.isEmpty()) return {};
  const QString key = alternate ? name + QLatin1Char('*') : name;
  auto it = TbImageCache().find(key);
  if (it != TbImageCache().end()) return it.value();
  // Resource files can't carry "*" in their names: the alternate of "X" is the image "X-alt".
  const KXImage image = KXImage::imageNamed(alternate ? name + QStringLiteral("-alt") : name);
  QImage bitmap = image.bitmap();
  // The pixel ratio comes from bitmap pixels over logical width: a 64-pixel bitmap for a 32-wide
  // image gives 2.
  if (!bitmap.isNull() && image.size().width() > 0) bitmap.setDevicePixelRatio(bitmap.width() / image.size().width());
  if (!bitmap.isNull()) TbImageCache().insert(key, bitmap);
  return bitmap;
}

bool KXToolbarView::windowIsActive() const {
  return QApplication::applicationState() == Qt::ApplicationActive && window() && window()->isActiveWindow();
}

void KXToolbarView::paintEvent(QPaintEvent* event) {
  // A bar parked above its parent draws nothing.
  if (geometry().y() < 0) return;
  layoutNow();
  const bool active = windowIsActive();
  const bool dark = g_darkMode;
  const ModeSpec& mode = modeSpec(m_displayMode);
  QPainter p(this);
  const QRect dirty = event->rect();
  p.fillRect(dirty, viewColor(active, dark, kBackground));
  p.setPen(QPen(viewColor(active, dark, kBottomLine), 1));
  p.drawLine(QPointF(dirty.left(), height() - 0.5), QPointF(dirty.right() + 1, height() - 0.5));
  p.setFont(g_smallSystemFont);
  const QFontMetricsF fm(g_smallSystemFont);
  const unsigned end = std::min<unsigned>(m_overflowIndex, unsigned(m_tools.size()));
  double textX = mode.gap;
  for (unsigned i = 0; i < end; ++i) {
    const ToolbarTool& tool = m_tools[i];
    const bool highlighted = i == m_clickIndex && m_highlightTool;
    double lw = 0;
    const QString label = labelForTool(i, false, &lw);
    // The selected preference tool gets a band one gap wider than its label or 32, centred on its
    // slot.
    if (m_isPreferences && i == m_prefSelection)
      p.fillRect(
          QRectF(tool.slotX - std::floor(mode.gap / 2), 0, std::max(tool.labelWidth, 32.0) + mode.gap, height() - 1),
          viewColor(active, dark, kSelection));
    const QColor labelColour = viewColor(active, dark, highlighted ? kHighlightedLabel : kLabel);
    if (m_displayMode != 3) {
      if (tool.kind == ToolbarTool::kIcon) {
        const QImage& image = tool.alternate && !tool.alternateImage.isNull() ? tool.alternateImage : tool.image;
        // Disabled icons are drawn at half opacity.
        p.setOpacity(tool.enabled ? 1.0 : 0.5);
        if (highlighted) {
          // Pressed icons darken (lighten on dark backgrounds): draw the image over itself.
          p.drawImage(tool.frame, image);
          p.setCompositionMode(dark ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_Multiply);
        }
        p.drawImage(tool.frame, image);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(1.0);
      }
      if (m_displayMode == 1 && !label.isEmpty()) {
        p.setPen(labelColour);
        // Labels sit under the icon band, 34 pixels below top, centred on the frame.
        p.drawText(QPointF(tool.frame.x() + (tool.frame.width() - lw) / 2, mode.top + 34 + fm.ascent()), label);
      }
    } else {
      if (!label.isEmpty()) {
        p.setPen(labelColour);
        p.drawText(QPointF(textX, mode.top + fm.ascent()), label);
      }
      textX += lw + mode.gap;
    }
  }
  // An x of 0 means no overflow control was placed.
  if (m_overflowRect.x() != 0) {
    const bool highlighted = m_clickIndex == m_overflowIndex && m_highlightTool;
    if (m_displayMode == 3) {
      p.setPen(viewColor(active, dark, highlighted ? kHighlightedLabel : kLabel));
      p.drawText(QPointF(m_overflowRect.x(), m_overflowRect.y() + fm.ascent()), QStringLiteral(">>"));
    } else {
      const QImage more = imageNamed(QStringLiteral("MoreTool"), false);
      p.drawImage(m_overflowRect, more);
      if (highlighted) {
        p.setCompositionMode(dark ? QPainter::CompositionMode_Plus : QPainter::CompositionMode_Multiply);
        p.drawImage(m_overflowRect, more);
      }
    }
  }
}

void KXToolbarView::mousePressEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  // The overflow control is tested before tools, and its click index is m_overflowIndex.
  if (m_overflowRect.x() != 0 && m_overflowRect.contains(point)) {
    m_clickIndex = m_overflowIndex;
    m_highlightTool = true;
    update(m_overflowRect.toAlignedRect());
    return;
  }
  const unsigned index = toolIndexAtPoint(point);
  if (index == kNone) return;
  m_clickIndex = index;
  m_highlightTool = true;
  invalTool(index);
}

void KXToolbarView::mouseMoveEvent(QMouseEvent* event) {
  if (m_clickIndex == kNone) return;
  const QPointF point = event->position();
  bool over;
  if (m_clickIndex == m_overflowIndex && m_overflowRect.x() != 0)
    over = m_overflowRect.contains(point);
  else
    over = toolIndexAtPoint(point) == m_clickIndex;
  if (over != m_highlightTool) {
    m_highlightTool = over;
    invalTool(m_clickIndex);
  }
}

void KXToolbarView::mouseReleaseEvent(QMouseEvent*) {
  const unsigned index = m_clickIndex;
  if (index != kNone && m_highlightTool) {
    QPointer<KXToolbarView> self(this);
    if (index == m_overflowIndex && m_overflowRect.x() != 0) {
      if (QWidget* win = window()) win->showMaximized();
      update(m_overflowRect.toAlignedRect());
    } else if (index < m_tools.size()) {
      // Widgets are not shown in text-only mode, so clicking one switches to icon and text instead
      // of sending an action.
      if (m_tools[index].kind == ToolbarTool::kView && m_displayMode == 3) {
        setDisplayMode(1);
      } else {
        if (m_isPreferences) {
          m_prefSelection = index;
          update();
        } else {
          invalTool(index);
        }
        sendAction(m_tools[index], this);
      }
    }
    // The action may have destroyed the bar; if so, no member is touched.
    if (!self) return;
  }
  m_clickIndex = kNone;
  m_highlightTool = false;
  update();
}

void KXToolbarView::sendAction(const ToolbarTool& tool, QObject* sender) {
  if (tool.action.isEmpty()) return;
  // Example: "showFind:" is looked up as "showFind(QObject*)" and then "showFind()". Only methods
  // known to the meta-object system are found.
  const QByteArray name = TbSelectorName(tool.action).toLatin1();
  // The delegate in preference style; otherwise the focused widget, its parents, the window,
  // then the delegate (the window's controller), like a responder chain.
  std::vector<QPointer<QObject>> targets;
  // Preference bars send only to the delegate. Otherwise the chain is the focused widget and its
  // parents (or the window when nothing has focus), then the delegate.
  if (!m_isPreferences && window()) {
    for (QWidget* w = window()->focusWidget(); w; w = w->parentWidget()) targets.emplace_back(w);
    if (targets.empty()) targets.emplace_back(window());
  }
  targets.emplace_back(m_delegate.data());
  for (const QPointer<QObject>& target : targets) {
    if (!target) continue;
    const QMetaObject* meta = target->metaObject();
    const int withSender = meta->indexOfMethod(QByteArray(name + "(QObject*)").constData());
    // The first target with either form handles the action, called directly with the sender when
    // it takes one. If none has it, the action is dropped.
    if (withSender >= 0) {
      meta->method(withSender).invoke(target.data(), Qt::DirectConnection, Q_ARG(QObject*, sender));
      return;
    }
    const int plain = meta->indexOfMethod(QByteArray(name + "()").constData());
    if (plain >= 0) {
      meta->method(plain).invoke(target.data(), Qt::DirectConnection);
      return;
    }
  }
}

bool KXToolbarView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // Disabled icons and spaces show their tips too.
    const unsigned index = toolAreaAtPoint(help->pos());
    if (index != kNone && !m_tools[index].spec->toolTip.isEmpty())
      QToolTip::showText(help->globalPos(), m_tools[index].spec->toolTip, this);
    else
      QToolTip::hideText();
    // The tooltip event is consumed here whether or not a tip was shown.
    return true;
  }
  // Activation changes the greys, so the bar repaints.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
  return KXView::event(event);
}
