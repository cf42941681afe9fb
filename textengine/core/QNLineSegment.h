#pragma once

// The runs a formatted line is drawn and hit-tested from, and the text segments among them:
// pieces of text typeset together, with a map from string indexes back to cps. Also the fonts
// that char props stand for.

#include "QNProps.h"
#include "QNTypes.h"

#include "Kolor.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TypesetText;
class TypesetLine;
struct TypesetAttributes;

enum LineRunKind : uint32_t {
  kRunHighlight = 0,
  kRunBarTab = 1,
  kRunCheckBox = 2,
  kRunUnderline = 3,
  kRunFindHit = 4,
  kRunMark = 5,
  kRunSegment = 6,
  kRunPicture = 7,
  kRunSelection = 8,
  kRunTab = 9,
  kRunTag = 10,
};

// Mark codes of invisible-mark runs.
enum MarkCode : uint32_t {
  kMarkSingleKink = 1,
  kMarkBegKink = 2,
  kMarkEndKink = 3,
  kMarkMidKink = 4,
  kMarkCharacter = 5,
  kMarkVariable = 6,
};

// One entry of a segment's string-index map: where a piece starts in the segment's text and
// the cps it stands for (-1 for generated text; limit = first + 1 for one cp shown as several
// units).
struct SegmentMapEntry {
  uint32_t index;
  int32_t cpFirst;
  int32_t cpLim;
};

struct LineSegment {
  std::unique_ptr<TypesetText> text;  // while being built
  std::unique_ptr<TypesetLine> line;  // once typeset
  std::vector<SegmentMapEntry> map;
  float ascent = 0;
  float descent = 0;
  float baselineShift = 0;
  float trailingWhitespace = 0;
  uint32_t length = 0;
  uint8_t shadow = 0;
  uint8_t generated = 0;
  uint8_t unleaded = 0;
  uint32_t underline = 0;
  LineSegment();
  ~LineSegment();
};

// One run of a formatted line: a plain record (kept in a KXArray); the segment of a text run is
// owned by the run and released by FreeLineSegment.
struct LineRun {
  uint32_t kind;
  uint32_t sequence;
  int32_t cpFirst;
  int32_t cpLim;
  float x;
  float width;
  // Kind-dependent tail.
  Kolor fill;             // highlight
  Kolor frame;            // highlight, kQNNoColor for none
  uint8_t checked;        // check box
  uint8_t strike;         // underline
  uint8_t darkText;       // underline: its text has the dark-text byte (drawn in the appearance's colours)
  uint8_t selected;       // picture
  uint32_t underline;     // underline code
  uint32_t markCode;      // mark
  uint16_t markChar;      // mark: the character or knot type
  uint32_t knotIndex;     // picture, tag
  float objectHeight;     // picture, tag
  float borderAllowance;  // picture
  uint32_t tabStop;       // tab: the stop used (0 for a default stop)
  LineSegment* segment;   // text segment, owned
};

// Char props with the dark-mode text byte that line formatting sets for a run (not stored).
struct RunCharProps {
  CharProps ch;
  uint8_t darkText;
};

// ---- Segments ----
void AddRunToLineSegment(LineRun* segment, const char16_t* units, uint32_t count, int32_t cpFirst, int32_t cpLim,
                         const RunCharProps* props);
// Typesets the segment into at most width points; true when the whole text fit.
bool EndLineSegment(LineRun* segment, uint32_t lineFirstVisibleCp, uint32_t* out, float width);
void FreeLineSegment(LineRun* segment);
float PositionOfLineSegmentIndex(const LineRun* segment, uint32_t index);

// ---- Fonts ----
// The text attributes of char props: font, colour, kerning, outline.
bool CreateCharPropertyDict(const RunCharProps* props, TypesetAttributes* attributes);
// The colour text of colour is drawn in: with the dark-text byte, black becomes the appearance's
// text colour and the link style's colour its link colour (either none when the palette's colour
// is not one); every other colour, and any colour without the byte, stays as it is.
Kolor RunTextKolor(Kolor colour, bool darkText);
QFont FontForProperties(const CharProps* props);
uint32_t IndexOfFont(const QString& name);
// The name under which the font table keeps a font: its family, followed by the name of its style
// when it names one ("DejaVu Sans Bold Oblique"), so that the face chosen is the face shown.
QString FontFaceName(const QFont& font);
// Underline thickness of the plain (not bold) font of props; position receives the distance
// of the underline below the baseline.
float FontUnderlineMetrics(const CharProps* props, float* position);
// A one-unit line in the attributes of props (tab leaders and marks), or null.
std::unique_ptr<TypesetLine> CreateLineForSingleCharacter(char16_t unit, const RunCharProps* props);
// The name of the fallback font (the desktop's default sans).
QString UserFontName();
// Forgets the fonts and colours made on first use (tests that change them).
void ResetLineSegmentCaches();
