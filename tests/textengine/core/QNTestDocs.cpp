/*
 * Turns a compact markup body into a working engine document for tests, and offers helpers to
 * format, inspect, serialise and verify such documents. testParse first turns the markup into
 * UTF-16 units plus knot entries at absolute cps. BuildDoc then swaps the fresh document's buffers
 * and piece table for that text, inserts the knots and fills the beg-kink lists in cp order,
 * applies the requested formatting and resets each pane. The stored-format writers emit the knots
 * and text over a fixed set of property records. CheckIntegrity cross-checks every cp-keyed array,
 * and the helpers that set state, against the text.
 */
#include "QNTestDocs.h"

#include "QNKnot.h"
#include "QNPane.h"
#include "QNRuns.h"
#include "QNStyles.h"

#include "KXArray.h"
#include "KXArrayCP.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qntest {

namespace {

// A knot entry paired with the absolute cp of its placeholder unit, collected before any document
// exists.
struct ParsedKnot {
  uint32_t cp;
  Knot knot;
};

// Appends one unit per produced character to units and one entry per kink to knots, keeping a
// stack of open paired-knot types so that | and } bind to the innermost one. On failure it returns
// false with error set, leaving units and knots partly filled.
bool testParse(const QString& body, std::vector<char16_t>* units, std::vector<ParsedKnot>* knots, QString* error) {
  std::vector<uint32_t> open;
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  for (qsizetype i = 0; i < body.size(); ++i) {
    const QChar c = body[i];
    // Taken before the push, so cp is the position of the unit this character yields: the first
    // body unit is at cp 14.
    const auto cp = static_cast<uint32_t>(kBodyStart + units->size());
    // A backslash at the very end has nothing to escape, so it falls through to the final branch
    // and is kept literally.
    if (c == QLatin1Char('\\') && i + 1 < body.size()) {
      units->push_back(body[++i].unicode());
    } else if (c == QLatin1Char('^') && i + 1 < body.size() &&
               (body[i + 1] == QLatin1Char('0') || body[i + 1] == QLatin1Char('1'))) {
      // Only ^0 and ^1 are escapes; a ^ before any other character is an ordinary unit.
      units->push_back(body[++i] == QLatin1Char('0') ? 0 : 1);
    } else if (c == QLatin1Char('{')) {
      // The name runs over letters only, so in "{link http" it stops at the space.
      qsizetype j = i + 1;
      while (j < body.size() && body[j].isLetter()) ++j;
      const QString name = body.mid(i + 1, j - i - 1);
      // kKnotTypeCount serves as "not found"; the search starts at 1, so type 0 is never matched,
      // and if two descriptors share a name the later one wins.
      uint32_t type = kKnotTypeCount;
      for (uint32_t t = 1; t < kKnotTypeCount; ++t)
        if (name == QLatin1String(g_knotDescs[t].name)) type = t;
      if (type == kKnotTypeCount) return fail(QStringLiteral("unknown knot type \"%1\"").arg(name));
      // Leaves i on the last name letter; the loop's ++i moves on to the character after the name.
      i = j - 1;
      // A type with structure 0 takes one kink, which must be closed at once and stands on the
      // type's end character.
      if (g_knotDescs[type].structure == 0) {
        if (j >= body.size() || body[j] != QLatin1Char('}')) return fail(QStringLiteral("single kink without }"));
        i = j;
        units->push_back(g_knotDescs[type].endChar);
        knots->push_back({cp, Knot{type, kKinkSingle, kQNNone, 0, 0, 0}});
      } else {
        // A space right after the name only separates it from the text.
        if (j < body.size() && body[j] == QLatin1Char(' ')) i = j;
        // The beg kink of every paired type is the unit 0, whatever its type.
        open.push_back(type);
        units->push_back(0);
        knots->push_back({cp, Knot{type, kKinkBeg, kQNNone, 0, 0, 0}});
      }
    } else if (c == QLatin1Char('|')) {
      if (open.empty()) return fail(QStringLiteral("| outside a knot"));
      // A mid kink takes the innermost open knot's type and its mid character.
      units->push_back(g_knotDescs[open.back()].midChar);
      knots->push_back({cp, Knot{open.back(), kKinkMid, kQNNone, 0, 0, 0}});
    } else if (c == QLatin1Char('}')) {
      if (open.empty()) return fail(QStringLiteral("} outside a knot"));
      units->push_back(g_knotDescs[open.back()].endChar);
      knots->push_back({cp, Knot{open.back(), kKinkEnd, kQNNone, 0, 0, 0}});
      open.pop_back();
    } else {
      units->push_back(c.unicode());
    }
  }
  // Each paired knot needs its }, or the whole description is rejected.
  if (!open.empty()) return fail(QStringLiteral("knot left open"));
  return true;
}

}  // namespace

