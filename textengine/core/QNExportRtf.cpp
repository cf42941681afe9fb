// The RTF exporter: one writer record per export, plain functions over it.

#include "QNExportRtf.h"
#include "QNReader.h"

#include "QNEngine.h"
#include "QNExportText.h"
#include "QNKnot.h"
#include "QNMolecule.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "Kolor.h"

#include <QBuffer>
#include <QImage>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Emission kinds of an atom.
enum RtfEmit : uint8_t {
  // kRtfFlag writes the bare word for a nonzero value and word0 for zero. kRtfInvertedFlag writes
  // the bare word for zero and word1 otherwise. kRtfTwips converts EMU to twips. The other kinds
  // with a word write the value as it is.
  kRtfNone = 0,
  kRtfFlag = 2,
  kRtfInvertedFlag = 3,
  kRtfLineStyle = 5,
  kRtfBorderKind = 6,
  kRtfLineWidth = 7,
  kRtfColour = 9,
  kRtfTwips = 15,
  kRtfNumber = 16,
  kRtfPageFormat = 17,
  kRtfSpecial = 22,
};

// id is the atom's index in its props kind's atom table, and emit is an RtfEmit kind.
struct RtfAtomWord {
  uint8_t id;
  const char* word;  // nullptr: special atoms name their words themselves
  uint8_t emit;
};

// The RTF words of each property kind's atoms (atoms not listed are not written).
const RtfAtomWord rtfCharWords[] = {
    {1, "cs", kRtfNumber},
    {3, "b", kRtfFlag},
    {4, "i", kRtfFlag},
    {5, nullptr, kRtfSpecial},
    {7, nullptr, kRtfSpecial},
    {8, "outl", kRtfFlag},
    {9, "strike", kRtfFlag},
    {10, nullptr, kRtfSpecial},
    {11, "f", kRtfNumber},
    {12, nullptr, kRtfSpecial},
    {13, nullptr, kRtfSpecial},
    {14, nullptr, kRtfSpecial},
    {15, "cf", kRtfColour},
    {16, "cb", kRtfColour},
    {17, "shad", kRtfFlag},
    {18, "qntrnolink", kRtfFlag},
    {21, "qntrunleaded", kRtfFlag},
};
const RtfAtomWord rtfParaWords[] = {
    {1, "s", kRtfNumber},          {3, nullptr, kRtfSpecial},       {4, "dropcapli", kRtfNumber},
    {6, "pagebb", kRtfFlag},       {7, "qntrbotpg", kRtfFlag},      {8, "keep", kRtfFlag},
    {9, "keepn", kRtfFlag},        {10, "qntrbig", kRtfFlag},       {11, nullptr, kRtfSpecial},
    {12, "qntrlcrt", kRtfFlag},    {17, "fi", kRtfTwips},           {18, "li", kRtfTwips},
    {19, "ri", kRtfTwips},         {20, "sb", kRtfTwips},           {21, "sa", kRtfTwips},
    {22, "sl", kRtfTwips},         {23, nullptr, kRtfSpecial},      {24, nullptr, kRtfSpecial},
    {25, nullptr, kRtfBorderKind}, {26, nullptr, kRtfLineStyle},    {27, nullptr, kRtfLineWidth},
    {28, "brsp", kRtfTwips},       {29, "brdrcf", kRtfColour},      {30, "cfpat", kRtfColour},
    {34, "noproof", kRtfFlag},     {35, "qntrbdrthick", kRtfTwips}, {36, "qntrbdrinner", kRtfColour},
    {37, nullptr, kRtfSpecial},    {38, "qntrchecked", kRtfFlag},
};
// Chapter atoms 13 to 22 are written by RtfEmitSpecial as colno/colw pairs, column 0 first.
const RtfAtomWord rtfChapterWords[] = {
    {1, "ds", kRtfNumber},          {2, nullptr, kRtfSpecial},
    {3, "titlepg", kRtfFlag},       {5, "nocolbal", kRtfInvertedFlag},
    {6, nullptr, kRtfSpecial},      {7, nullptr, kRtfPageFormat},
    {8, "pgnstarts", kRtfNumber},   {9, "cols", kRtfNumber},
    {10, "linebetcol", kRtfFlag},   {12, "colsx", kRtfTwips},
    {13, nullptr, kRtfSpecial},     {14, nullptr, kRtfSpecial},
    {15, nullptr, kRtfSpecial},     {16, nullptr, kRtfSpecial},
    {17, nullptr, kRtfSpecial},     {18, nullptr, kRtfSpecial},
    {19, nullptr, kRtfSpecial},     {20, nullptr, kRtfSpecial},
    {21, nullptr, kRtfSpecial},     {22, nullptr, kRtfSpecial},
    {23, "headery", kRtfTwips},     {24, "footery", kRtfTwips},
    {27, "qntrnodblhdr", kRtfFlag}, {33, "qntrfrtb", kRtfFlag},
};
const RtfAtomWord rtfFrameWords[] = {
    {5, "dfrmtxty", kRtfTwips},       {6, "dfrmtxtx", kRtfTwips},
    {7, "qntrfpage", kRtfNumber},     {11, "absh", kRtfTwips},
    {12, "absw", kRtfTwips},          {17, nullptr, kRtfBorderKind},
    {18, nullptr, kRtfLineStyle},     {19, nullptr, kRtfLineWidth},
    {20, "brsp", kRtfTwips},          {21, "brdrcf", kRtfColour},
    {22, "cfpat", kRtfColour},        {23, "qntrbdrthick", kRtfTwips},
    {24, "qntrbdrinner", kRtfColour}, {25, "qntrfrpopacity", kRtfNumber},
};
const RtfAtomWord rtfTableWords[] = {
    {1, "qntrts", kRtfNumber},       {2, "trhdr", kRtfFlag},
    {3, "qntrtblkeep", kRtfFlag},    {4, nullptr, kRtfSpecial},
    {5, "cols", kRtfNumber},         {6, "qntrtbltop", kRtfTwips},
    {7, "trleft", kRtfTwips},        {8, "qntrtblbottom", kRtfTwips},
    {9, "qntrtblright", kRtfTwips},  {10, "qntrcellt", kRtfTwips},
    {11, "qntrcelll", kRtfTwips},    {12, "qntrcellb", kRtfTwips},
    {13, "qntrcellr", kRtfTwips},    {14, "qntrtblline", kRtfTwips},
    {25, nullptr, kRtfBorderKind},   {26, nullptr, kRtfLineStyle},
    {27, nullptr, kRtfLineWidth},    {28, "brsp", kRtfTwips},
    {29, "brdrcf", kRtfColour},      {30, "cfpat", kRtfColour},
    {31, "qntrbdrthick", kRtfTwips}, {32, "qntrbdrinner", kRtfColour},
    {33, "qntrinside", kRtfFlag},    {34, "qntrautotbl", kRtfFlag},
    {50, "qntrstripe", kRtfFlag},    {51, "qntrstripeclr", kRtfColour},
};
const RtfAtomWord rtfBorderWords[] = {
    {1, nullptr, kRtfBorderKind},   {2, nullptr, kRtfLineStyle},     {3, nullptr, kRtfLineWidth},
    {4, "brsp", kRtfTwips},         {5, "brdrcf", kRtfColour},       {6, "cfpat", kRtfColour},
    {7, "qntrbdrthick", kRtfTwips}, {8, "qntrbdrinner", kRtfColour},
};
const RtfAtomWord rtfDocWords[] = {
    {1, "deftab", kRtfTwips},         {2, "gutter", kRtfTwips},          {3, "pgnstart", kRtfNumber},
    {4, "facingp", kRtfFlag},         {5, "margmirror", kRtfFlag},       {6, "qntrignoremarg", kRtfFlag},
    {7, "widowctrl", kRtfFlag},       {8, "qntrnoconv", kRtfFlag},       {10, "qntrnoback", kRtfFlag},
    {11, "qntrbtcolor", kRtfColour},  {12, "qntrnoquote", kRtfFlag},     {13, "makebackup", kRtfFlag},
    {18, "qntrnoemptyhdr", kRtfFlag}, {19, "qntrnodocwrap", kRtfFlag},   {20, nullptr, kRtfSpecial},
    {21, "margl", kRtfTwips},         {22, nullptr, kRtfSpecial},        {23, "margr", kRtfTwips},
    {26, "qntrnopreview", kRtfFlag},  {27, "qntrbackclr", kRtfColour},   {28, nullptr, kRtfSpecial},
    {29, "qntrtileback", kRtfFlag},   {30, "qntrfillpage", kRtfFlag},    {31, "qntrbackopacity", kRtfNumber},
    {32, "qntrnospell", kRtfFlag},    {33, "qntrbackscale", kRtfNumber}, {34, "qntrhidebmk", kRtfFlag},
};

// This is a linear search, and the first entry with the id wins.
template <size_t N>
const RtfAtomWord* RtfFind(const RtfAtomWord (&table)[N], uint32_t id) {
  for (const RtfAtomWord& w : table)
    if (w.id == id) return &w;
  return nullptr;
}

