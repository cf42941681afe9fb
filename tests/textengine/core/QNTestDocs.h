#pragma once

// Builds engine documents for tests from a compact description of their body text.
//
// The body is written after the chapter head that every document starts with (14 units: the
// chapter knot with its seven empty parts), and the final paragraph mark follows it, so
// cpEndMain = 14 + the body's length and cpMac = cpEndMain + 1. BuildDoc("\n") is the same
// text as a new document.
//
// Markup in the body:
//   {name      beg kink of a paired knot of that type (U+0000): {link {list {table {row {bookmark ...
//   |          mid kink of the innermost open knot (the type's mid character)
//   }          end kink of the innermost open knot (the type's end character)
//   {name}     the single kink of a one-kink type: {pic} {checkbox} {divider} {var} {autonum}
//   \n \v \f   paragraph ends (written as the C++ escapes); \\ \{ \| \} are literal characters
//   ^0 ^1      a bare placeholder unit U+0000 / U+0001 with no knot entry
// Example: "a{link http://x|name}b\n{table{row c1\n|c2\n}{row d1\n|d2\n}}after\n"
//
// Beg kinks of bookmarks, chapters, lists and tables enter their beg-kink lists; tables, lists
// and chapters get the document's normal props on their beg kink.

#include "QNProps.h"
#include "QuintorDoc.h"

#include "KXArray.h"

#include <QString>

#include <ostream>

#include <functional>
#include <memory>
#include <vector>

namespace qntest {

constexpr uint32_t kBodyStart = 14;

// Formatting given with the description (cps are absolute: the body starts at kBodyStart).
struct CharRunSpec {
  uint32_t first, lim;
  std::function<void(CharProps&)> edit;  // applied to the char props at first
};
struct ParaSpec {
  uint32_t cp;                           // any cp of the paragraph
  std::function<void(ParaProps&)> edit;  // applied to its para props
};
struct KnotPropsSpec {
  uint32_t cp;  // a kink
  Props props;  // interned and set on the kink's entry
};

struct DocSpec {
  QString body = QStringLiteral("\n");
  uint32_t kind = kTemporaryDoc;
  // cps at which a new piece (with its own buffer) begins, to exercise the piece table.
  std::vector<uint32_t> pieceBreaks;
  std::vector<CharRunSpec> charRuns;
  std::vector<ParaSpec> paras;
  std::vector<KnotPropsSpec> knotProps;
};

// The document, or null with the reason in error when the description is malformed.
QuintorDocPtr BuildDoc(const DocSpec& spec, QString* error = nullptr);
QuintorDocPtr BuildDoc(const QString& body, uint32_t kind = kTemporaryDoc);

// Gives [first, lim) a char record made by edit from the char props at first (interned, the
// runs split as needed). Hidden text is included.
bool SetCharProps(QuintorDoc* doc, uint32_t first, uint32_t lim, const std::function<void(CharProps&)>& edit);
// Gives the paragraph holding cp a para record made by edit from its current para props.
bool SetParaProps(QuintorDoc* doc, uint32_t cp, const std::function<void(ParaProps&)>& edit);

// A body of "x" and a table nested depth deep in first cells around core ("e" in every other cell).
QString NestedTablesBody(int depth, const QString& core);
// doc's text and knots in the stored format, over fixed records (a char and a para record that
// the runs name, and a chapter, a list and table records of 1 to 25 columns that the beg kinks of
// those knots name, a table the one of as many columns as its longest row has cells): as one
// file, or written as the package at packagePath.
QString StoredSingleFile(QuintorDoc* doc);
// The text as the children of the single file's "text": kinks as "k0" and "k1", the rest in
// escaped runs.
QString StoredTextElement(const QString& text);
bool WriteStoredPackage(QuintorDoc* doc, const QString& packagePath);
// Sets the three values of the knot entry at cp; NO when no kink stands there.
bool SetKinkValues(QuintorDoc* doc, uint32_t cp, uint32_t value, uint32_t value2, uint32_t value3);
// Interns props and sets it on the knot entry at cp; NO when no kink stands there.
bool SetKnotProps(QuintorDoc* doc, uint32_t cp, Props props);
// A style import map for ImportStyle: one "not yet imported" entry per style of src.
std::unique_ptr<KXArray> NewImportMap(QuintorDoc* src);

// The units [first, lim) written in the markup's escapes for placeholders: ^0 and ^1.
QString DescribeText(QuintorDoc* doc, uint32_t first, uint32_t lim);
// A text written as DescribeText writes it.
QString DescribeString(const QString& text);
// The char runs as "cp:propsIndex cp:propsIndex ...", for assertions on run structure.
QString DescribeRuns(QuintorDoc* doc, bool paraRuns = false);

}  // namespace qntest

namespace qntest {

// Checks every position-keyed table of a document against its text: the piece table, the knot
// array (each kink on its placeholder unit and part of a knot that reads consistently), the
// beg-kink lists, both run arrays (a run at cp 0), the list-number cache, find hits, marked
// ranges, the panes' line tables and selections, the registered ranges and the bookmark GUID
// table. Answers "" when all hold, else what is wrong.
QString CheckIntegrity(QuintorDoc* doc);

}  // namespace qntest