// Parsing comes first, so a malformed body never creates a document; after that, any failed step
// returns null and the document is destroyed by QuintorDocPtr.
QuintorDocPtr BuildDoc(const DocSpec& spec, QString* error) {
  std::vector<char16_t> body;
  std::vector<ParsedKnot> knots;
  if (!testParse(spec.body, &body, &knots, error)) return nullptr;
  QuintorDocPtr doc(NewQuintorDoc(spec.kind));
  if (!doc) {
    if (error) *error = QStringLiteral("NewQuintorDoc failed");
    return nullptr;
  }
  QuintorDoc* d = doc.get();

  // The text: the chapter head of the new document, the body, the final mark.
  std::vector<char16_t> text(kBodyStart);
  // Copies the fresh document's first kBodyStart units, so the built text keeps the chapter head
  // in front of the body.
  std::memcpy(text.data(), DocumentTextPtr(d, 0, nullptr), kBodyStart * sizeof(char16_t));
  text.insert(text.end(), body.begin(), body.end());
  text.push_back(u'\n');
  // Example: body "ab\n" gives 14 + 3 + 1 = 18 units, so cpMac is 18 and cpEndMain is 17.
  const auto cpMac = static_cast<uint32_t>(text.size());

  // Replace the buffers and pieces: one buffer per piece.
  for (quint64 i = 0; i < d->buffers->count(); ++i) {
    char16_t* b = nullptr;
    d->buffers->getEntry(&b, i);
    std::free(b);
  }
  d->buffers->deleteAllEntries();
  // Empties the piece table and sets its cp limit to the new length.
  d->pieces->setCount(0, static_cast<qint32>(cpMac));
  // Breaks are kept only if strictly increasing and inside the text. Example: breaks {20, 16, 30}
  // with cpMac 25 give starts {0, 20}, since 16 is not past 20 and 30 is not below 25.
  std::vector<uint32_t> starts{0};
  for (uint32_t b : spec.pieceBreaks)
    if (b > starts.back() && b < cpMac) starts.push_back(b);
  for (size_t p = 0; p < starts.size(); ++p) {
    const uint32_t first = starts[p];
    // The last piece runs to cpMac.
    const uint32_t lim = p + 1 < starts.size() ? starts[p + 1] : cpMac;
    auto* buffer = static_cast<char16_t*>(std::malloc((lim - first) * sizeof(char16_t)));
    std::memcpy(buffer, text.data() + first, (lim - first) * sizeof(char16_t));
    d->buffers->addEntry(&buffer);
    const char16_t* start = buffer;
    // Each piece entry holds the start pointer of its own buffer, keyed at the piece's first cp.
    d->pieces->insertEntry(&start, p, static_cast<qint32>(first));
  }
  // The last buffer is exactly full, so nothing is appended in place until more room is made.
  d->lastBufferCapacity = cpMac - starts.back();
  d->lastBufferFree = 0;
  d->cpMac = cpMac;
  d->cpEndMain = cpMac - 1;
  // The text length changed, so every cp-keyed array takes cpMac as its limit; checkSorted in
  // CheckIntegrity requires each limit to equal cpMac.
  for (KXArrayCP* a :
       {d->knots.get(), d->bookmarkList.get(), d->chapterList.get(), d->listList.get(), d->tableList.get(),
        d->charRuns.get(), d->paraRuns.get(), d->findHits.get(), d->markedRanges.get(), d->listNumberCache.get()})
    a->setMaxCp(static_cast<qint32>(cpMac));

  // Each kink came with exactly one pushed unit, so parse order is strictly ascending cp and
  // appending at count keeps every array sorted.
  for (const ParsedKnot& k : knots) {
    Knot knot = k.knot;
    if (knot.kink == kKinkBeg) {
      // Beg kinks of tables, lists and chapters start with the document's normal props; all other
      // kinks keep kQNNone.
      if (knot.type == kKnotTable) knot.props = d->normalTableProps;
      if (knot.type == kKnotList) knot.props = d->normalListProps;
      if (knot.type == kKnotChapter) knot.props = d->normalChapterProps;
      KXArrayCP* list = knot.type == kKnotBookmark  ? d->bookmarkList.get()
                        : knot.type == kKnotChapter ? d->chapterList.get()
                        : knot.type == kKnotList    ? d->listList.get()
                        : knot.type == kKnotTable   ? d->tableList.get()
                                                    : nullptr;
      // The beg-kink lists hold only the cp, so no entry data is passed.
      if (list) list->insertEntry(nullptr, list->count(), static_cast<qint32>(k.cp));
    }
    d->knots->insertEntry(&knot, d->knots->count(), static_cast<qint32>(k.cp));
  }

  // Formatting is applied after the knots exist, in the order char runs, paragraphs, knot props;
  // the first failure abandons the document.
  for (const CharRunSpec& r : spec.charRuns) {
    if (!SetCharProps(d, r.first, r.lim, r.edit)) {
      if (error) *error = QStringLiteral("char run %1-%2 not applied").arg(r.first).arg(r.lim);
      return nullptr;
    }
  }
  for (const ParaSpec& p : spec.paras) {
    if (!SetParaProps(d, p.cp, p.edit)) {
      if (error) *error = QStringLiteral("paragraph at %1 not formatted").arg(p.cp);
      return nullptr;
    }
  }
  for (const KnotPropsSpec& k : spec.knotProps) {
    if (!SetKnotProps(d, k.cp, k.props)) {
      if (error) *error = QStringLiteral("no kink at %1").arg(k.cp);
      return nullptr;
    }
  }

  // Cached paragraphs and line tables describe the replaced text, so each pane drops them and its
  // selection collapses at the body's start.
  for (uint32_t i = 0; i < d->paneCount; ++i) {
    Pane& pane = d->panes[i];
    InvalidateParaCache(&pane);
    if (pane.lineTable) pane.lineTable->setCount(0, static_cast<qint32>(d->cpEndMain));
    pane.selStart = pane.selEnd = kBodyStart;
  }
  return doc;
}