// An unknown props kind gives null, so none of its atoms are written.
const RtfAtomWord* RtfWordForAtom(uint32_t kind, uint32_t id) {
  switch (kind) {
    case kCharPropsKind:
      return RtfFind(rtfCharWords, id);
    case kParaPropsKind:
      return RtfFind(rtfParaWords, id);
    case kChapterPropsKind:
      return RtfFind(rtfChapterWords, id);
    case kFramePropsKind:
      return RtfFind(rtfFrameWords, id);
    case kTablePropsKind:
      return RtfFind(rtfTableWords, id);
    case kBorderPropsKind:
      return RtfFind(rtfBorderWords, id);
    case kDocPropsKind:
      return RtfFind(rtfDocWords, id);
    default:
      return nullptr;
  }
}

// Word lists indexed by value; values past a list take its fallback.
const char* RtfPick(const char* const* words, uint32_t count, uint32_t value, const char* fallback) {
  // Example: rtfAligns with value 5 is past its four words, so the fallback "\\ql" is written.
  return value < count ? words[value] : fallback;
}
const char* const rtfLineStyles[] = {"\\brdrs",      "\\brdrdb",   "\\brdrdot",    "\\brdrdash",
                                     "\\brdrwavydb", "\\brdrwavy", "\\qntrbdrgrad"};
const char* const rtfBorderKinds[] = {"\\brdrnil",
                                      "\\brdrl",
                                      "\\brdrr",
                                      "\\brdrl\\qntrbdrlr",
                                      "\\brdrt",
                                      "\\brdrt",
                                      "\\brdrb\\qntrbdrtb",
                                      "\\box",
                                      "\\brdrbtw",
                                      "\\brdrbtw\\box",
                                      "\\box\\qntrbdrrow",
                                      "\\box\\qntrbdrcol",
                                      "\\box\\qntrbdrrowcol",
                                      "\\brdrbtw\\qntrbdrrowone",
                                      "\\brdrbtw\\qntrbdrrowoneb",
                                      "\\brdrbtw\\qntrbdrrowcols"};
const char* const rtfCaps[] = {"\\qntrnocap", "\\caps", "\\qntrlower", "\\scaps", "\\qntrtitlecap"};
const char* const rtfUnderlines[] = {"\\ulnone", "\\ul", "\\ulw", "\\uldb", "\\uld", "\\uldash", "\\ulth"};
const char* const rtfLeaders[] = {"", "\\tldot", "\\tlhyph", "\\tleq", "\\tlul", "\\tlth"};
const char* const rtfTabAligns[] = {"", "\\tqc", "\\tqr", "\\tqdec"};
const char* const rtfAligns[] = {"\\ql", "\\qc", "\\qj", "\\qr"};
const char* const rtfSectionBreaks[] = {"\\sbkpage", "\\sbkcol", "\\sbkeven", "\\sbkodd", "\\sbknone"};
const char* const rtfTableAligns[] = {"\\trql", "\\trqc", "\\trql", "\\trqr"};
const char* const rtfPicturePlaces[] = {"\\qntrpict", "\\qntrpicb", "\\qntrpicc", ""};
const char* const rtfPageFormats[] = {"\\pgndec",    "\\pgnucrm",   "\\pgnlcrm",      "\\pgnucltr",
                                      "\\pgnlcltr",  "\\qntrncord", "\\qntrncordtxt", "\\qntrnccardtxt",
                                      "\\qntrncchi", "\\qntrnchex", "\\qntrncoct",    "\\qntrncbin"};
// This overload takes its count from the array's size.
template <size_t N>
const char* RtfPick(const char* const (&words)[N], uint32_t value, const char* fallback) {
  return RtfPick(words, static_cast<uint32_t>(N), value, fallback);
}

// Knots nest inside table cells; deeper than this, a cell's text is written without its tables.
constexpr int kRtfMaxDepth = 8;
constexpr uint32_t kRtfNormalTable = 0;  // style number of the tables' own normal record

// One record per export: the output, the colour table, and the formatting state that control words
// have already set.
struct RtfWriter {
  QString out;
  // Colours in order of registration; a colour's position is its colour-table number. Entry 0 is
  // written as the table's empty first slot, so only entries from 1 get red/green/blue words.
  std::vector<Kolor> colours;
  bool tablesMade = false;
  // The stretch now being written. Cells and header parts swap it for their own range and put it
  // back.
  DocRange range{};
  Pane* pane = nullptr;
  // curPara and curChar are the wanted props. paraBase and charBase are what the output already
  // states. savedCharBase is the paragraph style's char props, which closing a run group returns
  // to.
  Props curPara{}, curChar{}, paraBase{}, charBase{}, savedCharBase{};
  // The number of open run groups, which RtfCloseGroups unwinds.
  int groupDepth = 0;
  uint32_t options = 0;
  // YES when the output ends in a control word, so the next plain character needs a space as its
  // delimiter.
  bool pending = false;
  bool inTable = false;
  // The nesting of RtfEmitText calls (cells, header parts), limited by kRtfMaxDepth.
  int depth = 0;
};

// ---- Writing words, values and text ----

void RtfWord(RtfWriter* w, const char* word) {
  // A control word leaves pending set, so plain text after it gets its space.
  w->out += QLatin1Char('\\');
  w->out += QLatin1String(word);
  w->pending = true;
}

// Words given with their backslashes ("\\b\\i"); nothing for an empty text.
void RtfWords(RtfWriter* w, const char* words) {
  // A null or empty text writes nothing and leaves pending as it was.
  if (!words || !*words) return;
  w->out += QLatin1String(words);
  w->pending = true;
}

// Digits also end in a control word, so pending stays set.
void RtfNumber(RtfWriter* w, int64_t value) {
  w->out += QString::number(value);
  w->pending = true;
}

// There are 12700 EMU per point and 20 twips per point. Example: 914400 EMU is 72 pt, which is
// 1440 twips. The float result is truncated toward zero.
int32_t RtfTwips(int32_t emu) { return static_cast<int32_t>(static_cast<float>(emu) / 12700.0f * 20.0f); }

void RtfWordValue(RtfWriter* w, const char* word, int32_t value, uint8_t emit) {
  RtfWord(w, word);
  switch (emit) {
    case kRtfNone:
      break;
    case kRtfFlag:
      if (value == 0) RtfNumber(w, 0);
      break;
    case kRtfInvertedFlag:
      if (value != 0) RtfNumber(w, 1);
      break;
    case kRtfTwips:
      RtfNumber(w, RtfTwips(value));
      break;
    default:
      RtfNumber(w, value);
      break;
  }
}

// Braces, "\\*", spaces, newlines and other punctuation; endsInWord: the text ends in a control
// word, so plain text after it needs its delimiter.
void RtfRaw(RtfWriter* w, const char* text, bool endsInWord = false) {
  // pending follows endsInWord, so "{\\fldrslt" passed with YES still delimits the text after it.
  w->out += QLatin1String(text);
  w->pending = endsInWord;
}

void RtfNewline(RtfWriter* w) { RtfRaw(w, "\n"); }

// A backslash followed by a newline is RTF's paragraph control symbol. A symbol needs no
// delimiter, so pending is cleared.
void RtfParWord(RtfWriter* w) {
  w->out += QLatin1String("\\\n");
  w->pending = false;
}

