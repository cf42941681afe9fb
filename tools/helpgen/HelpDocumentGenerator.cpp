// The help document generator. The topic sources are plain text with a few marks (described in
// resources/help/README.md); the output is the engine's stored package, written as text so that
// a change to a topic shows as a readable change to the package.

#include "HelpDocumentGenerator.h"

#include "HelpPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace {

// Placeholder units of the engine's text: every knot's first kink, and the closing kinks of
// chapters, lists, tables and rows (which also end a paragraph).
constexpr char16_t kKink0 = 0x0000;
// kKink1 marks the middle and end kinks of chapters, rows, tables and lists. kKink0 marks their
// begin kinks and every kink of bookmarks, cross-references and pictures.
constexpr char16_t kKink1 = 0x0001;

// The props table. The first records are fixed; every table adds its own record after them.
enum Record : uint32_t {
  // The enum values double as indexes into Builder::records, because the Builder constructor
  // appends kFixedRecords in this same order. Records for individual tables start at
  // kFixedRecordCount.
  cBody = 0,
  cBold,
  cHeading,
  cSubheading,
  cLink,
  pBody,
  pHeading,
  pSubheading,
  pList1,
  pList2,
  pPicture,
  pCell,
  rChapter,
  rTable,
  rBulletList,
  rNumberList,
  kFixedRecordCount,
};

// Style indexes of the style table written below.
constexpr int kStyleList1 = 1;
// These are positions in the styles element written by GenerateHelpPackage: Normal is 0, "list 1"
// is 1 and "list 2" is 2. Each list style names itself as its next style.
constexpr int kStyleList2 = 2;

// Twelve thousand seven hundred EMU to the point.
constexpr int kEmuPerPoint = 12700;
// This is the upper bound on a table's column count, which Builder::table checks before it writes
// anything.
constexpr int kMaxTableCells = 25;

// Spacing values are in EMU: at 12700 to the point, 76200 is 6 pt, 152400 is 12 pt, 114300 is 9 pt
// and 38100 is 3 pt. The list indents of 457200 and 800100 are 36 pt and 63 pt, with a first line
// hanging 228600 (18 pt) to the left.
const char* const kFixedRecords[kFixedRecordCount] = {
    // char: body, bold, heading, subheading, cross-reference. Headings keep the automatic black,
    // which the help window draws in the desktop's text colour when it is dark; a colour of their
    // own would stay dark on a dark ground. The cross-reference blue is the link style's colour,
    // which likewise becomes the desktop's link colour.
    "<prop type=\"char\"><font>0</font><size>52</size></prop>",
    "<prop type=\"char\"><bold>1</bold><font>0</font><size>52</size></prop>",
    "<prop type=\"char\"><bold>1</bold><font>0</font><size>80</size></prop>",
    "<prop type=\"char\"><bold>1</bold><font>0</font><size>60</size></prop>",
    "<prop type=\"char\"><underline>Single</underline><font>0</font><size>52</size><color>(39, 43, 217)</color></prop>",
    // para: body, heading, subheading, list levels 1 and 2, picture, table cell
    "<prop type=\"para\"><after>76200</after></prop>",
    "<prop type=\"para\"><keepnext>1</keepnext><after>152400</after></prop>",
    "<prop type=\"para\"><keepnext>1</keepnext><before>114300</before><after>50800</after></prop>",
    "<prop "
    "type=\"para\"><style>1</style><indent1>-228600</indent1><indentl>457200</indentl><after>38100</after></prop>",
    "<prop "
    "type=\"para\"><style>2</style><indent1>-228600</indent1><indentl>800100</indentl><after>38100</after></prop>",
    "<prop type=\"para\"><align>center</align><before>76200</before><after>152400</after></prop>",
    "<prop type=\"para\"/>",
    // chapter
    "<prop type=\"chap\"><cols>1</cols><between>457200</between><hoff>457200</hoff><foff>457200</foff>"
    "<header1>1</header1></prop>",
    // tables: made by tableXml
    nullptr,
    // lists: bullets (a dash on the second level), numbers
    "<prop type=\"list\"><indent>228600</indent><mark type=\"bullet\" prefix=\"IiA=\"/>"
    "<mark type=\"bullet\" prefix=\"EyA=\"/></prop>",
    "<prop type=\"list\"><indent>228600</indent><mark type=\"#\" nof=\"1\" suffix=\"LgA=\"/>"
    "<mark type=\"bullet\" prefix=\"EyA=\"/></prop>",
};