// Shorthand with no formatting or piece breaks; the reason for a failure is discarded.
QuintorDocPtr BuildDoc(const QString& body, uint32_t kind) {
  DocSpec spec;
  spec.body = body;
  spec.kind = kind;
  return BuildDoc(spec);
}

namespace {

// Runs fn with the current pane's showHiddenObjects set to 1, then restores the old value. The
// paragraph cache is invalidated on each switch, so cached paragraphs always match the setting in
// force.
template <typename Fn>
bool testWithHiddenShown(QuintorDoc* doc, Fn fn) {
  Pane* pane = CurrentPane(doc);
  const uint8_t hidden = pane->showHiddenObjects;
  pane->showHiddenObjects = 1;
  InvalidateParaCache(pane);
  bool ok = fn();
  pane->showHiddenObjects = hidden;
  InvalidateParaCache(pane);
  return ok;
}

}  // namespace

// The record is built from the props at first only, so whatever first carries is spread across the
// whole range with edit's change on top.
bool SetCharProps(QuintorDoc* doc, uint32_t first, uint32_t lim, const std::function<void(CharProps&)>& edit) {
  Props p;
  FetchCharProps(doc, first, nullptr, &p);
  edit(p.ch);
  DocRange r{doc, first, lim};
  return testWithHiddenShown(doc, [&] { return ApplyPropsToRange(&r, &p); });
}