// Text escaped unit by unit: nothing in it can end a group or start a control word.
void RtfText(RtfWriter* w, QStringView text, bool paragraphs) {
  for (QChar qc : text) {
    const char16_t u = qc.unicode();
    auto plain = [&](char16_t c) {
      // A space is written only when a control word came right before the character.
      if (w->pending) w->out += QLatin1Char(' ');
      w->pending = false;
      w->out += QChar(c);
    };
    switch (u) {
      // Backslash and braces are written as control symbols.
      case u'\\':
      case u'{':
      case u'}':
        w->out += QLatin1Char('\\');
        w->out += QChar(u);
        w->pending = false;
        continue;
      // Units 0 and 1 are dropped from the output.
      case 0x0000:
      case 0x0001:
        continue;
      case u'\t':
        RtfWord(w, "tab");
        continue;
      case u'\n':
        // With paragraphs, a newline ends an RTF paragraph; otherwise it becomes a line break.
        if (paragraphs) {
          RtfParWord(w);
        } else {
          RtfWord(w, "line");
        }
        continue;
      // U+00A0 and U+2011 have RTF control symbols of their own.
      case 0x00A0:
        w->out += QLatin1String("\\~");
        w->pending = false;
        continue;
      case 0x2011:
        w->out += QLatin1String("\\_");
        w->pending = false;
        continue;
      case 0x2013:
        RtfWord(w, "endash");
        continue;
      case 0x2014:
        RtfWord(w, "emdash");
        continue;
      case 0x2018:
        RtfWord(w, "lquote");
        continue;
      case 0x2019:
        RtfWord(w, "rquote");
        continue;
      case 0x201C:
        RtfWord(w, "ldblquote");
        continue;
      case 0x201D:
        RtfWord(w, "rdblquote");
        continue;
      case 0x2022:
        RtfWord(w, "bullet");
        continue;
      case 0x2028:
        RtfWord(w, "line");
        continue;
      default:
        break;
    }
    // Other control units become hex escapes. Example: 0x1F is written "\\'1f".
    if (u < 0x20) {
      w->out += QStringLiteral("\\'%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
      w->pending = false;
    } else if (u > 0x7F) {
      // \u takes a signed 16-bit number: units above 32767 are written negative.
      RtfWord(w, "u");
      RtfNumber(w, u > 32767 ? static_cast<int64_t>(u) - 65536 : static_cast<int64_t>(u));
    } else {
      // Printable ASCII goes out as it is.
      plain(u);
    }
  }
}

// ---- Colours and fonts ----

void RtfRegisterColour(RtfWriter* w, Kolor k, bool force) {
  // Non-colours are skipped unless force is set, and then they register as 0. Each colour is kept
  // once, so the order of first registration fixes the numbers.
  if (!KolorIsColor(k)) {
    if (!force) return;
    k = 0;
  }
  if (std::find(w->colours.begin(), w->colours.end(), k) == w->colours.end()) w->colours.push_back(k);
}

int32_t RtfColourIndex(const RtfWriter* w, Kolor k) {
  // Non-colours and colours never registered both give index 0.
  if (!KolorIsColor(k)) return 0;
  auto it = std::find(w->colours.begin(), w->colours.end(), k);
  return it == w->colours.end() ? 0 : static_cast<int32_t>(it - w->colours.begin());
}

void RtfRegisterCharProps(RtfWriter* w, const CharProps& ch, std::vector<uint8_t>* fontsUsed) {
  // A font index beyond the font table is not marked. The text colour is always registered; the
  // background only when it is a colour.
  if (ch.font < fontsUsed->size()) (*fontsUsed)[ch.font] = 1;
  RtfRegisterColour(w, ch.color, true);
  RtfRegisterColour(w, ch.backColor, false);
}

// The RTF family word of a font: a guess from its name (Qt does not report a font's class).
const char* RtfFontFamily(const QString& name) {
  // The lowercased name is checked in this order, and the first match wins. Example: "DejaVu Sans
  // Mono" gives fmodern because "mono" is tested before "sans".
  const QString n = name.toLower();
  if (n.contains(QLatin1String("mono")) || n.contains(QLatin1String("courier"))) return "fmodern";
  if (n.contains(QLatin1String("sans")) || n.contains(QLatin1String("helvetica")) || n.contains(QLatin1String("arial")))
    return "fswiss";
  if (n.contains(QLatin1String("serif")) || n.contains(QLatin1String("times"))) return "froman";
  if (n.contains(QLatin1String("symbol")) || n.contains(QLatin1String("dingbat"))) return "ftech";
  return "fnil";
}

// ---- Property records ----

void RtfEmitKeywords(RtfWriter* w, const Molecule* m, const Props& props);

void RtfEmitProps(RtfWriter* w, const Props& props, const Props& base) {
  // Props of different kinds are not compared, and nothing is written.
  if (props.kind != base.kind) return;
  // The molecule holds the atoms where props differs from base, and FreeMolecule releases it on
  // every exit. Null writes nothing.
  std::unique_ptr<Molecule, void (*)(Molecule*)> diff(MoleculeWithDifferences(&props, &base), FreeMolecule);
  if (diff) RtfEmitKeywords(w, diff.get(), props);
}

// The atom is read at its offset by size. memcpy reads fields that may be unaligned. Sizes other
// than 1, 2 and 4 read as 0.
int32_t RtfAtomValue(const Props& props, const AtomDesc& a) {
  const uint8_t* p = props.raw + a.offset;
  switch (a.size) {
    case 1:
      return *p;
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      // The only signed 16-bit field is a char's relative size.
      return a.type == kAtomRelSize ? static_cast<int16_t>(v) : v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0;
  }
}

void RtfEmitPictureOf(RtfWriter* w, uint32_t pictureIndex, uint32_t place, uint32_t zoom, uint32_t opacity,
                      uint32_t propsIndex);

// Writes the atoms whose RTF form depends on their kind and id. Pairs not handled here write
// nothing.
void RtfEmitSpecial(RtfWriter* w, const Props& props, const AtomDesc& a, int32_t value, const AtomRef& atom) {
  const uint32_t kind = props.kind;
  const uint32_t id = a.id;
  if (kind == kCharPropsKind) {
    switch (id) {
      case 5:
        RtfWords(w, RtfPick(rtfUnderlines, static_cast<uint32_t>(value), "\\ulnone"));
        return;
      case 7:
        RtfWords(w, RtfPick(rtfCaps, static_cast<uint32_t>(value), "\\qntrnocap"));
        // Value 0 also writes \\caps0\\scaps0, clearing both kinds of capitals.
        if (value == 0) RtfWords(w, "\\caps0\\scaps0");
        return;
      case 10:
        // A negative relative size with subscript set is preceded by \\sub (subscript above 0) or
        // \\super.
        if (value < 0 && props.ch.subscript != 0) RtfWord(w, props.ch.subscript > 0 ? "sub" : "super");
        RtfWordValue(w, "qntrrelsize", value, kRtfNumber);
        return;
      case 12:
        // Sizes are kept in quarter points, and \\fs takes half points. Example: 48 gives \\fs24,
        // a 12-point font.
        RtfWordValue(w, "fs", value / 2, kRtfNumber);
        return;
      case 13:
        // 3175 EMU is a quarter point, the unit of \\expnd, which is clamped to -7..56. Example:
        // 12700 gives \\expnd4 and \\expndtw20.
        RtfWordValue(w, "expnd", std::clamp(value / 3175, -7, 56), kRtfNumber);
        RtfWordValue(w, "expndtw", value, kRtfTwips);
        return;
      case 14: {
        const auto h = static_cast<int32_t>(static_cast<int64_t>(value) * 2 / 12700);
        if (h >= 1)
          RtfWordValue(w, "dn", h, kRtfNumber);
        else
          RtfWordValue(w, "up", -h, kRtfNumber);
        return;
      }
      default:
        return;
    }
  }
  if (kind == kParaPropsKind) {
    switch (id) {
      case 3:
        RtfWords(w, RtfPick(rtfAligns, static_cast<uint32_t>(value), "\\ql"));
        return;
      case 11: {
        RtfRaw(w, "{\\*\\qntrfirstline ");
        // Values 23 and above fall back to char atom 3 (bold). Atom 7 is written as \\scaps. Atoms
        // with no word leave the group empty.
        const uint32_t charAtom = value >= 23 ? 3 : static_cast<uint32_t>(value);
        const RtfAtomWord* word = RtfWordForAtom(kCharPropsKind, charAtom);
        if (charAtom == 7)
          RtfWord(w, "scaps");
        else if (word && word->word)
          RtfWord(w, word->word);
        RtfRaw(w, "}");
        return;
      }
      case 24: {
        // A tab atom needs at least 6 bytes, of which the first 4 hold the TabStop.
        if (atom.size < 6) return;
        TabStop t;
        std::memcpy(&t, atom.value, 4);
        const uint32_t leader = TabLeader(t), align = TabAlignment(t);
        // Leaders 1 to 5 have words. Alignment 4 writes \\tb with the position, 1 to 3 write their
        // alignment word before \\tx, and 0 writes only \\tx.
        if (leader >= 1 && leader <= 5) RtfWords(w, rtfLeaders[leader]);
        const auto pos = static_cast<int32_t>(TabPosition(t));
        if (align == 4) {
          RtfWordValue(w, "tb", pos, kRtfTwips);
        } else {
          if (align >= 1 && align <= 3) RtfWords(w, rtfTabAligns[align]);
          RtfWordValue(w, "tx", pos, kRtfTwips);
        }
        return;
      }
      case 37:
        if (value != 0) {
          // Example: value 12700 becomes 152400 EMU, which is \\sl240 followed by \\slmult1. Zero
          // resets both words.
          RtfWordValue(w, "sl", value * 12, kRtfTwips);
          RtfWords(w, "\\slmult1");
        } else {
          RtfWords(w, "\\sl0\\slmult0");
        }
        return;
      default:
        return;
    }
  }
  if (kind == kChapterPropsKind) {
    if (id == 2) RtfWords(w, RtfPick(rtfSectionBreaks, static_cast<uint32_t>(value), "\\sbkpage"));
    if (id == 6) RtfWordValue(w, "qntrpgnpos", value, kRtfNumber);
    // Atom 13 is column 0. Each width is preceded by its column number.
    if (id >= 13 && id <= 22) {
      RtfWordValue(w, "colno", static_cast<int32_t>(id - 13), kRtfNumber);
      RtfWordValue(w, "colw", value, kRtfTwips);
    }
    return;
  }
  if (kind == kTablePropsKind) {
    if (id == 4) RtfWords(w, RtfPick(rtfTableAligns, static_cast<uint32_t>(value), "\\trql"));
    return;
  }
  if (kind == kDocPropsKind) {
    // A set push flag writes the margin negated.
    if (id == 20) RtfWordValue(w, "margt", props.doc.headerPush ? -value : value, kRtfTwips);
    if (id == 22) RtfWordValue(w, "margb", props.doc.footerPush ? -value : value, kRtfTwips);
    // Place 3 picks the empty placement word, so the background picture is written without one.
    if (id == 28 && static_cast<uint32_t>(value) != kQNNone) {
      RtfRaw(w, "{\\*\\qntrbackpic");
      RtfEmitPictureOf(w, static_cast<uint32_t>(value), 3, 0, 0, kQNNone);
      RtfRaw(w, "}");
      RtfNewline(w);
    }
  }
}

void RtfEmitKeywords(RtfWriter* w, const Molecule* m, const Props& props) {
  uint32_t count = 0;
  const AtomDesc* atoms = AtomTable(props.kind, &count);
  uint32_t offset = 0;
  AtomRef atom{};
  // NextAtom walks the molecule's atoms. Ids beyond the atom table and atoms with no RTF entry are
  // skipped.
  while (NextAtom(m, &offset, &atom)) {
    if (!atoms || atom.id >= count) continue;
    const AtomDesc& a = atoms[atom.id];
    const RtfAtomWord* word = RtfWordForAtom(props.kind, atom.id);
    if (!word) continue;
    const int32_t value = RtfAtomValue(props, a);
    switch (word->emit) {
      case kRtfLineStyle:
        RtfWords(w, RtfPick(rtfLineStyles, static_cast<uint32_t>(value), "\\brdrs"));
        break;
      case kRtfBorderKind:
        RtfWords(w, RtfPick(rtfBorderKinds, static_cast<uint32_t>(value), "\\brdrnil"));
        break;
      case kRtfLineWidth:
        // A width of 0 is written as a hairline, not as \\brdrw0.
        if (value == 0)
          RtfWord(w, "brdrhair");
        else
          RtfWordValue(w, "brdrw", value, kRtfTwips);
        break;
      case kRtfColour: {
        if (!word->word) break;
        // These four colour atoms still write their word for a non-colour, with index 0. Any other
        // colour atom holding a non-colour is skipped.
        const bool zeroWhenNone =
            (props.kind == kCharPropsKind && atom.id == 15) || (props.kind == kParaPropsKind && atom.id == 30) ||
            (props.kind == kTablePropsKind && atom.id == 30) || (props.kind == kFramePropsKind && atom.id == 22);
        if (!KolorIsColor(static_cast<Kolor>(value)) && !zeroWhenNone) break;
        RtfWordValue(w, word->word, RtfColourIndex(w, static_cast<Kolor>(value)), kRtfNumber);
        break;
      }
      case kRtfPageFormat:
        // Negative page formats are skipped. Values past the list write nothing.
        if (value >= 0) RtfWords(w, RtfPick(rtfPageFormats, static_cast<uint32_t>(value), ""));
        break;
      case kRtfSpecial:
        RtfEmitSpecial(w, props, a, value, atom);
        break;
      default:
        if (word->word) RtfWordValue(w, word->word, value, word->emit);
        break;
    }
  }
}

// ---- Formatting state ----

constexpr uint32_t kFmtNewPara = 1, kFmtKeepBase = 2, kFmtGroup = 4, kFmtClose = 8;

Props RtfStyleCharProps(QuintorDoc* doc, uint32_t style) {
  StyleEntry entry{};
  Props p = MakeProps(kCharPropsKind);
  // Falls back to style 0, then to default char props. A paragraph style gives its char part.
  if (!GetStyleEntry(doc, style, &entry) && !GetStyleEntry(doc, 0, &entry)) return p;
  const uint32_t index = entry.kind == kCharPropsKind ? entry.props : entry.charProps;
  const Props* found = PropsPtr(doc, index);
  if (found && found->kind == kCharPropsKind) p = *found;
  return p;
}

void RtfCloseGroup(RtfWriter* w) {
  RtfRaw(w, "}");
  --w->groupDepth;
  // Closing a group puts the char state back to the paragraph style's props.
  w->charBase = w->savedCharBase;
}

void RtfCloseGroups(RtfWriter* w) {
  while (w->groupDepth > 0) RtfCloseGroup(w);
}

bool RtfCharDiffers(const RtfWriter* w) {
  std::unique_ptr<Molecule, void (*)(Molecule*)> diff(MoleculeWithDifferences(&w->curChar, &w->charBase), FreeMolecule);
  // A missing molecule counts as a difference.
  return !diff || diff->count > 0;
}

void RtfEmitFormatting(RtfWriter* w, uint32_t flags) {
  QuintorDoc* doc = w->range.doc;
  const int entryDepth = w->groupDepth;
  // A new paragraph: \\pard (plus \\intbl in a table) and \\plain reset the state, and paraBase is
  // built to match. With kRtfNoStyles the base has the current style, so no \\s is written;
  // otherwise kStyleNone makes \\s always appear.
  if ((flags & kFmtNewPara) && !(flags & kFmtKeepBase)) {
    RtfWord(w, "pard");
    if (w->inTable) RtfWord(w, "intbl");
    RtfWord(w, "plain");
    Props base = MakeProps(kParaPropsKind);
    base.para.style = static_cast<uint16_t>((w->options & kRtfNoStyles) ? w->curPara.para.style : kStyleNone);
    base.para.border.color = kQNBlack;
    base.para.border.innerColor = kQNNoColor;
    base.para.border.backColor = kQNNoColor;
    if (w->curPara.para.border.kind != 0) {
      // With a border, the base line style and width are the complements of the current ones, so
      // they always differ and get written.
      base.para.border.lineStyle = ~w->curPara.para.border.lineStyle;
      base.para.border.width = ~w->curPara.para.border.width;
    }
    w->paraBase = base;
    Props ch = MakeProps(kCharPropsKind);
    ch.ch.color = kQNBlack;
    ch.ch.backColor = kQNNoColor;
    // With the base font 0xFFFF, any real font index differs and \\f is written after \\plain.
    ch.ch.font = 0xFFFF;
    w->charBase = ch;
    RtfEmitProps(w, w->curPara, w->paraBase);
  } else if ((flags & kFmtNewPara) && (flags & kFmtKeepBase)) {
    if (w->paraBase.kind == kParaPropsKind) {
      w->paraBase.para.style = w->curPara.para.style;
      RtfEmitProps(w, w->curPara, w->paraBase);
    }
  }
  if (w->curChar.kind != kCharPropsKind) return;
  // A relative size becomes an absolute one: the style's size / 4 gives points, StepOffsetFontSize
  // steps them, and the result times 4 is clamped to 1..0xFFFF.
  if (w->curChar.ch.relSize != 0 && w->curChar.ch.relSize != w->charBase.ch.relSize) {
    const Props styleChar = RtfStyleCharProps(doc, (flags & kFmtKeepBase) ? 0 : w->curPara.para.style);
    const int32_t points = StepOffsetFontSize(styleChar.ch.size / 4, w->curChar.ch.relSize);
    w->curChar.ch.size = static_cast<uint16_t>(std::clamp(points * 4, 1, 0xFFFF));
  }
  // With kRtfNoStyles the char style is copied from the base, so \\cs is never written.
  if (w->options & kRtfNoStyles) w->curChar.ch.style = w->charBase.ch.style;
  // When nothing differs the base catches up, unless kFmtKeepBase holds it.
  if (!RtfCharDiffers(w)) {
    if (!(flags & kFmtKeepBase)) w->charBase = w->curChar;
    return;
  }
  // A run change inside a paragraph: with kFmtClose every open group is closed first. After each
  // close, when the restored base already matches, nothing more is written.
  if (!(flags & kFmtNewPara) && !(flags & kFmtKeepBase)) {
    while (w->groupDepth > 0 && ((flags & kFmtClose) || w->groupDepth > entryDepth)) {
      RtfCloseGroup(w);
      if (!RtfCharDiffers(w)) {
        w->charBase = w->curChar;
        return;
      }
    }
    if (flags & kFmtGroup) {
      RtfRaw(w, "{");
      ++w->groupDepth;
    }
  }
  // A background that changes to a colour also gets \\chshdng0\\chcfpat with its index.
  const Kolor oldBack = w->charBase.ch.backColor;
  RtfEmitProps(w, w->curChar, w->charBase);
  if (KolorIsColor(w->curChar.ch.backColor) && w->curChar.ch.backColor != oldBack) {
    RtfWords(w, "\\chshdng0\\chcfpat");
    RtfNumber(w, RtfColourIndex(w, w->curChar.ch.backColor));
  }
  if (!(flags & kFmtKeepBase)) w->charBase = w->curChar;
}

// Starts a paragraph: the char state becomes the style's char props, and the paragraph's props are
// written against a fresh \\pard base.
void RtfEmitParaProps(RtfWriter* w, const Props& para) {
  QuintorDoc* doc = w->range.doc;
  w->curPara = para;
  w->curChar = RtfStyleCharProps(doc, para.para.style);
  w->savedCharBase = w->curChar;
  RtfEmitFormatting(w, kFmtNewPara | kFmtGroup | kFmtClose);
  // The paragraph's style formatting is now the state every closed run group returns to.
  w->charBase = w->savedCharBase;
  // A paragraph background is written as \\cfpat, \\qntrignore and \\cb, all with the same colour
  // index.
  if (KolorIsColor(para.para.border.backColor)) {
    const int32_t i = RtfColourIndex(w, para.para.border.backColor);
    RtfWordValue(w, "cfpat", i, kRtfNumber);
    RtfWord(w, "qntrignore");
    RtfWordValue(w, "cb", i, kRtfNumber);
  }
  // The base background goes back to the style's, so the \\cb just written is not taken as the
  // state of the runs.
  w->charBase.ch.backColor = w->savedCharBase.ch.backColor;
}

// ---- Pictures ----

void RtfEmitPictureProps(RtfWriter* w, uint32_t place, uint32_t zoom, uint32_t opacity, uint32_t propsIndex) {
  // Places 0 to 2 have words. Place 3 and places past the list write the empty word or the
  // fallback.
  RtfWords(w, RtfPick(rtfPicturePlaces, place, "\\qntrpict"));
  // Zoom 0 is 100%, and 16383 means fit. Other values are divided by 10: 1500 gives
  // \\picscalex150.
  if (zoom == 0) {
    RtfWords(w, "\\picscalex100\\picscaley100");
  } else if (zoom == 16383) {
    RtfWord(w, "qntrfitpic");
  } else {
    RtfWordValue(w, "picscalex", static_cast<int32_t>(zoom / 10), kRtfNumber);
    RtfWordValue(w, "picscaley", static_cast<int32_t>(zoom / 10), kRtfNumber);
  }
  // Opacity 0 writes nothing.
  if (opacity != 0) RtfWordValue(w, "qntrbackopacity", static_cast<int32_t>(opacity), kRtfNumber);
  // Border props are written against a base of black with no background colour.
  if (propsIndex != kQNNone) {
    const Props* p = PropsPtr(w->range.doc, propsIndex);
    if (p && p->kind == kBorderPropsKind) {
      Props base = MakeProps(kBorderPropsKind);
      base.border.color = kQNBlack;
      base.border.backColor = kQNNoColor;
      RtfEmitProps(w, *p, base);
    }
  }
}

void RtfEmitPictureOf(RtfWriter* w, uint32_t pictureIndex, uint32_t place, uint32_t zoom, uint32_t opacity,
                      uint32_t propsIndex) {
  QuintorDoc* doc = w->range.doc;
  // A picture index past the table writes nothing.
  if (!doc->pictures || pictureIndex >= doc->pictures->count()) return;
  auto* entry = static_cast<PictureEntry*>(doc->pictures->entryAtIndex(pictureIndex));
  // With kRtfPictureRefs, pictures of source 1 or 2 are written as references rather than PNG
  // data.
  const bool asReference = (w->options & kRtfPictureRefs) && (entry->source == 1 || entry->source == 2);
  const QImage* read = PictureImage(doc, pictureIndex);
  const QImage* image = read && !read->isNull() ? read : nullptr;
  // Without an image, only a reference can be written.
  if (!image && !asReference) return;
  // The data is made from the image in memory; a path the document names is never read.
  QByteArray png;
  if (!asReference) {
    QBuffer buffer(&png);
    // The PNG is encoded in memory. A failed or empty encoding writes nothing.
    if (!buffer.open(QIODevice::WriteOnly) || !image->save(&buffer, "PNG") || png.isEmpty()) return;
  }
  // A reference without a readable image gets a 32 by 32 size.
  const int width = image ? image->width() : 32, height = image ? image->height() : 32;
  RtfNewline(w);
  RtfRaw(w, "{");
  RtfWord(w, "pict");
  if (asReference)
    RtfWord(w, entry->source == 1 ? "qntrrespic" : "qntrrefpic");
  else
    RtfWord(w, "pngblip");
  RtfWordValue(w, "picw", width, kRtfNumber);
  RtfWordValue(w, "pich", height, kRtfNumber);
  RtfEmitPictureProps(w, place, zoom, opacity, propsIndex);
  if (asReference) {
    // A reference with no name gets a new uppercase UUID, stored in the document's picture entry.
    if (!entry->name || entry->name->isEmpty()) {
      delete entry->name;
      entry->name = new QString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    }
    RtfRaw(w, "{\\*\\qntrref ");
    RtfText(w, *entry->name, false);
    RtfText(w, u"/", false);
    QString where = entry->path ? *entry->path : QString();
    // For source 1, only the last path segment is written.
    if (entry->source == 1) where = where.section(QLatin1Char('/'), -1);
    RtfText(w, where, false);
    RtfRaw(w, "}");
  } else {
    RtfNewline(w);
    const QByteArray hex = png.toHex();
    // Hex data goes in lines of 100 characters.
    for (qsizetype i = 0; i < hex.size(); i += 100) {
      w->out += QLatin1String(hex.mid(i, 100));
      RtfNewline(w);
    }
  }
  RtfRaw(w, "}");
  RtfNewline(w);
}

// ---- Body ----

void RtfEmitText(RtfWriter* w, const char* destination, uint32_t mode);

// Writes the units [first, lim) of the document as escaped text.
void RtfEmitDocText(RtfWriter* w, uint32_t first, uint32_t lim) {
  // paragraphs is YES, so newlines in the text become paragraph ends.
  if (first < lim) RtfText(w, RawTextString(w->range.doc, first, lim), true);
}

// Rewrites a link address so it can't leave its quotation marks.
QString RtfFieldAddress(const QString& address) {
  // Example: a"b becomes a%22b.
  QString a = address;
  a.replace(QLatin1Char('"'), QLatin1String("%22"));
  return a;
}

// A row of a table: its definition, then each cell written in a range of its own.
void RtfEmitRow(RtfWriter* w, const KnotInfo& row) {
  QuintorDoc* doc = w->range.doc;
  KnotInfo table, rowInfo = row;
  TableProps tp;
  // FetchTable fills the table, the row and the table props. A failure writes nothing for the row.
  if (!FetchTable(doc, kQNNone, &table, &rowInfo, &tp)) return;
  // gap is half the sum of the cell's left and right padding, and it is used on both sides of each
  // cell.
  const int32_t gap = (tp.cellLeft + tp.cellRight) / 2;
  // Every cell of the row is written, also past the columns the table lays out: no text is lost.
  const uint32_t columns = row.kinkCount > 1 ? row.kinkCount - 1 : 0;
  // A cell's colour is the value of the knot entry at the kink that closes the cell. Cells with no
  // entry stay kQNNoColor.
  std::vector<Kolor> cellColours(columns, kQNNoColor);
  bool anyColour = false;
  for (uint32_t c = 0; c < columns; ++c) {
    Knot k{};
    if (!KnotEntryAtCp(doc, row.kinks[c + 1], &k)) continue;
    cellColours[c] = k.value;
    anyColour = anyColour || KolorIsColor(k.value);
  }
  RtfWord(w, "trowd");
  // With kRtfPlainRows the row's alignment, left edge, height and gap are left out. The cell edges
  // are still written when any cell has a colour.
  if (!(w->options & kRtfPlainRows)) {
    RtfWords(w, RtfPick(rtfTableAligns, tp.alignment, "\\trql"));
    RtfWordValue(w, "trleft", tp.left, kRtfTwips);
    RtfWordValue(w, "trrh", tp.rowHeight, kRtfTwips);
    RtfWordValue(w, "trgaph", gap, kRtfTwips);
  }
  RtfNewline(w);
  if (!(w->options & kRtfPlainRows) || anyColour) {
    // Edges add up left to right. Example: left 0, gap 10 and widths 100 and 200 give cellx at 110
    // and 330 (both in EMU, converted to twips). Columns past kMaxTableColumns add no width.
    int64_t edge = tp.left;
    for (uint32_t c = 0; c < columns; ++c) {
      if (KolorIsColor(cellColours[c])) RtfWordValue(w, "clcfpat", RtfColourIndex(w, cellColours[c]), kRtfNumber);
      edge += gap + (c < static_cast<uint32_t>(kMaxTableColumns) ? tp.columnWidths[c] : 0);
      RtfWordValue(w, "cellx", static_cast<int32_t>(std::clamp<int64_t>(edge, INT32_MIN, INT32_MAX)), kRtfTwips);
      RtfNewline(w);
      edge += gap;
    }
  }
  const DocRange saved = w->range;
  for (uint32_t c = 0; c < columns; ++c) {
    // A cell is the text between the kink before it and the kink after it.
    const DocRange cell{doc, row.kinks[c] + 1, row.kinks[c + 1]};
    // An empty cell writes only the props of the paragraph at its closing kink.
    if (cell.cpFirst >= cell.cpLim) {
      Props para;
      FetchParaProps(doc, w->pane, row.kinks[c + 1], nullptr, &para);
      RtfEmitParaProps(w, para);
    } else {
      w->range = cell;
      // A cell is written with its own range and mode 4, then the range is put back.
      RtfEmitText(w, nullptr, 4);
      w->range = saved;
    }
    // Groups are closed before \\cell, so no run group spans two cells.
    RtfCloseGroups(w);
    RtfWord(w, "cell");
    RtfNewline(w);
  }
  RtfWords(w, "\\pard\\intbl\\row");
  RtfNewline(w);
}

// Writes the knot that starts at *cp and moves *cp past it; *type receives its type.
void RtfEmitKnot(RtfWriter* w, uint32_t* cp, uint32_t* type) {
  QuintorDoc* doc = w->range.doc;
  KnotInfo k;
  FetchKnot(doc, *cp, &k, 0);
  // With no knot starting at *cp, one unit is skipped and the type is kKnotEmpty.
  if (k.index == kQNNone || k.cpFirst != *cp) {
    if (type) *type = kKnotEmpty;
    *cp += 1;
    return;
  }
  if (type) *type = k.entry.type;
  // next is at least one unit past *cp.
  const uint32_t next = std::max(k.cpLim, *cp + 1);
  switch (k.entry.type) {
    case kKnotCheckbox:
      RtfWordValue(w, "qntrcheck", static_cast<int32_t>(k.entry.value), kRtfNumber);
      break;
    case kKnotLink: {
      // A link needs three kinks: the address lies before kinks[1], and the name between kinks[1]
      // and kinks[2].
      if (k.kinkCount < 3) break;
      const QString address = RawTextString(doc, k.cpFirst + 1, k.kinks[1]);
      const QString name = RawTextString(doc, k.kinks[1] + 1, k.kinks[2]);
      // Only addresses a reader may follow become a field; any other link is its text alone.
      if (IsExportableLinkAddress(address)) {
        RtfRaw(w, "{\\field{\\*\\fldinst{HYPERLINK \"");
        RtfText(w, RtfFieldAddress(address), false);
        RtfRaw(w, "\"}}{\\fldrslt", true);
        RtfText(w, name, false);
        RtfRaw(w, "}}");
      } else {
        RtfText(w, name, false);
      }
      break;
    }
    case kKnotPicture:
      // value3 holds the zoom in its low 16 bits and the opacity in its high bits.
      RtfEmitPictureOf(w, k.entry.value, k.entry.value2, k.entry.value3 & 0xFFFF, k.entry.value3 >> 16, k.entry.props);
      break;
    case kKnotTable: {
      // The table's props go into a \\*\\qntrtable destination. *cp moves just inside the table,
      // so its rows come next as knots, and inTable marks their paragraphs.
      if (w->pending) RtfNewline(w);
      RtfRaw(w, "{\\*");
      RtfWord(w, "qntrtable");
      Props props = PropsAtIndex(doc, k.entry.props);
      if (props.kind != kTablePropsKind) SetBaseProperties(kTablePropsKind, &props);
      Props base = MakeProps(kTablePropsKind);
      // The base title row is the opposite of the table's, so the title-row word is always
      // written.
      base.table.titleRow = props.table.titleRow ? 0 : 1;
      if (w->options & kRtfNoStyles) props.table.style = base.table.style;
      if (props.table.autoFit)
        for (int32_t& width : props.table.columnWidths) width *= 5;
      RtfEmitProps(w, props, base);
      RtfRaw(w, "}");
      RtfNewline(w);
      w->inTable = true;
      *cp = k.cpFirst + 1;
      return;
    }
    case kKnotRow: {
      RtfEmitRow(w, k);
      *cp = next;
      DocRange table;
      // A row ending within one unit of its table's end is the last row: *cp jumps to the table's
      // end and inTable is cleared.
      if (CpIsWithinKnot(doc, k.cpFirst, kKnotTable, &table) && k.cpLim + 1 >= table.cpLim) {
        *cp = table.cpLim;
        w->inTable = false;
      }
      return;
    }
    case kKnotTag:
      if (k.kinkCount >= 2) {
        RtfRaw(w, "{\\*\\qntrtag ");
        RtfText(w, RawTextString(doc, k.cpFirst + 1, k.kinks[1]), false);
        RtfRaw(w, "}");
      }
      break;
    case kKnotVariable: {
      // A variable writes the text it shows (a cross-reference's name, a date), as plain text does.
      char16_t shown[257];
      GetVariableUstring(&k, w->pane, shown);
      // shown holds a length in its first unit, followed by the text.
      RtfText(w, QStringView(shown + 1, shown[0]), false);
      break;
    }
    case kKnotTocEntry:
      // A TOC entry writes its text from after its first kink up to its last kink.
      if (k.kinkCount >= 2) RtfText(w, RawTextString(doc, k.cpFirst + 1, k.kinks[k.kinkCount - 1]), false);
      break;
    case kKnotList:
    case kKnotToc:
      // Containers of whole paragraphs: only their beg kink is passed, their text follows.
      *cp = k.cpFirst + 1;
      return;
    default:
      break;
  }
  *cp = next;
}

// The chapter head at chapter index: section words, name, props, headers and footers.
void RtfEmitChapterHead(RtfWriter* w, uint32_t index, const KnotInfo& head) {
  QuintorDoc* doc = w->range.doc;
  // \\sect is written before every chapter head except one at cp 0.
  if (ChapterCp(doc, index) != 0) RtfWord(w, "sect");
  RtfWord(w, "sectd");
  // With kRtfNoDocumentProps only \\sectd is written.
  if (w->options & kRtfNoDocumentProps) return;
  const QString name = ChapterName(doc, index);
  if (!name.isEmpty()) {
    if (ChapterCp(doc, index) == 0) RtfNewline(w);
    RtfRaw(w, "{\\*\\qntrchap ");
    RtfText(w, name, false);
    RtfRaw(w, "}");
  }
  Props props = PropsAtIndex(doc, head.entry.props);
  if (props.kind == kChapterPropsKind) {
    if (w->options & kRtfNoStyles) props.chap.style = 0;
    RtfEmitProps(w, props, MakeProps(kChapterPropsKind));
  }
  auto part = [&](uint32_t i, const char* word) {
    // Part i is the text between kinks i and i + 1. Parts of one unit or less are skipped. Each
    // part is written in its own destination with mode 3.
    if (i + 1 >= head.kinkCount) return;
    const DocRange r{doc, head.kinks[i] + 1, head.kinks[i + 1]};
    if (r.cpLim - r.cpFirst <= 1) return;
    const DocRange saved = w->range;
    w->range = r;
    RtfEmitText(w, word, 3);
    w->range = saved;
  };
  // Facing pages write left headers and footers and plain right ones. Otherwise only right ones
  // are written. First-page parts follow only with a title page.
  const bool facing = doc->docProps.facingPages != 0;
  if (facing) {
    part(3, "headerl");
    part(4, "footerl");
  }
  part(1, facing ? "header" : "headerr");
  part(2, facing ? "footer" : "footerr");
  if (props.kind == kChapterPropsKind && props.chap.titlePage) {
    part(5, "headerf");
    part(6, "footerf");
  }
  RtfNewline(w);
}

void RtfEmitText(RtfWriter* w, const char* destination, uint32_t mode) {
  QuintorDoc* doc = w->range.doc;
  if (destination) {
    RtfCloseGroups(w);
    RtfRaw(w, "{");
    RtfWord(w, destination);
    RtfNewline(w);
  }
  ++w->depth;
  // Past kRtfMaxDepth, knots inside runs are skipped one unit at a time, and container knots at a
  // paragraph's start are not entered.
  const bool flat = w->depth > kRtfMaxDepth;
  uint32_t cp = w->range.cpFirst;
  const uint32_t lim = std::min(w->range.cpLim, doc->cpMac);
  // paraDone makes sure a paragraph's props are written once, even when the loop comes back into
  // it after a knot.
  uint32_t paraDone = kQNNone;  // the paragraph whose props are written
  while (cp < lim) {
    // In mode 1 a chapter head is written where its knot lies, and the walk skips past it.
    if (mode == 1) {
      const quint64 ci = doc->chapterList->indexOfCp(static_cast<qint32>(cp));
      if (ci < doc->chapterList->count()) {
        KnotInfo head;
        FetchKnot(doc, ChapterCp(doc, static_cast<uint32_t>(ci)), &head, kKnotChapter);
        if (head.index != kQNNone && cp >= head.cpFirst && cp < head.cpLim) {
          RtfEmitChapterHead(w, static_cast<uint32_t>(ci), head);
          cp = head.cpLim;
          continue;
        }
      }
    }
    DocRange para;
    Props paraProps;
    FetchParaProps(doc, w->pane, cp, &para, &paraProps);
    // A paragraph that ends at or before cp is given one unit, so the walk moves on.
    if (para.cpLim <= cp) para.cpLim = cp + 1;
    const uint32_t mark = para.cpLim - 1;
    // Text stops before the paragraph mark, or at lim when the range ends sooner.
    const uint32_t textEnd = std::min(mark, lim);
    bool lastWasRow = false;
    bool beganWithDivider = false;

    KnotInfo k;
    FetchKnot(doc, cp, &k, 0);
    // Lists, TOCs, tables and rows that start the paragraph are handed to RtfEmitKnot before any
    // paragraph props are written.
    const bool knotAtStart = k.index != kQNNone && k.cpFirst == cp && k.kinkAtCp == 0 && !flat;
    if (knotAtStart && (k.entry.type == kKnotList || k.entry.type == kKnotToc || k.entry.type == kKnotTable ||
                        k.entry.type == kKnotRow)) {
      uint32_t type = 0;
      RtfEmitKnot(w, &cp, &type);
      continue;
    }
    // A paragraph that is only the end kink of a list or a table of contents is no paragraph.
    if (cp == mark && k.index != kQNNone && k.kinkAtCp + 1 == k.kinkCount && k.kinkCount > 1 &&
        (k.entry.type == kKnotList || k.entry.type == kKnotToc)) {
      cp = para.cpLim;
      continue;
    }
    if (paraDone != para.cpFirst) {
      RtfEmitParaProps(w, paraProps);
      paraDone = para.cpFirst;
    }
    bool anyRun = false;
    uint32_t c = cp;
    while (c < textEnd) {
      anyRun = true;
      DocRange run;
      Props charProps;
      FetchCharProps(doc, c, &run, &charProps);
      w->curChar = charProps.kind == kCharPropsKind ? charProps : MakeProps(kCharPropsKind);
      KnotInfo here;
      FetchKnot(doc, c, &here, 0);
      if (here.index != kQNNone && here.cpFirst == c && here.kinkAtCp == 0) {
        // A knot with a beg kink takes the char props of its first inner unit, so its group
        // matches its content.
        if (here.entry.kink == kKinkBeg && here.cpLim > c + 1 && !flat) {
          Props inner;
          FetchCharProps(doc, c + 1, nullptr, &inner);
          if (inner.kind == kCharPropsKind) w->curChar = inner;
        }
        RtfEmitFormatting(w, kFmtGroup | kFmtClose);
        if (flat) {
          c += 1;
          continue;
        }
        uint32_t type = 0;
        RtfEmitKnot(w, &c, &type);
        lastWasRow = type == kKnotRow;
        beganWithDivider = beganWithDivider || (type == kKnotDivider && here.cpFirst == para.cpFirst);
        // A row finishes the paragraph walk.
        if (lastWasRow) break;
        continue;
      }
      RtfEmitFormatting(w, kFmtGroup | kFmtClose);
      // A text run ends at the nearest of the run's end, the next knot cp after c, and textEnd.
      uint32_t end = std::min(std::max(run.cpLim, c + 1), textEnd);
      const quint64 ki = doc->knots->indexOfCpAfter(static_cast<qint32>(c + 1));
      if (ki < doc->knots->count()) end = std::min(end, static_cast<uint32_t>(doc->knots->cpAtIndex(ki)));
      // A kink that is not where a knot begins (a mid or end kink of an enclosing knot) is no text.
      if (here.index != kQNNone && here.kinkAtCp < here.kinkCount && here.kinks[here.kinkAtCp] == c) {
        c += 1;
        continue;
      }
      RtfEmitDocText(w, c, end);
      c = std::max(end, c + 1);
    }
    // After a row, the walk resumes where the row ended, and no \\par is written.
    if (lastWasRow) {
      RtfCloseGroups(w);
      cp = std::max(c, cp + 1);
      continue;
    }
    // A range ending before the paragraph's mark writes no \\par, and the walk stops.
    if (lim < para.cpLim) {
      RtfCloseGroups(w);
      cp = lim;
      break;
    }
    // A paragraph that starts with a divider writes no \\par.
    if (!beganWithDivider) {
      Props markProps;
      FetchCharProps(doc, mark, nullptr, &markProps);
      if (markProps.kind != kCharPropsKind) markProps = w->savedCharBase;
      // When the mark's char props differ from the last run, or there was no run, groups are
      // closed. A group with the mark's props is opened when they differ from the style's.
      if (!anyRun || !PropsEqual(markProps, w->curChar)) {
        RtfCloseGroups(w);
        if (!PropsEqual(markProps, w->savedCharBase)) {
          w->curChar = markProps;
          w->charBase = w->savedCharBase;
          RtfEmitFormatting(w, kFmtGroup | kFmtClose);
        }
      }
      RtfParWord(w);
      const char16_t end = DocumentUnitAt(doc, mark);
      // Outside tables, a form-feed mark adds a column break and a vertical-tab mark a page break.
      if (!w->inTable && end == kQNFormFeed) RtfWord(w, "column");
      if (!w->inTable && end == kQNVerticalTab) RtfWord(w, "page");
    }
    RtfCloseGroups(w);
    cp = para.cpLim;
  }
  --w->depth;
  if (destination) {
    RtfCloseGroups(w);
    RtfRaw(w, "}");
    RtfNewline(w);
  }
}

// ---- The document ----

void RtfCollectTables(RtfWriter* w, std::vector<uint8_t>* fontsUsed) {
  QuintorDoc* doc = w->range.doc;
  // Registration order fixes the colour numbers: black and the document colours first, then char
  // runs and styles (from the last entry back), then paragraph borders, tables and bordered
  // pictures.
  RtfRegisterColour(w, kQNBlack, false);
  RtfRegisterColour(w, 0x64FFFFFFu, false);
  RtfRegisterColour(w, doc->docProps.backColor, false);
  RtfRegisterColour(w, doc->docProps.btColor, false);
  for (quint64 i = doc->charRuns->count(); i-- > 0;) {
    uint32_t index = 0;
    doc->charRuns->getEntry(&index, i);
    const Props* p = PropsPtr(doc, index);
    if (p && p->kind == kCharPropsKind) RtfRegisterCharProps(w, p->ch, fontsUsed);
  }
  for (uint32_t s = StyleCount(doc); s-- > 0;) {
    StyleEntry e{};
    if (!GetStyleEntry(doc, s, &e) || e.kind == kStyleDeletedKind) continue;
    const uint32_t charIndex = e.kind == kCharPropsKind ? e.props : e.charProps;
    const Props* p = PropsPtr(doc, charIndex);
    if (p && p->kind == kCharPropsKind) RtfRegisterCharProps(w, p->ch, fontsUsed);
  }
  for (quint64 i = 0; i < doc->paraRuns->count(); ++i) {
    uint32_t index = 0;
    doc->paraRuns->getEntry(&index, i);
    const Props* p = PropsPtr(doc, index);
    if (!p || p->kind != kParaPropsKind) continue;
    const BorderBlock& b = p->para.border;
    if (b.kind != 0) {
      RtfRegisterColour(w, b.color, false);
      RtfRegisterColour(w, b.innerColor, true);
      RtfRegisterColour(w, b.backColor, true);
    } else if (KolorIsColor(b.backColor)) {
      RtfRegisterColour(w, b.backColor, false);
    }
  }
  for (quint64 t = doc->tableList->count(); t-- > 0;) {
    KnotInfo table;
    FetchKnot(doc, static_cast<uint32_t>(doc->tableList->cpAtIndex(t)), &table, kKnotTable);
    if (table.index == kQNNone) continue;
    Props p = PropsAtIndex(doc, table.entry.props);
    if (p.kind == kTablePropsKind) {
      if (p.table.border.kind != 0) {
        RtfRegisterColour(w, p.table.border.color, false);
        RtfRegisterColour(w, p.table.border.innerColor, false);
      }
      RtfRegisterColour(w, p.table.border.backColor, true);
      if (p.table.stripe) RtfRegisterColour(w, p.table.stripeColor, false);
    }
    // Rows are walked end to end inside the table. The walk stops at the first cp where no row
    // starts.
    for (uint32_t cp = table.cpFirst + 1; cp + 1 < table.cpLim;) {
      KnotInfo row;
      FetchKnot(doc, cp, &row, kKnotRow);
      if (row.index == kQNNone || row.cpFirst != cp || row.cpLim <= cp) break;
      // Each kink after a row's first one carries its cell's colour.
      for (uint32_t k = 1; k < row.kinkCount; ++k) {
        Knot kink{};
        if (KnotEntryAtCp(doc, row.kinks[k], &kink)) RtfRegisterColour(w, kink.value, false);
      }
      cp = row.cpLim;
    }
  }
  // Only pictures whose props are border props with a border kind add colours.
  for (quint64 i = 0; i < doc->knots->count(); ++i) {
    Knot k{};
    doc->knots->getEntry(&k, i);
    if (k.type != kKnotPicture || k.props == kQNNone) continue;
    const Props* p = PropsPtr(doc, k.props);
    if (!p || p->kind != kBorderPropsKind || p->border.kind == 0) continue;
    RtfRegisterColour(w, p->border.color, false);
    RtfRegisterColour(w, p->border.innerColor, false);
    RtfRegisterColour(w, p->border.backColor, true);
  }
}

void RtfEmitFontAndColourTables(RtfWriter* w, const std::vector<uint8_t>& fontsUsed) {
  RtfRaw(w, "{");
  RtfWord(w, "fonttbl");
  for (size_t i = 0; i < fontsUsed.size(); ++i) {
    if (!fontsUsed[i]) continue;
    // fontsUsed was sized from g_fontNames, so each marked index names an entry. Its position is
    // its \\f number.
    const QString name = g_fontNames->at(static_cast<qsizetype>(i));
    RtfRaw(w, "{");
    RtfWordValue(w, "f", static_cast<int32_t>(i), kRtfNumber);
    RtfWord(w, RtfFontFamily(name));
    RtfRaw(w, " ");
    RtfText(w, name, false);
    RtfRaw(w, ";}");
  }
  RtfRaw(w, "}");
  RtfNewline(w);
  RtfRaw(w, "{");
  RtfWord(w, "colortbl");
  // The leading ';' is the table's empty first slot.
  RtfRaw(w, ";");
  for (size_t i = 1; i < w->colours.size(); ++i) {
    const Kolor k = w->colours[i];
    // The low byte is red, the next green, the next blue.
    RtfWordValue(w, "red", static_cast<int32_t>(k & 0xFF), kRtfNumber);
    RtfWordValue(w, "green", static_cast<int32_t>((k >> 8) & 0xFF), kRtfNumber);
    RtfWordValue(w, "blue", static_cast<int32_t>((k >> 16) & 0xFF), kRtfNumber);
    RtfRaw(w, ";");
  }
  RtfRaw(w, "}");
  RtfNewline(w);
  bool anyAlpha = false;
  for (size_t i = 0; i < w->colours.size(); ++i) {
    // The top byte of each colour is checked. Entries with 100 are skipped. The others are written
    // in one \\*\\qntralpha destination, with values above 100 written as 0.
    const uint32_t opacity = w->colours[i] >> 24;
    if (opacity == 100) continue;
    if (!anyAlpha) RtfRaw(w, "{\\*\\qntralpha ");
    anyAlpha = true;
    RtfWordValue(w, "cf", static_cast<int32_t>(i), kRtfNumber);
    RtfWordValue(w, "qntralpha", static_cast<int32_t>(opacity > 100 ? 0 : opacity), kRtfNumber);
  }
  if (anyAlpha) {
    RtfRaw(w, ";}");
    RtfNewline(w);
  }
}

void RtfEmitStylesheet(RtfWriter* w) {
  QuintorDoc* doc = w->range.doc;
  RtfRaw(w, "{");
  RtfWord(w, "stylesheet");
  // With kRtfNoStyles only style 0 is written.
  const uint32_t count = (w->options & kRtfNoStyles) ? std::min<uint32_t>(1, StyleCount(doc)) : StyleCount(doc);
  for (uint32_t s = 0; s < count; ++s) {
    StyleEntry e{};
    QString name;
    // Deleted styles, list styles, and kinds with no word are skipped.
    if (!GetStyleEntry(doc, s, &e, &name) || e.kind == kStyleDeletedKind || e.kind == kListPropsKind) continue;
    const char* kindWord = e.kind == kCharPropsKind      ? "cs"
                           : e.kind == kParaPropsKind    ? "s"
                           : e.kind == kChapterPropsKind ? "ds"
                           : e.kind == kTablePropsKind   ? "qntrts"
                                                         : nullptr;
    if (!kindWord) continue;
    RtfNewline(w);
    RtfRaw(w, "{");
    // Char and table styles go in \\* destinations.
    if (e.kind == kCharPropsKind || e.kind == kTablePropsKind) RtfRaw(w, "\\*");
    RtfWordValue(w, kindWord, static_cast<int32_t>(s), kRtfNumber);
    // Style 0, and any base at or past kStyleLimit, is written based on 222.
    RtfWordValue(w, "sbasedon", s == 0 || e.base >= kStyleLimit ? 222 : static_cast<int32_t>(e.base), kRtfNumber);
    if (e.kind == kCharPropsKind)
      RtfWord(w, "additive");
    else if (e.kind == kParaPropsKind)
      RtfWordValue(w, "snext", e.next >= kStyleLimit ? 0 : static_cast<int32_t>(e.next), kRtfNumber);
    Props props = PropsAtIndex(doc, e.props);
    if (e.kind == kParaPropsKind || e.kind == kCharPropsKind) {
      const Props charProps = e.kind == kCharPropsKind ? props : PropsAtIndex(doc, e.charProps);
      // Para and char styles go through RtfEmitFormatting with kFmtKeepBase, against freshly reset
      // bases.
      SetBaseProperties(kParaPropsKind, &w->paraBase);
      SetBaseProperties(kCharPropsKind, &w->charBase);
      // With paraBase set to a char-kind record, RtfEmitFormatting's para write is skipped for
      // char styles.
      if (e.kind == kCharPropsKind) w->paraBase = MakeProps(kCharPropsKind);  // no para part
      // Style 0 always writes its font.
      if (s == 0) w->charBase.ch.font = 0xFFFF;
      w->curPara = e.kind == kParaPropsKind && props.kind == kParaPropsKind ? props : MakeProps(kParaPropsKind);
      w->curChar = charProps.kind == kCharPropsKind ? charProps : MakeProps(kCharPropsKind);
      RtfEmitFormatting(w, kFmtNewPara | kFmtKeepBase | kFmtGroup | kFmtClose);
    } else if (props.kind == e.kind) {
      Props base;
      SetBaseProperties(e.kind, &base);
      RtfEmitProps(w, props, base);
    }
    // When the document has tables, style 0 carries the tables' normal record in a \\*\\qntrxs
    // group.
    if (s == 0 && !(w->options & kRtfNoStyles) && doc->tableList->count() > 0) {
      const Props* normal = PropsPtr(doc, doc->normalTableProps);
      if (normal && normal->kind == kTablePropsKind) {
        RtfRaw(w, "{\\*\\qntrxs");
        RtfNewline(w);
        RtfWordValue(w, "qntrdest", 4, kRtfNumber);
        RtfEmitProps(w, *normal, MakeProps(kTablePropsKind));
        RtfRaw(w, "}");
      }
    }
    RtfRaw(w, " ");
    RtfText(w, name, false);
    RtfRaw(w, ";}");
  }
  RtfNewline(w);
  RtfRaw(w, "}");
  RtfNewline(w);
}

void RtfEmitDocProps(RtfWriter* w) {
  QuintorDoc* doc = w->range.doc;
  Props props = MakeProps(kDocPropsKind);
  props.doc = doc->docProps;
  // Without a background picture, its opacity, scale and tiling are set to the base values, so
  // none of them is written.
  if (props.doc.backPicture == kQNNone) {
    props.doc.backOpacity = 100;
    props.doc.backScale = 1000;
    props.doc.tileBackground = 0;
  }
  Props base = MakeProps(kDocPropsKind);
  base.doc.defaultTab = -1;
  base.doc.topMargin = 0x7FFFFFFE;
  base.doc.bottomMargin = 0x7FFFFFFE;
  base.doc.leftMargin = kEmuPerInch;
  base.doc.rightMargin = kEmuPerInch;
  base.doc.btColor = kQNBlack;
  base.doc.backColor = kQNNoColor;
  base.doc.backPicture = kQNNone;
  base.doc.backOpacity = 100;
  base.doc.backScale = 1000;
  // Push flags only sign the margins; they have no word of their own.
  base.doc.headerPush = props.doc.headerPush;
  base.doc.footerPush = props.doc.footerPush;
  RtfEmitProps(w, props, base);
  RtfNewline(w);
}

}  // namespace

