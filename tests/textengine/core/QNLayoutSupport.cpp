/*
 * Helpers shared by the layout tests: giving a document the test font, building documents with it,
 * a formatted-line record released by its scope, formatting one line at a width in points, laying
 * out a range line by line, and attaching a document to a fake view. Format converts points to
 * layout units, and LayOut and the tests build on it. ShowInView must run before pane-based
 * formatting, since it makes the draft pane that CurrentPane returns.
 */
#include "QNLayoutSupport.h"

#include "QNEngine.h"
#include "QNLineSegment.h"

#include <cmath>

namespace qntest {

void UseTestFont(QuintorDoc* doc, uint16_t size) {
  const uint32_t font = IndexOfFont(QString::fromLatin1(kTestFont));
  SetCharProps(doc, 0, doc->cpMac, [&](CharProps& c) {
    c.font = static_cast<uint16_t>(font);
    c.size = size;
  });
}

QuintorDocPtr LayoutDoc(const QString& body) {
  QuintorDocPtr doc = BuildDoc(body);
  if (doc) UseTestFont(doc.get());
  return doc;
}

QuintorDocPtr LayoutDoc(const DocSpec& spec) {
  DocSpec s = spec;
  // The body's length in units once its markup is read: measured on a plain build first.
  QuintorDocPtr plain = BuildDoc(spec.body);
  // If the plain build fails, the font run reaches only to kBodyStart + 1.
  const uint32_t cpMac = plain ? plain->cpMac : kBodyStart + 1;
  const uint32_t font = IndexOfFont(QString::fromLatin1(kTestFont));
  // Size 48 quarter points is 12 points; the run is put first among the spec's char runs.
  s.charRuns.insert(s.charRuns.begin(), CharRunSpec{0, cpMac, [font](CharProps& c) {
                                                      c.font = static_cast<uint16_t>(font);
                                                      c.size = 48;
                                                    }});
  QString error;
  QuintorDocPtr doc = BuildDoc(s, &error);
  return doc;
}

LineScope::LineScope(QuintorDoc* doc, uint32_t flags, Pane* pane) { InitFormatLine(doc, pane, &line, flags); }
LineScope::~LineScope() { DisposeFormattedLine(&line); }

void Format(LineScope& scope, uint32_t cp, float widthPoints) {
  // Points are scaled to layout units and rounded to the nearest whole unit.
  FormatLine(cp, static_cast<int32_t>(std::lround(widthPoints * kEmuPerPoint)), &scope.line);
}

std::vector<LaidLine> LayOut(QuintorDoc* doc, uint32_t first, uint32_t lim, float widthPoints, uint32_t flags) {
  std::vector<LaidLine> out;
  LineScope s(doc, flags);
  // Each line starts at the previous cpLim; the 10000-line cap ends the loop if lines stop
  // advancing.
  for (uint32_t cp = first; cp < lim && out.size() < 10000;) {
    Format(s, cp, widthPoints);
    out.push_back(
        LaidLine{s->cpFirst, s->cpLim, s->lineEndKind, s->lineKind, s->lineHeight, s->lineStartX, s->contentRightX});
    cp = s->cpLim;
  }
  return out;
}

Pane* ShowInView(QuintorDoc* doc, FakePaneView* view) {
  doc->window = view;
  // A new document's pane is a bare record; a shown document gets a draft pane on its view.
  FreeAllPanes(doc);
  SetupPane(doc, view, 1, kQNNone);
  return CurrentPane(doc);
}

}  // namespace qntest