// The paragraph bounds are looked up inside the hidden-shown scope as well, so a paragraph with
// hidden text is found whole.
bool SetParaProps(QuintorDoc* doc, uint32_t cp, const std::function<void(ParaProps&)>& edit) {
  return testWithHiddenShown(doc, [&] {
    DocRange para;
    Props p;
    FetchParaProps(doc, nullptr, cp, &para, &p);
    edit(p.para);
    return ApplyPropsToRange(&para, &p);
  });
}

// Example: depth 2 and core "c" give "x\n{table{row {table{row c|e}}|e}}\n"; the space after "row"
// only ends the name.
QString NestedTablesBody(int depth, const QString& core) {
  QString body = QStringLiteral("x\n");
  for (int i = 0; i < depth; ++i) body += QStringLiteral("{table{row ");
  body += core;
  for (int i = 0; i < depth; ++i) body += QStringLiteral("|e}}");
  return body + QStringLiteral("\n");
}

// Units 0 and 1 close the pending run and become empty k0/k1 elements. &, < and > and other
// controls below 0x20 become decimal references, "\n" becoming "&#10;". Empty text yields
// "<text></text>".
QString StoredTextElement(const QString& text) {
  QString out = QStringLiteral("<text>");
  QString run;
  auto flush = [&] {
    if (!run.isEmpty()) out += QStringLiteral("<run>") + run + QStringLiteral("</run>");
    run.clear();
  };
  for (const QChar c : text) {
    if (c.unicode() < 2) {
      flush();
      out += c.unicode() == 0 ? QStringLiteral("<k0/>") : QStringLiteral("<k1/>");
    } else if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c.unicode() < 0x20) {
      run += QStringLiteral("&#%1;").arg(c.unicode());
    } else {
      run += c;
    }
  }
  flush();
  return out + QStringLiteral("</text>");
}