// cp is the text length at the moment knot() is called, so a knot always belongs to the unit put
// right after it. type and kink point at string literals.
struct KnotOut {
  uint32_t cp;
  const char* type;
  const char* kink;
  QString children;
  QString reference;  // bookmark id of a cross-reference, resolved once all bookmarks are known
  QString where;      // source place of a cross-reference, for its error
};

// level is the count of '#' in the title minus one, so it is 0 to 2.
struct Topic {
  int number = 0;
  int level = 0;
  QString title;
  QString id;
  QString file;
  QStringList lines;
  int firstBodyLine = 0;  // index into lines
};

// Builder accumulates the whole package across all topics. Every put() grows text, charOf and
// paraOf by one entry each, so all three always have the same length, and runsElement depends on
// that.
class Builder {
 public:
  Builder() {
    // The null slot for rTable becomes a default table record with two columns of 50 percent each.
    for (const char* r : kFixedRecords) records.append(r ? QString::fromLatin1(r) : tableXml({50, 50}));
  }

  QString text;
  std::vector<uint32_t> charOf, paraOf;
  std::vector<KnotOut> knots;
  std::map<QString, uint32_t> bookmarks;  // id -> bookmark index
  QStringList pictures;                   // picture names in picture index order
  QStringList records;
  // This paragraph record is stamped on every unit as it is put, so callers set it before putting
  // a paragraph's units.
  uint32_t para = pBody;
  QString error;

  void put(char16_t unit, uint32_t charRecord) {
    text += QChar(unit);
    charOf.push_back(charRecord);
    paraOf.push_back(para);
  }
  // Call this before the put() of the kink it describes; the knot takes the position that unit is
  // about to occupy.
  void knot(const char* type, const char* kink, const QString& children = QString()) {
    knots.push_back(KnotOut{uint32_t(text.size()), type, kink, children, QString(), QString()});
  }
  // Only the first error is kept, so the message names the earliest bad place. Returning false
  // lets callers write "return fail(...)".
  bool fail(const QString& where, const QString& what) {
    if (error.isEmpty()) error = where + QLatin1String(": ") + what;
    return false;
  }

  // For the name "Intro" this puts 1 + 5 + 6 × 2 + 1 = 19 units and adds 8 knots.
  void chapter(const QString& name) {
    para = pBody;
    knot("chapter", "beg", prop(rChapter));
    put(kKink0, cBody);
    for (QChar c : name) put(c.unicode(), cBody);
    // The name, then six empty header and footer parts.
    for (int part = 0; part < 6; ++part) {
      knot("chapter", "mid");
      put(kKink1, cBody);
      put(u'\n', cBody);
    }
    knot("chapter", "end");
    put(kKink1, cBody);
  }

  // Indexes are handed out in call order, which is text order, starting at 0. A duplicate id fails
  // before any knot or unit is added.
  bool bookmark(const QString& id, const QString& name, const QString& where) {
    if (id.isEmpty() || name.isEmpty()) return fail(where, QStringLiteral("a bookmark needs an id and a name"));
    if (bookmarks.count(id)) return fail(where, QStringLiteral("bookmark \"%1\" is defined twice").arg(id));
    const uint32_t index = uint32_t(bookmarks.size());
    bookmarks[id] = index;
    knot("bookmark", "beg");
    put(kKink0, cBody);
    // The GUID text sits between the beg and mid kinks and the visible name between mid and end.
    // Each kink is a kKink0 unit.
    for (QChar c : HelpBookmarkGuid(id)) put(c.unicode(), cBody);
    knot("bookmark", "mid");
    put(kKink0, cBody);
    for (QChar c : name) put(c.unicode(), cBody);
    knot("bookmark", "end");
    put(kKink0, cBody);
    return true;
  }

  // The id is not checked here; GenerateHelpPackage resolves it after every topic is built, so a
  // reference may point forward to a later topic.
  void reference(const QString& id, const QString& where) {
    knot("var", "-");
    knots.back().reference = id;
    knots.back().where = where;
    put(kKink0, cLink);
  }

