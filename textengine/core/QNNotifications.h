#pragma once

#include <QString>

#include "KXNotifications.h"

// The names of the notices the text engine posts and observes, each in one place. The comment
// says what the object is.
namespace QNNotification {
inline constexpr QLatin1StringView kDocClosing = KXNotification::kDocClosing;  // the document object
inline constexpr QLatin1StringView kFlash{"qnv.flash"};                        // the pane's view
inline constexpr QLatin1StringView kSelectionChange{"qnv.selectionChange"};    // the document object
inline constexpr QLatin1StringView kRedraw{"qnv.redraw"};                      // the document object
inline constexpr QLatin1StringView kBoundsTool{"qnv.boundsTool"};              // the window
inline constexpr QLatin1StringView kMarksTool{"qnv.marksTool"};                // the window
inline constexpr QLatin1StringView kCursorChange{"qnv.cursorChange"};          // none
inline constexpr QLatin1StringView kScrollDone{"qnv.scrollDone"};              // the scrolled view, once a burst ends
inline constexpr QLatin1StringView kZoomChange{"qnv.zoomChange"};              // the help view
inline constexpr QLatin1StringView kSelectionPriorityChange{"qnv.selectionPriorityChange"};  // the document object
// A hit in a help document: object the document's window, user info "range" a QVariantList
// {first cp, length}.
inline constexpr QLatin1StringView kHelpFound{"qnv.helpFound"};
}  // namespace QNNotification