namespace {

// The most cells a row of the table whose beg kink is at cp holds (at least 1).
uint32_t storedTableColumns(QuintorDoc* doc, uint32_t cp) {
  KnotInfo table;
  FetchKnot(doc, cp, &table, kKnotTable);
  uint32_t columns = 1;
  if (table.index == kQNNone) return columns;
  // Walks row by row from just after the table's beg kink, each row's cpLim being where the next
  // may start. It stops at the first cp that starts no row. A row's cells are its kinks less one:
  // beg, one mid and end make 2 cells.
  for (uint32_t row = table.cpFirst + 1; row + 1 < table.cpLim;) {
    KnotInfo info;
    FetchKnot(doc, row, &info, kKnotRow);
    if (info.index == kQNNone || info.cpFirst != row) break;
    columns = std::max(columns, info.kinkCount - 1);
    row = info.cpLim;
  }
  return columns;
}

// "length" and "knots": every kink with its type and kind; the beg kinks of chapters, tables
// and lists name the fixed records of storedFormat, a table the record of as many columns as
// its longest row has cells.
QString storedStructure(QuintorDoc* doc) {
  // Indexed by the kink kind masked to two bits.
  static const char* const kinks[] = {"-", "beg", "mid", "end"};
  QString out = QStringLiteral("<length>%1, %2</length><knots>").arg(doc->cpEndMain).arg(doc->cpMac);
  for (quint64 i = 0; i < doc->knots->count(); ++i) {
    Knot k;
    const qint32 cp = doc->knots->cpGetEntry(&k, i);
    QString props;
    if (k.kink == kKinkBeg && (k.type == kKnotChapter || k.type == kKnotTable || k.type == kKnotList)) {
      // Record numbers follow storedFormat: chapter 2, list 4, a one-column table 3, and an
      // n-column table 3 + n, so 2 columns name record 5.
      const uint32_t columns = k.type == kKnotTable ? storedTableColumns(doc, uint32_t(cp)) : 1;
      props = QStringLiteral("<prop>%1</prop>")
                  .arg(k.type == kKnotChapter ? 2
                       : k.type == kKnotList  ? 4
                       : columns == 1         ? 3
                                              : 3 + columns);
    }
    out += QStringLiteral("<knot cp=\"%1\" type=\"%2\" kink=\"%3\">%4</knot>")
               .arg(cp)
               .arg(QLatin1String(g_knotDescs[k.type].name), QLatin1String(kinks[k.kink & 3]), props);
  }
  return out + QStringLiteral("</knots>");
}

// The records: 0 char, 1 para, 2 chapter, 3 a one-column table, 4 list, then 5 to 28 tables of
// 2 to 25 columns sharing the one column's width.
QString storedFormat() {
  QString tables;
  for (int columns = 2; columns <= 25; ++columns) {
    tables += QStringLiteral("<prop type=\"table\"><cols>%1</cols>").arg(columns);
    // Widths use integer division, so 3 columns get 846666 each.
    for (int c = 1; c <= columns; ++c) tables += QStringLiteral("<c%1>%2</c%1>").arg(c).arg(2540000 / columns);
    tables += QStringLiteral("</prop>");
  }
  return QStringLiteral(
             "<properties><prop type=\"char\"><size>48</size></prop><prop type=\"para\"/>"
             "<prop type=\"chap\"><cols>1</cols></prop><prop type=\"table\"><cols>1</cols>"
             "<c1>2540000</c1></prop><prop type=\"list\"><indent>228600</indent></prop>") +
         tables +
         QStringLiteral(
             "</properties><char><r>0, 0</r></char><para><r>0, 1</r></para>"
             "<styles><s name=\"Normal\" type=\"para\"><prop>1</prop><char>0</char></s></styles>"
             "<normal_chapter>2</normal_chapter><normal_table>3</normal_table>"
             "<normal_list>4</normal_list>");
}

// True only if the file opened and every byte was written.
bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

// Structure, then format, then the whole text from cp 0 to cpMac, placeholder units included.
QString StoredSingleFile(QuintorDoc* doc) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quintor><ver>2</ver><structure>") +
         storedStructure(doc) + QStringLiteral("</structure><format>") + storedFormat() + QStringLiteral("</format>") +
         StoredTextElement(RawTextString(doc, 0, doc->cpMac)) + QStringLiteral("</quintor>\n");
}

// Each step runs only if the one before succeeded. document.txt holds the raw text as UTF-8 with
// placeholder units unescaped.
bool WriteStoredPackage(QuintorDoc* doc, const QString& packagePath) {
  return QDir().mkpath(packagePath + QStringLiteral("/Images")) &&
         writeBytes(packagePath + QStringLiteral("/structure.xml"),
                    (QStringLiteral("<?xml version=\"1.0\"?>\n<structure><ver>2</ver>") + storedStructure(doc) +
                     QStringLiteral("</structure>\n"))
                        .toUtf8()) &&
         writeBytes(packagePath + QStringLiteral("/format.xml"),
                    (QStringLiteral("<?xml version=\"1.0\"?>\n<format><ver>2</ver>") + storedFormat() +
                     QStringLiteral("</format>\n"))
                        .toUtf8()) &&
         writeBytes(packagePath + QStringLiteral("/document.txt"), RawTextString(doc, 0, doc->cpMac).toUtf8());
}

bool SetKinkValues(QuintorDoc* doc, uint32_t cp, uint32_t value, uint32_t value2, uint32_t value3) {
  qint32 actual = 0;
  // indexOfCp gives an index and the cp found there; a past-the-end index or a different cp means
  // no kink stands at cp.
  const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != cp) return false;
  Knot k;
  doc->knots->getEntry(&k, i);
  k.value = value;
  k.value2 = value2;
  k.value3 = value3;
  doc->knots->replaceEntryAtIndex(i, &k);
  return true;
}

