#pragma once

// Attributed-text export: a cp range of an engine document as a QTextDocument with block and
// character formats, lists and tables. The copy's HTML flavour and the look-up of the selection
// are made from it.

#include "QNProps.h"
#include "QNTypes.h"

#include <QString>
#include <QTextFormat>

#include <cstdint>
#include <memory>

class QTextDocument;

// Properties the export puts on each QTextListFormat beside the nearest Qt list style: the
// marker format as the engine describes it ("{decimal}.", "{disc}", "-"), and whether a marker
// shows the markers of the levels above it.
constexpr int kQNListMarkerFormatProperty = QTextFormat::UserProperty + 0x5100;
constexpr int kQNListPrependProperty = QTextFormat::UserProperty + 0x5101;

// The range [cpFirst, cpLim) as a new document. flags: low byte not 0 keeps of each paragraph
// only its tab stops and line multiple. scale (when not 1.0) multiplies every font size. The
// document is only read (its current pane index is switched for the export and put back).
std::unique_ptr<QTextDocument> ExportAttributedText(QuintorDoc* doc, uint32_t cpFirst, uint32_t cpLim, uint32_t flags,
                                                    double scale);

// The marker format of a list level: "{name}" for bullets and check boxes, the bullet itself for
// one without a name, the number's name in braces between the characters before and after.
QString ListMarkerFormat(const ListMarker& marker);
// The marker name of an engine number format ("decimal" for those without a name of their own).
QString ListNumberFormatName(uint32_t numberFormat);

// Whether a link address may become an anchor: http, https, mailto and file addresses only, so
// that a document can't hand a script or an unknown scheme to whatever shows the export.
bool IsExportableLinkAddress(const QString& address);
