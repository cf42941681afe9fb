// Reading stored engine documents into a fresh QuintorDoc.

#include "QNReader.h"

#include "QNBookmarks.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QNTags.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "KXError.h"
#include "KXFileReader.h"
#include "KXImage.h"
#include "KXLogger.h"
#include "KXStringOps.h"
#include "KXXmlDecoder.h"
#include "Kolor.h"
#include "RegularFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPolygonF>
#include <QStringConverter>
#include <QStringList>
#include <QVariant>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace qnreader {

const QString kDamagedText = QStringLiteral("The document has been damaged.");
const QString kLaterVersionText = QStringLiteral(
    "This file was created by a later version of Zarvo Write. Please visit our website to upgrade the app.");
const QString kNoMemoryText = QStringLiteral("I can't allocate memory for the document's text.");

// Tag numbers of the stored format that the reader acts on.
enum : int {
  tagChar = 1003,
  tagClass = 1004,
  tagCp = 1005,
  tagDiv = 1007,
  tagDocprop = 1008,
  tagFonts = 1015,
  tagFormat = 1017,
  tagImages = 1048,
  tagKnots = 1025,
  tagKnot = 1026,
  tagK0 = 1023,
  tagK1 = 1024,
  tagLength = 1027,
  tagLev = 1028,
  tagMagic = 1031,
  tagMark = 1032,
  tagNormalChapter = 1036,
  tagNormalList = 1038,
  tagNormalTable = 1039,
  tagPara = 1044,
  tagProperties = 1053,
  tagProp = 1054,
  tagRun = 1056,
  tagShowPage = 1065,
  tagStructure = 1069,
  tagStyles = 1070,
  tagText = 1073,
  tagType = 1074,
  tagQuintor = 1075,
  tagValue = 1076,
  tagVer = 1077,
  tagZoom = 1087,
  tagAlign = 1089,
  tagBase = 1001,
  tagNext = 1035,
  tagBookmark = 1099,
  tagColor = 1137,
  tagImage = 1188,
  tagOpacity = 1183,
};

const QStringList& wordList(std::initializer_list<const char*> words, QStringList* store) {
  if (store->isEmpty())
    for (const char* w : words) store->append(QString::fromLatin1(w));
  return *store;
}

QStringList toList(const char* const* words, uint32_t count) {
  QStringList l;
  for (uint32_t i = 0; i < count; ++i) l.append(QString::fromLatin1(words[i]));
  return l;
}

const QStringList& knotTypeNames() {
  static QStringList l = [] {
    QStringList n;
    for (uint32_t i = 0; i < kKnotTypeCount; ++i) n.append(QString::fromLatin1(g_knotDescs[i].name));
    return n;
  }();
  return l;
}
const QStringList& kinkNames() {
  static QStringList l;
  return wordList({"-", "beg", "mid", "end"}, &l);
}
const QStringList& propsKindNames() {
  static QStringList l;
  return wordList({"char", "para", "chap", "frame", "table", "list", "", "border", "doc"}, &l);
}
const QStringList& dividerNames() {
  static QStringList l;
  return wordList({"asterisk", "2diamond", "diamond", "diamondLine", "square", "squareLine", "circle", "circleLine",
                   "pyramid", "plainLine", "theEnd"},
                  &l);
}
const QStringList& variableKindNames() {
  static QStringList l;
  return wordList({"bookref", "chapname", "chapno", "chapno1", "date", "docname", "endref", "link", "pagecount",
                   "wordcount", "pageno", "bookpage", "picno", "time", "bookrefpage", "linkpage"},
                  &l);
}
const QStringList& verticalAlignNames() {
  static QStringList l;
  return wordList({"vatop", "vabottom", "vacenter", "vafull"}, &l);
}
const QStringList& sourceNames() {
  static QStringList l;
  return wordList({"embed", "resource", "path"}, &l);
}

// An attribute's word that is none of words, as written; null when the attribute is absent, empty
// or one of them. A name the reader does not know is damage, not the first name of the list: a
// misspelt knot type or picture source would otherwise be read as another and refused later for
// what it then seemed to break.
QString unknownWord(const KXXmlDecoder* d, const char* name, const QStringList& words) {
  const QString word = d->stringAttributeForTag(QLatin1StringView(name));
  if (word.isEmpty()) return {};
  for (const QString& w : words)
    if (word.compare(w, Qt::CaseInsensitive) == 0) return {};
  return word;
}

// A word found in a document, for a refusal's reason: quoted, and cut short when long.
QString quotedWord(const QString& word) {
  constexpr qsizetype kShown = 40;
  return QStringLiteral("\"%1\"").arg(word.size() > kShown ? word.left(kShown) + QChar(0x2026) : word);
}

// Position of the decoder's value (or attribute) in a list; 0, the first word, when absent or unknown.
uint32_t valuePosition(const KXXmlDecoder* d, const QStringList& words) {
  const qint64 p = d->decodeValueFromValues(words, words.size());
  return p > 0 ? uint32_t(p) : 0;
}
uint32_t attributePosition(const KXXmlDecoder* d, const char* name, const QStringList& words) {
  const qint64 p = d->decodeAttribute(QLatin1StringView(name), words, words.size());
  return p > 0 ? uint32_t(p) : 0;
}

// Steps past the rest of the current element (nothing when the tag already closed it).
bool skipElement(KXXmlDecoder* d) {
  if (d->endTag()) return true;
  const qint64 inner = d->level();
  while (d->getNextTag())
    if (!d->startTag() && d->level() < inner) return true;
  return false;
}

// Calls child() at each child start tag of the current element; child must read its element
// whole (skipElement). NO when the decoder fails or child answers NO.
template <typename F>
bool forEachChild(KXXmlDecoder* d, F child) {
  if (d->endTag()) return true;
  const qint64 inner = d->level();
  while (d->getNextTag()) {
    if (!d->startTag()) {
      if (d->level() < inner) return true;
      continue;
    }
    if (!child()) return false;
  }
  return false;
}

// Two integers separated by a comma.
bool getNumberPair(const KXXmlDecoder* d, qint64* first, qint64* second) {
  const QStringList parts = d->value().split(QLatin1Char(','));
  if (parts.size() != 2) return false;
  bool ok1 = false, ok2 = false;
  *first = parts[0].trimmed().toLongLong(&ok1);
  *second = parts[1].trimmed().toLongLong(&ok2);
  return ok1 && ok2;
}

// Base64 of little-endian UTF-16 units.
QList<uint16_t> shortUnits(const QString& text) {
  const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
  QList<uint16_t> units;
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
    units.append(uint16_t(uint8_t(bytes[i]) | (uint16_t(uint8_t(bytes[i + 1])) << 8)));
  return units;
}

uint16_t indexOfFont(const QString& name) {
  if (!g_fontNames) g_fontNames = new QStringList;
  const QString n = name.isEmpty() ? QStringLiteral("Helvetica") : name;
  qsizetype i = g_fontNames->indexOf(n);
  if (i < 0) {
    g_fontNames->append(n);
    i = g_fontNames->size() - 1;
  }
  return uint16_t(std::min<qsizetype>(i, 0xFFFF));
}

const EnumWords* enumWordsForKey(const char* key) {
  struct Pair {
    const char* key;
    const EnumWords* words;
  };
  static const Pair pairs[] = {
      {"underline", &g_underlineWords},    {"caps", &g_capsWords},         {"align", &g_alignWords},
      {"btype", &g_borderKindWords},       {"bline", &g_borderLineWords},  {"chapstart", &g_chapterStartWords},
      {"pagepos", &g_pagePositionWords},   {"nof", &g_numberFormatWords},  {"wrap", &g_frameWrapWords},
      {"xbase", &g_frameAnchorWords},      {"ybase", &g_frameAnchorWords}, {"x", &g_frameHorzPositionWords},
      {"ypos", &g_frameVertPositionWords},
  };
  for (const Pair& p : pairs)
    if (std::strcmp(p.key, key) == 0) return p.words;
  return nullptr;
}

