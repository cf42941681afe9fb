#pragma once

// The two functions through which the engine reaches its host program: the default font of a
// document's built-in styles (for the help document, the help font chosen in its window) and
// following a link's address. Main thread only.

#include <QString>
#include <QUrl>

#include <functional>

class QFont;
struct CharProps;
struct QuintorDoc;

// Fills the font index and size (quarter points) of a style's char props. Starts from index 0,
// size 48 (12 points); a document whose first pane is shown by a help view takes its window's
// help font: the font's family in the process font table (index 0 when it is not there) and its
// size. A window without a help font yet, or a size that is no positive number, keeps 48; a
// size beyond the 16-bit field is held at the field's largest value.
void HelpSetDefaultFont(QuintorDoc* doc, CharProps* props);
// The font fields for one font (null: none chosen), as above.
void HelpFontFields(const QFont* font, CharProps* props);

// Opens a link's address. Only web pages (http, https) and mail addresses (mailto) go to the
// desktop's default programs. A file address ("file:///...", "file://localhost/..." or
// "file:~/..." below the home folder) is only shown selected in the file manager, never opened,
// whatever openFiles says: opening a file the help names could start a program. Anything else
// (another scheme, a file on another host, a relative path, text that is no address) is refused
// with a beep and a log line. YES when the link was opened or shown.
bool FollowHyperLink(const QString& address, bool openFiles);

// How the help reaches the desktop; tests replace them. An empty member restores its default:
// openUrl QDesktopServices::openUrl, reveal ShowInFinder, beep QApplication::beep.
struct HelpDesktopHandlers {
  std::function<bool(const QUrl& url)> openUrl;
  std::function<bool(const QString& path)> reveal;
  std::function<void()> beep;
};
void SetHelpDesktopHandlers(HelpDesktopHandlers handlers);
// The help's beep (through the handlers).
void HelpBeep();
