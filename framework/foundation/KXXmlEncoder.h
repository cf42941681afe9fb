#pragma once

#include "KXArray.h"

#include <QString>
#include <QStringList>

#include <memory>

// Writes the XML text that KXXmlDecoder reads back: one element per line, one tab per nesting
// level, attributes queued before the tag that receives them. The caller closes every container it
// opened, in reverse order, with the same name (not checked), then takes the text from xml().
class KXXmlEncoder {
 public:
  // The text starts with the declaration line; capacity (in characters) is a hint only.
  explicit KXXmlEncoder(qsizetype capacity = 0);
  // SVG mode: no declaration; the first element gets the SVG namespace.
  static std::unique_ptr<KXXmlEncoder> createForSvg();

  void addAttributeWithNumber(const QString& name, qint32 number);
  // Nothing is queued for a null or empty string.
  void addAttributeWithString(const QString& name, const QString& string);

  void openTag(const QString& name);          // a container's start tag; raises the level
  void openAndCloseTag(const QString& name);  // <name/> with the queued attributes
  void addTagWithNumber(const QString& name, qint32 number);
  void addTagWithLongNumber(const QString& name, qint64 number);
  // Nothing for a null name or string; <name/> for an empty string.
  void addTagWithString(const QString& name, const QString& string);
  void closeTag(const QString& name);
  // The writer behind the forms above: a null value opens a container, an empty one writes an empty
  // element; safeValue skips escaping.
  void openTag(const QString& name, const QString& value, bool safeValue);

  const QString& xml() const { return m_xml; }
  bool isEmpty() const { return m_empty; }
  quint64 level() const { return m_level; }
  QString savedTail() const { return m_savedTail; }
  void setSavedTail(const QString& tail) { m_savedTail = tail; }

  // Going back to add lines at an earlier place.
  void saveInsertionPoint();
  void beginInsertion();
  void endInsertion();
  void cancelInsertion();

  // Attribute and text escaping (createEscapedStringForHtml): what XML 1.0 can't hold (control
  // characters other than tab, line feed and carriage return, U+FFFE, U+FFFF, a lone surrogate)
  // becomes a space, format characters are kept; then &, >, < and " become entities. The
  // apostrophe is kept.
  static QString escape(const QString& text);

 private:
  struct InsertionPoint {
    quint64 level;
    quint64 position;
  };
  static void appendEscaped(QString& out, const QString& text);
  void appendTabs();

  QString m_xml;
  QStringList m_attributes;  // name, escaped value, ...
  quint64 m_level = 0;
  bool m_pendingChild = false;
  bool m_empty = true;
  bool m_svg = false;
  QString m_savedTail;
  quint64 m_savedLevel = KXArray::NotFound;
  std::unique_ptr<KXArray> m_insertionStack;
};