void storeWidth(uint8_t* field, uint8_t size, int64_t v) {
  switch (size) {
    case 1: {
      uint8_t x = uint8_t(v);
      std::memcpy(field, &x, 1);
      break;
    }
    case 2: {
      uint16_t x = uint16_t(v);
      std::memcpy(field, &x, 2);
      break;
    }
    case 4: {
      uint32_t x = uint32_t(v);
      std::memcpy(field, &x, 4);
      break;
    }
    case 8:
      std::memcpy(field, &v, 8);
      break;
    default:
      break;
  }
}

void readAtomValue(KXXmlDecoder* d, Props* props, uint32_t kind, const AtomDesc& atom) {
  uint8_t* data = props->raw + atom.offset;
  if (atom.offset + atom.size > kPropsDataSize) return;
  switch (atom.type) {
    case kAtomEnum: {
      const EnumWords* words = atom.key ? enumWordsForKey(atom.key) : nullptr;
      const QString v = d->value();
      storeWidth(data, atom.size, words ? EnumAtomValueForString(&v, words->words, words->count) : 0);
      return;
    }
    case kAtomCharAtom: {
      const QString v = d->value();
      if (v.compare(QLatin1StringView("underline"), Qt::CaseInsensitive) == 0) {
        storeWidth(data, atom.size, 5);
        return;
      }
      uint32_t n = 0;
      const AtomDesc* chars = AtomTable(kCharPropsKind, &n);
      for (uint32_t i = 0; i < n; ++i) {
        const char* desc = chars[i].description;
        if (chars[i].type == kAtomFlag && desc && v.compare(QLatin1StringView(desc), Qt::CaseInsensitive) == 0) {
          storeWidth(data, atom.size, chars[i].id);
          return;
        }
      }
      return;
    }
    case kAtomKolor:
      storeWidth(data, atom.size, KolorFromString(d->value()));
      return;
    case kAtomShortText: {
      const QList<uint16_t> units = shortUnits(d->value());
      ShortText t{};
      t.count = uint16_t(std::min<qsizetype>(units.size(), 4));
      for (uint16_t i = 0; i < t.count; ++i) t.units[i] = units[i];
      if (atom.size == sizeof(ShortText)) std::memcpy(data, &t, sizeof t);
      return;
    }
    case kAtomTabStop: {
      if (kind != kParaPropsKind || props->para.tabCount >= kMaxTabStops) return;
      static QStringList aligns, leaders;
      wordList({"left", "right", "center", "decimal", "bar"}, &aligns);
      wordList({"None", "Dots", "Hyphens", "Equals", "Line", "Thick line"}, &leaders);
      const qint64 x = d->integerAttributeForTag(u"x");
      // Stored names in their stored order; line layout reads 0 left, 1 centre, 2 right, 3 decimal, 4 bar.
      static const uint32_t layoutAlignment[] = {0, 2, 1, 3, 4};
      const uint32_t align = attributePosition(d, "align", aligns);
      props->para.tabs[props->para.tabCount++] =
          MakeTabStop(uint32_t(x), align < 5 ? layoutAlignment[align] : 0, attributePosition(d, "lead", leaders));
      return;
    }
    case kAtomListMarker: {
      if (kind != kListPropsKind) return;
      for (ListMarker& m : props->list.markers) {
        if (m.kind != 0) continue;
        static const QStringList kinds = toList(g_markerKindWords.words, g_markerKindWords.count);
        static const QStringList formats = toList(g_numberFormatWords.words, g_numberFormatWords.count);
        m.kind = attributePosition(d, "type", kinds);
        m.numberFormat = attributePosition(d, "nof", formats);
        const QList<uint16_t> before = shortUnits(d->stringAttributeForTag(u"prefix"));
        const QList<uint16_t> after = shortUnits(d->stringAttributeForTag(u"suffix"));
        m.charBefore = before.isEmpty() ? 0 : before[0];
        m.charAfter = after.isEmpty() ? 0 : after[0];
        return;
      }
      return;
    }
    default: {
      // A number too large for its field is held at the field's limit rather than cut to its low
      // bits, so the checks after reading see it out of range (99999 columns is not 159).
      int64_t v = d->integerValue();
      if (atom.size < 8) {
        const int bits = 8 * atom.size;
        v = std::clamp<int64_t>(v, -(int64_t(1) << (bits - 1)), (int64_t(1) << bits) - 1);
      }
      storeWidth(data, atom.size, v);
      return;
    }
  }
}

// ---- Reading state ----

struct ReadState {
  QuintorDoc* doc = nullptr;
  QString packagePath;  // empty for the single-file form
  // The package's real place (links followed): every picture the document names lies below it.
  QString packageRoot;
  std::vector<uint16_t> fontMap;
  bool fontsRead = false;
  // The file being read and its decoder (none for document.txt), so that a refusal says where.
  std::unique_ptr<KXXmlDecoder> decoder;
  QString fileName;
  QString reason;  // the first refusal, with where it happened
  // The most units the text can have: "length" once read; before, what the file holding the text
  // allows (every unit takes at least one byte of it). The tables are bounded by it while they are
  // read, so that a small text can't make the reader build huge ones.
  uint64_t textBound = kMaxStoredCpMac;
  // Records read from something other than a "prop" element with a known type (read as char
  // records, or as the kind the type names): what each was read from, for a refusal that meets
  // one where another kind belongs.
  std::map<uint32_t, QString> oddRecords;
};

// Refuses the read: the first reason, with the file and the line where the reader stood, is kept
// for the caller and logged.
bool refuse(ReadState& s, const QString& why) {
  if (s.reason.isNull()) {
    QString where = s.fileName;
    if (s.decoder) where += QStringLiteral(", line %1").arg(s.decoder->tagLine());
    s.reason = where.isEmpty() ? why : QStringLiteral("%1 (%2)").arg(why, where);
    LogString(QStringLiteral("Can't read document: %1").arg(s.reason));
  }
  return false;
}
bool refuse(ReadState& s, const char* why) { return refuse(s, QString::fromLatin1(why)); }

// A refusal that no check named: the failure text, or else the decoder's own reason.
bool refuseWithFailure(ReadState& s, const QString& failure) {
  const QString error = s.decoder ? s.decoder->error() : QString();
  return refuse(s, !failure.isEmpty() ? failure
                   : !error.isEmpty() ? error
                                      : QStringLiteral("the document ends before its root element is closed"));
}

// Bounds of the tables against the text's length. A run, a knot and a picture each need a unit of
// their own; a record is named by a run, a knot or a style (and a few by the document itself), and
// the slack allows for records a writer kept that nothing names any longer.
uint64_t propsBoundOfText(uint64_t textUnits) { return 4 * textUnits + 2 * kStyleLimit + 64; }
uint64_t propsBound(const ReadState& s) { return propsBoundOfText(s.textBound); }
constexpr uint64_t kFontMapBound = 0x10000;  // a char record's font field holds no larger index

bool resetCpArray(KXArrayCP* a, uint32_t maxCp) {
  a->deleteAllEntries();
  a->setMaxCp(qint32(maxCp));
  return true;
}

QString imageFolder(const ReadState& s) { return s.packagePath.isEmpty() ? QString() : s.packagePath + "/Images"; }

