#pragma once

#include <QCalendar>
#include <QColor>
#include <QColorSpace>
#include <QFont>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Process-wide values, filled once by KXKernel before launch finishes (on the main thread,
// before other threads start) and read everywhere. Afterwards only the dark-mode flag and the
// two panel colours change, on the main thread, when the appearance changes.
extern std::uint32_t g_systemVersion;  // major * 65536 + minor * 256 + patch
extern QString g_systemVersionString;
extern QString g_appVersionString;
extern QString g_appName;
extern QString g_bootVolumeName;
extern QCalendar g_calendar;  // Gregorian; dates are split in the local time zone
extern bool g_advancedUser;
extern QColorSpace g_genericColorSpace;
extern bool g_darkMode;
extern QColor g_formatPanelBackground;
extern QColor g_outlineViewBackground;
extern QFont g_systemFont;
extern QFont g_smallSystemFont;

// What the framework may ask of the application's delegate. Every answer has a default, so a
// delegate overrides only what it offers.
class KXAppDelegateHooks {
 public:
  virtual ~KXAppDelegateHooks() = default;
  // One of the measurement units 0-7 of the formatter, when the application has a preference.
  virtual std::optional<int> currentDistanceUnit() const { return std::nullopt; }
  // Opens the program's own help in place of context help; false when not offered.
  virtual bool showNonContextualHelp() { return false; }
  // A font name the text engine should prefer; empty when there is none.
  virtual QString defaultFontName() const { return QString(); }
  // The one-line description the About box shows; empty for the framework's own.
  virtual QString aboutString() const { return QString(); }
};

// The framework's singleton: fills the process-wide values and keeps the appearance values
// current, posting "zarvosoft.darkMode" (no object, no user info) when dark mode changes.
class KXKernel {
 public:
  // The shared kernel, made on first use (needs the application object for fonts and the
  // palette; without one the appearance stays light and the fonts are Qt's defaults).
  static KXKernel& sharedInstance();

  KXAppDelegateHooks* appDelegate() const { return m_appDelegate; }
  void setAppDelegate(KXAppDelegateHooks* delegate) { m_appDelegate = delegate; }

  // Re-reads the appearance from the application palette; when dark mode changed, replaces the
  // panel colours and posts "zarvosoft.darkMode". Called on every palette change.
  void evaluateAppearance();

  // The product version ("10.15", "11.2.3") as one number; 0x0A0A00 when it has fewer than
  // two parts.
  static std::uint32_t systemVersionFromString(const QString& productVersion);
  // Whether the hidden advanced mode's marker file exists (its content does not matter).
  static bool advancedUserMarkerExists();
  static QString advancedUserMarkerPath();
  // The level this platform reports: the newest the program distinguishes, so every modern
  // branch is taken.
  static constexpr std::uint32_t kReportedSystemVersion = 0x0B0000;

  // On Linux a palette is dark when its window colour is darker than its text colour.
  static bool paletteIsDark();

  // Some styles (adwaita-qt's among them) give the text of a window that is not active the
  // colours of disabled text: in a window behind another every button then looks disabled, and
  // a disabled one like the others. Where the inactive group has the disabled group's text
  // colour, the application palette gets the active one instead, so that only what is disabled
  // looks it. Called at start and on every palette change.
  void keepDisabledTextDistinct();

  KXKernel(const KXKernel&) = delete;
  KXKernel& operator=(const KXKernel&) = delete;

 private:
  KXKernel();
  ~KXKernel();
  void setPanelColors();

  KXAppDelegateHooks* m_appDelegate = nullptr;
  // The inactive text colours keepDisabledTextDistinct() set, by role: they follow the active
  // ones when a new style or palette comes.
  QHash<int, QColor> m_inactiveTextSet;
  struct Watcher;
  std::unique_ptr<Watcher> m_watcher;
};
