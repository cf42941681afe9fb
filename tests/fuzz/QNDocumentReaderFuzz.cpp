// fuzz-links: qncore
// A stored engine document read from arbitrary bytes, in the single-file form or, when the input
// holds the separator line, as a package whose structure, format and text files are the parts
// between separators. Whatever reads must be whole: every knot fetched and all text extracted.
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNReader.h"
#include "QuintorDoc.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace {
QTemporaryDir* fuzzDocumentHome = nullptr;

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzDocumentHome = new QTemporaryDir();
  qputenv("HOME", fuzzDocumentHome->path().toUtf8());
  qputenv("XDG_STATE_HOME", (fuzzDocumentHome->path() + "/state").toUtf8());
  StartQuintorEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString home = fuzzDocumentHome->path();
  QString path;
  const QList<QByteArray> parts = input.split('\x1e');
  if (parts.size() >= 3) {
    path = home + QStringLiteral("/Doc.ZVwrite");
    QDir(path).removeRecursively();
    QDir().mkpath(path + QStringLiteral("/Images"));
    writeBytes(path + QStringLiteral("/structure.xml"), parts[0]);
    writeBytes(path + QStringLiteral("/format.xml"), parts[1]);
    writeBytes(path + QStringLiteral("/document.txt"), parts[2]);
  } else {
    path = home + QStringLiteral("/doc.xml");
    writeBytes(path, input);
  }
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  if (!doc) return 0;
  QString failure;
  if (!ReadQuintorDocument(path, doc.get(), &failure)) return 0;
  for (uint32_t i = 0; i < KnotCount(doc.get()); ++i) {
    uint32_t cp = 0;
    KnotAt(doc.get(), i, &cp);
    KnotInfo info;
    FetchKnot(doc.get(), cp, &info, 0);
  }
  DocRange all{doc.get(), 0, doc->cpEndMain};
  (void)ExtractPlainText(&all, 1);
  return 0;
}