bool SetKnotProps(QuintorDoc* doc, uint32_t cp, Props props) {
  qint32 actual = 0;
  quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != cp) return false;
  // Interning comes before the entry is read; kQNNone here means props could not be interned and
  // the entry stays unchanged.
  const uint32_t index = IndexForProperties(doc, &props);
  if (index == kQNNone) return false;
  Knot k;
  doc->knots->getEntry(&k, i);
  k.props = index;
  doc->knots->replaceEntryAtIndex(i, &k);
  return true;
}

std::unique_ptr<KXArray> NewImportMap(QuintorDoc* src) {
  // A source with no styles still gets a one-entry map.
  auto map = KXArray::create(sizeof(uint32_t), StyleCount(src) ? StyleCount(src) : 1, true);
  const uint32_t none = kQNNone;
  // Every entry the array holds starts as kQNNone, meaning not yet imported.
  for (quint64 i = 0; i < map->count(); ++i) map->replaceEntryAtIndex(i, &none);
  return map;
}

QString DescribeText(QuintorDoc* doc, uint32_t first, uint32_t lim) {
  return DescribeString(RawTextString(doc, first, lim));
}

// Only units 0 and 1 are escaped, so a literal "^0" in the text reads the same as a placeholder.
QString DescribeString(const QString& raw) {
  QString s;
  for (QChar c : raw) {
    if (c.unicode() == 0)
      s += QStringLiteral("^0");
    else if (c.unicode() == 1)
      s += QStringLiteral("^1");
    else
      s += c;
  }
  return s;
}

