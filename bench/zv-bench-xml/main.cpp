// zv-bench-xml --generate N OUT.xml   writes a synthetic catalogue of N photos
// zv-bench-xml FILE                   times KXXmlDecoder and bare libexpat on FILE (best of 5 each)

#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <expat.h>

#include <cstdio>
#include <cstring>

namespace {

// Deterministic stand-ins for GUIDs, names and captions.
struct BenchRandom {
  // Seed of the generator; generate starts it at 12345, so two runs with one N write the same
  // file.
  quint64 state;
  // One linear congruential step on the 64-bit state; shifting right by 33 returns its top 31
  // bits, so each value stays below 2^31.
  quint32 next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return quint32(state >> 33);
  }
  // Four draws make 8-4-4-4-12 hex digits: b and c each give their low and high 16 bits as
  // separate groups, and d fills the last eight digits after c's high half.
  QString guid() {
    const quint32 a = next(), b = next(), c = next(), d = next();
    return QString::asprintf("%08X-%04X-%04X-%04X-%04X%08X", a, b & 0xFFFF, (b >> 16) & 0xFFFF, c & 0xFFFF,
                             (c >> 16) & 0xFFFF, d);
  }
};

// Two of the words carry non-ASCII letters, so the written file holds multi-byte UTF-8 text.
const char* const kWords[] = {"beach", "sunset", "family", "Café",    "mountain", "birthday", "garden", "snow",
                              "city",  "river",  "dog",    "friends", "Zürich",   "harbour",  "autumn", "picnic"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

QString kTag(const char* name) { return QString::fromLatin1(name); }

// Builds the whole catalogue in memory, then writes it; returns false only when the file can't be
// opened, fully written or flushed.
bool generate(qint64 photos, const QString& path) {
  BenchRandom rnd{12345};
  KXXmlEncoder e(qsizetype(photos * 340));
  const QString tPhoto = kTag("photo"), tSeq = kTag("seq"), tRef = kTag("ref"), tId = kTag("id"),
                tFolder = kTag("folder"), tFile = kTag("file"), tPath = kTag("path"), tName = kTag("name");
  // As everywhere below, attributes are added first and then belong to the tag opened or closed
  // next.
  e.addAttributeWithNumber(kTag("ver"), 0);
  e.openTag(kTag("Photo"));
  e.openTag(kTag("window"));
  e.addTagWithString(kTag("frame"), QStringLiteral("{{120, 80}, {1280, 820}}"));
  e.addTagWithNumber(tFolder, 0);
  e.addTagWithNumber(tPhoto, 0);
  e.addTagWithString(kTag("selection"), QStringLiteral("0-3 7"));
  e.addTagWithNumber(kTag("split0"), 220);
  e.addTagWithNumber(kTag("split1"), 310);
  e.closeTag(kTag("window"));

  // One folder per 250 photos, never fewer than one, so N below 250, including 0, still gets a
  // folder and the divisions by folders below never divide by zero; N = 1000 gives 4.
  const qint64 folders = std::max<qint64>(1, photos / 250);
  e.openTag(kTag("files"));
  e.openTag(kTag("folders"));
  for (qint64 f = 0; f < folders; ++f) {
    e.addAttributeWithNumber(tSeq, qint32(f));
    e.addAttributeWithString(tPath, QStringLiteral("~/Pictures/%1/Roll %2").arg(2000 + f % 25).arg(f));
    e.openAndCloseTag(tFolder);
  }
  e.closeTag(kTag("folders"));
  e.openTag(kTag("refs"));
  for (qint64 i = 0; i < photos; ++i) {
    e.addAttributeWithNumber(tSeq, qint32(i));
    // Integer division spreads photos evenly; with 1000 photos and 4 folders, photos 0 to 249 go
    // to folder 0 and 750 to 999 to folder 3.
    e.addAttributeWithNumber(tFolder, qint32(i * folders / photos));
    e.addAttributeWithString(tId, rnd.guid());
    e.addAttributeWithString(tFile, QStringLiteral("IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')));
    e.openAndCloseTag(tRef);
  }
  e.closeTag(kTag("refs"));
  e.closeTag(kTag("files"));

  e.openTag(kTag("keys"));
  for (int k = 0; k < kWordCount; ++k) {
    e.addAttributeWithNumber(tSeq, k);
    e.addAttributeWithString(kTag("keyword"), QString::fromUtf8(kWords[k]));
    e.openAndCloseTag(kTag("key"));
  }
  e.closeTag(kTag("keys"));

  e.openTag(kTag("photos"));
  for (qint64 i = 0; i < photos; ++i) {
    e.addAttributeWithNumber(tSeq, qint32(i));
    e.addAttributeWithNumber(tRef, qint32(i));
    e.addAttributeWithString(tId, rnd.guid());
    e.openTag(tPhoto);
    // One draw per photo decides every optional child: marked when r % 7 == 0, captioned when r %
    // 3 != 0, cropped when r % 5 == 0.
    const quint32 r = rnd.next();
    if (r % 7 == 0) e.addTagWithNumber(kTag("mark"), 1);
    // The caption holds '&', '<' and '>', so the encoder's escaping is exercised and the decoder
    // must unescape.
    if (r % 3 != 0)
      e.addTagWithString(kTag("caption"), QStringLiteral("%1 & %2 <%3>, day %4")
                                              .arg(QString::fromUtf8(kWords[r % kWordCount]),
                                                   QString::fromUtf8(kWords[(r >> 4) % kWordCount]))
                                              .arg(r % 1000)
                                              .arg(i % 365));
    // Keywords are stored as indices into kWords, taken from three differently shifted bits of r.
    e.addTagWithString(
        kTag("keys"),
        QStringLiteral("%1 %2 %3").arg(r % kWordCount).arg((r >> 8) % kWordCount).arg((r >> 12) % kWordCount));
    e.addTagWithLongNumber(kTag("thumb"), 1600000000LL + qint64(r % 100000000));
    if (r % 5 == 0)
      e.addTagWithString(kTag("crop"),
                         QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r % 400).arg(r % 300).arg(1200).arg(900));
    e.closeTag(tPhoto);
  }
  e.closeTag(kTag("photos"));

  e.openTag(kTag("structure"));
  e.addAttributeWithNumber(tSeq, 0);
  e.addAttributeWithString(tId, rnd.guid());
  e.addAttributeWithString(tName, QStringLiteral("Library"));
  e.openTag(kTag("group"));
  e.openTag(kTag("folders"));
  for (qint64 f = 0; f < folders; ++f) {
    e.addAttributeWithNumber(tSeq, qint32(f));
    e.addAttributeWithString(tId, rnd.guid());
    e.addAttributeWithString(tName, QStringLiteral("Roll %1").arg(f));
    e.openTag(tFolder);
    QStringList numbers;
    // Folder f lists photos from f*N/folders up to but not including (f+1)*N/folders; neighbouring
    // ranges meet, so every photo is listed once, and with N = 0 no photos tag is written.
    for (qint64 i = f * photos / folders; i < (f + 1) * photos / folders; ++i) numbers << QString::number(i);
    if (!numbers.isEmpty()) e.addTagWithString(kTag("photos"), numbers.join(QLatin1Char(' ')));
    e.closeTag(tFolder);
  }
  e.closeTag(kTag("folders"));
  e.closeTag(kTag("group"));
  e.closeTag(kTag("structure"));
  e.closeTag(kTag("Photo"));

  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = e.xml().toUtf8();
  return out.write(bytes) == bytes.size() && out.flush();
}

// Ours: every tag's name and key, every value and every attribute value become strings.
qint64 visitOurs(const QByteArray& bytes, bool* ok) {
  // A decoder that can't be created counts as a failed read.
  auto d = KXXmlDecoder::createWithData(bytes);
  if (!d) {
    *ok = false;
    return 0;
  }
  qint64 sum = 0;
  // The sum only keeps the work from being discarded; it counts different things from expat's sum,
  // and the two are never compared.
  while (d->getNextTag()) {
    sum += d->key() + d->xmlTagView().size();
    if (d->hasValue()) sum += d->value().size();
    for (qsizetype i = 0; i < d->attributeCount(); ++i)
      sum += d->attributeNameView(i).size() + d->attributeValue(i).size();
  }
  *ok = d->error().isNull();
  return sum;
}

struct ExpatCount {
  qint64 sum = 0;
};

void XMLCALL expatStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* c = static_cast<ExpatCount*>(data);
  c->sum += qint64(std::strlen(name));
  // atts holds name, value, name, value and ends with a null pointer, so the loop steps by two.
  for (int i = 0; atts[i]; i += 2) c->sum += qint64(std::strlen(atts[i]) + std::strlen(atts[i + 1]));
}
void XMLCALL expatEnd(void* data, const XML_Char* name) {
  static_cast<ExpatCount*>(data)->sum += qint64(std::strlen(name));
}
// Expat may split one run of text into several calls; len is the byte length of each piece.
void XMLCALL expatText(void* data, const XML_Char*, int len) { static_cast<ExpatCount*>(data)->sum += len; }

qint64 visitExpat(const QByteArray& bytes, bool* ok) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  ExpatCount c;
  XML_SetUserData(p, &c);
  XML_SetElementHandler(p, expatStart, expatEnd);
  XML_SetCharacterDataHandler(p, expatText);
  *ok = XML_Parse(p, bytes.constData(), int(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return c.sum;
}

// Runs five times and keeps the shortest time; ok is overwritten by each run, so the fifth run's
// status is the one reported.
template <typename F>
double bestOf5(F run, const QByteArray& bytes, bool* ok) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    // Storing into a volatile keeps the call and its result from being optimised away.
    volatile qint64 sink = run(bytes, ok);
    (void)sink;
    best = std::min(best, double(t.nsecsElapsed()) / 1e9);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("--generate")) {
    bool ok = false;
    const qint64 n = args[2].toLongLong(&ok);
    // A negative or non-numeric count is rejected before anything is written.
    if (!ok || n < 0) {
      std::fprintf(stderr, "zv-bench-xml: bad photo count %s\n", qPrintable(args[2]));
      return 2;
    }
    if (!generate(n, args[3])) {
      std::fprintf(stderr, "zv-bench-xml: can't write %s\n", qPrintable(args[3]));
      return 1;
    }
    return 0;
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zv-bench-xml --generate N OUT.xml | zv-bench-xml FILE\n");
    return 2;
  }
  QFile in(args[1]);
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "zv-bench-xml: can't read %s\n", qPrintable(args[1]));
    return 1;
  }
  const QByteArray bytes = in.readAll();
  bool oursOk = true, expatOk = true;
  // Both parsers get the same bytes already in memory, so file reading isn't timed.
  const double ours = bestOf5(visitOurs, bytes, &oursOk);
  const double expat = bestOf5(visitExpat, bytes, &expatOk);
  if (!oursOk) std::fprintf(stderr, "zv-bench-xml: KXXmlDecoder did not read the file to its end\n");
  if (!expatOk) std::fprintf(stderr, "zv-bench-xml: expat did not read the file to its end\n");
  // Times are printed even when a parser failed; the ratio is 0 when expat's time is 0.
  std::printf("ours_s: %.4f\nexpat_s: %.4f\nratio: %.3f\n", ours, expat, expat > 0 ? ours / expat : 0.0);
  // Exits with 1 when either parser did not read the file to its end.
  return oursOk && expatOk ? 0 : 1;
}
