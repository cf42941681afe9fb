#pragma once

#include <QString>

// The names of the notices the framework posts, each in one place, so that poster and
// observers can't drift apart by a letter. The comment says what the object is.
namespace KXNotification {
inline constexpr QLatin1StringView kDarkMode{"zarvosoft.darkMode"};                     // none: the appearance changed
inline constexpr QLatin1StringView kVerticalScroll{"zarvosoft.vscroll"};                // the scrolled view
inline constexpr QLatin1StringView kHorizontalScroll{"zarvosoft.hscroll"};              // the scrolled view
inline constexpr QLatin1StringView kReloadProperties{"kx.reloadProperties"};            // the window
inline constexpr QLatin1StringView kRepositionProperties{"kx.repositionProperties"};    // the window
inline constexpr QLatin1StringView kClosePopovers{"kx.86popovers"};                     // none
inline constexpr QLatin1StringView kDocumentRename{"kxdocument.rename"};                // the document
inline constexpr QLatin1StringView kToolbarSegmentsDetach{"KXToolbarSegments.detach"};  // the segments' delegate
// The document is closing: observers that keep a pointer to it let go. Every kind of document
// posts it (the text engine's and the photo library alike), so it lives at the bottom.
inline constexpr QLatin1StringView kDocClosing{"qnv.docClosing"};  // the document
}  // namespace KXNotification
