#pragma once

// Property records of the engine: the data of each kind, the interned `Props` record that holds
// any of them, the atom tables that describe every field, and the functions over them.

#include "QNTypes.h"

#include "Kolor.h"

#include <QString>

#include <cstddef>
#include <cstdint>

enum PropsKind : uint32_t {
  kCharPropsKind = 0,
  kParaPropsKind = 1,
  kChapterPropsKind = 2,
  kFramePropsKind = 3,
  kTablePropsKind = 4,
  kListPropsKind = 5,
  kEmptyPropsKind = 6,
  kBorderPropsKind = 7,
  kDocPropsKind = 8,
  kBasePropsKind = 255,
};

// A border; also the whole data of the border kind.
struct BorderBlock {
  uint32_t kind;
  uint32_t lineStyle;
  int32_t width;
  int32_t thickness;
  int32_t offset;
  Kolor color;
  Kolor innerColor;
  Kolor backColor;
  bool operator==(const BorderBlock&) const = default;
};

// Up to four UTF-16 units with their count (paragraph prefix and suffix).
struct ShortText {
  uint16_t count;
  uint16_t units[4];
  bool operator==(const ShortText&) const = default;
};

struct CharProps {
  uint16_t style;  // char style index (0 = the paragraph style's char props)
  uint8_t bold;
  uint8_t italic;
  uint8_t strike;
  uint8_t outline;
  uint8_t shadow;
  uint8_t flag22;  // flag without stored key
  uint8_t unleaded;
  uint8_t noLink;
  uint8_t flag6;  // flag without key, 0 in style definitions and selection props
  uint32_t underline;
  uint32_t caps;
  int16_t relSize;
  uint16_t font;
  uint16_t size;  // quarter points
  int32_t expand;
  int32_t subscript;
  Kolor color;
  Kolor backColor;
  bool operator==(const CharProps&) const = default;
};

constexpr int kMaxTabStops = 25;

struct ParaProps {
  uint16_t style;
  uint8_t dropLines;
  uint8_t pageTop;
  uint8_t pageBottom;
  uint8_t keep;
  uint8_t keepNext;
  uint8_t bigFirst;
  uint8_t headerTabs;
  uint8_t noSpell;
  uint8_t checkOn;
  uint8_t firstLineFormat;  // a char atom id
  uint32_t alignment;
  ShortText prefix;
  ShortText suffix;
  int32_t firstIndent;
  int32_t leftIndent;
  int32_t rightIndent;
  int32_t spaceBefore;
  int32_t spaceAfter;
  int32_t lineHeight;
  int32_t lineMultiple;
  BorderBlock border;
  uint16_t tabCount;
  uint32_t tabs[kMaxTabStops];
  bool operator==(const ParaProps&) const = default;
};

struct ChapterProps {
  uint16_t style;
  uint32_t chapterStart;
  uint8_t mirrorPageNumbers;
  uint32_t pageNumberPosition;
  uint32_t pageNumberFormat;
  uint16_t firstPageNumber;
  uint8_t columns;
  uint8_t columnLine;
  uint8_t customWidths;
  uint8_t balance;
  uint8_t framesAffectTextBoxes;
  int32_t between;
  int32_t columnWidths[10];
  uint8_t textBoxes[80];
  int32_t headerOffset;
  int32_t footerOffset;
  uint8_t singleSpaceHeaderFooter;
  uint8_t titlePage;
  bool operator==(const ChapterProps&) const = default;
};

struct FrameProps {
  uint32_t pictureIndex;
  uint32_t opacity;
  uint32_t wrap;
  uint8_t tight;
  int32_t xOffset;
  int32_t yOffset;
  uint32_t anchorPage;
  uint32_t anchorBookmark;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  uint32_t horzAnchor;
  uint32_t horzPosition;
  uint32_t vertAnchor;
  uint32_t vertPosition;
  BorderBlock border;
  bool operator==(const FrameProps&) const = default;
};

constexpr int kMaxTableColumns = 100;