  // Inline marks: *bold*, {#id Name} a bookmark, {see id} a cross-reference, \x the character x.
  bool inlineText(const QString& s, uint32_t plain, uint32_t bold, const QString& where) {
    bool inBold = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
      const QChar c = s[i];
      // A backslash that is the last character fails this test and falls through to the final
      // branch, which puts it as a literal backslash.
      if (c == QLatin1Char('\\') && i + 1 < s.size()) {
        put(s[++i].unicode(), inBold ? bold : plain);
      } else if (c == QLatin1Char('*')) {
        inBold = !inBold;
      } else if (c == QLatin1Char('{')) {
        // The first '}' after the '{' closes the mark, so marks cannot nest.
        const qsizetype close = s.indexOf(QLatin1Char('}'), i);
        if (close < 0) return fail(where, QStringLiteral("\"{\" without \"}\""));
        const QString mark = s.mid(i + 1, close - i - 1);
        i = close;
        if (mark.startsWith(QLatin1Char('#'))) {
          // The id is everything between '#' and the first space, and the name is the trimmed
          // rest. For example, "{#save-as Save As}" gives id "save-as" and name "Save As".
          const qsizetype space = mark.indexOf(QLatin1Char(' '));
          if (space < 0) return fail(where, QStringLiteral("a bookmark needs an id and a name"));
          if (!bookmark(mark.mid(1, space - 1), mark.mid(space + 1).trimmed(), where)) return false;
        } else if (mark.startsWith(QLatin1String("see "))) {
          reference(mark.mid(4).trimmed(), where);
        } else {
          return fail(where, QStringLiteral("unknown mark {%1}").arg(mark));
        }
      } else if (c.unicode() < 0x20) {
        return fail(where, QStringLiteral("a control character in the text"));
      } else {
        put(c.unicode(), inBold ? bold : plain);
      }
    }
    if (inBold) return fail(where, QStringLiteral("\"*\" without its closing \"*\""));
    return true;
  }

  bool paragraph(const QString& s, uint32_t paraRecord, uint32_t plain, uint32_t bold, const QString& where) {
    para = paraRecord;
    if (!inlineText(s, plain, bold, where)) return false;
    // The newline is the paragraph mark. It takes the plain char record and the paragraph record
    // set above.
    put(u'\n', plain);
    return true;
  }

  struct Item {
    int level;
    QString text;
    QString where;
  };
  bool list(bool numbered, const std::vector<Item>& items) {
    knot("list", "beg", prop(numbered ? rNumberList : rBulletList));
    for (size_t i = 0; i < items.size(); ++i) {
      para = items[i].level == 1 ? pList1 : pList2;
      // Only the first item is preceded by the list's begin kink. para is set before it, so that
      // kink carries the item's list-level record.
      if (i == 0) put(kKink0, cBody);
      if (!inlineText(items[i].text, cBody, cBold, items[i].where)) return false;
      // No newline follows the last item, because the end kink closes its paragraph. The caller
      // never passes an empty list.
      if (i + 1 < items.size()) put(u'\n', cBody);
    }
    knot("list", "end");
    put(kKink1, cBody);
    return true;
  }

  bool table(const std::vector<QStringList>& rows, const QString& where) {
    // The caller only calls table() with at least one row, so front() is valid.
    const qsizetype columns = rows.front().size();
    if (columns < 1 || columns > kMaxTableCells)
      return fail(where, QStringLiteral("a table needs 1 to %1 columns").arg(kMaxTableCells));
    for (const QStringList& row : rows)
      if (row.size() != columns) return fail(where, QStringLiteral("the rows of a table differ in length"));
    para = pCell;
    // tableRecord appends this table's record to records before the begin knot refers to it.
    knot("table", "beg", prop(tableRecord(rows)));
    put(kKink0, cBody);
    for (size_t r = 0; r < rows.size(); ++r) {
      knot("row", "beg");
      put(kKink0, cBody);
      for (qsizetype c = 0; c < columns; ++c) {
        // The first row is the title row.
        if (!inlineText(rows[r][c], r == 0 ? cBold : cBody, cBold, where)) return false;
        // Every cell ends with a kKink1 unit. The last cell's kink is the row's end.
        knot("row", c + 1 < columns ? "mid" : "end");
        put(kKink1, cBody);
      }
    }
    knot("table", "end");
    put(kKink1, cBody);
    return true;
  }

  bool picture(const QString& name, const QString& where) {
    // An empty byte array from HelpPictureBytes means the name is unknown.
    if (HelpPictureBytes(name).isEmpty()) return fail(where, QStringLiteral("no picture named \"%1\"").arg(name));
    // A picture used more than once is stored once, and every use refers to the same index.
    qsizetype index = pictures.indexOf(name);
    if (index < 0) {
      pictures.append(name);
      index = pictures.size() - 1;
    }
    para = pPicture;
    // Placed like a picture the user inserts, scaled down to fit a narrow window.
    knot("pic", "-", QStringLiteral("<image>%1</image><align>vafull</align><zoom>16383</zoom>").arg(index));
    put(kKink0, cBody);
    put(u'\n', cBody);
    return true;
  }

  // A table's record: column shares follow the longest text of each column, none narrower than
  // its part of 60 percent spread evenly (so a column of short words still fits them).
  uint32_t tableRecord(const std::vector<QStringList>& rows) {
    const size_t columns = size_t(rows.front().size());
    // Starting at 1 keeps the sum above zero even when every cell is empty.
    std::vector<int> longest(columns, 1);
    for (const QStringList& row : rows)
      for (size_t c = 0; c < columns; ++c) longest[c] = std::max(longest[c], int(row[qsizetype(c)].size()));
    int total = 0;
    for (int l : longest) total += l;
    // Worked example: with longest lengths 10 and 40, total is 50 and least is 50 × 60 / 100 / 2 =
    // 15. The lengths become 15 and 40 (sum 55), so the percentages are 1500 / 55 = 27 and 100 −
    // 27 = 73.
    const int least = total * 60 / 100 / int(columns);
    int sum = 0;
    for (int& l : longest) sum += (l = std::max(l, least));
    std::vector<int> percent(columns, 0);
    int used = 0;
    for (size_t c = 0; c < columns; ++c) {
      // The last column takes the remainder, so integer rounding never makes the shares add up to
      // anything but 100.
      percent[c] = c + 1 < columns ? longest[c] * 100 / sum : 100 - used;
      used += percent[c];
    }
    records.append(tableXml(percent));
    return uint32_t(records.size() - 1);
  }

  // A table record: a shaded title row, thin grey lines around and between the cells, column
  // widths as shares of the line (percent times 12700).
  static QString tableXml(const std::vector<int>& percent) {
    QString widths;
    for (size_t c = 0; c < percent.size(); ++c)
      widths += QStringLiteral("<c%1>%2</c%1>").arg(c + 1).arg(percent[c] * kEmuPerPoint);
    return QStringLiteral(
               "<prop type=\"table\"><titlerow>1</titlerow><autofit>1</autofit><cols>%1</cols><before>38100</before>"
               "<cleft>76200</cleft><after>38100</after><cright>76200</cright>")
               .arg(percent.size()) +
           widths +
           QStringLiteral(
               "<btype>Box+between</btype><bline>Single</bline><bwidth>12700</bwidth>"
               "<color>(170, 170, 170)</color></prop>");
  }

  // This produces a reference to a record by its index in records.
  static QString prop(uint32_t index) { return QStringLiteral("<prop>%1</prop>").arg(index); }
};