// Whether a picture's stored path names a place inside its package: relative to the package and
// never stepping up out of a folder. Where a link on the way leads is checked when it is opened.
bool namesPlaceInPackage(const QString& value) {
  if (value.isEmpty() || value.startsWith(QLatin1Char('/')) || value.startsWith(QLatin1Char('~')) ||
      value.contains(QChar(0)))
    return false;
  const QStringList parts = value.split(QLatin1Char('/'));
  return !parts.contains(QStringLiteral(".."));
}

bool readPictures(ReadState& s, KXXmlDecoder* d) {
  return forEachChild(d, [&] {
    if (d->key() != tagImage) return refuse(s, "a child of \"images\" is not \"image\"");
    if (s.doc->pictures->count() >= kMaxStoredPictures)
      return refuse(s, "there are more pictures than a document can have");
    if (s.doc->pictures->count() >= s.textBound) return refuse(s, "there are more pictures than units of text");
    PictureEntry entry{nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    if (const QString source = unknownWord(d, "source", sourceNames()); !source.isNull())
      return refuse(s, QStringLiteral("a picture's source %1 is none of \"embed\", \"resource\" and \"path\"")
                           .arg(quotedWord(source)));
    entry.source = attributePosition(d, "source", sourceNames());
    const QString value = d->value();
    QString path, name;
    QImage image;
    bool haveImage = false;
    bool load = true;
    switch (entry.source) {
      case 0:
        if (!s.packagePath.isEmpty()) {
          if (!KXString::isPlainFileName(value))
            return refuse(s, "an embedded picture's name is not a plain file name");
          path = imageFolder(s) + QLatin1Char('/') + value;
          name = KXString::stringByDeletingPathExtension(value);
        } else {
          name = KXString::guidString();
          path = name + QLatin1Char('.') + d->stringAttributeForTag(u"type");
          const QByteArray bytes = QByteArray::fromBase64(value.toLatin1());
          KXImage k = KXImage::fromData(bytes);
          if (!k.isNull()) {
            image = k.bitmap();
            haveImage = !image.isNull();
          }
          load = !haveImage;
          if (load) path = QString();  // decoding failed: loading from no path fails below
        }
        break;
      case 1:
        // Only the program's own resources: a name that is none is not looked for anywhere else.
        name = KXString::stringByDeletingPathExtension(value);
        path = QuintorResourcePath(value);
        break;
      default:
        // Pictures come from inside the package alone: a path elsewhere, or one stepping out of
        // it, is never looked at, and neither is any path of a single file, which has no package.
        name = KXString::guidString();
        if (!s.packagePath.isEmpty() && namesPlaceInPackage(value)) path = s.packagePath + QLatin1Char('/') + value;
        break;
    }
    // A resource the program lacks, or a picture refused, is logged by its name.
    const QString tried = path.isNull() && entry.source != 0 ? value : path;
    if (load) {
      // Read when first drawn or measured (PictureImage): a package may list thousands of
      // pictures that no knot shows.
      entry.other2 = new (std::nothrow) QVariant(tried);
      // A picture of the package is read only from inside it (its root in other1).
      const bool inPackage = !path.isNull() && entry.source != 1;
      if (inPackage) entry.other1 = new (std::nothrow) QVariant(s.packageRoot);
      if (!entry.other2 || (inPackage && !entry.other1)) {
        ReleasePictureEntry(&entry);
        return refuse(s, "a picture can't be stored");
      }
    }
    entry.image = load ? nullptr : new (std::nothrow) QImage(image);
    entry.path = path.isNull() ? nullptr : new (std::nothrow) QString(path);
    entry.name = new (std::nothrow) QString(name);
    if ((!load && !entry.image) || !entry.name || (!path.isNull() && !entry.path) ||
        s.doc->pictures->addEntry(&entry) == KXArray::NotFound) {
      ReleasePictureEntry(&entry);
      return refuse(s, "a picture can't be stored");
    }
    return skipElement(d);
  });
}

bool readKnot(ReadState& s, KXXmlDecoder* d, quint64 index) {
  QuintorDoc* doc = s.doc;
  Knot k{};
  const QString cpText = d->stringAttributeForTag(u"cp");
  const qint64 cp = cpText.isNull() ? 0 : d->integerAttributeForTag(u"cp");
  if (cp < 0 || cp > qint64(kMaxStoredCpMac)) return refuse(s, "a knot's cp is out of range");
  k.type = attributePosition(d, "type", knotTypeNames());
  k.kink = attributePosition(d, "kink", kinkNames());
  // A knot of a type the reader does not know is of no type and drops out; a kink of a knot of
  // several can't, as the other kinks of its knot would be left without it.
  if (const QString type = unknownWord(d, "type", knotTypeNames()); !type.isNull() && k.kink != kKinkSingle)
    return refuse(s, QStringLiteral("a knot's type %1 is not a knot type").arg(quotedWord(type)));
  k.props = kQNNone;
  if (k.type == kKnotRow && k.kink != kKinkBeg) k.value = kQNNone;
  if (k.type == kKnotVariable) k.value2 = kQNNone;
  const bool ok = forEachChild(d, [&] {
    const qint64 v = d->integerValue();
    switch (d->key()) {
      case tagProp:
        k.props = uint32_t(v);
        break;
      case tagClass:
      case tagImage:
        k.value = uint32_t(v);
        break;
      case tagDiv:
        k.value = valuePosition(d, dividerNames());
        break;
      case tagLev:
        k.value = v == 17 ? 17u : 17u + std::min<uint32_t>(uint32_t(v) - 1u, 3u);
        break;
      case tagType:
        k.value = valuePosition(d, variableKindNames());
        break;
      case tagColor:
        k.value = KolorFromString(d->value());
        break;
      case tagValue:
        if (k.type == kKnotVariable)
          k.value3 = (k.value3 & 0xFFFF0000u) | (uint32_t(v) & 0xFFFFu);
        else if (k.type == kKnotCheckbox)
          k.value = (k.value & ~0xFFu) | (uint32_t(v) & 0xFFu);
        break;
      case tagMagic:
      case tagShowPage:
        k.value2 = (k.value2 & ~0xFFu) | (uint32_t(v) & 0xFFu);
        break;
      case tagAlign:
        k.value2 = valuePosition(d, verticalAlignNames());
        break;
      case tagBookmark:
        // A bookmark number or -1 for none; anything else can name no bookmark.
        if (v < -1 || v >= qint64(kQNNone)) return refuse(s, "a knot names a bookmark out of range");
        k.value2 = uint32_t(v);
        break;
      case tagZoom:
        if (v < 0 || v > 0xFFFF) return refuse(s, "a knot's zoom is out of range");
        k.value3 = (k.value3 & 0xFFFF0000u) | (uint32_t(v) & 0xFFFFu);
        break;
      case tagOpacity:
        if (v < 0 || v > 0xFFFF) return refuse(s, "a knot's opacity is out of range");
        k.value3 = (k.value3 & 0xFFFFu) | (uint32_t(v) << 16);
        break;
      default:
        break;
    }
    return skipElement(d);
  });
  if (!ok) return false;
  if (index >= s.textBound) return refuse(s, "there are more knots than units of text");
  if (!doc->knots->insertEntry(&k, index, qint32(cp))) return refuse(s, "a knot can't be stored");
  if (k.kink == kKinkBeg) {
    KXArrayCP* list = k.type == kKnotBookmark  ? doc->bookmarkList.get()
                      : k.type == kKnotChapter ? doc->chapterList.get()
                      : k.type == kKnotList    ? doc->listList.get()
                      : k.type == kKnotTable   ? doc->tableList.get()
                                               : nullptr;
    if (list && !list->insertEntry(nullptr, list->count(), qint32(cp))) return refuse(s, "a knot list can't grow");
  }
  if (k.type == kKnotEmpty) doc->holdsEmptyKnots = 1;
  return true;
}

bool readStructureChild(ReadState& s, KXXmlDecoder* d) {
  QuintorDoc* doc = s.doc;
  switch (d->key()) {
    case tagLength: {
      qint64 endMain = 0, mac = 0;
      if (!getNumberPair(d, &endMain, &mac)) return refuse(s, "\"length\" is not two numbers");
      if (endMain < 1 || mac < endMain || mac > qint64(kMaxStoredCpMac)) return refuse(s, "\"length\" is out of range");
      if (uint64_t(mac) > s.textBound) return refuse(s, "\"length\" is longer than the text's file allows");
      doc->cpEndMain = uint32_t(endMain);
      doc->cpMac = uint32_t(mac);
      s.textBound = uint64_t(mac);
      return true;
    }
    case tagKnots: {
      for (KXArrayCP* a : {doc->bookmarkList.get(), doc->chapterList.get(), doc->listList.get(), doc->tableList.get(),
                           doc->findHits.get(), doc->markedRanges.get(), doc->listNumberCache.get(), doc->knots.get()})
        resetCpArray(a, doc->cpMac);
      quint64 index = 0;
      return forEachChild(d, [&] {
        if (d->key() != tagKnot) return skipElement(d);
        return readKnot(s, d, index++);
      });
    }
    case tagImages:
      return readPictures(s, d);
    default:
      return skipElement(d);
  }
}

bool readRunPairs(ReadState& s, KXArrayCP* runs, KXXmlDecoder* d) {
  quint64 index = 0;
  return forEachChild(d, [&] {
    if (index >= s.textBound) return refuse(s, "there are more runs than units of text");
    qint64 cp = 0, props = 0;
    if (!getNumberPair(d, &cp, &props)) return refuse(s, "a run is not two numbers");
    if (cp < 0 || cp > qint64(kMaxStoredCpMac) || props < 0 || props > 0xFFFFFFFFll)
      return refuse(s, "a run is out of range");
    const uint32_t p = uint32_t(props);
    if (!runs->insertEntry(&p, index++, qint32(cp))) return refuse(s, "a run can't be stored");
    return skipElement(d);
  });
}

bool readStyle(ReadState& s, KXXmlDecoder* d, bool first) {
  StyleEntry e{};
  const QString name = d->stringAttributeForTag(u"name");
  e.kind = attributePosition(d, "type", propsKindNames());
  const QString bin = d->stringAttributeForTag(u"bin");
  e.id = bin.isNull() ? 254u : uint32_t(d->integerAttributeForTag(u"bin"));
  if (first) e.id = 0;
  e.base = e.next = e.mark = 0x7FFF;
  e.props = e.charProps = kQNNone;
  const bool ok = forEachChild(d, [&] {
    const uint32_t v = uint32_t(d->integerValue());
    switch (d->key()) {
      case tagBase:
        e.base = v;
        break;
      case tagNext:
        e.next = v;
        break;
      case tagProp:
        e.props = v;
        break;
      case tagChar:
        e.charProps = v;
        break;
      default:
        break;
    }
    return skipElement(d);
  });
  if (!ok) return false;
  if (s.doc->styles->addEntry(&e, name) == KXArray::NotFound) return refuse(s, "a style can't be stored");
  return true;
}

bool readFormatChild(ReadState& s, KXXmlDecoder* d, bool* normalListRead) {
  QuintorDoc* doc = s.doc;
  switch (d->key()) {
    case tagChar:
    case tagPara: {
      KXArrayCP* runs = d->key() == tagChar ? doc->charRuns.get() : doc->paraRuns.get();
      resetCpArray(runs, doc->cpMac);
      return readRunPairs(s, runs, d);
    }
    case tagFonts:
      s.fontsRead = true;
      return forEachChild(d, [&] {
        if (s.fontMap.size() >= std::min({kFontMapBound, propsBound(s), uint64_t(kMaxStoredRecords)}))
          return refuse(s, "there are more fonts than a document can use");
        s.fontMap.push_back(indexOfFont(d->value()));
        return skipElement(d);
      });
    case tagProperties:
      doc->props->deleteAllEntries();
      s.oddRecords.clear();
      return forEachChild(d, [&] {
        // Counted before the record is read: a refusal costs no more than the records allowed.
        if (doc->props->count() >= kMaxStoredRecords)
          return refuse(s, "there are more property records than a document can have");
        if (doc->props->count() >= propsBound(s))
          return refuse(s, "there are more property records than the text can use");
        const QString type = d->stringAttributeForTag(u"type");
        uint32_t kind = type.isNull() ? 0 : attributePosition(d, "type", propsKindNames());
        if (d->key() != tagProp || type.isNull() || !unknownWord(d, "type", propsKindNames()).isNull()) {
          QString element = QStringLiteral("<") + d->xmlTag().left(40);
          if (!type.isNull()) element += QStringLiteral(" type=") + quotedWord(type);
          s.oddRecords[uint32_t(doc->props->count())] = element + QLatin1Char('>');
        }
        Props p = MakeProps(kind);
        ReadPropsFromXml(d, &p, kind);
        SanitizeBorder(&p);
        if (kind == kCharPropsKind) {
          if (s.fontMap.empty())
            p.ch.font = indexOfFont(QString());
          else
            p.ch.font = p.ch.font < s.fontMap.size() ? s.fontMap[p.ch.font] : s.fontMap[0];
        }
        p.ownIndex = uint32_t(doc->props->count());
        if (doc->props->addEntry(&p) == KXArray::NotFound) return refuse(s, "a property record can't be stored");
        return true;
      });
    case tagStyles: {
      doc->styles->deleteAllEntries();
      bool first = true;
      return forEachChild(d, [&] {
        if (doc->styles->count() >= kStyleLimit) return refuse(s, "there are more styles than a document can have");
        const bool ok = readStyle(s, d, first);
        first = false;
        return ok;
      });
    }
    case tagDocprop: {
      Props p = MakeProps(kDocPropsKind);
      ReadPropsFromXml(d, &p, kDocPropsKind);
      doc->docProps = p.doc;
      return true;
    }
    case tagNormalChapter:
      doc->normalChapterProps = uint32_t(d->integerValue());
      return skipElement(d);
    case tagNormalList:
      doc->normalListProps = uint32_t(d->integerValue());
      *normalListRead = true;
      return skipElement(d);
    case tagNormalTable:
      doc->normalTableProps = uint32_t(d->integerValue());
      return skipElement(d);
    default:
      return skipElement(d);
  }
}

// Reads the children of "structure" or "format" (the decoder stands on its start tag).
bool readStructure(ReadState& s, KXXmlDecoder* d) {
  return forEachChild(d, [&] { return readStructureChild(s, d); });
}

bool readFormat(ReadState& s, KXXmlDecoder* d) {
  QuintorDoc* doc = s.doc;
  doc->lastCharIndex = doc->lastParaIndex = kQNNone;
  doc->normalListProps = kQNNone;
  bool normalListRead = false;
  if (!forEachChild(d, [&] { return readFormatChild(s, d, &normalListRead); })) return false;
  if (!normalListRead && !SetNormalListProps(doc)) return refuse(s, "no normal list props");
  return true;
}

bool storeText(ReadState& s, const QString& text, QString* failure) {
  QuintorDoc* doc = s.doc;
  if (text.size() != qsizetype(doc->cpMac)) return refuse(s, "the text's length differs from \"length\"");
  auto* buffer = static_cast<char16_t*>(std::malloc(std::max<size_t>(1, size_t(doc->cpMac) * sizeof(char16_t))));
  if (!buffer) {
    *failure = kNoMemoryText;
    return false;
  }
  std::memcpy(buffer, text.utf16(), size_t(doc->cpMac) * sizeof(char16_t));
  for (quint64 i = doc->buffers->count(); i-- > 0;) {
    char16_t* old = nullptr;
    doc->buffers->getEntry(&old, i);
    std::free(old);
  }
  doc->buffers->deleteAllEntries();
  if (doc->buffers->addEntry(&buffer) == KXArray::NotFound) {
    std::free(buffer);
    *failure = kNoMemoryText;
    return false;
  }
  resetCpArray(doc->pieces.get(), doc->cpMac);
  const char16_t* first = buffer;
  if (!doc->pieces->insertEntry(&first, 0, 0)) return refuse(s, "the text's piece can't be stored");
  doc->lastBufferCapacity = doc->cpMac;
  doc->lastBufferFree = 0;
  return true;
}

// Opens one XML file of a document with the engine's own tag table; it becomes the state's
// decoder (none when it can't be opened).
bool openDecoder(ReadState& s, const QString& path, bool damagedWhenMissing, QString* failure) {
  s.fileName = QFileInfo(path).fileName();
  KXError error;
  s.decoder = KXXmlDecoder::createWithFile(path, &error, kMaxStoredFileBytes);
  if (!s.decoder) {
    *failure = damagedWhenMissing && !QFileInfo::exists(path) ? kDamagedText : error.reasonText();
    return false;
  }
  s.decoder->setKeyDecoder(g_documentKeyDecoder);
  s.decoder->setStrict(true);
  // Everything the reader does not know is skipped, text between an element's children included:
  // a well-formed file is never refused for holding more than the reader reads.
  s.decoder->setMixedContent(true);
  return true;
}

// Reads the root and "ver" of a package file; NO with failure set (or not) as the reader reports.
bool readRootAndVersion(ReadState& s, int root, QString* failure) {
  KXXmlDecoder* d = s.decoder.get();
  if (!d->getNextTag()) {
    *failure = d->error();
    return false;
  }
  if (d->key() != root) {
    *failure = d->error();
    return refuse(s,
                  QStringLiteral("the root element is <%1>, not <%2>")
                      .arg(d->xmlTag(), root == tagStructure ? QLatin1String("structure") : QLatin1String("format")));
  }
  if (!d->getNextTag() || !d->startTag() || d->key() != tagVer) return refuse(s, "the first child is not \"ver\"");
  if (d->integerValue() > 2) {
    *failure = kLaterVersionText;
    return false;
  }
  return skipElement(d);
}

// The rest of a package file's root, read like the element itself.
template <typename F>
bool readRestOfRoot(KXXmlDecoder* d, F child) {
  while (d->getNextTag()) {
    if (d->isMixedText()) continue;
    if (!d->startTag()) return true;  // the root's end
    if (!child()) return false;
  }
  return false;
}

// The size of a file that holds the text, which bounds the text's length; no bound when it can't
// be told.
uint64_t textBoundOfFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? uint64_t(std::max<qint64>(info.size(), 0)) : uint64_t(kMaxStoredCpMac);
}