// Example output: "0:3 20:5", each run's start cp and props index.
QString DescribeRuns(QuintorDoc* doc, bool paraRuns) {
  KXArrayCP* runs = paraRuns ? doc->paraRuns.get() : doc->charRuns.get();
  QStringList parts;
  for (quint64 i = 0; i < runs->count(); ++i) {
    uint32_t v = 0;
    qint32 cp = runs->cpGetEntry(&v, i);
    parts << QStringLiteral("%1:%2").arg(cp).arg(v);
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace qntest

#include "KXArrayString.h"
#include "QNEngine.h"

#include <set>
#include <tuple>

namespace qntest {

namespace {

// A null array passes. Otherwise the limit must equal cpMac, and with startsAtZero there must be
// an entry at cp 0. Every cp must lie in [0, cpMac), and strict forbids equal neighbours while
// non-strict allows them.
QString checkSorted(const char* name, KXArrayCP* a, uint32_t cpMac, bool strict, bool startsAtZero) {
  if (!a) return QString();
  if (static_cast<uint32_t>(a->maxCp()) != cpMac)
    return QStringLiteral("%1: maxCp %2, cpMac %3").arg(QLatin1String(name)).arg(a->maxCp()).arg(cpMac);
  if (startsAtZero && (a->count() == 0 || a->cpAtIndex(0) != 0))
    return QStringLiteral("%1: no entry at cp 0").arg(QLatin1String(name));
  for (quint64 i = 0; i < a->count(); ++i) {
    const qint32 cp = a->cpAtIndex(i);
    if (cp < 0 || static_cast<uint32_t>(cp) >= cpMac)
      return QStringLiteral("%1: entry %2 at %3 outside the text").arg(QLatin1String(name)).arg(i).arg(cp);
    if (i > 0 && (strict ? cp <= a->cpAtIndex(i - 1) : cp < a->cpAtIndex(i - 1)))
      return QStringLiteral("%1: entry %2 at %3 out of order").arg(QLatin1String(name)).arg(i).arg(cp);
  }
  return QString();
}

}  // namespace

// Returns the first failure found. The piece table is checked before the text is read, since
// reading goes through it.
QString CheckIntegrity(QuintorDoc* doc) {
  if (!doc) return QStringLiteral("no document");
  const uint32_t cpMac = doc->cpMac;
  if (doc->cpEndMain >= cpMac) return QStringLiteral("cpEndMain %1 not below cpMac %2").arg(doc->cpEndMain).arg(cpMac);
  QString why;
  if (!(why = checkSorted("pieces", doc->pieces.get(), cpMac, true, true)).isEmpty()) return why;
  // Reading the whole text must yield exactly cpMac units.
  if (RawTextString(doc, 0, cpMac).size() != static_cast<qsizetype>(cpMac)) return QStringLiteral("text unreadable");
  if (!(why = checkSorted("knots", doc->knots.get(), cpMac, true, false)).isEmpty()) return why;
  for (const auto& [name, array, paraRuns] :
       {std::tuple{"char runs", doc->charRuns.get(), false}, std::tuple{"para runs", doc->paraRuns.get(), true}}) {
    if (!(why = checkSorted(name, array, cpMac, true, true)).isEmpty()) return why;
    for (quint64 i = 0; i < array->count(); ++i) {
      uint32_t v = 0;
      array->getEntry(&v, i);
      const Props p = PropsAtIndex(doc, v);
      // Char runs must name char props and para runs must name para props.
      if (p.kind != (paraRuns ? kParaPropsKind : kCharPropsKind))
        return QStringLiteral("%1: run %2 names props %3 of kind %4")
            .arg(QLatin1String(name))
            .arg(i)
            .arg(v)
            .arg(p.kind);
    }
  }
  if (!(why = checkSorted("list cache", doc->listNumberCache.get(), cpMac, true, false)).isEmpty()) return why;
  if (!(why = checkSorted("find hits", doc->findHits.get(), cpMac, false, false)).isEmpty()) return why;
  if (!(why = checkSorted("marked ranges", doc->markedRanges.get(), cpMac, false, false)).isEmpty()) return why;

  // Every kink stands on its placeholder and belongs to a knot that reads whole.
  std::set<uint32_t> begs[kKnotTypeCount];
  KXArrayCP* knots = doc->knots.get();
  for (quint64 i = 0; i < knots->count(); ++i) {
    Knot k;
    const auto cp = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
    if (k.type == 0 || k.type >= kKnotTypeCount) return QStringLiteral("knot at %1 of type %2").arg(cp).arg(k.type);
    const char16_t unit = DocumentUnitAt(doc, cp);
    // Beg kinks stand on 0 and mid kinks on the mid character; every other kink, single ones
    // included, stands on the end character, as testParse writes them.
    const char16_t want = k.kink == kKinkBeg   ? 0
                          : k.kink == kKinkMid ? g_knotDescs[k.type].midChar
                                               : g_knotDescs[k.type].endChar;
    if (unit != want) return QStringLiteral("kink at %1 stands on U+%2").arg(cp).arg(unit, 4, 16, QLatin1Char('0'));
    // Props of the base kind at that index count as missing.
    if (k.props != kQNNone && PropsAtIndex(doc, k.props).kind == kBasePropsKind)
      return QStringLiteral("kink at %1 names missing props %2").arg(cp).arg(k.props);
    if (k.props != kQNNone) {
      const uint32_t kind = PropsAtIndex(doc, k.props).kind;
      // Chapter, list, and table or row kinks must name props of their own kind; kinks of any
      // other type accept whatever kind they name.
      const uint32_t wanted = k.type == kKnotChapter                       ? uint32_t(kChapterPropsKind)
                              : k.type == kKnotList                        ? uint32_t(kListPropsKind)
                              : k.type == kKnotTable || k.type == kKnotRow ? uint32_t(kTablePropsKind)
                                                                           : kind;
      if (kind != wanted)
        return QStringLiteral("kink at %1 (type %2) names props %3 of kind %4")
            .arg(cp)
            .arg(k.type)
            .arg(k.props)
            .arg(kind);
      if (kind == kTablePropsKind && PropsAtIndex(doc, k.props).table.columns > kMaxTableColumns)
        return QStringLiteral("table at %1 has %2 columns").arg(cp).arg(PropsAtIndex(doc, k.props).table.columns);
    }
    if (k.type == kKnotPicture && k.value >= doc->pictures->count())
      return QStringLiteral("picture at %1 names picture %2 of %3").arg(cp).arg(k.value).arg(doc->pictures->count());
    KnotInfo info;
    // Type 0 asks for whichever knot holds cp; it must be of the kink's type and list this kink
    // among its kinks.
    FetchKnot(doc, cp, &info, 0);
    if (info.index == kQNNone || info.entry.type != k.type)
      return QStringLiteral("kink at %1 (type %2, kind %3) is part of no knot").arg(cp).arg(k.type).arg(k.kink);
    bool listed = false;
    for (uint32_t j = 0; j < info.kinkCount; ++j) listed = listed || info.kinks[j] == cp;
    if (!listed) return QStringLiteral("kink at %1 missing from its knot's kinks").arg(cp);
    if (k.kink == kKinkBeg) begs[k.type].insert(cp);
  }
  const std::tuple<const char*, KXArrayCP*, uint32_t> lists[] = {
      {"bookmark list", doc->bookmarkList.get(), kKnotBookmark},
      {"chapter list", doc->chapterList.get(), kKnotChapter},
      {"list list", doc->listList.get(), kKnotList},
      {"table list", doc->tableList.get(), kKnotTable}};
  for (const auto& [name, array, type] : lists) {
    // Only the chapter list must have an entry at cp 0.
    if (!(why = checkSorted(name, array, cpMac, true, type == kKnotChapter)).isEmpty()) return why;
    std::set<uint32_t> listed;
    for (quint64 i = 0; i < array->count(); ++i) listed.insert(static_cast<uint32_t>(array->cpAtIndex(i)));
    // Set equality: no beg kink missing from its list and no list entry without one.
    if (listed != begs[type]) return QStringLiteral("%1 does not match the beg kinks").arg(QLatin1String(name));
  }
  for (quint64 g = 0; g < doc->bookmarkGuids->count(); ++g) {
    uint32_t v = 0;
    doc->bookmarkGuids->getEntry(&v, g);
    // Each GUID entry is either kQNNone or the index of an existing bookmark.
    if (v != kQNNone && v >= doc->bookmarkList->count())
      return QStringLiteral("GUID entry %1 names bookmark %2 of %3")
          .arg(g)
          .arg(static_cast<int32_t>(v))
          .arg(doc->bookmarkList->count());
  }
  for (uint32_t p = 0; p < doc->paneCount; ++p) {
    const Pane& pane = doc->panes[p];
    // selEnd may equal cpMac.
    if (pane.selStart > pane.selEnd || pane.selEnd > cpMac)
      return QStringLiteral("pane %1 selection %2-%3 outside the text").arg(p).arg(pane.selStart).arg(pane.selEnd);
    // A line table is checked against its own limit, which then must not pass cpMac.
    if (pane.lineTable && !(why = checkSorted("line table", pane.lineTable.get(),
                                              static_cast<uint32_t>(pane.lineTable->maxCp()), true, false))
                               .isEmpty())
      return why;
    if (pane.lineTable && static_cast<uint32_t>(pane.lineTable->maxCp()) > cpMac)
      return QStringLiteral("line table past the text");
  }
  // Only ranges registered in this thread's storage for this document are checked.
  if (QuintorStorage* storage = QuintorThreadStorage()) {
    for (const RegisteredRange& slot : storage->ranges) {
      if (slot.range && slot.range->doc == doc &&
          (slot.range->cpFirst > slot.range->cpLim || slot.range->cpLim > cpMac))
        return QStringLiteral("registered range %1-%2 outside the text")
            .arg(slot.range->cpFirst)
            .arg(slot.range->cpLim);
    }
  }
  return QString();
}

}  // namespace qntest