// Topic files are "NN-id.txt": NN the topic number, id the bookmark id of the topic's heading.
bool readTopics(const QString& sourceDir, std::vector<Topic>* topics, QString* error) {
  // Two digits limit the topics to 00 through 99. The id allows only lowercase letters, digits and
  // hyphens.
  static const QRegularExpression nameRe(QStringLiteral("^(\\d\\d)-([a-z0-9-]+)\\.txt$"));
  static const QRegularExpression titleRe(QStringLiteral("^(#{1,3}) (\\S.*)$"));
  // Sorting by name puts the files in NN order, which the numbering check below relies on. Any
  // .txt file that does not match nameRe stops the run.
  const QStringList names = QDir(sourceDir).entryList(QStringList{QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    const QRegularExpressionMatch m = nameRe.match(name);
    if (!m.hasMatch()) {
      *error = QStringLiteral("%1: a topic file is named NN-id.txt").arg(name);
      return false;
    }
    Topic t;
    t.number = m.captured(1).toInt();
    t.id = m.captured(2);
    t.file = name;
    QFile file(QDir(sourceDir).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("%1: %2").arg(name, file.errorString());
      return false;
    }
    // Removing CR characters lets files with CRLF line ends split the same way as files with LF.
    t.lines = QString::fromUtf8(file.readAll()).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    while (t.firstBodyLine < t.lines.size() && t.lines[t.firstBodyLine].trimmed().isEmpty()) ++t.firstBodyLine;
    const QRegularExpressionMatch title =
        titleRe.match(t.firstBodyLine < t.lines.size() ? t.lines[t.firstBodyLine] : QString());
    if (!title.hasMatch()) {
      *error = QStringLiteral("%1: the first line is the title: \"# Name\", \"## Name\" or \"### Name\"").arg(name);
      return false;
    }
    // "#" gives level 0 and "###" gives level 2.
    t.level = int(title.captured(1).size()) - 1;
    t.title = title.captured(2).trimmed();
    // After this increment, the 0-based index equals the title's 1-based line number, and
    // buildTopic reports errors on the title with that number.
    ++t.firstBodyLine;
    topics->push_back(t);
  }
  if (topics->empty()) {
    *error = QStringLiteral("%1: no topics").arg(sourceDir);
    return false;
  }
  // Topic numbers are fixed (dialogs open the help at them): they must run without gaps, and an
  // outline level can only go one deeper than the topic before it.
  for (size_t i = 0; i < topics->size(); ++i) {
    const Topic& t = (*topics)[i];
    // Numbering starts at 00. For example, files 00, 01 and 03 fail at 03 with "topic 2".
    if (t.number != int(i)) {
      *error = QStringLiteral("%1: topic %2 is missing or doubled").arg(t.file).arg(i);
      return false;
    }
    const int previous = i == 0 ? -1 : (*topics)[i - 1].level;
    // For example, levels 0, 1, 2, 1, 0 pass, but 0, 2 fails. The first topic must be level 0
    // because previous starts at -1.
    if (t.level > previous + 1) {
      *error = QStringLiteral("%1: level %2 after level %3").arg(t.file).arg(t.level).arg(previous);
      return false;
    }
  }
  return true;
}

bool buildTopic(Builder& b, const Topic& t) {
  // One tab per outline level is prefixed to the chapter name.
  b.chapter(QString(t.level, QLatin1Char('\t')) + t.title);
  const QString titleWhere = QStringLiteral("%1:%2").arg(t.file).arg(t.firstBodyLine);
  // This is set before the bookmark, so the bookmark's units belong to the heading paragraph
  // together with the title text.
  b.para = pHeading;
  if (!b.bookmark(t.id, t.title, titleWhere) || !b.paragraph(t.title, pHeading, cHeading, cHeading, titleWhere))
    return false;

  static const QRegularExpression bulletRe(QStringLiteral("^( *)- (.*)$"));
  static const QRegularExpression numberRe(QStringLiteral("^( *)\\d+\\. (.*)$"));
  static const QRegularExpression pictureRe(QStringLiteral("^\\[picture ([a-z0-9-]+)\\]$"));

  QString paragraphText, paragraphWhere;
  std::vector<Builder::Item> items;
  bool numbered = false;
  std::vector<QStringList> rows;
  QString blockWhere;

  // flush writes whatever block is pending and clears all three buffers, even on failure. Starting
  // a block always flushes the others, so at most one of them is normally non-empty.
  auto flush = [&]() {
    bool ok = true;
    if (!paragraphText.isEmpty()) ok = b.paragraph(paragraphText, pBody, cBody, cBold, paragraphWhere);
    if (ok && !items.empty()) ok = b.list(numbered, items);
    if (ok && !rows.empty()) ok = b.table(rows, blockWhere);
    paragraphText.clear();
    items.clear();
    rows.clear();
    return ok;
  };

  for (qsizetype n = t.firstBodyLine; n < t.lines.size(); ++n) {
    const QString line = t.lines[n];
    const QString where = QStringLiteral("%1:%2").arg(t.file).arg(n + 1);
    const QString trimmed = line.trimmed();
    // A blank line ends any block. This test comes before the TAB test, so a line holding only
    // whitespace and tabs counts as blank.
    if (trimmed.isEmpty()) {
      if (!flush()) return false;
      continue;
    }
    if (line.contains(QLatin1Char('\t'))) return b.fail(where, QStringLiteral("a TAB in a topic source"));
    const QRegularExpressionMatch bullet = bulletRe.match(line);
    const QRegularExpressionMatch number = numberRe.match(line);
    if (bullet.hasMatch() || number.hasMatch()) {
      const QRegularExpressionMatch& m = bullet.hasMatch() ? bullet : number;
      // The first item decides bullets or numbers. Later items of the other kind still join the
      // same list.
      if (items.empty()) {
        if (!flush()) return false;
        numbered = number.hasMatch();
      }
      // Any amount of leading indentation makes a second-level item.
      const int level = m.captured(1).isEmpty() ? 1 : 2;
      if (items.empty() && level != 1) return b.fail(where, QStringLiteral("a list starts at its first level"));
      items.push_back(Builder::Item{level, m.captured(2).trimmed(), where});
      continue;
    }
    // An indented line that is not an item continues the last item, joined with one space.
    if (!items.empty() && line.startsWith(QLatin1Char(' '))) {
      items.back().text += QLatin1Char(' ') + trimmed;  // the item goes on
      continue;
    }
    if (trimmed.startsWith(QLatin1Char('|'))) {
      if (rows.empty()) {
        if (!flush()) return false;
        blockWhere = where;
      }
      // This also rejects a lone "|", whose size is 1.
      if (!trimmed.endsWith(QLatin1Char('|')) || trimmed.size() < 2)
        return b.fail(where, QStringLiteral("a table row starts and ends with \"|\""));
      // For example, "| a | b |" gives " a | b ", which splits into "a" and "b" after trimming.
      QStringList cells = trimmed.mid(1, trimmed.size() - 2).split(QLatin1Char('|'));
      for (QString& c : cells) c = c.trimmed();
      rows.push_back(cells);
      continue;
    }
    // Any other line closes an open list or table first.
    if (!items.empty() || !rows.empty()) {
      if (!flush()) return false;
    }
    if (trimmed.startsWith(QLatin1String("== "))) {
      if (!flush() || !b.paragraph(trimmed.mid(3).trimmed(), pSubheading, cSubheading, cSubheading, where))
        return false;
      continue;
    }
    const QRegularExpressionMatch pic = pictureRe.match(trimmed);
    if (pic.hasMatch()) {
      if (!flush() || !b.picture(pic.captured(1), where)) return false;
      continue;
    }
    // Consecutive text lines join into one paragraph, and errors point at its first line.
    if (paragraphText.isEmpty()) {
      paragraphWhere = where;
      paragraphText = trimmed;
    } else {
      paragraphText += QLatin1Char(' ') + trimmed;
    }
  }
  // This writes the block still pending at the end of the file.
  return flush();
}

// Runs: a (cp, record) pair wherever the record changes.
QString runsElement(const char* name, const std::vector<uint32_t>& records) {
  // For example, records 0, 0, 4, 4, 0 give the runs (0, 0), (2, 4) and (4, 0).
  QString out = QStringLiteral("<%1>\n").arg(QLatin1StringView(name));
  for (size_t cp = 0; cp < records.size(); ++cp)
    if (cp == 0 || records[cp] != records[cp - 1])
      out += QStringLiteral("<run>%1, %2</run>\n").arg(cp).arg(records[cp]);
  return out + QStringLiteral("</%1>\n").arg(QLatin1StringView(name));
}

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

QString HelpBookmarkGuid(const QString& id) {
  static const QUuid ns(QStringLiteral("{3d9c5a52-8e7b-4f0e-9a61-2f4b8c7d1e05}"));
  // A version-5 UUID depends only on the namespace and the name, so an id gets the same GUID on
  // every run and the package text stays stable between runs.
  return QUuid::createUuidV5(ns, QStringLiteral("help:") + id).toString(QUuid::WithoutBraces).toUpper();
}

bool GenerateHelpPackage(const QString& sourceDir, HelpPackageFiles* files, QString* error) {
  std::vector<Topic> topics;
  if (!readTopics(sourceDir, &topics, error)) return false;
  Builder b;
  for (const Topic& t : topics) {
    if (!buildTopic(b, t)) {
      *error = b.error;
      return false;
    }
  }
  // The final paragraph mark lies past the main text.
  b.para = pBody;
  // This final mark is the unit that cpMac − 1 leaves outside the main text length.
  b.put(u'\n', cBody);

  QString knots = QStringLiteral("<knots>\n");
  for (const KnotOut& k : b.knots) {
    QString children = k.children;
    if (!k.reference.isNull()) {
      const auto found = b.bookmarks.find(k.reference);
      if (found == b.bookmarks.end()) {
        *error = QStringLiteral("%1: no bookmark \"%2\"").arg(k.where, k.reference);
        return false;
      }
      // The reader numbers bookmark GUIDs in text order, so the GUID index is the bookmark's.
      children = QStringLiteral("<type>link</type><bookmark>%1</bookmark>").arg(found->second);
    }
    knots += QStringLiteral("<knot cp=\"%1\" type=\"%2\" kink=\"%3\"")
                 .arg(k.cp)
                 .arg(QLatin1StringView(k.type), QLatin1StringView(k.kink));
    // A knot without children is written as a self-closing element.
    knots += children.isEmpty() ? QStringLiteral("/>\n") : QStringLiteral(">") + children + QStringLiteral("</knot>\n");
  }
  knots += QStringLiteral("</knots>\n");

  QString images = QStringLiteral("<images>\n");
  for (const QString& name : b.pictures) images += QStringLiteral("<image source=\"embed\">%1.png</image>\n").arg(name);
  images += QStringLiteral("</images>\n");

  const uint32_t cpMac = uint32_t(b.text.size());
  // For example, with 1000 units including the final mark, this is written as "999, 1000".
  const QString structure = QLatin1String(kXmlHead) + QStringLiteral("<structure>\n<ver>2</ver>\n") +
                            QStringLiteral("<length>%1, %2</length>\n").arg(cpMac - 1).arg(cpMac) + knots + images +
                            QStringLiteral("</structure>\n");

  QString properties = QStringLiteral("<properties>\n");
  for (const QString& r : b.records) properties += r + QLatin1Char('\n');
  properties += QStringLiteral("</properties>\n");
  // Every char and prop reference in these styles is written from the enum, so the styles stay in
  // step with the records table.
  const QString styles =
      QStringLiteral(
          "<styles>\n"
          "<style name=\"Normal\" type=\"para\" bin=\"0\"><next>0</next><prop>%1</prop><char>%4</char></style>\n"
          "<style name=\"list 1\" type=\"para\" bin=\"21\"><base>0</base><next>%5</next><prop>%2</prop>"
          "<char>%4</char></style>\n"
          "<style name=\"list 2\" type=\"para\" bin=\"22\"><base>0</base><next>%6</next><prop>%3</prop>"
          "<char>%4</char></style>\n"
          "</styles>\n")
          .arg(pBody)
          .arg(pList1)
          .arg(pList2)
          .arg(cBody)
          .arg(kStyleList1)
          .arg(kStyleList2);
  // Helvetica is the only font listed, so it is the font 0 that every char record names.
  const QString format = QLatin1String(kXmlHead) + QStringLiteral("<format>\n<ver>2</ver>\n") +
                         QStringLiteral("<fonts><name>Helvetica</name></fonts>\n") + properties +
                         runsElement("char", b.charOf) + runsElement("para", b.paraOf) + styles +
                         QStringLiteral("<docprop><deftab>457200</deftab><widow>1</widow></docprop>\n") +
                         QStringLiteral(
                             "<normal_chapter>%1</normal_chapter>\n<normal_list>%2</normal_list>\n"
                             "<normal_table>%3</normal_table>\n")
                             .arg(rChapter)
                             .arg(rBulletList)
                             .arg(rTable) +
                         QStringLiteral("</format>\n");

  // files is cleared first, so it holds only this package's files, even if the caller reuses it.
  files->clear();
  (*files)[QStringLiteral("structure.xml")] = structure.toUtf8();
  (*files)[QStringLiteral("format.xml")] = format.toUtf8();
  (*files)[QStringLiteral("document.txt")] = b.text.toUtf8();
  for (const QString& name : b.pictures) (*files)[QStringLiteral("Images/") + name + ".png"] = HelpPictureBytes(name);
  return true;
}

bool WriteHelpPackage(const HelpPackageFiles& files, const QString& packagePath, QString* error) {
  // The folder is replaced whole; refuse anything that is not plainly a package.
  if (!packagePath.endsWith(QLatin1String(".ZVwrite"), Qt::CaseInsensitive)) {
    *error = QStringLiteral("%1: the package's name ends in .ZVwrite").arg(packagePath);
    return false;
  }
  QDir package(packagePath);
  if (package.exists() && !package.removeRecursively()) {
    *error = QStringLiteral("%1: can't remove the old package").arg(packagePath);
    return false;
  }
  for (const auto& [name, bytes] : files) {
    const QString path = package.filePath(name);
    // Intermediate folders such as Images/ are created for each file before it is opened.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      *error = QStringLiteral("%1: %2").arg(path, file.errorString());
      return false;
    }
  }
  return true;
}