bool readPackage(ReadState& s, const QString& path, QString* failure) {
  QuintorDoc* doc = s.doc;
  const QString textPath = path + QLatin1String("/document.txt");
  s.textBound = std::min<uint64_t>(kMaxStoredCpMac, textBoundOfFile(textPath));
  if (!openDecoder(s, path + QLatin1String("/structure.xml"), true, failure) ||
      !readRootAndVersion(s, tagStructure, failure))
    return false;
  KXXmlDecoder* d = s.decoder.get();
  if (!readRestOfRoot(d, [&] { return readStructureChild(s, d); })) return false;

  if (!openDecoder(s, path + QLatin1String("/format.xml"), true, failure) || !readRootAndVersion(s, tagFormat, failure))
    return false;
  d = s.decoder.get();
  {
    doc->lastCharIndex = doc->lastParaIndex = kQNNone;
    doc->normalListProps = kQNNone;
    bool normalListRead = false;
    if (!readRestOfRoot(d, [&] { return readFormatChild(s, d, &normalListRead); })) return false;
    if (!normalListRead && !SetNormalListProps(doc)) return refuse(s, "no normal list props");
  }

  doc->pieces->setMaxCp(qint32(doc->cpMac));
  s.decoder.reset();
  s.fileName = QStringLiteral("document.txt");
  // UTF-8 needs at most three bytes per UTF-16 unit: anything larger can't be the text.
  QByteArray bytes;
  int code = kKXErrorNone;
  if (!KXFileReader::readWholeFile(textPath, uint64_t(doc->cpMac) * 3, &bytes, &code)) {
    if (code == kKXErrorFileTooBig) return refuse(s, "\"document.txt\" is larger than \"length\" allows");
    *failure = QFileInfo::exists(textPath) ? KXErrorDescription(code) : kDamagedText;
    return false;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(bytes);
  if (decoder.hasError()) return refuse(s, "\"document.txt\" is not UTF-8");
  return storeText(s, text, failure);
}

bool readTextElement(ReadState& s, KXXmlDecoder* d, QString* failure) {
  QuintorDoc* doc = s.doc;
  doc->pieces->setMaxCp(qint32(doc->cpMac));
  QString text;
  const bool ok = forEachChild(d, [&] {
    switch (d->key()) {
      case tagRun:
        text += d->value();
        break;
      case tagK0:
        text += QChar(kQNKink0);
        break;
      case tagK1:
        text += QChar(kQNKink1);
        break;
      default:
        break;
    }
    if (text.size() > qsizetype(doc->cpMac)) return refuse(s, "the text is longer than \"length\"");
    return skipElement(d);
  });
  return ok && storeText(s, text, failure);
}

// The single file may hold "format" before "structure": its records would then be read before
// the text's length is known. The first "length" element found in the file's bytes bounds them
// early; it is only a bound (the element read in its place gives the length), and a file without
// one keeps the bound of its size.
uint64_t textBoundOfSingleFile(const QString& path) {
  uint64_t bound = std::min<uint64_t>(kMaxStoredCpMac, textBoundOfFile(path));
  // Opening a pipe would wait for a writer; only a regular file is looked into, as it was opened,
  // and only one the decoder will read (a larger one is refused unread).
  RegularFile file(path);
  if (!file.openForReading() || file.size() <= 0 || uint64_t(file.size()) > kMaxStoredFileBytes) return bound;
  const uchar* bytes = file.map(0, file.size());
  if (!bytes) return bound;
  const std::string_view all(reinterpret_cast<const char*>(bytes), size_t(file.size()));
  constexpr std::string_view tag = "<length>";
  const size_t at = all.find(tag);
  if (at != std::string_view::npos) {
    const std::string_view rest = all.substr(at + tag.size(), 40);
    const size_t comma = rest.find(',');
    if (comma != std::string_view::npos) {
      uint64_t mac = 0;
      size_t i = comma + 1;
      while (i < rest.size() && rest[i] == ' ') ++i;
      const size_t digits = i;
      for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && mac <= kMaxStoredCpMac; ++i)
        mac = mac * 10 + uint64_t(rest[i] - '0');
      if (i > digits) bound = std::min(bound, mac);
    }
  }
  file.unmap(const_cast<uchar*>(bytes));
  return bound;
}

