/*
 * Builds XML text in one string. Attributes queued in m_attributes go into the next start tag
 * written. Containers raise m_level, which sets how many tabs lead each line, and closeTag lowers
 * it; a container closed straight after opening collapses onto one line. Insertion points record a
 * level and a text offset on a stack: beginInsertion sets aside the text after the newest point,
 * and endInsertion appends it again and pops that point.
 */
#include "KXXmlEncoder.h"

#include "KXStringOps.h"

KXXmlEncoder::KXXmlEncoder(qsizetype capacity) {
  if (capacity > 0) m_xml.reserve(capacity);
  m_xml += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

std::unique_ptr<KXXmlEncoder> KXXmlEncoder::createForSvg() {
  std::unique_ptr<KXXmlEncoder> e(new KXXmlEncoder());
  e->m_xml.clear();
  e->m_svg = true;
  return e;
}

void KXXmlEncoder::appendEscaped(QString& out, const QString& text) {
  // Most values (numbers, names, plain captions) hold nothing to escape: they are copied as they
  // are, and only the others go through the escaping routine.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Any character outside printable ASCII, or one of the four markup characters, sends the whole
    // text through the escaping routine; the apostrophe is not tested because escaping keeps it.
    if (u < 0x20 || u >= 0x7F || u == u'&' || u == u'<' || u == u'>' || u == u'"') {
      out += KXString::createEscapedStringForHtml(text);
      return;
    }
  }
  out += text;
}

QString KXXmlEncoder::escape(const QString& text) {
  QString out;
  appendEscaped(out, text);
  return out;
}

void KXXmlEncoder::appendTabs() {
  static const QString tabs(64, QLatin1Char('\t'));
  // Tabs are appended in chunks of at most 64 from one shared string; for example, level 130
  // appends 64, 64 and then 2.
  for (quint64 left = m_level; left > 0;) {
    const qsizetype k = qsizetype(std::min<quint64>(left, 64));
    m_xml.append(tabs.constData(), k);
    left -= quint64(k);
  }
}

void KXXmlEncoder::addAttributeWithNumber(const QString& name, qint32 number) {
  m_attributes << name << QString::number(number);
}

void KXXmlEncoder::addAttributeWithString(const QString& name, const QString& string) {
  if (string.isEmpty()) return;
  m_attributes << name << escape(string);
}

void KXXmlEncoder::openTag(const QString& name, const QString& value, bool safeValue) {
  m_pendingChild = false;
  appendTabs();
  m_xml += QLatin1Char('<');
  m_xml += name;
  // m_empty is true only until the first tag is written, so only the root element gets the
  // namespace.
  if (m_svg && m_empty) m_xml += QLatin1String(" xmlns=\"http://www.w3.org/2000/svg\"");
  // The i + 1 bound ignores a trailing name that has no value after it.
  for (qsizetype i = 0; i + 1 < m_attributes.size(); i += 2) {
    m_xml += QLatin1Char(' ');
    m_xml += m_attributes.at(i);
    m_xml += QLatin1String("=\"");
    m_xml += m_attributes.at(i + 1);
    m_xml += QLatin1Char('"');
  }
  m_attributes.clear();
  // Null opens a container and raises the level, empty writes a self-closing element, and anything
  // else writes the value inline with its end tag.
  if (value.isNull()) {
    m_xml += QLatin1Char('>');
    ++m_level;
  } else if (value.isEmpty()) {
    m_xml += QLatin1String("/>");
  } else {
    m_xml += QLatin1Char('>');
    if (safeValue)
      m_xml += value;
    else
      appendEscaped(m_xml, value);
    m_xml += QLatin1String("</");
    m_xml += name;
    m_xml += QLatin1Char('>');
  }
  m_xml += QLatin1Char('\n');
  m_empty = false;
}

static const QString& xmlEncoderEmptyValue() {
  // Taking left(0) of a one-character string gives an empty string that is not null, so openTag
  // writes "/>" instead of opening a container.
  static const QString empty = QString(QLatin1Char(' ')).left(0);
  return empty;
}

void KXXmlEncoder::openTag(const QString& name) {
  openTag(name, QString(), true);
  m_pendingChild = true;
}

void KXXmlEncoder::openAndCloseTag(const QString& name) { openTag(name, xmlEncoderEmptyValue(), true); }

void KXXmlEncoder::addTagWithNumber(const QString& name, qint32 number) {
  openTag(name, QString::number(number), true);
}

void KXXmlEncoder::addTagWithLongNumber(const QString& name, qint64 number) {
  openTag(name, QString::number(number), true);
}

void KXXmlEncoder::addTagWithString(const QString& name, const QString& string) {
  if (name.isNull() || string.isNull()) return;
  openTag(name, string.isEmpty() ? xmlEncoderEmptyValue() : string, false);
}

void KXXmlEncoder::closeTag(const QString& name) {
  // When the container's start tag was the last thing written, its newline is cut and the end tag
  // follows on the same line, turning "<a>\n" into "<a></a>\n". Any other write clears
  // m_pendingChild first.
  if (m_pendingChild && m_xml.endsWith(QLatin1Char('\n'))) {
    m_xml.chop(1);
    m_pendingChild = false;
    if (m_level) --m_level;
    m_xml += QLatin1String("</");
    m_xml += name;
    m_xml += QLatin1String(">\n");
    return;
  }
  m_pendingChild = false;
  if (m_level) --m_level;
  appendTabs();
  m_xml += QLatin1String("</");
  m_xml += name;
  m_xml += QLatin1String(">\n");
}

void KXXmlEncoder::saveInsertionPoint() {
  // The stack is created on first use; if creation fails, no point is recorded and beginInsertion
  // does nothing.
  if (!m_insertionStack) m_insertionStack = KXArray::create(sizeof(InsertionPoint));
  if (!m_insertionStack) return;
  const InsertionPoint p{m_level, quint64(m_xml.size())};
  m_insertionStack->addEntry(&p);
}

void KXXmlEncoder::beginInsertion() {
  // Only one insertion runs at a time: m_savedLevel holds NotFound whenever none is in progress.
  if (m_savedLevel != KXArray::NotFound || !m_insertionStack || m_insertionStack->count() == 0) return;
  InsertionPoint p;
  m_insertionStack->getEntry(&p, m_insertionStack->count() - 1);
  // The text after the point is moved into m_savedTail, and the level switches to the point's
  // level so that new lines are indented as at that place.
  if (quint64(m_xml.size()) > p.position) {
    m_savedTail = m_xml.mid(qsizetype(p.position));
    m_xml.truncate(qsizetype(p.position));
  }
  m_savedLevel = m_level;
  m_level = p.level;
}

void KXXmlEncoder::endInsertion() {
  if (m_savedLevel == KXArray::NotFound) return;
  m_level = m_savedLevel;
  m_savedLevel = KXArray::NotFound;
  if (m_insertionStack && m_insertionStack->count())
    m_insertionStack->deleteEntryAtIndex(m_insertionStack->count() - 1);
  if (!m_savedTail.isNull()) {
    m_xml += m_savedTail;
    m_savedTail = QString();
  }
}

// Drops the newest point without touching the text, the level or an insertion already in progress.
void KXXmlEncoder::cancelInsertion() {
  if (m_insertionStack && m_insertionStack->count())
    m_insertionStack->deleteEntryAtIndex(m_insertionStack->count() - 1);
}
