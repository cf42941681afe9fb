#include "KXQuintorHelpViewHooks.h"

#include "KXLogger.h"
#include "KXPaths.h"
#include "QNEngine.h"
#include "QNLineSegment.h"
#include "QNProps.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFont>

#include <cmath>
#include <limits>
#include <utility>

namespace {

HelpDesktopHandlers& helpDesktopHandlers() {
  static HelpDesktopHandlers handlers;
  return handlers;
}

bool helpOpenUrl(const QUrl& url) {
  const auto& open = helpDesktopHandlers().openUrl;
  return open ? open(url) : QDesktopServices::openUrl(url);
}

bool helpReveal(const QString& path) {
  const auto& reveal = helpDesktopHandlers().reveal;
  return reveal ? reveal(path) : ShowInFinder(path);
}

// "file:~/" names a path below the home folder; made into a file URL of that path.
constexpr QLatin1StringView kHelpHomeFilePrefix("file:~/");

// A refused link: logged with the reason, and the user hears it.
bool helpRefuseLink(const QString& reason) {
  LogString("Help link not followed: %@", reason);
  HelpBeep();
  return false;
}

// Shows a local file in the file manager; the path comes from a file URL without a host (or
// "localhost") and must be absolute and name an existing item.
bool helpRevealFile(const QUrl& url) {
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
    return helpRefuseLink(QStringLiteral("a file on the host \"%1\"").arg(host));
  const QString path = url.path(QUrl::FullyDecoded);
  if (path.isEmpty() || !QDir::isAbsolutePath(path))
    return helpRefuseLink(QStringLiteral("a file address without a full path"));
  const QString clean = QDir::cleanPath(path);
  if (!QFileInfo::exists(clean)) {
    LogString("Help link names a missing file: %@", clean);
    HelpBeep();
    return false;
  }
  if (helpReveal(clean)) return true;
  HelpBeep();
  return false;
}

}  // namespace

void SetHelpDesktopHandlers(HelpDesktopHandlers handlers) { helpDesktopHandlers() = std::move(handlers); }

void HelpBeep() {
  const auto& beep = helpDesktopHandlers().beep;
  if (beep)
    beep();
  else
    QApplication::beep();
}

bool FollowHyperLink(const QString& address, bool openFiles) {
  // A file link is shown in the file manager whatever the caller asks: opening it could start a
  // program that the help document names.
  (void)openFiles;
  const QString text = address.trimmed();
  if (text.startsWith(kHelpHomeFilePrefix, Qt::CaseInsensitive)) {
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(HomeFolderPath() + QLatin1Char('/') +
                QUrl::fromPercentEncoding(text.mid(kHelpHomeFilePrefix.size()).toUtf8()));
    return helpRevealFile(url);
  }
  const QUrl url(text, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (text.isEmpty() || !url.isValid() || scheme.isEmpty()) return helpRefuseLink(QStringLiteral("not an address"));
  if (scheme == QLatin1String("file")) return helpRevealFile(url);
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  const bool mail = scheme == QLatin1String("mailto");
  if (!web && !mail) return helpRefuseLink(QStringLiteral("the scheme \"%1\" is not opened").arg(scheme));
  if ((web && url.host().isEmpty()) || (mail && url.path().isEmpty()))
    return helpRefuseLink(QStringLiteral("an incomplete %1 address").arg(scheme));
  if (helpOpenUrl(url)) return true;
  HelpBeep();
  return false;
}

void HelpFontFields(const QFont* font, CharProps* props) {
  props->font = 0;
  props->size = 48;
  if (!font) return;
  const qsizetype index = g_fontNames ? g_fontNames->indexOf(FontFaceName(*font)) : -1;
  if (index > 0 && index <= std::numeric_limits<uint16_t>::max()) props->font = uint16_t(index);
  const double quarters = std::trunc(font->pointSizeF() * 4);
  if (!(quarters >= 1)) return;
  props->size = uint16_t(std::min<double>(quarters, std::numeric_limits<uint16_t>::max()));
}