bool readSingleFile(ReadState& s, const QString& path, QString* failure) {
  s.textBound = textBoundOfSingleFile(path);
  if (!openDecoder(s, path, false, failure)) return false;
  KXXmlDecoder* d = s.decoder.get();
  if (!d->getNextTag() || d->key() != tagQuintor) {
    *failure = kDamagedText;
    const QString error = d->error();
    return refuse(
        s,
        kDamagedText + QLatin1Char(' ') +
            (!error.isEmpty() ? error : QStringLiteral("The root element is <%1>, not <quintor>.").arg(d->xmlTag())));
  }
  const bool ok = forEachChild(d, [&] {
    switch (d->key()) {
      case tagFormat:
        return readFormat(s, d);
      case tagImages:
        return readPictures(s, d);
      case tagStructure:
        return readStructure(s, d);
      case tagText:
        return readTextElement(s, d, failure);
      case tagVer:
        if (d->integerValue() > 2) {
          *failure = kLaterVersionText;
          return false;
        }
        return skipElement(d);
      default:
        return skipElement(d);
    }
  });
  if (!ok && failure->isNull() && !d->error().isEmpty()) *failure = d->error();
  return ok;
}

// The position-keyed arrays end at the text's end. "knots", "char" and "para" may come before
// "length" (or "format" before "structure"), and were then emptied against the fresh document's
// length: their ends are set once the final length is known.
void endArraysAtTextEnd(QuintorDoc* doc) {
  for (KXArrayCP* a : {doc->knots.get(), doc->bookmarkList.get(), doc->chapterList.get(), doc->listList.get(),
                       doc->tableList.get(), doc->findHits.get(), doc->markedRanges.get(), doc->listNumberCache.get(),
                       doc->charRuns.get(), doc->paraRuns.get(), doc->pieces.get()})
    a->setMaxCp(qint32(doc->cpMac));
}

