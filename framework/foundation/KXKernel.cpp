/*
 * Fills the process-wide globals once, in the private constructor of a heap-allocated singleton,
 * and then keeps the appearance globals in step with the application palette through an event
 * filter on the application object. On each palette change the filter first calls
 * keepDisabledTextDistinct, which may set a new palette, and then evaluateAppearance.
 * evaluateAppearance recomputes dark mode, refreshes the panel colours through setPanelColors and
 * posts the dark-mode notification only when the flag flips. m_inactiveTextSet carries state from
 * one keepDisabledTextDistinct call to the next. Without a QGuiApplication the palette and font
 * steps do nothing, and dark mode stays false.
 */
#include "KXKernel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QStringList>
#include <QSysInfo>

#include "AppPaths.h"
#include "KXNotifications.h"
#include "KXPaths.h"
#include "Kolor.h"
#include "NotificationCenter.h"

std::uint32_t g_systemVersion = 0;
QString g_systemVersionString;
QString g_appVersionString;
QString g_appName;
QString g_bootVolumeName;
QCalendar g_calendar(QCalendar::System::Gregorian);
bool g_advancedUser = false;
QColorSpace g_genericColorSpace(QColorSpace::SRgb);
bool g_darkMode = false;
// Light-appearance defaults; setPanelColors overwrites both once g_darkMode is known.
QColor g_formatPanelBackground(230, 230, 230);
QColor g_outlineViewBackground(229, 236, 248);
// Without a QGuiApplication these stay default-constructed QFonts.
QFont g_systemFont;
QFont g_smallSystemFont;

// Watches the application for palette changes (the appearance of a Linux desktop reaches Qt
// as a new application palette).
struct KXKernel::Watcher : QObject {
  explicit Watcher(KXKernel* kernel) : m_kernel(kernel) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the application's own palette change counts; the same event sent to a widget is
    // ignored.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
      m_kernel->keepDisabledTextDistinct();
      m_kernel->evaluateAppearance();
    }
    // Returning false lets the event go on to every other handler.
    return false;
  }
  KXKernel* m_kernel;
};

KXKernel& KXKernel::sharedInstance() {
  // Never deleted, so the watcher and the kernel outlive every caller, even during exit.
  static KXKernel* kernel = new KXKernel();  // lives for the whole run
  return *kernel;
}

std::uint32_t KXKernel::systemVersionFromString(const QString& productVersion) {
  const QStringList parts = productVersion.split(QLatin1Char('.'));
  // With "10.15", parts are {"10","15"}: (10 << 16) + (15 << 8) + 0 = 0x0A0F00. A single part such
  // as "11" gives the fallback.
  if (productVersion.isEmpty() || parts.size() < 2) return 0x0A0A00;
  // Minor and patch are masked to 8 bits so they can't spill into the next field; a missing part
  // counts as 0.
  auto part = [&](int i) { return i < parts.size() ? std::uint32_t(parts.at(i).toUInt() & 0xFF) : 0u; };
  return (std::uint32_t(parts.at(0).toUInt()) << 16) + (part(1) << 8) + part(2);
}

QString KXKernel::advancedUserMarkerPath() {
  // The marker unlocks the advanced mode of every program of the maker, so it lies in their shared folder.
  return AppPaths::makerFolder() + QStringLiteral("/Zarvosoft Advanced User");
}

bool KXKernel::advancedUserMarkerExists() { return QFile::exists(advancedUserMarkerPath()); }

bool KXKernel::paletteIsDark() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QPalette p = QGuiApplication::palette();
  // Dark means the window background is less light than its text, whatever the actual hues.
  return p.color(QPalette::Active, QPalette::Window).lightnessF() <
         p.color(QPalette::Active, QPalette::WindowText).lightnessF();
}

void KXKernel::keepDisabledTextDistinct() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QPalette palette = QGuiApplication::palette();
  bool changed = false;
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    const QColor active = palette.color(QPalette::Active, role);
    const QColor inactive = palette.color(QPalette::Inactive, role);
    // A role's inactive colour counts as ours while it still equals the colour this method put
    // there. This lets a later palette with a new active colour carry the inactive one along.
    const auto set = m_inactiveTextSet.constFind(int(role));
    const bool ours = set != m_inactiveTextSet.cend() && *set == inactive;
    // The role is skipped when inactive already matches active, or when the style chose its own
    // inactive colour (neither the disabled one nor ours).
    if (inactive == active || (inactive != palette.color(QPalette::Disabled, role) && !ours)) continue;
    palette.setColor(QPalette::Inactive, role, active);
    m_inactiveTextSet.insert(int(role), active);
    changed = true;
  }
  // The palette set here comes back as a palette change, which then finds nothing to do.
  if (changed) QGuiApplication::setPalette(palette);
}

KXKernel::KXKernel() {
  g_systemVersion = kReportedSystemVersion;
  g_systemVersionString = QSysInfo::prettyProductName();
  g_appVersionString = QCoreApplication::applicationVersion();
  g_appName = QCoreApplication::applicationName();
  g_bootVolumeName = BootVolumeName();
  g_calendar = QCalendar(QCalendar::System::Gregorian);
  g_advancedUser = advancedUserMarkerExists();
  g_genericColorSpace = QColorSpace(QColorSpace::SRgb);

  // The palette is settled before dark mode is read, and g_darkMode must be set before
  // setPanelColors. The filter is installed last, so the first change it sees is compared against
  // these values.
  keepDisabledTextDistinct();
  g_darkMode = paletteIsDark();
  setPanelColors();
  if (auto* app = QCoreApplication::instance()) {
    m_watcher = std::make_unique<Watcher>(this);
    app->installEventFilter(m_watcher.get());
  }

  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    g_systemFont = QGuiApplication::font();
    g_smallSystemFont = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    // The small system font is a step below the system font, never larger.
    const qreal size = g_systemFont.pointSizeF();
    // With a 13 pt system font and no usable smaller font, the small font becomes 13 × 11/13 = 11
    // pt. A 6 pt system font gives max(5.08, 6) = 6 pt.
    if (size > 0 && (g_smallSystemFont.pointSizeF() <= 0 || g_smallSystemFont.pointSizeF() >= size)) {
      g_smallSystemFont = g_systemFont;
      g_smallSystemFont.setPointSizeF(qMax<qreal>(size * 11.0 / 13.0, 6.0));
    }
  }
}

KXKernel::~KXKernel() = default;

void KXKernel::setPanelColors() {
  g_formatPanelBackground = ColorFromKolor(g_darkMode ? 0x64262626u : 0x64E6E6E6u);
  g_outlineViewBackground = g_darkMode ? g_formatPanelBackground : QColor(229, 236, 248);
}

void KXKernel::evaluateAppearance() {
  const bool dark = paletteIsDark();
  // Skips the notification when nothing flipped, as after the palette change that
  // keepDisabledTextDistinct itself causes.
  if (dark == g_darkMode) return;
  g_darkMode = dark;
  setPanelColors();
  NotificationCenter::defaultCenter().post(KXNotification::kDarkMode);
}
