// Atom tables: one row per field of each property kind, indexed by atom id.

#include "QNProps.h"
#include "QNTags.h"

#include <cstddef>
#include <iterator>

namespace {

// Each row's first value equals its position in the array, so a row can be found by its id. Rows
// whose other values are all zero or null (ids 0, 2, 19 and 20) stand for ids with no CharProps
// field and keep the later rows in their places. Size and offset are taken from CharProps itself:
// sizeof on a member reached through a null pointer is unevaluated and reads nothing, and offsetof
// gives the byte offset, so both follow the struct if its layout changes. Rows 6 and 22 have a
// field but a null format and a null key.
const AtomDesc atomsChar[23] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, sizeof(((const CharProps*)nullptr)->style), 16, offsetof(CharProps, style), nullptr, 0, 0, "style", 0},
    {2, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {3, sizeof(((const CharProps*)nullptr)->bold), 2, offsetof(CharProps, bold), "bold", 0, 0, "bold", 0},
    {4, sizeof(((const CharProps*)nullptr)->italic), 2, offsetof(CharProps, italic), "italic", 0, 0, "italic", 0},
    {5, sizeof(((const CharProps*)nullptr)->underline), 10, offsetof(CharProps, underline), "underline=%@", 0, 0,
     "underline", 0},
    {6, sizeof(((const CharProps*)nullptr)->flag6), 2, offsetof(CharProps, flag6), nullptr, 0, 0, nullptr, 0},
    {7, sizeof(((const CharProps*)nullptr)->caps), 10, offsetof(CharProps, caps), "caps=%@", 0, 0, "caps", 0},
    {8, sizeof(((const CharProps*)nullptr)->outline), 2, offsetof(CharProps, outline), "outline", 0, 0, "outline", 0},
    {9, sizeof(((const CharProps*)nullptr)->strike), 2, offsetof(CharProps, strike), "strike-through", 0, 0, "strike",
     0},
    {10, sizeof(((const CharProps*)nullptr)->relSize), 20, offsetof(CharProps, relSize), "rel. size=%@", 0, 0,
     "relsize", 0},
    {11, sizeof(((const CharProps*)nullptr)->font), 11, offsetof(CharProps, font), "font=%@", 0, 0, "font", 0},
    {12, sizeof(((const CharProps*)nullptr)->size), 19, offsetof(CharProps, size), "size=%@ point", 0, 0, "size", 0},
    {13, sizeof(((const CharProps*)nullptr)->expand), 14, offsetof(CharProps, expand), "expand=%@", 0, 0, "expand", 0},
    {14, sizeof(((const CharProps*)nullptr)->subscript), 14, offsetof(CharProps, subscript), "subscript=%@", 0, 0,
     "sub", 0},
    {15, sizeof(((const CharProps*)nullptr)->color), 9, offsetof(CharProps, color), "color=%@", 0, 0, "color", 0},
    {16, sizeof(((const CharProps*)nullptr)->backColor), 9, offsetof(CharProps, backColor), "back color=%@", 0, 0,
     "back", 0},
    {17, sizeof(((const CharProps*)nullptr)->shadow), 2, offsetof(CharProps, shadow), "shadow", 0, 0, "shadow", 0},
    {18, sizeof(((const CharProps*)nullptr)->noLink), 2, offsetof(CharProps, noLink), "no link", 0, 0, "nolink", 0},
    {19, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {20, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {21, sizeof(((const CharProps*)nullptr)->unleaded), 2, offsetof(CharProps, unleaded), "no leading", 0, 0,
     "unleaded", 0},
    {22, sizeof(((const CharProps*)nullptr)->flag22), 2, offsetof(CharProps, flag22), nullptr, 0, 0, nullptr, 0},
};

// The bound 39 must match the rows: more initialisers fail to compile, fewer leave zero-filled
// rows at the end. Rows 23 and 24 are tied to no ParaProps member: they carry a fixed size of 4
// and offset 0, and their formats hold three %@ placeholders each. The border rows reach into the
// nested block with designators such as border.kind, so their offsets count from the start of
// ParaProps. The border's thickness and inner colour sit at ids 35 and 36, apart from the other
// border rows at 25 to 30, with ids 31 to 33 empty in between.
const AtomDesc atomsPara[39] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, sizeof(((const ParaProps*)nullptr)->style), 16, offsetof(ParaProps, style), nullptr, 0, 0, "style", 0},
    {2, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {3, sizeof(((const ParaProps*)nullptr)->alignment), 10, offsetof(ParaProps, alignment), "align=%@", 0, 0, "align",
     0},
    {4, sizeof(((const ParaProps*)nullptr)->dropLines), 16, offsetof(ParaProps, dropLines), "drop cap=%d", 0, 0, "drop",
     0},
    {5, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {6, sizeof(((const ParaProps*)nullptr)->pageTop), 2, offsetof(ParaProps, pageTop), "top of page", 0, 0, "pagetop",
     0},
    {7, sizeof(((const ParaProps*)nullptr)->pageBottom), 2, offsetof(ParaProps, pageBottom), "bottom of page", 0, 0,
     "pagebot", 0},
    {8, sizeof(((const ParaProps*)nullptr)->keep), 2, offsetof(ParaProps, keep), "keep", 0, 0, "keep", 0},
    {9, sizeof(((const ParaProps*)nullptr)->keepNext), 2, offsetof(ParaProps, keepNext), "keep next", 0, 0, "keepnext",
     0},
    {10, sizeof(((const ParaProps*)nullptr)->bigFirst), 2, offsetof(ParaProps, bigFirst), "big 1st char", 0, 0, "big1",
     0},
    {11, sizeof(((const ParaProps*)nullptr)->firstLineFormat), 1, offsetof(ParaProps, firstLineFormat),
     "1st line format=%@", 0, 0, "format1", 0},
    {12, sizeof(((const ParaProps*)nullptr)->headerTabs), 2, offsetof(ParaProps, headerTabs), "header tabs", 0, 0,
     "hdrtab", 0},
    {13, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {14, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {15, sizeof(((const ParaProps*)nullptr)->prefix), 23, offsetof(ParaProps, prefix), "prefix=\"%@\"", 0, 0, "prefix",
     0},
    {16, sizeof(((const ParaProps*)nullptr)->suffix), 23, offsetof(ParaProps, suffix), "suffix=\"%@\"", 0, 0, "suffix",
     0},
    {17, sizeof(((const ParaProps*)nullptr)->firstIndent), 14, offsetof(ParaProps, firstIndent), "1st indent=%@", 0, 0,
     "indent1", 0},
    {18, sizeof(((const ParaProps*)nullptr)->leftIndent), 14, offsetof(ParaProps, leftIndent), "left indent=%@", 0, 0,
     "indentl", 0},
    {19, sizeof(((const ParaProps*)nullptr)->rightIndent), 14, offsetof(ParaProps, rightIndent), "right indent=%@", 0,
     0, "indentr", 0},
    {20, sizeof(((const ParaProps*)nullptr)->spaceBefore), 14, offsetof(ParaProps, spaceBefore), "space before=%@", 0,
     0, "before", 0},
    {21, sizeof(((const ParaProps*)nullptr)->spaceAfter), 14, offsetof(ParaProps, spaceAfter), "space after=%@", 0, 0,
     "after", 0},
    {22, sizeof(((const ParaProps*)nullptr)->lineHeight), 12, offsetof(ParaProps, lineHeight), "height=%@", 0, 0,
     "height", 0},
    {23, 4, 24, 0, "no tab [%@ %@%@]", 0, 0, "tabdel", 0},
    {24, 4, 24, 0, "tab [%@ %@%@]", 0, 0, "tab", 0},
    {25, sizeof(((const ParaProps*)nullptr)->border.kind), 10, offsetof(ParaProps, border.kind), "%@", 0, 0, "btype",
     0},
    {26, sizeof(((const ParaProps*)nullptr)->border.lineStyle), 10, offsetof(ParaProps, border.lineStyle), "line=%@", 0,
     0, "bline", 0},
    {27, sizeof(((const ParaProps*)nullptr)->border.width), 15, offsetof(ParaProps, border.width), "width=%@", 0, 0,
     "bwidth", 0},
    {28, sizeof(((const ParaProps*)nullptr)->border.offset), 14, offsetof(ParaProps, border.offset), "offset=%@", 0, 0,
     "boff", 0},
    {29, sizeof(((const ParaProps*)nullptr)->border.color), 9, offsetof(ParaProps, border.color), "line color=%@", 0, 0,
     "color", 0},
    {30, sizeof(((const ParaProps*)nullptr)->border.backColor), 9, offsetof(ParaProps, border.backColor),
     "back color=%@", 0, 0, "back", 0},
    {31, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {32, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {33, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {34, sizeof(((const ParaProps*)nullptr)->noSpell), 2, offsetof(ParaProps, noSpell), "no spelling", 0, 0, "nospell",
     0},
    {35, sizeof(((const ParaProps*)nullptr)->border.thickness), 14, offsetof(ParaProps, border.thickness),
     "thickness=%@", 0, 0, "bthick", 0},
    {36, sizeof(((const ParaProps*)nullptr)->border.innerColor), 9, offsetof(ParaProps, border.innerColor),
     "inner color=%@", 0, 0, "incolor", 0},
    {37, sizeof(((const ParaProps*)nullptr)->lineMultiple), 21, offsetof(ParaProps, lineMultiple), "multiple=%@", 0, 0,
     "multiple", 0},
    {38, sizeof(((const ParaProps*)nullptr)->checkOn), 2, offsetof(ParaProps, checkOn), "checkbox on", 0, 0, "check",
     0},
};

// Ids 13 to 22 map columnWidths[0] to columnWidths[9]. Their last value repeats the array
// subscript (0 to 9), while every other row here has 0 there. Id 6 has a format with no
// placeholder, unlike the enumerated rows around it. Ids 4, 25, 26 and 28 to 31 are empty rows
// that hold their ids open.
const AtomDesc atomsChapter[35] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, sizeof(((const ChapterProps*)nullptr)->style), 16, offsetof(ChapterProps, style), nullptr, 0, 0, "style", 0},
    {2, sizeof(((const ChapterProps*)nullptr)->chapterStart), 10, offsetof(ChapterProps, chapterStart), "start=%@", 0,
     0, "chapstart", 0},
    {3, sizeof(((const ChapterProps*)nullptr)->titlePage), 2, offsetof(ChapterProps, titlePage), "title page", 0, 0,
     "title", 0},
    {4, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {5, sizeof(((const ChapterProps*)nullptr)->balance), 2, offsetof(ChapterProps, balance), "balance columns", 0, 0,
     "balance", 0},
    {6, sizeof(((const ChapterProps*)nullptr)->pageNumberPosition), 10, offsetof(ChapterProps, pageNumberPosition),
     "auto page #", 0, 0, "pagepos", 0},
    {7, sizeof(((const ChapterProps*)nullptr)->pageNumberFormat), 10, offsetof(ChapterProps, pageNumberFormat),
     "page # format=%@", 0, 0, "nof", 0},
    {8, sizeof(((const ChapterProps*)nullptr)->firstPageNumber), 16, offsetof(ChapterProps, firstPageNumber),
     "page # start=%d", 0, 0, "pagenum", 0},
    {9, sizeof(((const ChapterProps*)nullptr)->columns), 16, offsetof(ChapterProps, columns), "columns=%d", 0, 0,
     "cols", 0},
    {10, sizeof(((const ChapterProps*)nullptr)->columnLine), 2, offsetof(ChapterProps, columnLine),
     "line between columns", 0, 0, "colline", 0},
    {11, sizeof(((const ChapterProps*)nullptr)->customWidths), 2, offsetof(ChapterProps, customWidths),
     "custom column widths", 0, 0, "custom", 0},
    {12, sizeof(((const ChapterProps*)nullptr)->between), 14, offsetof(ChapterProps, between),
     "space between columns=%@", 0, 0, "between", 0},
    {13, sizeof(((const ChapterProps*)nullptr)->columnWidths[0]), 14, offsetof(ChapterProps, columnWidths[0]),
     "column 1=%@", 0, 0, "c1", 0},
    {14, sizeof(((const ChapterProps*)nullptr)->columnWidths[1]), 14, offsetof(ChapterProps, columnWidths[1]),
     "column 2=%@", 0, 0, "c2", 1},
    {15, sizeof(((const ChapterProps*)nullptr)->columnWidths[2]), 14, offsetof(ChapterProps, columnWidths[2]),
     "column 3=%@", 0, 0, "c3", 2},
    {16, sizeof(((const ChapterProps*)nullptr)->columnWidths[3]), 14, offsetof(ChapterProps, columnWidths[3]),
     "column 4=%@", 0, 0, "c4", 3},
    {17, sizeof(((const ChapterProps*)nullptr)->columnWidths[4]), 14, offsetof(ChapterProps, columnWidths[4]),
     "column 5=%@", 0, 0, "c5", 4},
    {18, sizeof(((const ChapterProps*)nullptr)->columnWidths[5]), 14, offsetof(ChapterProps, columnWidths[5]),
     "column 6=%@", 0, 0, "c6", 5},
    {19, sizeof(((const ChapterProps*)nullptr)->columnWidths[6]), 14, offsetof(ChapterProps, columnWidths[6]),
     "column 7=%@", 0, 0, "c7", 6},
    {20, sizeof(((const ChapterProps*)nullptr)->columnWidths[7]), 14, offsetof(ChapterProps, columnWidths[7]),
     "column 8=%@", 0, 0, "c8", 7},
    {21, sizeof(((const ChapterProps*)nullptr)->columnWidths[8]), 14, offsetof(ChapterProps, columnWidths[8]),
     "column 9=%@", 0, 0, "c9", 8},
    {22, sizeof(((const ChapterProps*)nullptr)->columnWidths[9]), 14, offsetof(ChapterProps, columnWidths[9]),
     "column 10=%@", 0, 0, "c10", 9},
    {23, sizeof(((const ChapterProps*)nullptr)->headerOffset), 14, offsetof(ChapterProps, headerOffset),
     "header offset=%@", 0, 0, "hoff", 0},
    {24, sizeof(((const ChapterProps*)nullptr)->footerOffset), 14, offsetof(ChapterProps, footerOffset),
     "footer offset=%@", 0, 0, "foff", 0},
    {25, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {26, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {27, sizeof(((const ChapterProps*)nullptr)->singleSpaceHeaderFooter), 2,
     offsetof(ChapterProps, singleSpaceHeaderFooter), "single-space header/footer", 0, 0, "header1", 0},
    {28, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {29, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {30, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {31, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {32, sizeof(((const ChapterProps*)nullptr)->mirrorPageNumbers), 2, offsetof(ChapterProps, mirrorPageNumbers),
     "mirror pg #=%@", 0, 0, "mirrorp", 0},
    {33, sizeof(((const ChapterProps*)nullptr)->framesAffectTextBoxes), 2,
     offsetof(ChapterProps, framesAffectTextBoxes), "frames affect text boxes", 0, 0, "framesTB", 0},
    {34, sizeof(((const ChapterProps*)nullptr)->textBoxes), 25, offsetof(ChapterProps, textBoxes), "text boxes=%d", 0,
     0, "tb", 0},
};

// Ids 0 and 1 are both empty, so the first FrameProps field, pictureIndex, sits at id 2. The
// border rows 17 to 24 use the same keys as the border rows of ParaProps and TableProps, but their
// offsets are measured inside FrameProps.
const AtomDesc atomsFrame[26] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {2, sizeof(((const FrameProps*)nullptr)->pictureIndex), 16, offsetof(FrameProps, pictureIndex), "picture=%d", 0, 0,
     "image", 0},
    {3, sizeof(((const FrameProps*)nullptr)->wrap), 10, offsetof(FrameProps, wrap), "text %@", 0, 0, "wrap", 0},
    {4, sizeof(((const FrameProps*)nullptr)->tight), 2, offsetof(FrameProps, tight), "text hugs picture", 0, 0, "tight",
     0},
    {5, sizeof(((const FrameProps*)nullptr)->yOffset), 14, offsetof(FrameProps, yOffset), "vert offset=%@", 0, 0, "y",
     0},
    {6, sizeof(((const FrameProps*)nullptr)->xOffset), 14, offsetof(FrameProps, xOffset), "horz offset=%@", 0, 0,
     "xoff", 0},
    {7, sizeof(((const FrameProps*)nullptr)->anchorPage), 18, offsetof(FrameProps, anchorPage), "page=%d", 0, 0,
     "pageanchor", 0},
    {8, sizeof(((const FrameProps*)nullptr)->anchorBookmark), 4, offsetof(FrameProps, anchorBookmark), "bookmark=%@", 0,
     0, "bookmark", 0},
    {9, sizeof(((const FrameProps*)nullptr)->top), 14, offsetof(FrameProps, top), "top=%@", 0, 0, "top", 0},
    {10, sizeof(((const FrameProps*)nullptr)->left), 14, offsetof(FrameProps, left), "left=%@", 0, 0, "left", 0},
    {11, sizeof(((const FrameProps*)nullptr)->height), 14, offsetof(FrameProps, height), "height=%@", 0, 0, "height",
     0},
    {12, sizeof(((const FrameProps*)nullptr)->width), 14, offsetof(FrameProps, width), "width=%@", 0, 0, "width", 0},
    {13, sizeof(((const FrameProps*)nullptr)->horzAnchor), 10, offsetof(FrameProps, horzAnchor), "horz anchor=%@", 0, 0,
     "xbase", 0},
    {14, sizeof(((const FrameProps*)nullptr)->horzPosition), 10, offsetof(FrameProps, horzPosition), "horz position=%@",
     0, 0, "x", 0},
    {15, sizeof(((const FrameProps*)nullptr)->vertAnchor), 10, offsetof(FrameProps, vertAnchor), "vert anchor=%@", 0, 0,
     "ybase", 0},
    {16, sizeof(((const FrameProps*)nullptr)->vertPosition), 10, offsetof(FrameProps, vertPosition), "vert position=%@",
     0, 0, "ypos", 0},
    {17, sizeof(((const FrameProps*)nullptr)->border.kind), 10, offsetof(FrameProps, border.kind), "%@", 0, 0, "btype",
     0},
    {18, sizeof(((const FrameProps*)nullptr)->border.lineStyle), 10, offsetof(FrameProps, border.lineStyle), "line=%@",
     0, 0, "bline", 0},
    {19, sizeof(((const FrameProps*)nullptr)->border.width), 15, offsetof(FrameProps, border.width), "width=%@", 0, 0,
     "bwidth", 0},
    {20, sizeof(((const FrameProps*)nullptr)->border.offset), 14, offsetof(FrameProps, border.offset), "offset=%@", 0,
     0, "boff", 0},
    {21, sizeof(((const FrameProps*)nullptr)->border.color), 9, offsetof(FrameProps, border.color), "line color=%@", 0,
     0, "color", 0},
    {22, sizeof(((const FrameProps*)nullptr)->border.backColor), 9, offsetof(FrameProps, border.backColor),
     "back color=%@", 0, 0, "back", 0},
    {23, sizeof(((const FrameProps*)nullptr)->border.thickness), 14, offsetof(FrameProps, border.thickness),
     "thickness=%@", 0, 0, "bthick", 0},
    {24, sizeof(((const FrameProps*)nullptr)->border.innerColor), 9, offsetof(FrameProps, border.innerColor),
     "inner color=%@", 0, 0, "incolor", 0},
    {25, sizeof(((const FrameProps*)nullptr)->opacity), 16, offsetof(FrameProps, opacity), "opacity=%@%%", 0, 0,
     "opacity", 0},
};

// Column widths are split into two runs: ids 15 to 24 cover subscripts 0 to 9, and ids 35 to 49
// cover subscripts 10 to 24. The id is therefore no single linear function of the subscript. The
// last value of each row carries the subscript instead; for example, id 40 is columnWidths[15]
// with last value 15. Ids 50 and 51 follow the second run.
const AtomDesc atomsTable[52] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, sizeof(((const TableProps*)nullptr)->style), 16, offsetof(TableProps, style), nullptr, 0, 0, "style", 0},
    {2, sizeof(((const TableProps*)nullptr)->titleRow), 2, offsetof(TableProps, titleRow), "title row", 0, 0,
     "titlerow", 0},
    {3, sizeof(((const TableProps*)nullptr)->keep), 2, offsetof(TableProps, keep), "keep", 0, 0, "keep", 0},
    {4, sizeof(((const TableProps*)nullptr)->alignment), 10, offsetof(TableProps, alignment), "align=%@", 0, 0, "align",
     0},
    {5, sizeof(((const TableProps*)nullptr)->columns), 16, offsetof(TableProps, columns), "columns=%d", 0, 0, "cols",
     0},
    {6, sizeof(((const TableProps*)nullptr)->top), 14, offsetof(TableProps, top), "top=%@", 0, 0, "top", 0},
    {7, sizeof(((const TableProps*)nullptr)->left), 14, offsetof(TableProps, left), "left=%@", 0, 0, "left", 0},
    {8, sizeof(((const TableProps*)nullptr)->bottom), 14, offsetof(TableProps, bottom), "bottom=%@", 0, 0, "bottom", 0},
    {9, sizeof(((const TableProps*)nullptr)->right), 14, offsetof(TableProps, right), "right=%@", 0, 0, "right", 0},
    {10, sizeof(((const TableProps*)nullptr)->cellBefore), 14, offsetof(TableProps, cellBefore), "cell before=%@", 0, 0,
     "before", 0},
    {11, sizeof(((const TableProps*)nullptr)->cellLeft), 14, offsetof(TableProps, cellLeft), "cell left=%@", 0, 0,
     "cleft", 0},
    {12, sizeof(((const TableProps*)nullptr)->cellAfter), 14, offsetof(TableProps, cellAfter), "cell after=%@", 0, 0,
     "after", 0},
    {13, sizeof(((const TableProps*)nullptr)->cellRight), 14, offsetof(TableProps, cellRight), "cell right=%@", 0, 0,
     "cright", 0},
    {14, sizeof(((const TableProps*)nullptr)->rowHeight), 12, offsetof(TableProps, rowHeight), "height=%@", 0, 0,
     "height", 0},
    {15, sizeof(((const TableProps*)nullptr)->columnWidths[0]), 14, offsetof(TableProps, columnWidths[0]),
     "column 1=%@", 0, 0, "c1", 0},
    {16, sizeof(((const TableProps*)nullptr)->columnWidths[1]), 14, offsetof(TableProps, columnWidths[1]),
     "column 2=%@", 0, 0, "c2", 1},
    {17, sizeof(((const TableProps*)nullptr)->columnWidths[2]), 14, offsetof(TableProps, columnWidths[2]),
     "column 3=%@", 0, 0, "c3", 2},
    {18, sizeof(((const TableProps*)nullptr)->columnWidths[3]), 14, offsetof(TableProps, columnWidths[3]),
     "column 4=%@", 0, 0, "c4", 3},
    {19, sizeof(((const TableProps*)nullptr)->columnWidths[4]), 14, offsetof(TableProps, columnWidths[4]),
     "column 5=%@", 0, 0, "c5", 4},
    {20, sizeof(((const TableProps*)nullptr)->columnWidths[5]), 14, offsetof(TableProps, columnWidths[5]),
     "column 6=%@", 0, 0, "c6", 5},
    {21, sizeof(((const TableProps*)nullptr)->columnWidths[6]), 14, offsetof(TableProps, columnWidths[6]),
     "column 7=%@", 0, 0, "c7", 6},
    {22, sizeof(((const TableProps*)nullptr)->columnWidths[7]), 14, offsetof(TableProps, columnWidths[7]),
     "column 8=%@", 0, 0, "c8", 7},
    {23, sizeof(((const TableProps*)nullptr)->columnWidths[8]), 14, offsetof(TableProps, columnWidths[8]),
     "column 9=%@", 0, 0, "c9", 8},
    {24, sizeof(((const TableProps*)nullptr)->columnWidths[9]), 14, offsetof(TableProps, columnWidths[9]),
     "column 10=%@", 0, 0, "c10", 9},
    {25, sizeof(((const TableProps*)nullptr)->border.kind), 10, offsetof(TableProps, border.kind), "%@", 0, 0, "btype",
     0},
    {26, sizeof(((const TableProps*)nullptr)->border.lineStyle), 10, offsetof(TableProps, border.lineStyle), "line=%@",
     0, 0, "bline", 0},
    {27, sizeof(((const TableProps*)nullptr)->border.width), 15, offsetof(TableProps, border.width), "width=%@", 0, 0,
     "bwidth", 0},
    {28, sizeof(((const TableProps*)nullptr)->border.offset), 14, offsetof(TableProps, border.offset), "offset=%@", 0,
     0, "boff", 0},
    {29, sizeof(((const TableProps*)nullptr)->border.color), 9, offsetof(TableProps, border.color), "line color=%@", 0,
     0, "color", 0},
    {30, sizeof(((const TableProps*)nullptr)->border.backColor), 9, offsetof(TableProps, border.backColor),
     "back color=%@", 0, 0, "back", 0},
    {31, sizeof(((const TableProps*)nullptr)->border.thickness), 14, offsetof(TableProps, border.thickness),
     "thickness=%@", 0, 0, "bthick", 0},
    {32, sizeof(((const TableProps*)nullptr)->border.innerColor), 9, offsetof(TableProps, border.innerColor),
     "inner color=%@", 0, 0, "incolor", 0},
    {33, sizeof(((const TableProps*)nullptr)->insideOnly), 2, offsetof(TableProps, insideOnly), "interior spacing", 0,
     0, "insideonly", 0},
    {34, sizeof(((const TableProps*)nullptr)->autoFit), 2, offsetof(TableProps, autoFit), "auto-fit", 0, 0, "autofit",
     0},
    {35, sizeof(((const TableProps*)nullptr)->columnWidths[10]), 14, offsetof(TableProps, columnWidths[10]),
     "column 11=%@", 0, 0, "c11", 10},
    {36, sizeof(((const TableProps*)nullptr)->columnWidths[11]), 14, offsetof(TableProps, columnWidths[11]),
     "column 12=%@", 0, 0, "c12", 11},
    {37, sizeof(((const TableProps*)nullptr)->columnWidths[12]), 14, offsetof(TableProps, columnWidths[12]),
     "column 13=%@", 0, 0, "c13", 12},
    {38, sizeof(((const TableProps*)nullptr)->columnWidths[13]), 14, offsetof(TableProps, columnWidths[13]),
     "column 14=%@", 0, 0, "c14", 13},
    {39, sizeof(((const TableProps*)nullptr)->columnWidths[14]), 14, offsetof(TableProps, columnWidths[14]),
     "column 15=%@", 0, 0, "c15", 14},
    {40, sizeof(((const TableProps*)nullptr)->columnWidths[15]), 14, offsetof(TableProps, columnWidths[15]),
     "column 16=%@", 0, 0, "c16", 15},
    {41, sizeof(((const TableProps*)nullptr)->columnWidths[16]), 14, offsetof(TableProps, columnWidths[16]),
     "column 17=%@", 0, 0, "c17", 16},
    {42, sizeof(((const TableProps*)nullptr)->columnWidths[17]), 14, offsetof(TableProps, columnWidths[17]),
     "column 18=%@", 0, 0, "c18", 17},
    {43, sizeof(((const TableProps*)nullptr)->columnWidths[18]), 14, offsetof(TableProps, columnWidths[18]),
     "column 19=%@", 0, 0, "c19", 18},
    {44, sizeof(((const TableProps*)nullptr)->columnWidths[19]), 14, offsetof(TableProps, columnWidths[19]),
     "column 20=%@", 0, 0, "c20", 19},
    {45, sizeof(((const TableProps*)nullptr)->columnWidths[20]), 14, offsetof(TableProps, columnWidths[20]),
     "column 21=%@", 0, 0, "c21", 20},
    {46, sizeof(((const TableProps*)nullptr)->columnWidths[21]), 14, offsetof(TableProps, columnWidths[21]),
     "column 22=%@", 0, 0, "c22", 21},
    {47, sizeof(((const TableProps*)nullptr)->columnWidths[22]), 14, offsetof(TableProps, columnWidths[22]),
     "column 23=%@", 0, 0, "c23", 22},
    {48, sizeof(((const TableProps*)nullptr)->columnWidths[23]), 14, offsetof(TableProps, columnWidths[23]),
     "column 24=%@", 0, 0, "c24", 23},
    {49, sizeof(((const TableProps*)nullptr)->columnWidths[24]), 14, offsetof(TableProps, columnWidths[24]),
     "column 25=%@", 0, 0, "c25", 24},
    {50, sizeof(((const TableProps*)nullptr)->stripe), 2, offsetof(TableProps, stripe), "stripe", 0, 0, "stripe", 0},
    {51, sizeof(((const TableProps*)nullptr)->stripeColor), 9, offsetof(TableProps, stripeColor), "stripe color=%@", 0,
     0, "stripecolor", 0},
};

// The nine marker rows, ids 5 to 13, all share the key "mark". They differ only in the member's
// subscript and in the last value (0 to 8). AtomStoredKey therefore returns the same number for
// all nine, and only the last value tells them apart.
const AtomDesc atomsList[14] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, sizeof(((const ListProps*)nullptr)->style), 16, offsetof(ListProps, style), nullptr, 0, 0, "style", 0},
    {2, sizeof(((const ListProps*)nullptr)->showAllLevels), 2, offsetof(ListProps, showAllLevels), "show all levels", 0,
     0, "levels", 0},
    {3, sizeof(((const ListProps*)nullptr)->flushLeft), 2, offsetof(ListProps, flushLeft), "flush left", 0, 0, "left",
     0},
    {4, sizeof(((const ListProps*)nullptr)->indent), 14, offsetof(ListProps, indent), "indent=%@", 0, 0, "indent", 0},
    {5, sizeof(((const ListProps*)nullptr)->markers[0]), 13, offsetof(ListProps, markers[0]), "marker 1=%@", 0, 0,
     "mark", 0},
    {6, sizeof(((const ListProps*)nullptr)->markers[1]), 13, offsetof(ListProps, markers[1]), "marker 2=%@", 0, 0,
     "mark", 1},
    {7, sizeof(((const ListProps*)nullptr)->markers[2]), 13, offsetof(ListProps, markers[2]), "marker 3=%@", 0, 0,
     "mark", 2},
    {8, sizeof(((const ListProps*)nullptr)->markers[3]), 13, offsetof(ListProps, markers[3]), "marker 4=%@", 0, 0,
     "mark", 3},
    {9, sizeof(((const ListProps*)nullptr)->markers[4]), 13, offsetof(ListProps, markers[4]), "marker 5=%@", 0, 0,
     "mark", 4},
    {10, sizeof(((const ListProps*)nullptr)->markers[5]), 13, offsetof(ListProps, markers[5]), "marker 6=%@", 0, 0,
     "mark", 5},
    {11, sizeof(((const ListProps*)nullptr)->markers[6]), 13, offsetof(ListProps, markers[6]), "marker 7=%@", 0, 0,
     "mark", 6},
    {12, sizeof(((const ListProps*)nullptr)->markers[7]), 13, offsetof(ListProps, markers[7]), "marker 8=%@", 0, 0,
     "mark", 7},
    {13, sizeof(((const ListProps*)nullptr)->markers[8]), 13, offsetof(ListProps, markers[8]), "marker 9=%@", 0, 0,
     "mark", 8},
};

// These are the same eight fields as the border.* rows in the paragraph, frame and table tables,
// with the same keys. Here the ids run 1 to 8, and the offsets count from the start of a
// BorderBlock rather than from the struct that contains one.
const AtomDesc atomsBorder[9] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, sizeof(((const BorderBlock*)nullptr)->kind), 10, offsetof(BorderBlock, kind), "%@", 0, 0, "btype", 0},
    {2, sizeof(((const BorderBlock*)nullptr)->lineStyle), 10, offsetof(BorderBlock, lineStyle), "line=%@", 0, 0,
     "bline", 0},
    {3, sizeof(((const BorderBlock*)nullptr)->width), 15, offsetof(BorderBlock, width), "width=%@", 0, 0, "bwidth", 0},
    {4, sizeof(((const BorderBlock*)nullptr)->offset), 14, offsetof(BorderBlock, offset), "offset=%@", 0, 0, "boff", 0},
    {5, sizeof(((const BorderBlock*)nullptr)->color), 9, offsetof(BorderBlock, color), "line color=%@", 0, 0, "color",
     0},
    {6, sizeof(((const BorderBlock*)nullptr)->backColor), 9, offsetof(BorderBlock, backColor), "back color=%@", 0, 0,
     "back", 0},
    {7, sizeof(((const BorderBlock*)nullptr)->thickness), 14, offsetof(BorderBlock, thickness), "thickness=%@", 0, 0,
     "bthick", 0},
    {8, sizeof(((const BorderBlock*)nullptr)->innerColor), 9, offsetof(BorderBlock, innerColor), "inner color=%@", 0, 0,
     "incolor", 0},
};

// Every row in this table has a null format, so none carries a display text. Row 14 also has a
// null key, so AtomStoredKey gives it 0 just as it does for the empty rows 0 and 15 to 17.
const AtomDesc atomsDoc[35] = {
    {0, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {1, sizeof(((const DocProps*)nullptr)->defaultTab), 14, offsetof(DocProps, defaultTab), nullptr, 0, 0, "deftab", 0},
    {2, sizeof(((const DocProps*)nullptr)->gutter), 14, offsetof(DocProps, gutter), nullptr, 0, 0, "gutter", 0},
    {3, sizeof(((const DocProps*)nullptr)->firstPageNumber), 16, offsetof(DocProps, firstPageNumber), nullptr, 0, 0,
     "pagenum", 0},
    {4, sizeof(((const DocProps*)nullptr)->facingPages), 2, offsetof(DocProps, facingPages), nullptr, 0, 0, "mirrorh",
     0},
    {5, sizeof(((const DocProps*)nullptr)->mirrorMargins), 2, offsetof(DocProps, mirrorMargins), nullptr, 0, 0,
     "mirrorl", 0},
    {6, sizeof(((const DocProps*)nullptr)->ignoreMargins), 2, offsetof(DocProps, ignoreMargins), nullptr, 0, 0,
     "ignorem", 0},
    {7, sizeof(((const DocProps*)nullptr)->widowControl), 2, offsetof(DocProps, widowControl), nullptr, 0, 0, "widow",
     0},
    {8, sizeof(((const DocProps*)nullptr)->noConversion), 2, offsetof(DocProps, noConversion), nullptr, 0, 0, "noconv",
     0},
    {9, sizeof(((const DocProps*)nullptr)->noPrint), 2, offsetof(DocProps, noPrint), nullptr, 0, 0, "nixprint", 0},
    {10, sizeof(((const DocProps*)nullptr)->noBackground), 2, offsetof(DocProps, noBackground), nullptr, 0, 0, "noback",
     0},
    {11, sizeof(((const DocProps*)nullptr)->btColor), 9, offsetof(DocProps, btColor), nullptr, 0, 0, "btcolor", 0},
    {12, sizeof(((const DocProps*)nullptr)->noTypographicQuotes), 2, offsetof(DocProps, noTypographicQuotes), nullptr,
     0, 0, "noquotes", 0},
    {13, sizeof(((const DocProps*)nullptr)->makeBackup), 2, offsetof(DocProps, makeBackup), nullptr, 0, 0, "backup", 0},
    {14, sizeof(((const DocProps*)nullptr)->enum14), 10, offsetof(DocProps, enum14), nullptr, 0, 0, nullptr, 0},
    {15, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {16, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {17, 0, 0, 0, nullptr, 0, 0, nullptr, 0},
    {18, sizeof(((const DocProps*)nullptr)->noEmptyHeader), 2, offsetof(DocProps, noEmptyHeader), nullptr, 0, 0,
     "hdrempty", 0},
    {19, sizeof(((const DocProps*)nullptr)->noDocumentWrap), 2, offsetof(DocProps, noDocumentWrap), nullptr, 0, 0,
     "nowrap", 0},
    {20, sizeof(((const DocProps*)nullptr)->topMargin), 14, offsetof(DocProps, topMargin), nullptr, 0, 0, "top", 0},
    {21, sizeof(((const DocProps*)nullptr)->leftMargin), 14, offsetof(DocProps, leftMargin), nullptr, 0, 0, "left", 0},
    {22, sizeof(((const DocProps*)nullptr)->bottomMargin), 14, offsetof(DocProps, bottomMargin), nullptr, 0, 0,
     "bottom", 0},
    {23, sizeof(((const DocProps*)nullptr)->rightMargin), 14, offsetof(DocProps, rightMargin), nullptr, 0, 0, "right",
     0},
    {24, sizeof(((const DocProps*)nullptr)->headerPush), 2, offsetof(DocProps, headerPush), nullptr, 0, 0, "hpush", 0},
    {25, sizeof(((const DocProps*)nullptr)->footerPush), 2, offsetof(DocProps, footerPush), nullptr, 0, 0, "fpush", 0},
    {26, sizeof(((const DocProps*)nullptr)->noPreview), 2, offsetof(DocProps, noPreview), nullptr, 0, 0, "nopreview",
     0},
    {27, sizeof(((const DocProps*)nullptr)->backColor), 9, offsetof(DocProps, backColor), nullptr, 0, 0, "back", 0},
    {28, sizeof(((const DocProps*)nullptr)->backPicture), 16, offsetof(DocProps, backPicture), nullptr, 0, 0, "image",
     0},
    {29, sizeof(((const DocProps*)nullptr)->tileBackground), 2, offsetof(DocProps, tileBackground), nullptr, 0, 0,
     "tile", 0},
    {30, sizeof(((const DocProps*)nullptr)->fillPage), 2, offsetof(DocProps, fillPage), nullptr, 0, 0, "fill", 0},
    {31, sizeof(((const DocProps*)nullptr)->backOpacity), 16, offsetof(DocProps, backOpacity), nullptr, 0, 0, "opacity",
     0},
    {32, sizeof(((const DocProps*)nullptr)->noSpelling), 2, offsetof(DocProps, noSpelling), nullptr, 0, 0, "nospell",
     0},
    {33, sizeof(((const DocProps*)nullptr)->backScale), 16, offsetof(DocProps, backScale), nullptr, 0, 0, "scale", 0},
    {34, sizeof(((const DocProps*)nullptr)->hideBookmarks), 2, offsetof(DocProps, hideBookmarks), nullptr, 0, 0,
     "hidebmk", 0},
};
// In each of these word lists a name's position is the value that EnumAtomValueForString returns
// for it. Inserting or reordering a name therefore shifts the value of every name after it.
const char* const underlineNames[] = {"None", "Single", "Word", "Double", "Dotted", "Dashed", "Thick"};
// Five entries, indexed 0 to 4; "none" is at index 0, so it also shares the value 0 that
// EnumAtomValueForString returns for an unmatched name.
const char* const capsNames[] = {"none", "upper", "lower", "small", "first"};
// Matching ignores case, so "CENTER" maps to 1 and "Right" to 3.
const char* const alignNames[] = {"left", "center", "justify", "right"};
// Sixteen entries, indexed 0 to 15. Combined kinds such as "Box+between" are whole words in this
// list and are compared as complete strings, not split at the plus sign.
const char* const borderKindNames[] = {"None",
                                       "Left",
                                       "Right",
                                       "Left+right",
                                       "Top",
                                       "Bottom",
                                       "Top+bottom",
                                       "Box",
                                       "Between",
                                       "Box+between",
                                       "Box+row1",
                                       "Box+column1",
                                       "Box+row1+column1",
                                       "Row1",
                                       "Row1box+between",
                                       "Row1+columns"};
// Seven entries; "Single" is at index 0, so an unmatched name comes back as the same value as
// "Single".
const char* const borderLineNames[] = {"Single", "Double", "Dots", "Dashes", "Serrated", "Scallops", "Gradient"};
// Five entries, indexed 0 to 4, with "page" at index 0.
const char* const chapterStartNames[] = {"page", "column", "even", "odd", "same"};
// Eleven entries, indexed 0 to 10, with "none" at index 0.
const char* const pagePositionNames[] = {"none", "tl", "tc", "tr", "ti", "to", "bl", "bc", "br", "bi", "bo"};
// These entries are compared as text and never parsed as numbers, so "16" matches only the string
// "16" and gives index 9.
const char* const numberFormatNames[] = {"1", "ru", "rl", "au", "al", "o", "ot", "c", "s", "16", "8", "2"};
// Eight entries, indexed 0 to 7; "overlap" at index 0 also stands for any name that does not
// match.
const char* const frameWrapNames[] = {"overlap", "underlay", "avoid", "wider", "left", "right", "inside", "outside"};
// Only two entries, so the values used for this word list are 0 and 1.
const char* const frameAnchorNames[] = {"Margin", "Page"};
// Six entries, indexed 0 to 5, with "Left" at index 0.
const char* const frameHorzNames[] = {"Left", "Center", "Right", "Absolute", "Inside", "Outside"};
// Four entries, indexed 0 to 3, with "Top" at index 0.
const char* const frameVertNames[] = {"Top", "Center", "Bottom", "Absolute"};
// Five entries; "undef" at index 0 shares its value with any unmatched name.
const char* const markerKindNames[] = {"undef", "bullet", "check", "#", "pic"};

// The parameter is a reference to an array, so N is deduced from the array's real length and the
// stored count cannot drift from the list. Passing a plain pointer would not compile.
template <size_t N>
constexpr EnumWords enumWords(const char* const (&words)[N]) {
  // N is a size_t and is narrowed to uint32_t; the word lists are short enough that the value is
  // kept.
  return EnumWords{words, static_cast<uint32_t>(N)};
}

}  // namespace

// Each global pairs a word list with its length, ready to pass as names and count to
// EnumAtomValueForString. Being const at namespace scope, these have internal linkage unless an
// earlier extern declaration gives them external linkage.
const EnumWords g_underlineWords = enumWords(underlineNames);
const EnumWords g_capsWords = enumWords(capsNames);
const EnumWords g_alignWords = enumWords(alignNames);
const EnumWords g_borderKindWords = enumWords(borderKindNames);
const EnumWords g_borderLineWords = enumWords(borderLineNames);
const EnumWords g_chapterStartWords = enumWords(chapterStartNames);
const EnumWords g_pagePositionWords = enumWords(pagePositionNames);
const EnumWords g_numberFormatWords = enumWords(numberFormatNames);
const EnumWords g_frameWrapWords = enumWords(frameWrapNames);
const EnumWords g_frameAnchorWords = enumWords(frameAnchorNames);
const EnumWords g_frameHorzPositionWords = enumWords(frameHorzNames);
const EnumWords g_frameVertPositionWords = enumWords(frameVertNames);
const EnumWords g_markerKindWords = enumWords(markerKindNames);

// The function returns the row array for a property kind and writes its row count through count.
// For example, kParaPropsKind gives atomsPara and 39. An unknown kind gives nullptr and a count of
// 0, so a caller that loops up to the count does nothing.
const AtomDesc* AtomTable(uint32_t kind, uint32_t* count) {
  const AtomDesc* table = nullptr;
  uint32_t n = 0;
  switch (kind) {
    case kCharPropsKind:
      // The comma operator makes both assignments in one statement, and std::size takes the count
      // from the array's bound, so count and table always agree.
      table = atomsChar, n = std::size(atomsChar);
      break;
    case kParaPropsKind:
      table = atomsPara, n = std::size(atomsPara);
      break;
    case kChapterPropsKind:
      table = atomsChapter, n = std::size(atomsChapter);
      break;
    case kFramePropsKind:
      table = atomsFrame, n = std::size(atomsFrame);
      break;
    case kTablePropsKind:
      table = atomsTable, n = std::size(atomsTable);
      break;
    case kListPropsKind:
      table = atomsList, n = std::size(atomsList);
      break;
    case kBorderPropsKind:
      table = atomsBorder, n = std::size(atomsBorder);
      break;
    case kDocPropsKind:
      table = atomsDoc, n = std::size(atomsDoc);
      break;
    // Any other kind leaves table at nullptr and n at 0.
    default:
      break;
  }
  // The count pointer is optional; with nullptr, only the table is returned.
  if (count) *count = n;
  return table;
}

// The function turns a row's key into the engine's tag number. Rows with no key, such as the empty
// rows or CharProps row 6, give 0. Rows that share a key, such as the nine list markers, give the
// same number.
uint32_t AtomStoredKey(const AtomDesc& atom) { return atom.key ? EngineTagNumber(atom.key) : 0; }

// The function returns the index of the first entry in names, among the first count entries, that
// matches name, comparing without regard to case. For example, "Box" against g_borderKindWords
// gives 7. With count 0 the loop does not run and the result is 0.
uint32_t EnumAtomValueForString(const QString* name, const char* const* names, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // A null pointer or a null QString matches only a null entry in names. None of the word lists
    // above holds a null entry, so with them such a name falls through to the final return of 0.
    if (!name || name->isNull()) {
      if (!names[i]) return i;
      continue;
    }
    // A null entry is skipped here, so only a null name can match it. The QLatin1String wrapper
    // compares the C string without building a QString.
    if (names[i] && name->compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return i;
  }
  // No match also gives 0, the same value as a match at index 0. With alignNames, an unknown word
  // and "left" both give 0.
  return 0;
}