// Empty knots vanish once read; their units become spaces. One pass moves the others down (a
// removal at a time would move every later entry for each, which thousands of them make long).
void removeEmptyKnots(QuintorDoc* doc) {
  KXArrayCP* knots = doc->knots.get();
  const quint64 n = knots->count();
  quint64 kept = 0;
  for (quint64 i = 0; i < n; ++i) {
    Knot k;
    const qint32 cp = knots->cpGetEntry(&k, i);
    if (k.type == kKnotEmpty) {
      const char16_t space = u' ';
      OverwriteDocumentUnits(doc, uint32_t(cp), &space, 1);
      continue;
    }
    if (kept != i) {
      knots->replaceEntryAtIndex(kept, &k);
      knots->replaceCp(cp, kept);
    }
    ++kept;
  }
  if (kept != n) knots->setCount(kept, knots->maxCp());
  doc->holdsEmptyKnots = 0;
}

// The stored key of each atom of a kind, looked up once: finding a key by its name for every
// field of every record read would cost more than reading the records.
const std::vector<uint32_t>& storedKeys(uint32_t kind) {
  static const std::array<std::vector<uint32_t>, kDocPropsKind + 1> keys = [] {
    std::array<std::vector<uint32_t>, kDocPropsKind + 1> all;
    for (uint32_t k = 0; k < all.size(); ++k) {
      uint32_t count = 0;
      const AtomDesc* atoms = k == kEmptyPropsKind ? nullptr : AtomTable(k, &count);
      for (uint32_t i = 0; i < count; ++i) all[k].push_back(AtomStoredKey(atoms[i]));
    }
    return all;
  }();
  static const std::vector<uint32_t> none;
  return kind < keys.size() ? keys[kind] : none;
}

}  // namespace qnreader

void ReadPropsFromXml(KXXmlDecoder* d, Props* props, uint32_t kind) {
  using namespace qnreader;
  SetBaseProperties(kind, props);
  uint32_t count = 0;
  const AtomDesc* atoms = kind == kEmptyPropsKind ? nullptr : AtomTable(kind, &count);
  const std::vector<uint32_t>& keys = storedKeys(kind);
  count = std::min<uint32_t>(count, uint32_t(keys.size()));
  forEachChild(d, [&] {
    const uint32_t key = uint32_t(d->key());
    for (uint32_t i = 0; i < count && key; ++i) {
      if (keys[i] != key) continue;
      readAtomValue(d, props, kind, atoms[i]);
      break;
    }
    return skipElement(d);
  });
}

QImage CautionImage() {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 80, 0), 1.5));
  p.setBrush(QColor(250, 200, 40));
  p.drawPolygon(QPolygonF({QPointF(16, 2), QPointF(30, 29), QPointF(2, 29)}));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRect(QRectF(14.5, 10, 3, 11));
  p.drawEllipse(QRectF(14.5, 23, 3, 3));
  return image;
}

QImage CreateImageFromFile(const QString& path, const QString& name) {
  if (path.isNull()) {
    LogString(QStringLiteral("Failed to load image %1 at \"%2\"").arg(name, QStringLiteral("(null)")));
    return QImage();
  }
  // ImageIO's pixel limit applies: a bomb is refused rather than decoded.
  const KXImage image = KXImage::fromFile(path);
  const QImage bitmap = image.isNull() ? QImage() : image.bitmap();
  if (bitmap.isNull()) {
    LogString(QStringLiteral("Failed to load image %1 at \"%2\"").arg(name, path));
    return QImage();
  }
  return bitmap;
}

namespace {
namespace ZV_UNITY_ID {

// Whether `real`, a path without links, lies below the folder `root`.
bool liesBelow(const QString& real, const QString& root) {
  return !root.isEmpty() && real.size() > root.size() + 1 && real.startsWith(root) && real.at(root.size()) == u'/';
}

// Where the file open on descriptor fd really lies, as the system knows it.
QString openedFilePath(int fd) {
  char target[4096];
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  const ssize_t n = ::readlink(link.constData(), target, sizeof target);
  if (n <= 0 || size_t(n) >= sizeof target) return QString();
  return QFile::decodeName(QByteArray(target, qsizetype(n)));
}

// The bytes of a picture file of the package whose real place is root: only a regular file that,
// links followed, lies inside the package, read within a bound. The file that was opened is
// checked, not only its name, so a link put in place meanwhile leads nowhere. Empty when refused.
QByteArray packagePictureBytes(const QString& root, const QString& path) {
  const QString real = QFileInfo(path).canonicalFilePath();
  if (!liesBelow(real, root)) return {};
  RegularFile file;
  if (!file.openForReading(real) || !liesBelow(openedFilePath(file.handle()), root)) return {};
  if (file.size() <= 0 || uint64_t(file.size()) > kMaxStoredPictureBytes) return {};
  return file.read(file.size());
}

}  // namespace ZV_UNITY_ID
}  // namespace

const QImage* PictureImage(QuintorDoc* doc, uint32_t index) {
  if (!doc || !doc->pictures || index >= doc->pictures->count()) return nullptr;
  auto* entry = static_cast<PictureEntry*>(doc->pictures->entryAtIndex(index));
  if (entry->image || !entry->other2) return entry->image;
  const QString name = entry->name ? *entry->name : QString();
  QString path = entry->path ? *entry->path : QString();
  QString tried = entry->other2->toString();
  // A picture of a package is read only from inside it; any other only from a regular file: a
  // pipe or a device would block the reader or never end.
  const bool inPackage = entry->other1 != nullptr;
  const QString root = inPackage ? entry->other1->toString() : QString();
  auto load = [&](const QString& p) -> QImage {
    if (p.isEmpty()) return QImage();
    if (!inPackage) return QFileInfo(p).isFile() ? CreateImageFromFile(p, name) : QImage();
    const QByteArray bytes = ZV_UNITY_ID::packagePictureBytes(root, p);
    if (bytes.isEmpty()) return QImage();
    // ImageIO's pixel limit applies: a bomb is refused rather than decoded.
    const KXImage image = KXImage::fromData(bytes);
    const QImage bitmap = image.isNull() ? QImage() : image.bitmap();
    if (bitmap.isNull()) LogString(QStringLiteral("Failed to load image %1 at \"%2\"").arg(name, p));
    return bitmap;
  };
  QImage image = load(path);
  if (image.isNull() && !path.isEmpty() &&
      KXString::pathExtension(path).compare(QLatin1String("tiff"), Qt::CaseInsensitive) == 0) {
    tried = path.left(path.size() - 4) + QLatin1String("png");
    image = load(tried);
  }
  if (image.isNull()) {
    // Every entry that names a missing file shows the caution picture; the file is named once.
    if (!doc->missingPictures.contains(tried)) {
      doc->missingPictures.insert(tried);
      LogString(QStringLiteral("Can't read image %1").arg(tried));
    }
    image = CautionImage();
    path = QString();
  } else {
    path = tried;
  }
  auto* read = new (std::nothrow) QImage(image);
  if (!read) return nullptr;
  entry->image = read;
  delete entry->path;
  entry->path = path.isNull() ? nullptr : new (std::nothrow) QString(path);
  delete entry->other2;
  entry->other2 = nullptr;
  return entry->image;
}