struct TableProps {
  uint16_t style;
  uint8_t titleRow;
  uint8_t keep;
  uint8_t insideOnly;
  uint8_t autoFit;
  uint8_t stripe;
  uint32_t alignment;
  uint8_t columns;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t cellLeft;
  int32_t cellBefore;
  int32_t cellRight;
  int32_t cellAfter;
  int32_t rowHeight;
  Kolor stripeColor;
  int32_t columnWidths[kMaxTableColumns];
  BorderBlock border;
  bool operator==(const TableProps&) const = default;
};

struct ListMarker {
  uint32_t kind;  // 0 undefined, 1 bullet, 2 check box, 3 number, 4 picture
  uint32_t numberFormat;
  uint16_t charBefore;
  uint16_t charAfter;
  bool operator==(const ListMarker&) const = default;
};

struct ListProps {
  uint16_t style;
  uint8_t showAllLevels;
  uint8_t flushLeft;
  int32_t indent;
  ListMarker markers[9];
  bool operator==(const ListProps&) const = default;
};

struct DocProps {
  int32_t defaultTab;
  Kolor btColor;
  int32_t gutter;
  uint16_t firstPageNumber;
  int32_t leftMargin;
  int32_t topMargin;
  int32_t rightMargin;
  int32_t bottomMargin;
  uint8_t facingPages;
  uint8_t mirrorMargins;
  uint8_t ignoreMargins;
  uint8_t widowControl;
  uint8_t noEmptyHeader;
  uint8_t headerPush;
  uint8_t footerPush;
  uint8_t makeBackup;
  uint8_t noDocumentWrap;
  uint8_t noPreview;
  uint8_t noSpelling;
  uint8_t hideBookmarks;
  uint8_t noConversion;
  uint8_t noPrint;
  uint8_t noBackground;
  uint8_t noTypographicQuotes;
  uint32_t enum14;  // enumeration without stored key
  Kolor backColor;
  uint32_t backPicture;
  uint32_t backOpacity;
  uint32_t backScale;
  uint8_t tileBackground;
  uint8_t fillPage;
  bool operator==(const DocProps&) const = default;
};

// Room for the data of the largest kind.
constexpr size_t kPropsDataSize = sizeof(TableProps);
static_assert(sizeof(ParaProps) <= kPropsDataSize && sizeof(ChapterProps) <= kPropsDataSize &&
              sizeof(FrameProps) <= kPropsDataSize && sizeof(DocProps) <= kPropsDataSize);

// One entry of a document's props table. Records are built from zero; two records are equal
// when their kinds and every field of their kind's data are equal (padding never counts).
struct Props {
  uint32_t kind;
  uint32_t ownIndex;  // index in its document's props table, kQNNone when not known
  union {
    uint8_t raw[kPropsDataSize];  // first, so that value-initialisation clears everything
    CharProps ch;
    ParaProps para;
    ChapterProps chap;
    FrameProps frame;
    TableProps table;
    ListProps list;
    BorderBlock border;
    DocProps doc;
  };
};

// A record of kind from zero (own index none).
Props MakeProps(uint32_t kind);
// The data size of a kind (0 for kind 6 and unknown kinds).
size_t PropsDataSize(uint32_t kind);
// Field-by-field equality of the data of two records of one kind.
bool PropsDataEqual(uint32_t kind, const void* a, const void* b);
// Whether two records have the same kind and equal data.
bool PropsEqual(const Props& a, const Props& b);
// A hash over the fields of a record's kind (equal records hash alike).
uint64_t PropsHash(const Props& p);

// ---- Atoms ----

enum AtomType : uint32_t {
  kAtomNone = 0,
  kAtomCharAtom = 1,
  kAtomFlag = 2,
  kAtomBookmark = 4,
  kAtomKolor = 9,
  kAtomEnum = 10,
  kAtomFont = 11,
  kAtomHeight = 12,
  kAtomListMarker = 13,
  kAtomLength = 14,
  kAtomBorderWidth = 15,
  kAtomInteger = 16,
  kAtomPageNumber = 18,
  kAtomFontSize = 19,
  kAtomRelSize = 20,
  kAtomMultiple = 21,
  kAtomShortText = 23,
  kAtomTabStop = 24,
  kAtomTextBoxes = 25,
};

