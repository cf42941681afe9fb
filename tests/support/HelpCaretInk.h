#pragma once

// How much of the help text's caret place is dark as the text view draws it now: the share of
// dark pixels down the darkest pixel column of the caret's rectangle, in the view's own (zoomed)
// pixels. A caret at a fractional x fills one whole column of the two its rectangle touches; near
// 1 when the caret is drawn, near 0 when it is not, -1 when the caret has no place in view.

#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <algorithm>

namespace zvtest {

inline double helpCaretInk(KXQuintorHelpWC* wc) {
  QRectF caret;
  if (!wc || !CaretRect(wc->quintorDoc(), CurrentPane(wc->quintorDoc()), &caret)) return -1;
  const double z = wc->textView()->zoomValue();
  const QImage shown = wc->textView()->grab().toImage();
  const QRect r = QRectF(caret.x() * z, caret.y() * z, caret.width() * z, caret.height() * z)
                      .toAlignedRect()
                      .intersected(shown.rect());
  double best = 0;
  for (int x = r.left(); x <= r.right() && r.height() > 0; ++x) {
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) dark += qGray(shown.pixel(x, y)) < 96;
    best = std::max(best, double(dark) / r.height());
  }
  return best;
}

}  // namespace zvtest
