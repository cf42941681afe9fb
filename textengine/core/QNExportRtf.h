#pragma once

// The RTF exporter: a range of an engine document as RTF text, with the engine's own control
// words (prefix "qntr") where RTF has none. Only property differences are written: each
// paragraph and run is compared with what the writer has already said.

#include "QNTypes.h"

#include <QString>

#include <cstdint>

// Option bits of ExportRtf.
constexpr uint32_t kRtfNoDocumentProps = 1;  // no document properties, chapter names, sections, headers, footers
constexpr uint32_t kRtfPictureRefs = 2;      // pictures from a resource or a path as references, not data
constexpr uint32_t kRtfNoStyles = 4;         // no style references; the stylesheet lists Normal only
constexpr uint32_t kRtfPlainRows = 8;        // rows without alignment, left edge, height and gap

// The range as RTF text (always a whole RTF group). Text from the document (body text, link
// addresses, names of styles, fonts and chapters, tags) is escaped, so a document can never end
// a group early or add control words. Pictures are written as PNG data made from the image in
// memory.
QString ExportRtf(const DocRange* range, uint32_t options);