struct AtomDesc {
  uint8_t id;
  uint8_t size;  // field width in bytes, 0 for atoms without a field
  uint32_t type;
  uint16_t offset;  // offset of the field in the kind's data
  const char* description;
  uint32_t rtfKeyword;
  uint32_t rtfKind;
  const char* key;  // stored-format key name, nullptr when not stored
  uint32_t repeat;  // element number for repeated fields
};

// The atom table of a kind (nullptr for kinds without atoms) and its row count.
const AtomDesc* AtomTable(uint32_t kind, uint32_t* count);
// The stored-format tag number of an atom's key (1000 to 1224), 0 when not stored.
uint32_t AtomStoredKey(const AtomDesc& atom);

// Para atoms acting on the tab list.
constexpr uint8_t kAtomTabDel = 23;
constexpr uint8_t kAtomTabAdd = 24;
// Char atoms.
constexpr uint8_t kAtomCharStyle = 1;
constexpr uint8_t kAtomCharBold = 3;
constexpr uint8_t kAtomCharItalic = 4;
constexpr uint8_t kAtomCharKeyless = 6;
constexpr uint8_t kAtomCharRelSize = 10;
constexpr uint8_t kAtomCharNoLink = 18;
constexpr uint8_t kAtomParaPrefix = 15;
constexpr uint8_t kAtomParaSuffix = 16;

// Enumeration word lists (their positions are the values).
struct EnumWords {
  const char* const* words;
  uint32_t count;
};
extern const EnumWords g_underlineWords, g_capsWords, g_alignWords, g_borderKindWords, g_borderLineWords,
    g_chapterStartWords, g_pagePositionWords, g_numberFormatWords, g_frameWrapWords, g_frameAnchorWords,
    g_frameHorzPositionWords, g_frameVertPositionWords, g_markerKindWords;

// Position of name in a table of count names, ignoring case; a null name matches a null entry;
// 0 when nothing matches.
uint32_t EnumAtomValueForString(const QString* name, const char* const* names, uint32_t count);

// ---- Tab stops ----

using TabStop = uint32_t;
inline uint32_t TabPosition(TabStop t) { return t & 0x01FFFFFFu; }
inline uint32_t TabLeader(TabStop t) { return (t >> 26) & 7u; }
inline uint32_t TabAlignment(TabStop t) { return (t >> 29) & 7u; }
inline TabStop MakeTabStop(uint32_t position, uint32_t alignment, uint32_t leader = 0) {
  return (position & 0x01FFFFFFu) | ((leader & 7u) << 26) | ((alignment & 7u) << 29);
}

// ---- Defaults, interning, fetching ----

void SetBaseProperties(uint32_t kind, Props* props);
void SetDefaultProperties(QuintorDoc* doc, uint32_t kind, Props* props);
bool SetNormalListProps(QuintorDoc* doc);
void SanitizeBorder(Props* props);
uint32_t IndexForProperties(QuintorDoc* doc, Props* props);
// Drops the interning index of a document; code that changes or replaces records of the props
// table directly (the reader) calls it.
void InvalidatePropsIndex(QuintorDoc* doc);

// Copy of the record at index (zero record of kind 255 out of range).
Props PropsAtIndex(QuintorDoc* doc, uint32_t index);
const Props* PropsPtr(QuintorDoc* doc, uint32_t index);

void FetchCharProps(QuintorDoc* doc, uint32_t cp, DocRange* range, Props* props);
void FetchCharPropsFromSelection(QuintorDoc* doc, CharProps* data);
void FetchParaProps(QuintorDoc* doc, Pane* pane, uint32_t cp, DocRange* range, Props* props);
void FetchChapterProps(QuintorDoc* doc, uint32_t cp, DocRange* range, Props* props);
QString ChapterName(QuintorDoc* doc, uint32_t index);
int32_t StepOffsetFontSize(int32_t size, int32_t steps);
// Adds the centre and right stops of a header paragraph; textWidth is the width the caller
// computed for the line's document (page width less margins, or the draft width).
void AddHeaderTabsForWidth(int32_t textWidth, ParaProps* para);
int32_t HeaderTabsTextWidth(QuintorDoc* doc);
