// fuzz-links: kxfoundation
// fuzz-corpus: corpus-xml
// KXXmlDecoder on arbitrary bytes, read the way its clients read: every tag's name, key, value
// and attributes, with the options, modes (strict, mixed content) and navigation operations
// chosen by the first input byte. Every step reads at least one character, so a read ends within
// as many steps as the text has bytes. Then the text as a value through the encoder, which the
// decoder must read back whole.
#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

static volatile quint64 fuzzXmlSink = 0;  // keeps the reads from being optimised away

static void fuzzXmlInstallTable() {
  static bool done = false;
  if (done) return;
  done = true;
  auto table = std::make_shared<KXXmlKeyTable>();
  const char* names[] = {"Photo", "photo", "photos", "ref", "refs", "a", "b", "svg", "g", "p"};
  quint32 n = 1;
  for (const char* name : names) table->add(n++, QString::fromLatin1(name));
  KXXmlDecoder::setClassKeyDecoder(table);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzXmlInstallTable();
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  if (auto d = KXXmlDecoder::createWithData(bytes)) {
    d->setAllowNumericTags(mode & 1);
    d->setAllowSpaceInAttr(mode & 2);
    d->setStrict(mode & 64);
    d->setMixedContent(mode & 128);
    quint64 sum = 0;
    for (size_t steps = 0; d->getNextTag(); ++steps) {
      if (steps >= size) std::abort();  // a step that read nothing, which would come again for ever
      sum += quint64(d->key()) + quint64(d->level()) + quint64(d->xmlTag().size()) + quint64(d->value().size());
      sum += quint64(d->longValue()) + quint64(d->decodeValue()) + quint64(d->stringAttributeForTag("a").size());
      sum += quint64(d->integerAttributeForTag(u"b"));
      for (const auto& [name, value] : d->attributes()) sum += quint64(name.size() + value.size());
      sum += quint64(d->orderedAttributes().size());
      if ((mode & 4) && d->startTag() && !d->endTag() && (steps % 3) == 0) d->coalesceMixedContent();
      if ((mode & 8) && (steps % 5) == 1) {
        KXXmlDecoder::Attributes attrs;
        QString value;
        sum += quint64(d->followingTagWithAttributes(&attrs, &value).size());
      }
      if ((mode & 16) && (steps % 7) == 2) sum += quint64(d->extractTag().size());
      if ((mode & 32) && (steps % 11) == 3) d->unskipTag(d->skipTag());
    }
    sum += d->isDone();
    fuzzXmlSink = sum;
  }

  // Whatever the encoder writes, the decoder reads back, with the same text (what XML can't
  // hold, control characters other than tab and line ends, U+FFFE, U+FFFF and a lone surrogate,
  // having become spaces; format characters kept).
  const QString text = QString::fromUtf8(bytes);
  (void)KXXmlDecoder::decodeEscapes(text);
  QString expected;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text.at(i).unicode();
    qsizetype n = 1;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      n = 2;
    }
    const bool control = QChar::category(c) == QChar::Other_Control && c != '\t' && c != '\n' && c != '\r';
    if (control || (n == 1 && QChar::isSurrogate(c)) || c == 0xFFFE || c == 0xFFFF)
      expected += QLatin1Char(' ');
    else
      expected += QStringView(text).mid(i, n);
    i += n - 1;
  }
  KXXmlEncoder e;
  e.addAttributeWithString(QStringLiteral("a"), text);
  e.openTag(QStringLiteral("r"));
  e.addTagWithString(QStringLiteral("v"), text);
  e.closeTag(QStringLiteral("r"));
  auto back = KXXmlDecoder::createWithString(e.xml());
  if (!back || !back->getNextTag()) std::abort();
  if (back->stringAttributeForTag("a") != (text.isEmpty() ? QString() : expected)) std::abort();
  if (!back->getNextTag() || back->value() != (text.isEmpty() ? QString() : expected)) std::abort();
  if (!back->getNextTag() || back->getNextTag() || !back->error().isNull()) std::abort();
  return 0;
}
