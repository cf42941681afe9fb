// zv-bench-reader --generate N OUT [--text-units U]
//                                    writes a package (OUT should end in ".ZVwrite") of a short
//                                    text (with --text-units, one of U more units, so that a
//                                    bound of the records by the text's length lets them in)
//                                    whose format holds N property records, as a writer that
//                                    kept every record it ever made might
// zv-bench-reader PATH               reads the document at PATH (package or single file) three
//                                    times; prints the outcome, the best time and the process's
//                                    peak memory

#include "QNEngine.h"
#include "QNReader.h"
#include "QuintorDoc.h"

#include "KXArray.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One chapter with the six chapter-head paragraphs, then "Body" and the final mark.
int generate(long records, const QString& out, long textUnits) {
  QByteArray text;
  text += '\0';
  for (int i = 0; i < 6; ++i) text += "\x01\n";
  text += '\x01';
  text += "Body";
  // Words of five letters and a space, one paragraph in every hundred words.
  for (long i = 0; i < textUnits; ++i) text += i % 600 == 599 ? '\n' : i % 6 == 5 ? ' ' : char('a' + i % 26);
  text += "\n\n";
  QByteArray structure = "<?xml version=\"1.0\"?>\n<structure><ver>2</ver><length>" +
                         QByteArray::number(text.size() - 1) + ", " + QByteArray::number(text.size()) +
                         "</length><knots><knot cp=\"0\" type=\"chapter\" kink=\"beg\"><prop>2</prop></knot>";
  for (int i = 0; i < 6; ++i)
    structure += "<knot cp=\"" + QByteArray::number(1 + 2 * i) + "\" type=\"chapter\" kink=\"mid\"/>";
  structure += "<knot cp=\"13\" type=\"chapter\" kink=\"end\"/></knots></structure>\n";
  QByteArray format =
      "<?xml version=\"1.0\"?>\n<format><ver>2</ver><fonts><name>Helvetica</name></fonts><properties>"
      "<prop type=\"char\"><size>48</size></prop><prop type=\"para\"/><prop type=\"chap\"/><prop type=\"table\"/>";
  format.reserve(format.size() + records * 52);
  for (long i = 0; i < records; ++i)
    format += "<prop type=\"char\"><size>" + QByteArray::number(24 + int(i % 50)) + "</size><bold>1</bold></prop>\n";
  format +=
      "</properties><char><r>0, 0</r></char><para><r>0, 1</r></para><styles><s name=\"Normal\" type=\"para\">"
      "<prop>1</prop><char>0</char></s></styles><normal_chapter>2</normal_chapter><normal_table>3</normal_table>"
      "</format>\n";
  if (!QDir().mkpath(out + "/Images") || !writeFile(out + "/structure.xml", structure) ||
      !writeFile(out + "/format.xml", format) || !writeFile(out + "/document.txt", text)) {
    std::fprintf(stderr, "can't write %s\n", qPrintable(out));
    return 1;
  }
  std::printf("wrote %s: format.xml %.1f MB, %ld records\n", qPrintable(out), double(format.size()) / 1e6, records);
  if (textUnits > 0) std::printf("text of %lld units\n", static_cast<long long>(text.size()));
  return 0;
}

int read(const QString& path) {
  double best = 1e300;
  bool ok = false;
  QString failure, reason;
  quint64 records = 0;
  for (int run = 0; run < 3; ++run) {
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QElapsedTimer t;
    t.start();
    ok = ReadQuintorDocument(path, doc.get(), &failure, &reason);
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    records = doc->props->count();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s: %s, %llu records in the table, best of 3 %.1f ms, peak memory %.0f MB\n", qPrintable(path),
              ok ? "read" : qPrintable(QStringLiteral("refused (%1)").arg(reason)),
              static_cast<unsigned long long>(records), best, double(usage.ru_maxrss) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (!StartQuintorEngine()) {
    std::fprintf(stderr, "the engine does not start\n");
    return 1;
  }
  if (args.size() == 4 && args[1] == QLatin1String("--generate")) return generate(args[2].toLong(), args[3], 0);
  if (args.size() == 6 && args[1] == QLatin1String("--generate") && args[4] == QLatin1String("--text-units"))
    return generate(args[2].toLong(), args[3], std::max(0L, args[5].toLong()));
  if (args.size() == 2) return read(args[1]);
  std::fprintf(stderr, "usage: zv-bench-reader --generate N OUT.ZVwrite [--text-units U] | zv-bench-reader PATH\n");
  return 2;
}