QString ExportRtf(const DocRange* range, uint32_t options) {
  RtfWriter w;
  w.options = options;
  // A missing range, document or knot table gives a minimal empty RTF document.
  if (!range || !range->doc || !range->doc->knots) return QStringLiteral("{\\rtf1\\ansi}\n");
  QuintorDoc* doc = range->doc;
  w.range = DocRange{doc, range->cpFirst, std::min(range->cpLim, doc->cpMac)};
  // The range is clamped to the text and kept non-inverted.
  if (w.range.cpFirst > w.range.cpLim) w.range.cpLim = w.range.cpFirst;
  // The walk reads paragraphs as a plain draft pane shows them, hidden parts of objects left out;
  // the pane is put back afterwards.
  Pane* pane = CurrentPane(doc);
  const uint32_t savedKind = pane ? pane->kind : 0;
  const uint8_t savedHidden = pane ? pane->showHiddenObjects : 0;
  if (pane) {
    // The pane's cache is invalidated after the change and again after the restore, so no lines
    // read in the other setting are reused.
    pane->kind = 1;
    pane->showHiddenObjects = 0;
    InvalidateParaCache(pane);
  }
  w.pane = pane;

  RtfRaw(&w, "{\\rtf1\\ansi\\ansicpg1252\\uc0");
  RtfRaw(&w, "{\\*\\generator Zarvosoft Quintor 2.2.2}");
  RtfNewline(&w);
  // fontsUsed has one flag per entry of the font table, and 0 entries when there is no table.
  std::vector<uint8_t> fontsUsed(g_fontNames ? static_cast<size_t>(g_fontNames->size()) : 0, 0);
  // Colours and fonts are all collected before anything writes a colour index.
  RtfCollectTables(&w, &fontsUsed);
  RtfEmitFontAndColourTables(&w, fontsUsed);
  RtfEmitStylesheet(&w);
  if (!(options & kRtfNoDocumentProps)) RtfEmitDocProps(&w);
  // The state is reset here, since the stylesheet left its own records in it.
  w.paraBase = MakeProps(kParaPropsKind);
  w.charBase = w.savedCharBase = w.curChar = MakeProps(kCharPropsKind);
  w.curPara = MakeProps(kParaPropsKind);
  // Mode 1 writes chapter heads along with the body.
  RtfEmitText(&w, nullptr, 1);
  RtfCloseGroups(&w);
  RtfRaw(&w, "}");
  RtfNewline(&w);

  if (pane) {
    pane->kind = savedKind;
    pane->showHiddenObjects = savedHidden;
    InvalidateParaCache(pane);
  }
  return w.out;
}