QString QuintorResourcePath(const QString& fileName) {
  if (fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) return QString();
  QStringList folders;
  const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  if (!appDir.isEmpty()) {
    folders << appDir + QLatin1String("/resources") << appDir + QLatin1String("/../resources")
            << appDir + QLatin1String("/../share/zvphoto");
  }
  for (const QString& f : folders) {
    const QString p = f + QLatin1Char('/') + fileName;
    // A resource is a file (a picture) or a package folder (the help document); anything else
    // (a pipe, a device) is never handed out.
    const QFileInfo info(p);
    if (info.isFile() || info.isDir()) return info.absoluteFilePath();
  }
  return QString();
}

bool ReadQuintorDocument(const QString& path, QuintorDoc* doc, QString* failure, QString* reason) {
  using namespace qnreader;
  QString ignored, ignoredReason;
  if (!failure) failure = &ignored;
  if (!reason) reason = &ignoredReason;
  *failure = QString();
  *reason = QString();
  if (!doc) return false;
  ReadState s;
  s.doc = doc;
  if (!g_documentKeyDecoder) {
    refuse(s, "the engine's tag table is not set up");
    *reason = s.reason;
    return false;
  }
  const QString suffix = KXString::pathExtension(path);
  const bool package = suffix.compare(QLatin1String("ZVwrite"), Qt::CaseInsensitive) == 0 ||
                       suffix.compare(QLatin1String("ZVwrite_autosave"), Qt::CaseInsensitive) == 0;
  if (package) {
    s.packagePath = path;
    s.packageRoot = QFileInfo(path).canonicalFilePath();
  }
  if (!(package ? readPackage(s, path, failure) : readSingleFile(s, path, failure))) {
    refuseWithFailure(s, *failure);
    *reason = s.reason;
    return false;
  }
  s.decoder.reset();
  s.fileName = QFileInfo(path).fileName();
  endArraysAtTextEnd(doc);
  // Records and text were replaced wholesale: the interning index, the table caches and any
  // pane's paragraph cache describe the old ones.
  InvalidatePropsIndex(doc);
  InvalidateTableCaches(doc);
  for (Pane& pane : doc->panes) InvalidateParaCache(&pane);
  InvalidateParaCache(doc->overridePane);
  QString check;
  uint32_t record = kQNNone;
  if (!CheckReadDocument(doc, &check, &record)) {
    // A record of the wrong kind: what it, or a record before it that would have moved every
    // record after it one place on, was read from, when that was no plain record.
    if (auto odd = s.oddRecords.upper_bound(record);
        record != kQNNone && odd != s.oddRecords.begin() && check.endsWith(QLatin1Char(')'))) {
      --odd;
      check.insert(check.size() - 1,
                   odd->first == record
                       ? QStringLiteral(" read from %1").arg(odd->second)
                       : QStringLiteral("; record %1 was read from %2").arg(odd->first).arg(odd->second));
    }
    refuse(s, check);
    *reason = s.reason;
    return false;
  }
  if (doc->holdsEmptyKnots) removeEmptyKnots(doc);
  IdentifyBookmarks(doc);
  return true;
}

namespace qnreader {

// A row has a kink before each cell and one after the last.
constexpr uint32_t kMaxRowCells = 25;
// Knots inside knots, the chapter head counted: well beyond any document a person writes (a
// table in a table is two), and small enough that laying out and drawing the innermost text,
// whose every line looks through the knots around it, stays a moment's work.
constexpr size_t kMaxKnotDepth = 32;
// The kinks of a chapter: its beg kink, a mid kink after each of its name and its six headers
// and footers but the last, its end kink.
constexpr uint32_t kChapterKinks = 8;

bool failCheck(QString* check, const char* text) {
  if (check) *check = QString::fromLatin1(text);
  return false;
}

// The unit a kink of a knot type stands on.
char16_t kinkUnit(uint32_t type, uint32_t kink) {
  const KnotDesc& desc = g_knotDescs[type];
  switch (kink) {
    case kKinkBeg:
      return kQNKink0;
    case kKinkMid:
      return desc.midChar;
    default:
      return desc.endChar;
  }
}

// The record kind a knot's props must have; kBasePropsKind where any stored kind serves.
uint32_t knotPropsKind(uint32_t type) {
  switch (type) {
    case kKnotChapter:
      return kChapterPropsKind;
    case kKnotList:
      return kListPropsKind;
    case kKnotTable:
    case kKnotRow:
      return kTablePropsKind;
    default:
      return kBasePropsKind;
  }
}

// A record found where another kind belongs, for a refusal: its index and its kind.
bool failRecordKind(QString* check, const char* text, uint32_t index, uint32_t kind, uint32_t* record) {
  static const char* const kinds[] = {"char", "para", "chap", "frame", "table", "list", "", "border", "doc"};
  if (record) *record = index;
  if (check)
    *check = QStringLiteral("%1 (record %2, a \"%3\" record)")
                 .arg(QLatin1String(text))
                 .arg(index)
                 .arg(QLatin1String(kind < std::size(kinds) ? kinds[kind] : "?"));
  return false;
}

bool checkRuns(QuintorDoc* doc, KXArrayCP* runs, uint32_t kind, QString* check, uint32_t* record) {
  const quint64 n = runs->count();
  const quint64 propsCount = doc->props->count();
  qint64 previous = -1;
  for (quint64 i = 0; i < n; ++i) {
    uint32_t props = 0;
    const qint32 cp = runs->cpGetEntry(&props, i);
    if (i == 0 && cp != 0) return failCheck(check, "the first run does not start at 0");
    if (qint64(cp) <= previous || uint32_t(cp) >= doc->cpMac)
      return failCheck(check, "run cps do not ascend within the text");
    if (props >= propsCount) return failCheck(check, "a run names a record past the props table");
    const uint32_t found = static_cast<const Props*>(doc->props->entryAtIndex(props))->kind;
    if (found != kind)
      return failRecordKind(check,
                            kind == kCharPropsKind ? "a character run names a record of another kind"
                                                   : "a paragraph run names a record of another kind",
                            props, found, record);
    previous = cp;
  }
  return true;
}

}  // namespace qnreader

