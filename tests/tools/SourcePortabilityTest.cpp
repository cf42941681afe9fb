// The tree builds with GCC and with clang 14 (the fuzz build's compiler). CI builds with GCC
// only, so two constructs GCC takes and clang 14 refuses are kept out of the sources here:
// - a variable initialised from a functional cast of a qualified name,
//   `const QBrush grey(QColor(Qt::gray));`, which clang 14 parses as a function declaration
//   ("parameter declarator cannot be qualified"); brace initialisation says what is meant;
// - a lambda capturing a structured binding ("reference to local binding ... declared in
//   enclosing function"); bind named variables (std::tie, a struct's members) instead.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The text with comments, string and character literals blanked (line ends kept), so that only
// code is matched.
QString codeOnly(const QString& text) {
  QString out = text;
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto blank = [&](qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  while (i < n) {
    const QChar c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const qsizetype end = text.indexOf('\n', i);
      blank(i, end < 0 ? n : end);
      i = end < 0 ? n : end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const qsizetype end = text.indexOf("*/", i + 2);
      blank(i, end < 0 ? n : end + 2);
      i = end < 0 ? n : end + 2;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"') {
      const qsizetype open = text.indexOf('(', i);
      if (open < 0) break;
      const QString close = ")" + text.mid(i + 2, open - i - 2) + "\"";
      const qsizetype end = text.indexOf(close, open);
      blank(i, end < 0 ? n : end + close.size());
      i = end < 0 ? n : end + close.size();
    } else if (c == '"' || (c == '\'' && !(i > 0 && text[i - 1].isLetterOrNumber()))) {
      qsizetype k = i + 1;
      while (k < n && text[k] != c && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      blank(i, k + 1);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The position just past the brace that closes the one at `open`, or the end.
qsizetype pastClosingBrace(const QString& code, qsizetype open) {
  int depth = 0;
  for (qsizetype i = open; i < code.size(); ++i) {
    if (code[i] == '{') ++depth;
    if (code[i] == '}' && --depth == 0) return i + 1;
  }
  return code.size();
}

// The end of the block a declaration at `at` stands in.
qsizetype endOfEnclosingBlock(const QString& code, qsizetype at) {
  int depth = 0;
  for (qsizetype i = at; i < code.size(); ++i) {
    if (code[i] == '{') ++depth;
    if (code[i] == '}' && --depth < 0) return i;
  }
  return code.size();
}

int lineOf(const QString& code, qsizetype at) { return int(code.left(at).count('\n')) + 1; }

// "line: what" for every construct clang 14 refuses.
QStringList refusedByClang14(const QString& text) {
  const QString code = codeOnly(text);
  QStringList found;

  static const QRegularExpression vexing(
      R"((?:^|[;{}])\s*(?:const\s+)?([A-Za-z_][\w:]*(?:<[^;(){}]*>)?)\s+\w+\(\s*[A-Za-z_][\w:]*(?:<[^;(){}]*>)?\(\s*\w+(?:::\w+)+\s*\)\s*\)\s*;)");
  static const QStringList notTypes = {"return", "throw", "delete", "else", "case", "goto", "new", "Q_EMIT", "emit"};
  for (const QRegularExpressionMatch& m : vexing.globalMatch(code))
    if (!notTypes.contains(m.captured(1)))
      found << QStringLiteral("%1: %2").arg(lineOf(code, m.capturedEnd(0))).arg(m.captured(0).simplified());

  static const QRegularExpression binding(R"(\bauto\s*&{0,2}\s*\[\s*(\w+(?:\s*,\s*\w+)*)\s*\])");
  static const QRegularExpression lambda(
      R"(\[([^\[\](){};]*)\]\s*(?:\([^{;]*?\)\s*)?(?:mutable\s*)?(?:noexcept\s*)?(?:->\s*[^{;]+)?\{)");
  for (const QRegularExpressionMatch& b : binding.globalMatch(code)) {
    const QStringList names = b.captured(1).split(',', Qt::SkipEmptyParts);
    const qsizetype scopeEnd = endOfEnclosingBlock(code, b.capturedEnd(0));
    const QString scope = code.mid(b.capturedEnd(0), scopeEnd - b.capturedEnd(0));
    for (const QRegularExpressionMatch& l : lambda.globalMatch(scope)) {
      QStringList captures = l.captured(1).split(',', Qt::SkipEmptyParts);
      for (QString& c : captures) c = c.trimmed();
      const bool implicit = captures.contains("&") || captures.contains("=");
      const QString body =
          scope.mid(l.capturedEnd(0) - 1, pastClosingBrace(scope, l.capturedEnd(0) - 1) - (l.capturedEnd(0) - 1));
      for (QString name : names) {
        name = name.trimmed();
        const bool named = captures.contains(name) || captures.contains("&" + name);
        if ((implicit || named) && QRegularExpression("\\b" + name + "\\b").match(body).hasMatch())
          found << QStringLiteral("%1: a lambda captures the structured binding %2")
                       .arg(lineOf(code, b.capturedEnd(0) + l.capturedStart(0)))
                       .arg(name);
      }
    }
  }
  return found;
}

}  // namespace

TEST(SourcePortability, TheChecksFindWhatClang14RefusesAndNothingElse) {
  const struct {
    const char* code;
    int refusals;
  } cases[] = {
      {"void f() { const QBrush grey(QColor(Qt::gray)); }", 1},
      {"void f() { QPen pen(QColor(Qt::GlobalColor::red)); }", 1},
      {"void f() { const QBrush grey{QColor(Qt::gray)}; }", 0},
      {"void f() { const QBrush grey(QColor(Qt::gray), 2); }", 0},
      {"QBrush f() { return QBrush(QColor(Qt::gray)); }", 0},
      {"void f() { // const QBrush grey(QColor(Qt::gray));\n }", 0},
      {"void f() { const char* s = \"QBrush grey(QColor(Qt::gray));\"; }", 0},
      {"void f() { const auto [a, b] = g(); auto h = [&] { return a + 1; }; }", 1},
      {"void f() { const auto& [a, b] = g(); auto h = [a] { return a; }; }", 1},
      {"void f() { const auto [a, b] = g(); auto h = [&] { return 1; }; use(a, b); }", 0},
      {"void f() { const auto [a, b] = g(); auto h = [x = a] { return x; }; }", 0},
      {"void f() { for (const auto& [k, v] : m) use(k); } void g() { int k = 0; auto h = [&] { return k; }; }", 0},
      {"void f() { QString a, b; std::tie(a, b) = g(); auto h = [&] { return a; }; }", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(refusedByClang14(QString::fromUtf8(c.code)).size(), c.refusals) << c.code;
}

TEST(SourcePortability, NoSourceHoldsAConstructClang14Refuses) {
  int files = 0;
  QStringList found;
  for (const char* folder : {"app", "bench", "framework", "photo", "platform", "textengine", "tests", "tools"}) {
    QDirIterator it(QStringLiteral(ZV_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
      ++files;
      for (const QString& f : refusedByClang14(QString::fromUtf8(file.readAll())))
        found << path.mid(int(sizeof(ZV_SOURCE_DIR))) + ":" + f;
    }
  }
  EXPECT_GT(files, 500);
  EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
}