bool CheckReadDocument(QuintorDoc* doc, QString* check, uint32_t* record) {
  using namespace qnreader;
  // The main text ends before the document's final mark.
  if (doc->cpEndMain < 1 || doc->cpEndMain >= doc->cpMac || doc->cpMac > kMaxStoredCpMac)
    return failCheck(check, "\"length\" is out of range");
  if (doc->pieces->count() != 1 || doc->lastBufferCapacity != doc->cpMac) return failCheck(check, "no text was read");
  const quint64 propsCount = doc->props->count();
  const quint64 styleCount = doc->styles->count();
  if (styleCount == 0) return failCheck(check, "there are no styles");
  // As the reader bounds the records while it reads (one more: a normal list record it may add).
  if (propsCount > quint64(kMaxStoredRecords) + 1)
    return failCheck(check, "there are more property records than a document can have");
  if (propsCount > propsBoundOfText(doc->cpMac) + 1)
    return failCheck(check, "there are more property records than the text can use");
  if (!checkRuns(doc, doc->charRuns.get(), kCharPropsKind, check, record) ||
      !checkRuns(doc, doc->paraRuns.get(), kParaPropsKind, check, record))
    return false;
  if (doc->charRuns->count() == 0 || doc->paraRuns->count() == 0) return failCheck(check, "a run array is empty");
  for (uint32_t normal : {doc->normalChapterProps, doc->normalListProps, doc->normalTableProps})
    if (normal >= propsCount) return failCheck(check, "a normal props index is out of range");
  for (quint64 i = 0; i < propsCount; ++i) {
    const Props* p = static_cast<const Props*>(doc->props->entryAtIndex(i));
    if (p->kind > kDocPropsKind) return failCheck(check, "a record has an unknown kind");
    if (PropsStyleField(*p) >= styleCount) return failCheck(check, "a record names a style past the style table");
    if (p->kind == kTablePropsKind && p->table.columns > kMaxTableColumns)
      return failCheck(check, "a table record has more columns than a table can hold");
  }
  for (quint64 i = 0; i < styleCount; ++i) {
    const auto* e = static_cast<const StyleEntry*>(doc->styles->entryAtIndex(i));
    if ((e->props != kQNNone && e->props >= propsCount) || (e->charProps != kQNNone && e->charProps >= propsCount))
      return failCheck(check, "a style names a record past the props table");
    if ((e->base != 0x7FFF && e->base >= styleCount) || (e->next != 0x7FFF && e->next >= styleCount))
      return failCheck(check, "a style names a style past the style table");
  }

  // Knots: ascending, on their units, properly nested, no deeper than a document can hold; a
  // table holds rows alone, one right after another, and at least one.
  struct Open {
    uint32_t type;
    uint32_t kinks;
    uint32_t next = 0;     // a table's: where its next row or its end must stand
    uint32_t rows = 0;     // a table's rows so far
    uint32_t columns = 0;  // a table's: the columns it lays out
  };
  std::vector<Open> open;
  const quint64 n = doc->knots->count();
  qint64 previous = -1;
  for (quint64 i = 0; i < n; ++i) {
    Knot k;
    const uint32_t cp = uint32_t(doc->knots->cpGetEntry(&k, i));
    if (qint64(cp) <= previous || cp >= doc->cpMac) return failCheck(check, "knot cps do not ascend within the text");
    previous = cp;
    if (k.type >= kKnotTypeCount || k.kink > kKinkEnd) return failCheck(check, "a knot has an unknown type or kink");
    if (i == 0 && (cp != 0 || k.type != kKnotChapter || k.kink != kKinkBeg))
      return failCheck(check, "the text does not start with a chapter");
    if (k.props != kQNNone && k.props >= propsCount)
      return failCheck(check, "a knot names a record past the props table");
    if (k.props != kQNNone) {
      const uint32_t kind = static_cast<const Props*>(doc->props->entryAtIndex(k.props))->kind;
      const uint32_t wanted = knotPropsKind(k.type);
      if (wanted != kBasePropsKind && kind != wanted)
        return failRecordKind(check, "a knot names a record of another kind", k.props, kind, record);
    }
    if (k.type == kKnotVariable && k.value2 != kQNNone && k.value2 >= doc->bookmarkList->count())
      return failCheck(check, "a cross-reference names a bookmark the document lacks");
    if (k.type == kKnotEmpty) continue;  // its unit becomes a space
    if (DocumentUnitAt(doc, cp) != kinkUnit(k.type, k.kink)) return failCheck(check, "a kink is not on its unit");
    if (k.type == kKnotPicture && k.value >= doc->pictures->count())
      return failCheck(check, "a picture knot names a picture past the table");
    if (k.type == kKnotTable && k.kink == kKinkMid) return failCheck(check, "a table has a mid kink");
    if (!open.empty() && open.back().type == kKnotTable) {
      const bool rowBeg = k.type == kKnotRow && k.kink == kKinkBeg;
      const bool tableEnd = k.type == kKnotTable && k.kink == kKinkEnd;
      if (!rowBeg && !tableEnd) return failCheck(check, "a table holds something other than rows");
      if (tableEnd && open.back().rows == 0) return failCheck(check, "a table has no rows");
      if (cp != open.back().next) return failCheck(check, "a table holds text outside its rows");
    }
    const uint32_t structure = g_knotDescs[k.type].structure;
    if (structure == 0) {
      if (k.kink != kKinkSingle) return failCheck(check, "a one-kink knot has a paired kink");
      continue;
    }
    switch (k.kink) {
      case kKinkSingle:
        return failCheck(check, "a paired knot has a single kink");
      case kKinkBeg:
        if (k.type == kKnotChapter && !open.empty()) return failCheck(check, "a chapter lies inside a knot");
        if (k.type == kKnotRow && (open.empty() || open.back().type != kKnotTable))
          return failCheck(check, "a row lies outside a table");
        // A list's numbering and indent are found by looking back from a paragraph to the list's
        // nearest kink, which a list or a table inside the list would stand in the way of: the
        // paragraphs after it would show as plain ones. Lists are made of paragraphs alone.
        if ((k.type == kKnotList || k.type == kKnotTable) &&
            std::any_of(open.begin(), open.end(), [](const Open& o) { return o.type == kKnotList; }))
          return failCheck(check, k.type == kKnotList ? "a list holds a list" : "a list holds a table");
        if (open.size() >= kMaxKnotDepth) return failCheck(check, "knots nest deeper than a document can hold");
        open.push_back(Open{k.type, 1, cp + 1});
        if (k.type == kKnotTable) {
          const Props* p = k.props != kQNNone ? static_cast<const Props*>(doc->props->entryAtIndex(k.props)) : nullptr;
          open.back().columns = TableColumnCount(p ? &p->table : nullptr);
        }
        break;
      case kKinkMid:
      case kKinkEnd:
        if (open.empty() || open.back().type != k.type) return failCheck(check, "a kink does not close its knot");
        if (++open.back().kinks > uint32_t(kKnotInfoMaxKinks)) return failCheck(check, "a knot has too many kinks");
        if (k.type == kKnotRow && open.back().kinks > kMaxRowCells + 1)
          return failCheck(check, "a row has too many cells");
        if (k.type == kKnotChapter && k.kink == kKinkEnd && open.back().kinks < kChapterKinks)
          return failCheck(check, "a chapter lacks some of its seven parts");
        if (k.kink == kKinkEnd) {
          const uint32_t kinks = open.back().kinks;
          open.pop_back();
          if (k.type == kKnotRow) {
            // A cell past the table's columns would be laid out at no width, never shown, and
            // still make its row as tall as its text.
            if (uint64_t(kinks) - 1 > open.back().columns)
              return failCheck(check, "a row has more cells than its table has columns");
            // The row's table: its next row, or its end, follows at once.
            open.back().next = cp + 1;
            ++open.back().rows;
          }
        }
        break;
      default:
        break;
    }
    if (k.type == kKnotChapter && k.kink == kKinkEnd && cp >= doc->cpEndMain)
      return failCheck(check, "a chapter ends past the main text");
  }
  if (!open.empty()) return failCheck(check, "a knot is not closed");
  return true;
}
